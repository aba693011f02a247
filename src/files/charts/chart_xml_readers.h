// chart_xml_readers.h: the text and attribute readers of drawing and chart parts.
//
// Index:
//   chart_xml_unescape, attr_text          decoded texts
//   attr_f64, attr_f32                     finite floats
//   attr_u64, attr_u32, attr_u16           unsigned integers
//   find_raw_attr, val_attr_f32, val_attr_flag, attr_flag
//   parse_emu                              signed EMU counts
//   trim_xml_space
//
// Every reader takes raw bytes as the XML reader delivers them and decodes them
// first; none reports an error, a value that does not read is simply absent.
//
// Grammar of the numbers (the whole decoded text, nothing trimmed):
//   unsigned := ["+"] digit+                         within the type's range
//   float    := ["+"|"-"] (mantissa [exponent] | "inf" | "infinity" | "nan")
//   mantissa := digit+ ["." digit*] | "." digit+     words in any letter case
//   emu      := space* ["+"|"-"] digit+ space*       within 64 bits
// A float that is not finite (the words, or an overflow) counts as absent: an
// axis bound or a layout of infinity would leave nothing drawable.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "files/package/xml_reader.h"

// Invalid UTF-8 becomes U+FFFD; the five entities and numeric character references
// are decoded in one pass, so "&amp;lt;" gives "&lt;".
std::string chart_xml_unescape(std::string_view raw);
inline std::string attr_text(std::string_view raw) { return chart_xml_unescape(raw); }

std::optional<double> attr_f64(std::string_view raw);
std::optional<float> attr_f32(std::string_view raw);
std::optional<uint64_t> attr_u64(std::string_view raw);
std::optional<uint32_t> attr_u32(std::string_view raw);
std::optional<uint16_t> attr_u16(std::string_view raw);

// The raw value of the first well-formed attribute whose key is exactly `key`.
std::optional<std::string_view> find_raw_attr(const XmlStartTag& tag, std::string_view key);
// The "val" attribute as a float; 0 when absent or not a finite number.
float val_attr_f32(const XmlStartTag& tag);
// An absent value means true; "0" and "false" mean false; anything else true.
bool attr_flag(std::optional<std::string_view> raw);
inline bool val_attr_flag(const XmlStartTag& tag) { return attr_flag(find_raw_attr(tag, "val")); }

// None unless the bytes are UTF-8 and, trimmed, a signed 64-bit decimal integer.
std::optional<int64_t> parse_emu(std::string_view raw);

// Without the XML white space (space, tab, CR, LF) at both ends.
std::string_view trim_xml_space(std::string_view s);
