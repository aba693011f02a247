// cell_style_resolve.h: the drawing style of one cell: its CellStyle over its
// imported CellFormat over the painter's defaults, with automatic contrast against
// the fill, and the table font family that draws it.
//
// Index:
//   CellTextStyle, ResolvedCellStyle, TEXT_FLAG_*
//   contrast_text_colour, resolve_text_style, resolve_cell_style
//   table_font_family_name
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "model/format/cell_format.h"
#include "model/format/cell_style.h"
#include "model/sheet.h"

struct CellTextStyle {
    const char* family = nullptr;  // one of the 30 table families
    float size = 14.666667f;       // pixels, 6 to 96
    Rgba colour{0, 0, 0, 255};
    bool bold = false;  // part of the family; kept for painters without the family's font
    bool italic = false, underline = false, double_underline = false, strikethrough = false;
};

enum : uint32_t {
    TEXT_FLAG_ITALIC = 1u << 0,
    TEXT_FLAG_UNDERLINE = 1u << 8,
    TEXT_FLAG_DOUBLE_UNDERLINE = 1u << 16,
    TEXT_FLAG_STRIKETHROUGH = 1u << 24,
};
uint32_t text_flags(const CellTextStyle& style);

struct ResolvedCellStyle {
    CellTextStyle text;
    BorderSide borders[4];  // left, right, top, bottom
    uint8_t h_align = ALIGN_LEFT;    // 0 left, 1 centre, 2 right
    uint8_t v_align = VALIGN_CENTER;  // 0 top, 1 centre, 2 bottom
    bool wrap = false;
    NumberFormat number_format;  // the CellStyle's, else the imported one
};

// An error value as the grid shows it ("#DIV/0!", "#N/A" ...): drawn centred.
bool is_error_value_text(std::string_view text);

// Black above a luminance of 140 (0.299 R + 0.587 G + 0.114 B in single precision), else white.
Rgba contrast_text_colour(Rgba fill);

// Text colour: the style's, the format's, contrast against the fill, the default.
// Size: the style's, the format's, the default, clamped to 6..96. Bold and italic
// ORed; underline and strikethrough from the format alone.
CellTextStyle resolve_text_style(const CellFormat& format, const CellStyle& style, float default_size,
                                 std::optional<Rgba> fill, Rgba default_colour);

// The whole style of (row, col); with file colours off the imported borders, text
// colour and fill are dropped. `fill` is the cell's fill as cell_fill_colour gives it.
ResolvedCellStyle resolve_cell_style(const Sheet& sheet, uint64_t row, uint64_t col, float default_size,
                                     std::optional<Rgba> fill, Rgba default_colour, bool file_colours);

// The painter's path: the fill (the style's, the imported one while file colours
// are on, else white when `opaque`) and the style from one style probe and one
// format-run search.
struct CellLook {
    std::optional<Rgba> fill;
    bool filled = false;  // a fill of the cell's own or imported, not the white default
    ResolvedCellStyle style;
};
CellLook resolve_cell_look(const Sheet& sheet, uint64_t row, uint64_t col, float default_size, Rgba default_colour,
                           bool file_colours, bool opaque);

// "TessaroluneTable" + the face word of the font id (+ "Bold"); ids of 15 and
// above, or no font, are Calibri's. A fixed string: nothing is allocated.
const char* table_font_family_name(bool has_font, uint16_t font_id, bool bold);
// The family's place among the 30: font id * 2, + 1 for bold; 0 for any other name.
int table_font_slot(const char* family);
