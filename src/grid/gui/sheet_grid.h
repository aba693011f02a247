// sheet_grid.h: the grid of the active sheet, drawn by hand each frame inside the
// central panel (the toolkit's table stops at 64 columns): a scrolling area whose
// content is the sum of the rows' and columns' sizes, the header row and the row
// headers frozen at its edges, only the visible rows and the column window drawn.
//
// Index:
//   FirstDrawnRow, GridFrameContext
//   draw_sheet_grid                the frame (scheme, page size, scrolls, window, table,
//                                  merge snapping, charts and arrows, end-of-frame flags)
//   draw_grid_table, grid_table_rows, draw_grid_row, paint_table_cell
//   cell_editor, cell_pointer         (cell_editor.cpp)
//   paint_trace_arrows
#pragma once
#include <cstdint>
#include <optional>

#include "grid/cell_editing.h"
#include "grid/grid_colours.h"
#include "grid/grid_geometry.h"
#include "grid/grid_rules.h"
#include "model/undo_entry.h"
#include "model/workbook.h"
#include "platform/gui/gui_host.h"
#include "platform/gui/ui_kit.h"

struct FirstDrawnRow {
    uint64_t row = 0;
    float top = 0;       // screen y of its top
    float column_a_x = 0;  // screen x of column A's left edge
};

// What the table, its rows and its cells share in one frame.
struct GridFrameContext {
    GuiHost* host = nullptr;
    Workbook* wb = nullptr;
    Sheet* sheet = nullptr;
    GuiPainter painter;
    ImDrawListSplitter* layers = nullptr;  // cells, the overlay (merged content), headers
    // geometry
    double content_width = 0;
    uint64_t rows = 0, columns = 0, stored_columns = 1;
    ColumnWindow window;
    GuiRect area;       // the scrolling area's inner rectangle
    GuiRect body_clip;  // the cells: right of the row headers, below the header row
    float row_header_width = 0, header_height = 0;  // 0 on a sheet with its headings off
    float scroll_x = 0, scroll_y = 0;
    // colours and sheet flags
    GridColours colours;
    CanvasStyle canvas;
    bool letters = true;     // column headers show worksheet letters
    bool has_format_runs = false, has_styles = false;
    bool file_mode = false;  // the workbook scheme: unfilled cells are white
    float pixels_per_point = 1;
    // selection
    std::optional<Selection> selection;
    bool has_range = false;
    uint64_t r0 = 0, c0 = 0, r1 = 0, c1 = 0;  // the normalised selection
    // editing and input
    bool point_mode = false, click_to_insert = true;
    bool primary_down = false, shift_held = false;
    bool scroll_request = false;
    // Columns of the row below it are covered by a spilled text (reset per row).
    uint64_t cover_end = 0;
    // Left-aligned text may spill over empty neighbours; the frozen regions turn it off.
    bool spill = true;
    // outputs
    std::optional<FirstDrawnRow> first_drawn;
    OutlineRequests requests;
    GridEditOutputs* out = nullptr;
};

// Draws `sheet` (the workbook's active one) into the rest of the current panel.
void draw_sheet_grid(GuiHost& host, Workbook& wb, Sheet& sheet, const TraceArrowState* arrows, GridEditOutputs& out);

void draw_grid_table(GridFrameContext& ctx);
void grid_table_rows(GridFrameContext& ctx);
void draw_grid_row(GridFrameContext& ctx, uint64_t row, float top, float height);
void paint_table_cell(GridFrameContext& ctx, uint64_t row, uint64_t col, const GuiRect& cell);

// The in-cell editor of the open edit's cell, and a cell's clicks and drags.
void cell_editor(GridFrameContext& ctx, uint64_t row, uint64_t col, const GuiRect& cell);
void cell_pointer(GridFrameContext& ctx, uint64_t row, uint64_t col, const GuiRect& clip);

enum : int { GRID_LAYER_CELLS = 0, GRID_LAYER_OVERLAY = 1, GRID_LAYER_HEADERS = 2 };
void grid_layer(GridFrameContext& ctx, int layer);

// The precedent and dependent arrows over the grid (from the auditing commands).
// `origin` is cell A1's top-left corner; columns are at their geometry size and rows as
// the grid draws them, at least `min_row_pitch` high (drawn_row_height; 0: the geometry size),
// both at the sheet's zoom.
void paint_trace_arrows(GuiHost& host, const Sheet& sheet, const TraceArrowState& arrows, ImVec2 origin,
                        const GuiRect& clip, float min_row_pitch);
