// styles_reader.h: xl/styles.xml to the workbook's imported CellFormat table.
//
// Index:
//   StylesTable, parse_styles_xml
//   OWN_DATE_CODE, OWN_DATE_TIME_CODE, builtin_format_id
//   font_id_from_name, read_bool_val_attribute, parse_unsigned_raw
//   xml_flag_true
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/xlsx/read/theme_colours.h"
#include "model/format/cell_format.h"

struct StylesTable {
    std::vector<CellFormat> cell_formats;   // one per xf of cellXfs, a cell's s indexes it
    std::vector<std::string> format_codes;  // what Custom number formats index
    float digit_width = 7;  // the widest digit of the default font (the first), whole pixels
};

// One pass over the part; malformed XML ends the reading and keeps what came before.
StylesTable parse_styles_xml(std::string_view text, const ThemeColours& theme);

// The widest digit of a font id at a size in pixels, whole pixels (at least 1), from
// the digit advances of the faces (metric twins where the face is not installed);
// an unknown or absent id as Calibri. Excel's unit of column width.
float font_digit_width(std::optional<uint16_t> font_id, float size_px);
// The format code the program's own dates (shown yyyy-mm-dd) are saved with; read
// back, it is that format again. Built-in 14 is the locale's short date instead.
inline constexpr std::string_view OWN_DATE_CODE = "yyyy-mm-dd";
// The program's own date and time, saved as a code: built-in 22 is the locale's form.
inline constexpr std::string_view OWN_DATE_TIME_CODE = "yyyy-mm-dd hh:mm";
// The built-in format id whose code this is (11 to 21, 45 to 48; 14, the short date,
// by its en-US code, as the reader gives it): a file's id comes back as it was.
std::optional<uint16_t> builtin_format_id(std::string_view code);
// The program's font id for a font name (letters and digits, case ignored); none for others.
std::optional<uint16_t> font_id_from_name(std::string_view name);
// val missing: true; trimmed, ASCII-lowered "false", "off" or "0": false; else true.
bool read_bool_val_attribute(const XmlStartTag& tag);
// One optional "+" then decimal digits, not trimmed, fitting 64 bits.
std::optional<uint64_t> parse_unsigned_raw(std::string_view text);
// xsd:boolean truth: exactly "1" or "true".
inline bool xml_flag_true(std::string_view v) { return v == "1" || v == "true"; }
