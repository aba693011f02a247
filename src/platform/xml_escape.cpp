// xml_escape.cpp: text written into XML parts.
#include "platform/xml_escape.h"

void xml_escape_into(std::string_view text, std::string& out) {
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        const char* rep = nullptr;
        bool drop = false;
        switch (c) {
        case '&': rep = "&amp;"; break;
        case '<': rep = "&lt;"; break;
        case '>': rep = "&gt;"; break;
        case '"': rep = "&quot;"; break;
        case '\'': rep = "&apos;"; break;
        case '\t': case '\n': case '\r': break;
        default: drop = c < 0x20; break;
        }
        if (!rep && !drop) continue;
        out.append(text.data() + start, i - start);
        if (rep) out.append(rep);
        start = i + 1;
    }
    out.append(text.data() + start, text.size() - start);
}
