// cell_format.h: imported cell formats and the sparse runs that map cells to them.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "model/format/number_format.h"
#include "model/rgba.h"

enum : uint8_t { BORDER_SOLID = 0, BORDER_DASHED = 1, BORDER_DOUBLE = 2, BORDER_NONE = 3, BORDER_DOTTED = 4 };

// The line names files use for borders, at their index in the file format's list
// (0 none); a border read from a file keeps its name so that a save writes it again.
inline constexpr const char* BORDER_LINE_NAMES[14] = {
    "none",   "thin", "medium",       "dashed",  "dotted",        "thick",      "double",
    "hair",   "mediumDashed", "dashDot", "mediumDashDot", "dashDotDot", "mediumDashDotDot", "slantDashDot"};

struct BorderSide {
    float width = 1.0f;          // pixels: 1, 2 or 3
    Rgba colour{0, 0, 0, 255};   // opaque black when the file gives none
    uint8_t style = BORDER_NONE;
    uint8_t line_name = 0;       // index into BORDER_LINE_NAMES, 0 when not from a file
    friend bool operator==(const BorderSide&, const BorderSide&) = default;
};

// Horizontal: 0 left, 1 center, 2 right, 3 none. Vertical: 0 top, 1 center, 2 bottom, 3 none.
enum : uint8_t { ALIGN_LEFT = 0, ALIGN_CENTER = 1, ALIGN_RIGHT = 2, ALIGN_NONE = 3 };
enum : uint8_t { VALIGN_TOP = 0, VALIGN_CENTER = 1, VALIGN_BOTTOM = 2, VALIGN_NONE = 3 };

struct CellFormat {
    std::optional<float> font_size;  // pixels
    std::optional<uint16_t> font_id;
    BorderSide borders[4];           // left, right, top, bottom
    NumberFormat number_format;
    std::optional<Rgba> text_colour;
    std::optional<Rgba> fill_colour;
    bool bold = false;
    bool italic = false;
    bool strikethrough = false;
    bool wrap_text = false;
    uint8_t align = ALIGN_NONE;
    uint8_t vertical_align = VALIGN_NONE;
    uint8_t underline = 0;  // 0 none, 1 single, 2 double
};

struct FormatRun {
    uint32_t row = 0, first_col = 0, last_col = 0;
    uint16_t format_id = 0;
};

struct FormatRowIndex {
    uint32_t row = 0;
    uint32_t first_run = 0;
};

struct CellFormatRuns {
    std::vector<FormatRun> runs;          // sorted by row, then first column
    std::vector<FormatRowIndex> row_index;  // one entry per row with runs
};

// Imported format id of a cell, absent when no run covers it.
std::optional<uint16_t> cell_format_id_at(const CellFormatRuns& runs, uint32_t row, uint32_t col);

// Appends the style id of the next cell in (row, column) order, extending the
// last run when it continues it.
void format_runs_push(CellFormatRuns& runs, uint32_t row, uint32_t col, uint16_t format_id);
// The same for the cells first_col..last_col of one row.
void format_runs_push_span(CellFormatRuns& runs, uint32_t row, uint32_t first_col, uint32_t last_col, uint16_t format_id);
