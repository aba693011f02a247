// unicode_space.cpp: the Unicode White_Space characters in UTF-8 text.
#include "platform/unicode_space.h"

// Needs i < s.size(), since the first byte is read unchecked.
size_t unicode_space_length(std::string_view s, size_t i) {
    unsigned char c = (unsigned char)s[i];
    if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
    // U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000
    if (c == 0xc2 && i + 1 < s.size() && ((unsigned char)s[i + 1] == 0x85 || (unsigned char)s[i + 1] == 0xa0)) return 2;
    // A character cut off by the end of the text isn't read past it and counts as no space.
    if (i + 2 < s.size()) {
        unsigned char c1 = (unsigned char)s[i + 1], c2 = (unsigned char)s[i + 2];
        if (c == 0xe1 && c1 == 0x9a && c2 == 0x80) return 3;
        if (c == 0xe2 && c1 == 0x80 && ((c2 >= 0x80 && c2 <= 0x8a) || c2 == 0xa8 || c2 == 0xa9 || c2 == 0xaf)) return 3;
        if (c == 0xe2 && c1 == 0x81 && c2 == 0x9f) return 3;
        if (c == 0xe3 && c1 == 0x80 && c2 == 0x80) return 3;
    }
    return 0;
}

// Scans forward, moving `end` only past characters that aren't space, so inner spaces are kept: "
// a b " gives begin 1 and end 4. Text of spaces alone gives an empty view. The result points into
// the caller's bytes, which must outlive it.
std::string_view trim_unicode_space(std::string_view s) {
    size_t i = 0, n;
    while (i < s.size() && (n = unicode_space_length(s, i)) != 0) i += n;
    size_t begin = i, end = i;
    while (i < s.size()) {
        n = unicode_space_length(s, i);
        if (n) { i += n; continue; }
        ++i;
        while (i < s.size() && ((unsigned char)s[i] & 0xc0) == 0x80) ++i;  // rest of the character
        end = i;
    }
    return s.substr(begin, end - begin);
}

std::string_view trim_start_unicode_space(std::string_view s) {
    size_t i = 0, len;
    while (i < s.size() && (len = unicode_space_length(s, i)) != 0) i += len;
    // i is at most s.size(), so substr can't throw.
    return s.substr(i);
}
