// utf8.cpp: strict UTF-8 validation with an ASCII fast path.
#include "platform/utf8.h"

#include <cstring>

namespace {

// Length of the valid sequence at p, or 0 when it is not one.
size_t valid_sequence_length(const unsigned char* p, const unsigned char* end) {
    // Needs p < end.
    unsigned char c = *p;
    if (c < 0x80) return 1;
    size_t n;
    uint32_t cp;
    // n counts the bytes after the lead. C0 and C1 could only start overlong forms, F5 and up
    // would exceed U+10FFFF, and 80 to BF can't lead.
    if (c >= 0xC2 && c <= 0xDF) { n = 1; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { n = 2; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { n = 3; cp = c & 0x07; }
    else return 0;
    // The sequence would run past the end.
    if (size_t(end - p) <= n) return 0;
    for (size_t i = 1; i <= n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        // Each following byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Overlong forms such as E0 80 80, and the surrogates, pass the byte checks above and are
    // caught only by value.
    if (n == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return 0;
    if (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) return 0;
    return n + 1;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
    if (utf8_is_valid(bytes)) return std::string(bytes);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* end = p + bytes.size();
    std::string out;
    out.reserve(bytes.size() + 8);
    while (p < end) {
        size_t n = valid_sequence_length(p, end);
        if (n) {
            out.append(reinterpret_cast<const char*>(p), n);
            p += n;
        } else {
            // U+FFFD in UTF-8. Advancing one byte lets decoding resume at the next possible lead:
            // E2 82 41 gives two replacements, then "A".
            out += "\xEF\xBF\xBD";
            ++p;
        }
    }
    return out;
}

bool utf8_is_valid(std::string_view bytes) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* end = p + bytes.size();
    while (p < end) {
        // Eight ASCII bytes at a time: the common case for OOXML and CSV.
        if (end - p >= 8) {
            uint64_t w;
            // memcpy, because p may not be aligned for a 64-bit load.
            std::memcpy(&w, p, 8);
            // No top bit set means eight ASCII bytes.
            if ((w & 0x8080808080808080ull) == 0) { p += 8; continue; }
        }
        // The same rules as valid_sequence_length. Keep both in step, as utf8_lossy uses this
        // function to detect damage and the other to repair it.
        unsigned char c = *p;
        if (c < 0x80) { ++p; continue; }
        size_t n;
        uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) { n = 1; cp = c & 0x1F; }
        else if (c >= 0xE0 && c <= 0xEF) { n = 2; cp = c & 0x0F; }
        else if (c >= 0xF0 && c <= 0xF4) { n = 3; cp = c & 0x07; }
        else return false;
        if (size_t(end - p) <= n) return false;
        for (size_t i = 1; i <= n; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        if (n == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return false;
        if (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) return false;
        p += n + 1;
    }
    return true;
}

// Code points are counted by their lead bytes: every byte that is not a continuation
// byte (10xxxxxx) starts one.
std::string truncate_with_ellipsis(std::string_view text, size_t max_chars) {
    // Without this, max_chars - 1 would wrap below.
    if (max_chars == 0) return std::string();
    size_t count = 0, cut = text.size();
    for (size_t i = 0; i < text.size(); i++) {
        if (((unsigned char)text[i] & 0xC0) == 0x80) continue;
        // Remembers where the last allowed code point starts, as the ellipsis replaces it if more
        // follow: "abcd" with max_chars 3 cuts at 2 and gives "ab…", while "abc" stays whole.
        if (count == max_chars - 1) cut = i;
        if (++count > max_chars) return std::string(text.substr(0, cut)) + "\xE2\x80\xA6";
    }
    return std::string(text);
}
