// ooxml_helpers.cpp: the small pure helpers under every OOXML reader and writer.
//
// Index:
//   text (white space, lower-casing)
//   attributes
//   entities
//   numbers
//   parts
//   styles
//   written parts
#include "files/package/ooxml_helpers.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "formula/parse/tokens.h"
#include "model/unsigned_text.h"
#include "platform/utf8.h"

// ---- text ----

std::string ascii_lower(std::string_view text) {
    std::string s(text);
    // Only the 26 ASCII capitals are touched and no locale is consulted, so the length stays the
    // same and the bytes of multi-byte UTF-8 characters pass through as they are.
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// ---- attributes ----

std::optional<std::string_view> xml_attr_value(const XmlStartTag& tag, std::string_view name) {
    XmlAttrCursor c{tag.attrs};
    while (auto a = next_xml_attribute(c)) {
        if (a->key != name) continue;
        // A matching key with a bad value ends the search; a later attribute with the same key is
        // not tried. The view returned points into the tag's own bytes, so it lives no longer than
        // the reader's input does.
        if (!utf8_is_valid(a->value)) return std::nullopt;
        return a->value;
    }
    return std::nullopt;
}

// Returns an owned copy, unlike xml_attr_value, so the result stays usable after the reader moves
// on and its buffer is refilled.
std::optional<std::string> xml_qualified_attr_value(const XmlStartTag& tag, std::string_view name) {
    XmlAttrCursor c{tag.attrs};
    while (auto a = next_xml_attribute(c))
        if (a->key == name) return xml_unescape(a->value);
    return std::nullopt;
}

// ---- entities ----

namespace {

// Parses "#NNN;" or "#xHH;" at s[i] (just after '&'); the scalar value and the
// length through ';', or 0 when it is not a valid reference.
size_t parse_char_ref(std::string_view s, size_t i, uint32_t& cp) {
    size_t p = i;
    if (p >= s.size() || s[p] != '#') return 0;
    ++p;
    // Only a lower-case x opens a hexadecimal reference. "#X41;" stops at the X with no digits
    // read and returns 0, which leaves the text as written.
    bool hex = p < s.size() && (s[p] == 'x');
    if (hex) ++p;
    uint64_t v = 0;
    size_t digits = 0;
    for (; p < s.size(); ++p, ++digits) {
        char c = s[p];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else break;
        // The limit check after each digit keeps v at or below 0x10FFFF before the next
        // multiplication, so v cannot overflow however many digits follow. "#x41;" gives 4, then 4
        // * 16 + 1 = 65.
        v = v * (hex ? 16 : 10) + uint64_t(d);
        if (v > 0x10FFFF) return 0;  // also stops runaway digit strings
    }
    if (digits == 0 || p >= s.size() || s[p] != ';') return 0;
    // NUL is never a character of an XML document; surrogates are not scalar values.
    if (v == 0 || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    cp = uint32_t(v);
    // Counts from '#' through ';' but not the '&' before it: "#x41;" gives 5.
    return p + 1 - i;
}

}  // namespace

std::optional<std::string> xml_unescape(std::string_view bytes) {
    if (!utf8_is_valid(bytes)) return std::nullopt;
    const char* amp = static_cast<const char*>(std::memchr(bytes.data(), '&', bytes.size()));
    if (!amp) return std::string(bytes);
    std::string out;
    // One reservation is enough, since a decoded reference never takes more bytes than its
    // spelling: "&lt;" goes from 4 to 1.
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        const char* a = static_cast<const char*>(std::memchr(bytes.data() + i, '&', bytes.size() - i));
        if (!a) { out.append(bytes.substr(i)); break; }
        size_t k = size_t(a - bytes.data());
        out.append(bytes.substr(i, k - i));
        std::string_view rest = bytes.substr(k + 1);
        struct Named { const char* name; char ch; };
        // The names include their ';', so "&lt" without one is not decoded.
        static const Named named[] = {{"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}, {"amp;", '&'}};
        size_t used = 0;
        for (const Named& n : named) {
            size_t len = std::strlen(n.name);
            if (rest.size() >= len && std::memcmp(rest.data(), n.name, len) == 0) {
                out.push_back(n.ch);
                used = len;
                break;
            }
        }
        if (!used) {
            uint32_t cp;
            // cp is set only when the returned length is not 0, so it must not be read before used
            // is tested.
            used = parse_char_ref(bytes, k + 1, cp);
            if (used) utf8_append(out, cp);
        }
        if (!used) out.push_back('&');
        // Resumes after the whole reference, so a decoded '&' is never read again: "&amp;lt;"
        // becomes "&lt;", not "<". When nothing matched, used is 0 and only the '&' is passed; the
        // text behind it is copied on the next round.
        i = k + 1 + used;
    }
    return out;
}

// ---- numbers ----

std::optional<uint64_t> parse_unsigned_text(std::string_view bytes) {
    if (!utf8_is_valid(bytes)) return std::nullopt;
    return parse_unsigned_decimal(trim_unicode_space(bytes));
}

namespace {

// b must be given in lower case, because only the letters of a are lowered.
bool equals_ignoring_case(std::string_view a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != b[i]) return false;
    }
    return true;
}

// digits [. digits] [(e|E) [+|-] digits], at least one mantissa digit.
bool is_decimal_float_syntax(std::string_view s) {
    // digits counts both sides of the point, so ".5" and "5." pass while "." alone fails.
    size_t i = 0, digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') { ++i; ++digits; }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') { ++i; ++digits; }
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        size_t exp_digits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') { ++i; ++exp_digits; }
        // An exponent mark needs at least one digit after it, so "1e" and "1e+" are refused.
        if (exp_digits == 0) return false;
    }
    return i == s.size();
}

}  // namespace

template <class T>
static std::optional<T> parse_exact_float(std::string_view s) {
    bool negative = false;
    // The sign is taken off here because std::from_chars does not accept a leading '+'. Only one
    // is removed: "+-5" leaves "-5", which the syntax check refuses.
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    T v;
    if (equals_ignoring_case(s, "inf") || equals_ignoring_case(s, "infinity")) {
        v = std::numeric_limits<T>::infinity();
    } else if (equals_ignoring_case(s, "nan")) {
        v = std::numeric_limits<T>::quiet_NaN();
    } else {
        // Checked first because std::from_chars would also take spellings such as "nan(1)" and
        // would stop quietly at trailing text.
        if (!is_decimal_float_syntax(s)) return std::nullopt;
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
        // std::from_chars leaves v unset on this error, so both outcomes must assign it. For
        // float, "1e39" is at least 1 as a double and gives infinity; "1e-60" gives 0.
        if (ec == std::errc::result_out_of_range) {
            // Too large rounds to infinity, too small to zero.
            double d = std::strtod(std::string(s).c_str(), nullptr);
            v = std::fabs(d) >= 1.0 ? std::numeric_limits<T>::infinity() : T(0);
        } else if (ec != std::errc() || p != s.data() + s.size()) {
            return std::nullopt;
        }
    }
    // Applied last so that it covers infinity and zero too: "-inf" gives minus infinity and "-0" a
    // negative zero.
    return negative ? -v : v;
}

std::optional<double> parse_exact_f64(std::string_view text) { return parse_exact_float<double>(text); }
std::optional<float> parse_exact_f32(std::string_view text) { return parse_exact_float<float>(text); }

std::optional<float> parse_float_text(std::string_view bytes) {
    if (!utf8_is_valid(bytes)) return std::nullopt;
    return parse_exact_float<float>(trim_unicode_space(bytes));
}

std::optional<uint8_t> parse_outline_level(std::string_view s) {
    // The limit of 255 is what lets the result be narrowed to uint8_t below without losing bits.
    std::optional<uint64_t> v = parse_unsigned_decimal(s, 255);
    if (!v) return std::nullopt;
    return uint8_t(*v);
}

// ---- parts ----

std::optional<std::string> read_zip_part_string(ZipReader& zip, std::string_view name) {
    int64_t i = zip_find(zip, name);
    if (i < 0) return std::nullopt;
    std::string text;
    if (!zip_read_whole(zip, i, text, nullptr)) return std::nullopt;
    if (!utf8_is_valid(text)) return std::nullopt;
    return text;
}

// ---- styles ----

bool cell_format_has_visible_style(const CellFormat& f) {
    if (f.fill_colour) {
        const Rgba& c = *f.fill_colour;
        // Weighted brightness from 0 to 255. White gives 255 and does not count as visible, while
        // yellow (255, 255, 0) gives about 226 and does. A fill too pale to count does not settle
        // the answer; the tests below still run.
        float lum = 0.299f * float(c.r) + 0.587f * float(c.g) + 0.114f * float(c.b);
        if (lum < 247.0f) return true;
    }
    // Any colour that is set counts, black included.
    if (f.text_colour) return true;
    for (const BorderSide& b : f.borders)
        if (b.style != BORDER_NONE) return true;
    if (f.bold || f.italic || f.strikethrough || f.wrap_text || f.underline != 0) return true;
    if (f.align != ALIGN_NONE || f.vertical_align != VALIGN_NONE) return true;
    // An unset size, or one within 0.1 of 14.666667, counts as ordinary; the margin absorbs
    // rounding in converted sizes.
    if (f.font_size && std::fabs(*f.font_size - 14.666667f) > 0.1f) return true;
    if (f.font_id && *f.font_id != 0) return true;
    // Reached only when nothing else was visible, so a number format other than general is enough
    // by itself.
    return !number_formats_equal(f.number_format, NumberFormat::general());
}

// ---- written parts ----

std::string relationships_open() {
    // The root element is left open: the caller appends its relationships and then the closing
    // Relationships tag.
    std::string out = k_xml_decl;
    out += "<Relationships xmlns=\"";
    out += k_rels_ns;
    out += "\">";
    return out;
}

// The caller keeps n unique within the part, as the id is built from it alone. kind and target are
// copied byte for byte, so they must already be in the form an attribute value needs. With n = 3
// and kind "styles" the id is "rId3" and the type ends in "/styles".
void append_office_relationship(std::string& out, uint64_t n, std::string_view kind, std::string_view target) {
    out += "<Relationship Id=\"rId";
    out += std::to_string(n);
    out += "\" Type=\"";
    out += k_office_rel;
    out += '/';
    out += kind;
    out += "\" Target=\"";
    out += target;
    out += "\"/>";
}
