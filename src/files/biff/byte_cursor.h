// byte_cursor.h: bounds-checked little-endian reads over a byte span, for the
// binary workbook readers.
//
// Index:
//   ByteCursor        position over bytes; every read checks the length first
//   read_u8 ... read_f64, skip, take
//   append_utf16le    UTF-16LE code units to UTF-8, a lone surrogate as U+FFFD
//   append_latin1     8-bit (compressed) characters to UTF-8
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/utf8.h"

struct ByteCursor {
    const unsigned char* data = nullptr;
    size_t size = 0, pos = 0;
    bool failed = false;  // a read went past the end; later reads give 0
};

inline ByteCursor byte_cursor(std::string_view bytes) {
    return ByteCursor{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0, false};
}
inline size_t cursor_left(const ByteCursor& c) { return c.failed ? 0 : c.size - c.pos; }
inline bool cursor_need(ByteCursor& c, size_t n) {
    if (c.failed || c.size - c.pos < n) {
        c.failed = true;
        return false;
    }
    return true;
}
inline uint8_t read_u8(ByteCursor& c) { return cursor_need(c, 1) ? c.data[c.pos++] : 0; }
inline uint16_t read_u16(ByteCursor& c) {
    if (!cursor_need(c, 2)) return 0;
    uint16_t v = uint16_t(c.data[c.pos] | (c.data[c.pos + 1] << 8));
    c.pos += 2;
    return v;
}
inline uint32_t read_u32(ByteCursor& c) {
    if (!cursor_need(c, 4)) return 0;
    uint32_t v = uint32_t(c.data[c.pos]) | uint32_t(c.data[c.pos + 1]) << 8 | uint32_t(c.data[c.pos + 2]) << 16 |
                 uint32_t(c.data[c.pos + 3]) << 24;
    c.pos += 4;
    return v;
}
inline int32_t read_i32(ByteCursor& c) { return (int32_t)read_u32(c); }
inline double read_f64(ByteCursor& c) {
    if (!cursor_need(c, 8)) return 0;
    double v;
    std::memcpy(&v, c.data + c.pos, 8);  // the formats are little-endian, as is every target
    c.pos += 8;
    return v;
}
inline void cursor_skip(ByteCursor& c, size_t n) {
    if (cursor_need(c, n)) c.pos += n;
}
inline std::string_view cursor_take(ByteCursor& c, size_t n) {
    if (!cursor_need(c, n)) return {};
    std::string_view v(reinterpret_cast<const char*>(c.data + c.pos), n);
    c.pos += n;
    return v;
}

// `units` UTF-16LE code units from `bytes` (2 * units bytes, checked by the caller).
inline void append_utf16le(std::string& out, std::string_view bytes) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size() / 2;
    for (size_t i = 0; i < n; ++i) {
        uint32_t u = uint32_t(p[2 * i] | (p[2 * i + 1] << 8));
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < n) {
            uint32_t lo = uint32_t(p[2 * i + 2] | (p[2 * i + 3] << 8));
            if (lo >= 0xDC00 && lo < 0xE000) {
                utf8_append(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                ++i;
                continue;
            }
        }
        utf8_append(out, u >= 0xD800 && u < 0xE000 ? 0xFFFD : u);
    }
}

// Compressed BIFF8 text: each byte is the low byte of a UTF-16 unit.
inline void append_latin1(std::string& out, std::string_view bytes) {
    for (unsigned char ch : bytes) utf8_append(out, ch);
}
