// ooxml_helpers.h: attribute lookup, entity decoding, number readers, escaping and
// part reading shared by the Office Open XML readers and writers.
//
// Index:
//   attributes     xml_attr_value, xml_qualified_attr_value
//   entities       xml_unescape (xml_escape_into: platform/xml_escape.h)
//   numbers        parse_unsigned_text, parse_float_text, parse_exact_f64, parse_exact_f32,
//                  parse_outline_level
//   parts          read_zip_part_string
//   styles         cell_format_has_visible_style
//   text           ascii_lower
//   written parts  k_xml_decl, k_rels_ns, k_office_rel, relationships_open,
//                  append_office_relationship
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "files/package/xml_reader.h"
#include "files/package/zip_archive.h"
#include "model/format/cell_format.h"
#include "platform/xml_escape.h"

// First well-formed attribute whose whole raw key equals name; its raw value
// (entities not decoded); none when absent or not valid UTF-8.
std::optional<std::string_view> xml_attr_value(const XmlStartTag& tag, std::string_view name);
// As xml_attr_value, with the value passed through xml_unescape.
std::optional<std::string> xml_qualified_attr_value(const XmlStartTag& tag, std::string_view name);

// One level of decoding in one left-to-right pass: the five predefined entities and
// numeric character references to valid scalar values; anything else stays as written.
// None when the bytes are not valid UTF-8.
std::optional<std::string> xml_unescape(std::string_view bytes);

std::optional<uint64_t> parse_unsigned_text(std::string_view bytes);
std::optional<float> parse_float_text(std::string_view bytes);
// The whole text, nothing trimmed: an optional sign, then digits with an optional
// fraction and exponent (".5" and "5." too), or inf, infinity, nan in any case.
std::optional<double> parse_exact_f64(std::string_view text);
std::optional<float> parse_exact_f32(std::string_view text);
std::optional<uint8_t> parse_outline_level(std::string_view text);

// The whole part as text; none when absent, unreadable, over the inflate cap or not UTF-8.
std::optional<std::string> read_zip_part_string(ZipReader& zip, std::string_view name);

bool cell_format_has_visible_style(const CellFormat& f);

// ASCII letters A-Z lowered, every other byte unchanged.
std::string ascii_lower(std::string_view text);

// What every written part begins with, and the two relationship namespaces.
inline constexpr const char* k_xml_decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
inline constexpr const char* k_rels_ns = "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr const char* k_office_rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The start of a relationships part, through the open Relationships element.
std::string relationships_open();
// <Relationship Id="rId<n>" Type="<k_office_rel>/<kind>" Target="<target>"/>
void append_office_relationship(std::string& out, uint64_t n, std::string_view kind, std::string_view target);
