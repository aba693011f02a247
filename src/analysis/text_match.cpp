// text_match.cpp: label comparison and sheet naming shared by the analysis tools.
#include "analysis/text_match.h"

#include "formula/functions/text_case.h"
#include "model/sheet.h"

// Lower-casing runs first, so the loop scans the lowered bytes. Each U+2019 shrinks from three
// bytes to one, so offsets in the result don't map back onto `text`.
std::string match_text(std::string_view text) {
    std::string lower = unicode_lower(text);
    std::string out;
    out.reserve(lower.size());
    for (size_t i = 0; i < lower.size(); ++i) {
        // Near the end `compare` takes only the bytes that are left, so a cut-off sequence is
        // unequal and copied byte by byte.
        if (lower.compare(i, 3, "\xe2\x80\x99") == 0) {
            out.push_back('\'');
            i += 2;
        } else {
            out.push_back(lower[i]);
        }
    }
    return out;
}

static bool is_word_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The comparison is exact, so callers fold case first if they need to. "net-debt 2" holds the
// words "net", "debt" and "2". Bytes above 0x7F split words too, and an empty `word` never
// matches.
bool has_ascii_word(std::string_view text, std::string_view word) {
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && !is_word_char(text[i])) ++i;
        size_t start = i;
        while (i < text.size() && is_word_char(text[i])) ++i;
        if (i > start && text.substr(start, i - start) == word) return true;
    }
    return false;
}

bool is_word_phrase(std::string_view phrase, size_t max_bytes) {
    if (phrase.empty() || phrase.size() >= max_bytes) return false;
    for (char c : phrase)
        if (!is_word_char(c)) return false;
    return true;
}

// Bytes outside A-Z must be identical, so accented letters differ by case here.
bool equal_ascii_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = (char)(x + 32);
        if (y >= 'A' && y <= 'Z') y = (char)(y + 32);
        if (x != y) return false;
    }
    return true;
}

std::string quoted_text(std::string_view text) {
    std::string out = "\"";
    for (char ch : text) {
        // With a signed `char`, UTF-8 bytes from 0x80 up would be negative and pass the `< 0x20`
        // test. Unsigned, they are copied through unchanged.
        unsigned char c = (unsigned char)ch;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case 0: out += "\\0"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char buf[12];
                std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                out += buf;
            } else {
                out.push_back(ch);
            }
        }
    }
    out.push_back('"');
    return out;
}

// With names that differ only in ASCII case, the lower index wins.
std::optional<size_t> find_sheet_index(const std::vector<Sheet>& sheets, std::string_view name) {
    for (size_t i = 0; i < sheets.size(); ++i)
        if (equal_ascii_nocase(sheets[i].name, name)) return i;
    return std::nullopt;
}

std::string quoted_sheet_list(const std::vector<Sheet>& sheets) {
    std::string out = "[";
    for (size_t i = 0; i < sheets.size(); ++i) {
        if (i) out += ", ";
        out += quoted_text(sheets[i].name);
    }
    out.push_back(']');
    return out;
}
