// utf8.h: UTF-8 checks and encoding shared by the readers.
//
// Index:
//   utf8_is_valid      strict check (no overlongs, no surrogates, max U+10FFFF)
//   utf8_append        encode one scalar value
//   utf8_lossy         invalid sequences become U+FFFD
//   truncate_with_ellipsis  at most n code points, the last one "…" when cut
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

bool utf8_is_valid(std::string_view bytes);

// Valid UTF-8 unchanged; each byte that starts no valid sequence becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Texts longer than `max_chars` code points become their first max_chars - 1 and "…"
// (exactly max_chars long); others are returned unchanged. Never cuts inside a code point.
std::string truncate_with_ellipsis(std::string_view text, size_t max_chars);

// Appends the UTF-8 form of a Unicode scalar value (caller checks the range).
inline void utf8_append(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}
