// xml_escape.cpp: text written into XML parts.
#include "platform/xml_escape.h"

#include "platform/utf8.h"

void xml_escape_into(std::string_view raw, std::string& out) {
    // Bytes that are not UTF-8 become U+FFFD first, so a part never stops a reader.
    std::string repaired;
    std::string_view text = raw;
    if (!utf8_is_valid(raw)) {
        repaired = utf8_lossy(raw);
        text = repaired;
    }
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        const char* rep = nullptr;
        size_t drop = 0;
        switch (c) {
        case '&': rep = "&amp;"; break;
        case '<': rep = "&lt;"; break;
        case '>': rep = "&gt;"; break;
        case '"': rep = "&quot;"; break;
        case '\'': rep = "&apos;"; break;
        case '\t': case '\n': case '\r': break;
        case 0xEF:  // U+FFFE and U+FFFF are not XML characters either
            if (i + 2 < text.size() && (unsigned char)text[i + 1] == 0xBF &&
                ((unsigned char)text[i + 2] == 0xBE || (unsigned char)text[i + 2] == 0xBF))
                drop = 3;
            break;
        default: drop = c < 0x20 ? 1 : 0; break;
        }
        if (!rep && !drop) continue;
        out.append(text.data() + start, i - start);
        if (rep) out.append(rep);
        if (drop) i += drop - 1;
        start = i + 1;
    }
    out.append(text.data() + start, text.size() - start);
}
