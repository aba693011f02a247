// arrow_values.cpp: single values out of checked arrays, and the display
// texts of byte strings and lists.
//
// Display texts follow the dataframe libraries' style: [1, 2.5, null],
// ["a", "b"], b"ab\x00", true; they are cut at ARROW_DISPLAY_TEXT_MAX bytes.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "arrow/arrow_format.h"
#include "arrow/arrow_ipc_reader.h"
#include "platform/utf8.h"

namespace {

// Reads through memcpy because value, offset and view bytes may sit at any alignment, where a cast
// pointer would be undefined behaviour.
template <class T>
T load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Bits count from the lowest one of each byte: row 10 is bit 2 of byte 1. An array without a
// validity buffer has no nulls.
bool present(const ArrowArray& a, int64_t i) { return !a.validity || ((a.validity[i >> 3] >> (i & 7)) & 1); }

// Exponent 0 holds zero and the subnormals, in steps of 2^-24; 31 holds infinity and NaN.
// Otherwise the hidden bit adds 1024 to the mantissa: 0x3C00 has exponent 15 and mantissa 0, so
// 1024 * 2^-10 = 1.0.
double half_to_double(uint16_t h) {
    int exponent = (h >> 10) & 0x1F;
    double mantissa = h & 0x3FF;
    double v = exponent == 0    ? std::ldexp(mantissa, -24)
               : exponent == 31 ? (mantissa ? NAN : INFINITY)
                                : std::ldexp(mantissa + 1024, exponent - 25);
    return (h & 0x8000) ? -v : v;
}

// The caller has already ruled out nulls. 64-bit integers beyond 2^53 are rounded here, which is
// why display texts take integers through append_integer instead.
double number_at(const ArrowArray& a, int64_t i) {
    const uint8_t* p = a.values + i * a.byte_width;
    switch (a.kind) {
    case ArrowKind::Int: return a.byte_width == 4 ? double(load<int32_t>(p)) : double(load<int64_t>(p));
    case ArrowKind::UInt: return a.byte_width == 4 ? double(load<uint32_t>(p)) : double(load<uint64_t>(p));
    default:
        if (a.byte_width == 2) return half_to_double(load<uint16_t>(p));
        if (a.byte_width == 4) return double(load<float>(p));
        return load<double>(p);
    }
}

// Returns a view into the array's own buffers, so it must not outlive the batch. Row i needs
// offsets i and i + 1, so the offsets buffer holds one entry more than there are rows.
std::string_view bytes_at(const ArrowArray& a, int64_t i) {
    auto span = [](const uint8_t* p, int64_t n) { return std::string_view(reinterpret_cast<const char*>(p), size_t(n)); };
    switch (a.kind) {
    case ArrowKind::Utf8:
    case ArrowKind::Binary: {
        int32_t from = load<int32_t>(a.offsets + 4 * i), to = load<int32_t>(a.offsets + 4 * (i + 1));
        return span(a.data + from, to - from);
    }
    case ArrowKind::LargeUtf8:
    case ArrowKind::LargeBinary: {
        int64_t from = load<int64_t>(a.offsets + 8 * i), to = load<int64_t>(a.offsets + 8 * (i + 1));
        return span(a.data + from, to - from);
    }
    default: {
        // A view is 16 bytes with the length first. Short values follow in place from byte 4;
        // longer ones keep a buffer index at byte 8 and an offset into that buffer at byte 12.
        const uint8_t* v = a.values + 16 * i;
        int32_t len = load<int32_t>(v);
        if (uint32_t(len) <= ARROW_VIEW_INLINE_BYTES) return span(v + 4, len);
        return span(a.view_buffers[size_t(load<int32_t>(v + 8))] + load<int32_t>(v + 12), len);
    }
    }
}

bool is_text(ArrowKind k) { return k == ArrowKind::Utf8 || k == ArrowKind::LargeUtf8 || k == ArrowKind::Utf8View; }
bool is_binary(ArrowKind k) { return k == ArrowKind::Binary || k == ArrowKind::LargeBinary || k == ArrowKind::BinaryView; }
bool is_list(ArrowKind k) { return k == ArrowKind::List || k == ArrowKind::LargeList; }

// Shortest digits that read back to the value; floats keep a ".0" when whole.
void append_number(std::string& out, double v, bool integer) {
    if (std::isnan(v)) { out += "NaN"; return; }
    if (std::isinf(v)) { out += v < 0 ? "-inf" : "inf"; return; }
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string_view s(buf, size_t(r.ptr - buf));
    out += s;
    // 3.0 prints as "3" and becomes "3.0", while 1e+05 already shows that it is a float and stays
    // as it is.
    if (!integer && s.find_first_of(".e") == std::string_view::npos) out += ".0";
}

// Formats from the integer itself, so 9007199254740993 keeps its last digit, which a double would
// lose.
void append_integer(std::string& out, const ArrowArray& a, int64_t i) {
    char buf[32];
    const uint8_t* p = a.values + i * a.byte_width;
    std::to_chars_result r;
    if (a.kind == ArrowKind::Int) r = std::to_chars(buf, buf + 32, a.byte_width == 4 ? int64_t(load<int32_t>(p)) : load<int64_t>(p));
    else r = std::to_chars(buf, buf + 32, a.byte_width == 4 ? uint64_t(load<uint32_t>(p)) : load<uint64_t>(p));
    out.append(buf, size_t(r.ptr - buf));
}

void append_binary(std::string& out, std::string_view b) {
    static const char hex[] = "0123456789abcdef";
    out += "b\"";
    for (unsigned char ch : b) {
        // Stops the work on a huge value early. The closing quote is then missing, but the text is
        // already over the limit and cut_display replaces its end.
        if (out.size() > ARROW_DISPLAY_TEXT_MAX) return;
        if (ch == '"' || ch == '\\') { out += '\\'; out += char(ch); }
        else if (ch >= 0x20 && ch < 0x7F) out += char(ch);
        else { out += "\\x"; out += hex[ch >> 4]; out += hex[ch & 15]; }
    }
    out += '"';
}

void append_quoted(std::string& out, std::string_view text) {
    out += '"';
    // The text is shortened before it is converted, so a very long string inside a list costs no
    // more than the limit.
    for (char ch : utf8_lossy(text.substr(0, std::min(text.size(), ARROW_DISPLAY_TEXT_MAX)))) {
        if (ch == '"' || ch == '\\') out += '\\';
        out += ch;
    }
    out += '"';
}

// Calls itself for list elements, adding to one shared `out`, so the size limit covers the whole
// nested text and not each level.
void append_display(std::string& out, const ArrowBatch& batch, const ArrowArray& a, int64_t i) {
    if (out.size() > ARROW_DISPLAY_TEXT_MAX) return;
    if (a.kind == ArrowKind::Null || !present(a, i)) { out += "null"; return; }
    switch (a.kind) {
    case ArrowKind::Bool: out += ((a.values[i >> 3] >> (i & 7)) & 1) ? "true" : "false"; return;
    case ArrowKind::Int:
    case ArrowKind::UInt: append_integer(out, a, i); return;
    case ArrowKind::Float: append_number(out, number_at(a, i), false); return;
    default: break;
    }
    if (is_text(a.kind)) { append_quoted(out, bytes_at(a, i)); return; }
    if (is_binary(a.kind)) { append_binary(out, bytes_at(a, i)); return; }
    // What remains is a list. Its offsets count elements of the child array, not bytes: offsets 2
    // and 5 mean child rows 2, 3 and 4.
    bool large = a.kind == ArrowKind::LargeList;
    int64_t from = large ? load<int64_t>(a.offsets + 8 * i) : load<int32_t>(a.offsets + 4 * i);
    int64_t to = large ? load<int64_t>(a.offsets + 8 * (i + 1)) : load<int32_t>(a.offsets + 4 * (i + 1));
    const ArrowArray& child = batch.arrays[size_t(a.child)];
    out += '[';
    for (int64_t k = from; k < to && out.size() <= ARROW_DISPLAY_TEXT_MAX; ++k) {
        if (k > from) out += ", ";
        append_display(out, batch, child, k);
    }
    out += ']';
}

// Cuts at a character boundary.
void cut_display(std::string& s) {
    if (s.size() <= ARROW_DISPLAY_TEXT_MAX) return;
    // Leaves room for the three dots, so the result never exceeds the limit. If s[n], the first
    // byte dropped, is a UTF-8 continuation byte, the loop steps back to the lead byte and the
    // whole character goes.
    size_t n = ARROW_DISPLAY_TEXT_MAX - 3;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    s.resize(n);
    s += "...";
}

}  // namespace

// A null and an array or row index out of range give the same default value. Numbers, booleans and
// texts come back as values, the text uncut and without quotes; binaries and lists become display
// texts.
ArrowValue arrow_value(const ArrowBatch& batch, int32_t array, int64_t row) {
    ArrowValue v;
    if (array < 0 || size_t(array) >= batch.arrays.size()) return v;
    const ArrowArray& a = batch.arrays[size_t(array)];
    if (row < 0 || row >= a.length || a.kind == ArrowKind::Null || !present(a, row)) return v;
    switch (a.kind) {
    case ArrowKind::Bool:
        v.kind = ArrowValueKind::Bool;
        v.boolean = (a.values[row >> 3] >> (row & 7)) & 1;
        return v;
    case ArrowKind::Int:
    case ArrowKind::UInt:
    case ArrowKind::Float:
        v.kind = ArrowValueKind::Number;
        v.number = number_at(a, row);
        return v;
    default: break;
    }
    if (is_text(a.kind)) {
        v.kind = ArrowValueKind::Text;
        v.text = utf8_lossy(bytes_at(a, row));
        return v;
    }
    v.kind = ArrowValueKind::Display;
    if (is_binary(a.kind)) append_binary(v.text, bytes_at(a, row));
    else if (is_list(a.kind)) append_display(v.text, batch, a, row);
    cut_display(v.text);
    return v;
}
