// chart_xml_readers.cpp: decoded texts, numbers and flags of drawing and chart parts.
#include "files/charts/chart_xml_readers.h"

#include <cmath>

#include "files/package/ooxml_helpers.h"
#include "model/unsigned_text.h"
#include "platform/utf8.h"

std::string chart_xml_unescape(std::string_view raw) {
    // Only invalid input pays for the repaired copy. When unescaping fails the result is an empty
    // string, which attr_flag reads as true.
    if (utf8_is_valid(raw)) return xml_unescape(raw).value_or(std::string());
    return xml_unescape(utf8_lossy(raw)).value_or(std::string());
}

std::optional<double> attr_f64(std::string_view raw) {
    std::optional<double> v = parse_exact_f64(chart_xml_unescape(raw));
    // A parsed infinity or NaN is turned into an absent value here, so callers need no finiteness
    // check of their own.
    if (v && !std::isfinite(*v)) return std::nullopt;
    return v;
}

std::optional<float> attr_f32(std::string_view raw) {
    std::optional<float> v = parse_exact_f32(chart_xml_unescape(raw));
    if (v && !std::isfinite(*v)) return std::nullopt;
    return v;
}

std::optional<uint64_t> attr_u64(std::string_view raw) { return parse_unsigned_decimal(chart_xml_unescape(raw)); }

std::optional<uint32_t> attr_u32(std::string_view raw) {
    std::optional<uint64_t> v = parse_unsigned_decimal(chart_xml_unescape(raw), UINT32_MAX);
    if (!v) return std::nullopt;
    return (uint32_t)*v;
}

std::optional<uint16_t> attr_u16(std::string_view raw) {
    // The limit is enforced before the cast, so "65536" gives no value instead of wrapping to 0.
    std::optional<uint64_t> v = parse_unsigned_decimal(chart_xml_unescape(raw), UINT16_MAX);
    if (!v) return std::nullopt;
    return (uint16_t)*v;
}

std::optional<std::string_view> find_raw_attr(const XmlStartTag& tag, std::string_view key) {
    XmlAttrCursor c{tag.attrs};
    // The value is returned still escaped; callers decode it through the attr_ readers.
    while (auto a = next_xml_attribute(c))
        if (a->key == key) return a->value;
    return std::nullopt;
}

float val_attr_f32(const XmlStartTag& tag) {
    std::optional<std::string_view> raw = find_raw_attr(tag, "val");
    if (!raw) return 0;
    return attr_f32(*raw).value_or(0.0f);
}

bool attr_flag(std::optional<std::string_view> raw) {
    if (!raw) return true;
    std::string text = chart_xml_unescape(*raw);
    // The comparison is exact, with no trimming or case folding, so "FALSE" and " 0" both count as
    // true.
    return !(text == "0" || text == "false");
}

std::string_view trim_xml_space(std::string_view s) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

std::optional<int64_t> parse_emu(std::string_view raw) {
    // Entities are not decoded here, so a digit written as a character reference gives no value.
    if (!utf8_is_valid(raw)) return std::nullopt;
    std::string_view s = trim_xml_space(raw);
    bool negative = !s.empty() && s[0] == '-';
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
    // One sign is already gone, but parse_unsigned_decimal accepts a leading "+" itself, so
    // without this test "-+5" would read as -5.
    if (s.empty() || s[0] == '+') return std::nullopt;
    // The magnitude of INT64_MIN is one more than INT64_MAX.
    std::optional<uint64_t> m = parse_unsigned_decimal(s, negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX));
    if (!m) return std::nullopt;
    // A magnitude of 9223372036854775808 does not fit in int64_t, so it is mapped straight to
    // INT64_MIN; smaller ones can be cast and then negated.
    if (negative) return *m == uint64_t(INT64_MAX) + 1 ? INT64_MIN : -(int64_t)*m;
    return (int64_t)*m;
}
