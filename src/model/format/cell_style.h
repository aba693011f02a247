// cell_style.h: what the user set on a cell inside the application, and
// the commands that set it on a rectangle of the active sheet.
//
// Index:
//   CellStyle, cell_style_is_empty
//   imported_cell_format, imported_look_format, effective_number_format, effective_cell_style
//   cursor_cell_style, cursor_cell_colour
//   set_selection_*: one part of the style over a rectangle (no history)
//   load_format_cells_dialog
//   cell_fill_colour
#pragma once
#include <cstdint>
#include <optional>

#include "model/format/number_format.h"
#include "model/rgba.h"

struct CellFormat;
struct Sheet;
struct Workbook;
enum class ColourTarget : uint8_t;

// Parts left unset fall back to the cell's imported CellFormat.
struct CellStyle {
    std::optional<float> font_size;  // pixels
    std::optional<uint16_t> font_id;
    std::optional<NumberFormat> number_format;
    bool bold = false;
    bool italic = false;
    std::optional<Rgba> text_colour;
    std::optional<Rgba> fill_colour;
    std::optional<uint8_t> align;  // 0 left, 1 center, 2 right
};

// Equal to the default style: nothing set.
bool cell_style_is_empty(const CellStyle& s);

// The imported format of a cell by its format id (0 outside every run);
// null when the id is outside the style table. Holds on every sheet: the
// number format falls back to it even without runs.
const CellFormat* imported_cell_format(const Sheet& sheet, uint64_t row, uint64_t col);
// The same for the drawn look and the fill: a sheet without runs has none.
const CellFormat* imported_look_format(const Sheet& sheet, uint64_t row, uint64_t col);

// The style's number format, else the imported one, else General.
NumberFormat effective_number_format(const Sheet& sheet, uint64_t row, uint64_t col);

// The style laid over the imported format part by part. Parts that stay
// absent take the grid's defaults (size, font, automatic colour, alignment
// by kind, no fill). Bold and italic are ORed; imported colours count only
// while shown.
CellStyle effective_cell_style(const Sheet& sheet, uint64_t row, uint64_t col, bool show_imported_colours);

// What effective_cell_style reads, each looked up once: the cell's own style, its
// imported look (none without runs) and the format its number format falls back to.
struct CellStyleSources {
    const CellStyle* own = nullptr;
    const CellFormat* look = nullptr;
    const CellFormat* number = nullptr;
};
CellStyleSources cell_style_sources(const Sheet& sheet, uint64_t row, uint64_t col);
// effective_cell_style over sources already looked up (a painter's per-cell path).
CellStyle layered_cell_style(const CellStyleSources& sources, bool show_imported_colours);

// The cursor cell's own style entry; the default without a selection or entry.
CellStyle cursor_cell_style(const Workbook& wb);
// The colour tools' starting colour: the cursor cell's own colour for the
// target, else its imported one (format 0 outside every run), else none; opaque.
std::optional<Rgba> cursor_cell_colour(const Workbook& wb, ColourTarget target);

// Selection style commands on the active sheet's inclusive rectangle. They
// grow the grid to cover it, set the same value on every cell and never
// toggle; an empty rectangle changes nothing.
void set_selection_bold(Workbook& wb, uint64_t row_min, uint64_t col_min, uint64_t row_max, uint64_t col_max, bool bold);
void set_selection_italic(Workbook& wb, uint64_t row_min, uint64_t col_min, uint64_t row_max, uint64_t col_max, bool italic);
void set_selection_font(Workbook& wb, uint64_t row_min, uint64_t col_min, uint64_t row_max, uint64_t col_max, uint16_t font_id);
void set_selection_font_size(Workbook& wb, uint64_t row_min, uint64_t col_min, uint64_t row_max, uint64_t col_max, float size);
void set_selection_alignment(Workbook& wb, uint64_t row_min, uint64_t col_min, uint64_t row_max, uint64_t col_max, uint8_t align);
void set_selection_colour(Workbook& wb, uint64_t row_min, uint64_t col_min, uint64_t row_max, uint64_t col_max,
                          ColourTarget target, Rgba colour);
void remove_selection_colour(Workbook& wb, uint64_t row_min, uint64_t col_min, uint64_t row_max, uint64_t col_max,
                             ColourTarget target);
void set_selection_number_format(Workbook& wb, uint64_t row_min, uint64_t col_min, uint64_t row_max, uint64_t col_max,
                                 std::optional<NumberFormat> format);
void clear_selection_formatting(Workbook& wb, uint64_t row_min, uint64_t col_min, uint64_t row_max, uint64_t col_max);

// Fills the workbook's Format Cells dialog from the cursor cell and opens it.
void load_format_cells_dialog(Workbook& wb);

// The fill painted behind a cell: its own, else the imported one while
// use_imported, else white or none.
std::optional<Rgba> cell_fill_colour(const Sheet& sheet, uint64_t row, uint64_t col, bool white_default, bool use_imported);
