// table_cell.cpp: one cell of the scrolling table: its grid lines and its display
// text, left-aligned and clipped to the cell.
#include <imgui.h>

#include <cmath>

#include "grid/gui/grid_paint.h"
#include "grid/gui/sheet_grid.h"

static ImU32 col32(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }

// The right and bottom edges, half a pixel inside; dashes of 3 with gaps of 3.
static void cell_grid_lines(GridFrameContext& ctx, const GuiRect& r) {
    uint8_t style = ctx.canvas.grid_line_style;
    if (style == GRID_LINES_NONE) return;
    ImU32 c = col32(ctx.colours.grid_line);
    ImVec2 right_a(r.x1 - 0.5f, r.y0), right_b(r.x1 - 0.5f, r.y1);
    ImVec2 bottom_a(r.x0, r.y1 - 0.5f), bottom_b(r.x1, r.y1 - 0.5f);
    if (style != GRID_LINES_DASHED) {
        grid_line(ctx.painter, right_a, right_b, c, 1);
        grid_line(ctx.painter, bottom_a, bottom_b, c, 1);
        return;
    }
    for (float y = r.y0; y < r.y1; y += 6)
        grid_line(ctx.painter, ImVec2(right_a.x, y), ImVec2(right_a.x, std::fmin(y + 3, r.y1)), c, 1);
    for (float x = r.x0; x < r.x1; x += 6)
        grid_line(ctx.painter, ImVec2(x, bottom_a.y), ImVec2(std::fmin(x + 3, r.x1), bottom_a.y), c, 1);
}

void paint_table_cell(GridFrameContext& ctx, uint64_t row, uint64_t col, const GuiRect& cell) {
    if (cell.x1 < ctx.body_clip.x0 || cell.x0 > ctx.body_clip.x1) return;
    cell_grid_lines(ctx, cell);
    GridCellText t = grid_cell_text(*ctx.sheet, row, col);
    if (!t.text || t.text->empty()) return;
    std::string_view text(*t.text);
    float size = GRID_DEFAULT_FONT_SIZE;
    float h = ui_text_extent(text, size).y;
    ImVec2 pos(cell.x0 + 6, std::round(cell.y0 + (cell.height() - h) * 0.5f));
    GuiRect clip{cell.x0, cell.y0, cell.x1 - 1, cell.y1 - 1};
    ui_paint_text_clipped(ctx.painter, pos, col32(ctx.colours.default_text), text, size, clip);
}
