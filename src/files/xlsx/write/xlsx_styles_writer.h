// xlsx_styles_writer.h: cell formats of a save reduced to keys, and xl/styles.xml.
//
// Index:
//   CellFormatKey, CellFormatKeyHash
//   StyleInterner, intern_cell_format, default_cell_format_key
//   write_styles_xml
//   font_family_name
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/format/cell_format.h"

// The formatting of one written cell. Colours are 0xRRGGBB.
struct CellFormatKey {
    bool custom_code = false;  // `code` holds a format code, else `builtin_id`
    uint16_t builtin_id = 0;   // 0 General, 14 date, 22 date and time, 21 time, 49 text
    std::string code;
    std::optional<uint32_t> text_colour;
    std::optional<uint32_t> fill_colour;
    int32_t size = 11;  // whole points
    uint16_t font_id = 0;
    bool bold = false;
    bool italic = false;
    uint8_t alignment = ALIGN_NONE;  // horizontal: ALIGN_LEFT, ALIGN_CENTER, ALIGN_RIGHT; none is not written
    uint8_t vertical = VALIGN_NONE;  // VALIGN_TOP, VALIGN_CENTER, VALIGN_BOTTOM; none is not written
    bool wrap = false;
    bool strike = false;
    uint8_t underline = 0;           // 0 none, 1 single, 2 double
    // Borders left, right, top, bottom: the line's index in BORDER_LINE_NAMES (0 none)
    // and its colour.
    uint8_t border_lines[4] = {0, 0, 0, 0};
    uint32_t border_colours[4] = {0, 0, 0, 0};
    friend bool operator==(const CellFormatKey&, const CellFormatKey&) = default;
};

// The line a border side is written with: its file name when it came from a file,
// else the one that draws like it; 0 when the side has no line.
uint8_t border_line_of(const BorderSide& side);

struct CellFormatKeyHash {
    size_t operator()(const CellFormatKey& k) const;
};

struct StyleInterner {
    std::vector<CellFormatKey> keys;  // in index order
    std::unordered_map<CellFormatKey, uint32_t, CellFormatKeyHash> index;
};

CellFormatKey default_cell_format_key();
uint32_t intern_cell_format(StyleInterner& interner, const CellFormatKey& key);

// The complete styles part for the keys in index order.
std::string write_styles_xml(const std::vector<CellFormatKey>& keys);

// Family name written for a font id; ids above 14 are written as Calibri.
const char* font_family_name(uint16_t font_id);
