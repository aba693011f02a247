// table_cell.cpp: one cell of the scrolling table, painted in the order fill and
// grid lines, borders, selection tint, reference highlight, content, cursor outline.
// A merged range's anchor paints its fill, borders and text over the whole range on
// the overlay layer.
//
// Sections: painters, text, the cell.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "grid/cell_decorations.h"
#include "grid/cell_style_resolve.h"
#include "grid/cell_text_layout.h"
#include "grid/gui/cell_text_paint.h"
#include "grid/gui/fonts.h"
#include "grid/gui/grid_paint.h"
#include "grid/gui/sheet_grid.h"

// ---- painters ---------------------------------------------------------------------------

static ImU32 col32(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }

namespace {

struct DrawListPainter final : CellPainter {
    GuiPainter* p;
    explicit DrawListPainter(GuiPainter& painter) : p(&painter) {}
    void fill_rect(const CellRect& r, Rgba c) override { ui_paint_filled_rect(*p, GuiRect{r.x0, r.y0, r.x1, r.y1}, col32(c), 0); }
    void line(CellPoint a, CellPoint b, Rgba c, float w) override {
        grid_line(*p, ImVec2(a.x, a.y), ImVec2(b.x, b.y), col32(c), w);
    }
};

}  // namespace

static CellRect cell_rect(const GuiRect& r) { return CellRect{r.x0, r.y0, r.x1, r.y1}; }

static GuiRect intersect(const GuiRect& a, const GuiRect& b) {
    GuiRect r{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
    if (r.x1 < r.x0) r.x1 = r.x0;
    if (r.y1 < r.y0) r.y1 = r.y0;
    return r;
}

// ---- text ---------------------------------------------------------------------------------

// The grid lines between the empty cells [first, col) that a text spilling to the
// left covers, painted over in what lies under them: the cell's fill, the stripe or
// the background (the bottom lines stay).
static void clear_covered_lines(GridFrameContext& ctx, uint64_t row, uint64_t col, uint64_t first, const GuiRect& box) {
    if (ctx.canvas.grid_line_style == GRID_LINES_NONE) return;
    DrawListPainter p(ctx.painter);
    float x = box.x0;
    for (uint64_t c = col; c-- > first;) {
        CellLook look = resolve_cell_look(*ctx.sheet, row, c, GRID_DEFAULT_FONT_SIZE, ctx.colours.default_text,
                                          ctx.canvas.file_colours, ctx.file_mode);
        Rgba under = look.fill ? *look.fill
                     : ctx.colours.striped && row % 2 == 0 ? ctx.colours.stripe
                                                           : ctx.canvas.background;
        bool tinted = ctx.has_range && row >= ctx.r0 && row <= ctx.r1 && c >= ctx.c0 && c <= ctx.c1;
        if (!tinted && x > ctx.body_clip.x0) p.line({x - 0.5f, box.y0}, {x - 0.5f, box.y1 - 1}, under, 1);
        x -= grid_column_width(*ctx.sheet, c);
    }
}

// The cell's display text laid out and placed in `box` (the cell or its merged
// range), spilling over empty neighbours when `spill` allows it.
static void paint_cell_text(GridFrameContext& ctx, uint64_t row, uint64_t col, const GuiRect& box, const GuiRect& clip,
                            const ResolvedCellStyle& style, bool spill) {
    GridCellText t = grid_cell_text(*ctx.sheet, row, col);
    std::string_view text = t.text ? std::string_view(*t.text) : std::string_view();
    // While the formula bar is edited, the cursor cell shows the bar's text as typed.
    const Workbook& wb = *ctx.wb;
    if (wb.formula_bar_editing && ctx.selection && ctx.selection->cursor_row == row && ctx.selection->cursor_col == col) {
        text = wb.formula_bar_text;
        t.is_text = true;
    }
    if (text.empty()) return;
    // Reused between frames: a warm screen of text allocates nothing.
    static TextJob job;
    static LaidOutText laid;
    TableFontMeasurer m;
    CellTextKind kind = cell_text_job(*ctx.sheet, row, col, text, style, box.width(), m, job);
    layout_text_job(job, m, laid);
    if (laid.runs.empty()) return;
    const CellTextStyle& ts = style.text;
    bool spills = spill && kind != CellTextKind::Filled && cell_text_may_spill(*ctx.sheet, row, col, t.is_text, style);
    CellSpill sp;
    if (spills) {
        sp = cell_text_spill(*ctx.sheet, row, col, laid.width, box.x0, box.x1, ctx.columns, style.h_align);
        if (sp.cover_end) ctx.cover_end = sp.cover_end;
        if (sp.cover_begin < col) clear_covered_lines(ctx, row, col, sp.cover_begin, box);
    }
    CellPoint pos = place_cell_text(cell_rect(box), laid.width, laid.height, style.h_align, style.v_align);
    // A number that fits in all but 2 px either side is drawn whole, closer to the edges;
    // wrapped lines keep 3 px from them.
    float inset = kind == CellTextKind::Wrapped || (kind == CellTextKind::Rich && style.wrap) ? WRAP_INSET
                  : !t.is_text                                                                  ? NUMBER_FIT_INSET / 2
                                                                                                : -1;
    if (inset >= 0 && laid.width <= box.width() - 2 * inset)
        pos.x = std::max(std::round(box.x0 + inset), std::min(pos.x, std::round(box.x1 - inset - laid.width)));
    else if (!t.is_text && kind == CellTextKind::Plain && laid.width <= box.width())
        pos.x = std::round(box.x0 + (box.width() - laid.width) / 2);  // fitted in whole pixels: the margins shared
    // A filled text ends at the right edge: the fill takes the rest.
    if (kind == CellTextKind::Filled) pos.x = std::round(box.x1 - NUMBER_FIT_INSET / 2 - laid.width);
    GuiRect at = clip;
    bool overlay = spills && (sp.right_edge > box.x1 || sp.left_edge < box.x0);
    if (overlay) {
        at = GuiRect{std::max(ctx.body_clip.x0, sp.left_edge), std::max(ctx.body_clip.y0, box.y0),
                     std::min(ctx.body_clip.x1, sp.right_edge), std::min(ctx.body_clip.y1, box.y1)};
        grid_layer(ctx, GRID_LAYER_OVERLAY);
    }
    paint_laid_out_text(ctx.painter, job, laid, ImVec2(pos.x, pos.y), at);
    // Without the table fonts installed, bold is drawn a pixel wider.
    if (ts.bold && !table_fonts_installed())
        paint_laid_out_text(ctx.painter, job, laid, ImVec2(pos.x + 1, pos.y), at);
    DrawListPainter p(ctx.painter);
    float x0 = std::max(pos.x, at.x0), x1 = std::min(pos.x + laid.width, at.x1);
    if (x1 > x0) draw_double_underline(p, x0, pos.y, x1 - x0, laid.height, ts.colour, text_flags(ts));
    if (overlay) grid_layer(ctx, GRID_LAYER_CELLS);
}

// ---- the cell -----------------------------------------------------------------------------

static void cursor_outline(GridFrameContext& ctx, const GuiRect& r) {
    CellRect o = cursor_outline_rect(cell_rect(r), ctx.pixels_per_point);
    // ImGui strokes a rectangle half a pixel inside the corners it is given.
    ui_paint_rect(ctx.painter, GuiRect{o.x0 - 0.5f, o.y0 - 0.5f, o.x1 + 0.5f, o.y1 + 0.5f}, col32(GRID_SELECTION_COLOUR),
                  0, 2);
}

void paint_table_cell(GridFrameContext& ctx, uint64_t row, uint64_t col, const GuiRect& cell) {
    const Sheet& sheet = *ctx.sheet;
    const Workbook& wb = *ctx.wb;
    bool is_edit = wb.open_edit && wb.open_edit->row == row && wb.open_edit->col == col;
    // 1. Culling by the visible columns span.
    if (!is_edit && (ctx.body_clip.x0 >= cell.x1 || cell.x0 >= ctx.body_clip.x1)) return;
    // 2. The cell's clip. Fills and lines stay inside the cell by construction and the
    // text is cut at the clip by the font, so no clip rectangle is pushed per cell: a
    // pushed one would split the draw list into a command per cell.
    GuiRect clip = intersect(cell, ctx.body_clip);
    DrawListPainter p(ctx.painter);
    CellLook look = resolve_cell_look(sheet, row, col, GRID_DEFAULT_FONT_SIZE, ctx.colours.default_text,
                                      ctx.canvas.file_colours, ctx.file_mode);
    std::optional<MergedSpan> span;
    if (!sheet.merged.ranges.empty()) span = merged_span_at(sheet.merged, row, col);
    // 3. Fill, else grid lines (a merged range's only on its outer bottom and right edges,
    // solid). The white of file mode is a background, not a fill: its grid lines stay.
    uint8_t lines = ctx.canvas.grid_line_style;
    if (look.fill) p.fill_rect(cell_rect(cell), *look.fill);
    if (!look.filled && lines != GRID_LINES_NONE) {
        if (span) {
            Rgba c = ctx.colours.grid_line;
            if (row == span->last_row) p.line({cell.x0, cell.y1 - 0.5f}, {cell.x1, cell.y1 - 0.5f}, c, 1);
            if (col == span->last_col) p.line({cell.x1 - 0.5f, cell.y0}, {cell.x1 - 0.5f, cell.y1}, c, 1);
        } else if (col < ctx.cover_end) {
            // Under a neighbour's spilled text: the bottom line only, solid.
            p.line({cell.x0, cell.y1 - 0.5f}, {cell.x1, cell.y1 - 0.5f}, ctx.colours.grid_line, 1);
        } else {
            draw_cell_grid_lines(p, cell_rect(cell), lines, ctx.colours.grid_line);
        }
    }
    // 4. Borders.
    const ResolvedCellStyle& style = look.style;
    bool any_border = false;
    for (const BorderSide& b : style.borders) any_border |= b.style != BORDER_NONE;
    // Left and top borders lie half a pixel outside the cell, on the edge it shares with
    // its neighbour; only the body's clip bounds them.
    if (any_border) draw_cell_borders(p, cell_rect(cell), style.borders);
    // 5. The selection tint on every selected cell but the cursor.
    bool is_cursor = ctx.selection && ctx.selection->cursor_row == row && ctx.selection->cursor_col == col;
    if (ctx.has_range && row >= ctx.r0 && row <= ctx.r1 && col >= ctx.c0 && col <= ctx.c1 && !is_cursor)
        p.fill_rect(cell_rect(cell), GRID_SELECTION_FILL);
    // 6. The reference being pointed at while a formula is typed.
    const std::optional<PointModeState>& pm = wb.point_mode;
    if (pm && wb.open_edit && !wb.edit_text.empty() && wb.edit_text[0] == '=' && ctx.click_to_insert) {
        uint64_t t = std::min(pm->first_row, pm->last_row), b = std::max(pm->first_row, pm->last_row);
        uint64_t l = std::min(pm->first_col, pm->last_col), r = std::max(pm->first_col, pm->last_col);
        if (row >= t && row <= b && col >= l && col <= r) draw_selection_cell(p, cell_rect(cell), row, col, t, l, b, r);
    }
    // 7. Content: a merged anchor over its whole range on the overlay layer, the rows
    // counted as the table draws them so that the range covers its cells.
    bool anchor = span && span->anchor_row == row && span->anchor_col == col;
    if (anchor) {
        GuiRect merged{cell.x0, cell.y0,
                       cell.x0 + float(span->last_col >= col ? grid_column_span(sheet, col, span->last_col + 1) : 0),
                       cell.y0 + float(span->last_row >= row ? table_row_span(sheet, row, span->last_row + 1) : 0)};
        grid_layer(ctx, GRID_LAYER_OVERLAY);
        GuiRect mclip = intersect(merged, ctx.body_clip);
        ImGui::PushClipRect(ImVec2(mclip.x0, mclip.y0), ImVec2(mclip.x1, mclip.y1), true);
        if (look.filled) p.fill_rect(cell_rect(merged), *look.fill);
        // The range's outline: each side the anchor's, else its edge cells' (a file
        // may give the right and bottom sides to the last column and row only).
        BorderSide outline[4] = {style.borders[0], style.borders[1], style.borders[2], style.borders[3]};
        if (outline[1].style == BORDER_NONE && span->last_col != col)
            outline[1] = resolve_cell_look(sheet, row, span->last_col, GRID_DEFAULT_FONT_SIZE, ctx.colours.default_text,
                                           ctx.canvas.file_colours, ctx.file_mode).style.borders[1];
        if (outline[3].style == BORDER_NONE && span->last_row != row)
            outline[3] = resolve_cell_look(sheet, span->last_row, col, GRID_DEFAULT_FONT_SIZE, ctx.colours.default_text,
                                           ctx.canvas.file_colours, ctx.file_mode).style.borders[3];
        bool any_outline = false;
        for (const BorderSide& b : outline) any_outline |= b.style != BORDER_NONE;
        if (any_outline) {
            GuiRect wide = intersect(GuiRect{merged.x0 - 2, merged.y0 - 2, merged.x1 + 1, merged.y1 + 1}, ctx.body_clip);
            ImGui::PushClipRect(ImVec2(wide.x0, wide.y0), ImVec2(wide.x1, wide.y1), false);
            draw_cell_borders(p, cell_rect(merged), outline);
            ImGui::PopClipRect();
        }
        if (!is_edit) paint_cell_text(ctx, row, col, merged, mclip, style, false);
        if (!is_edit) cell_pointer(ctx, row, col, clip);
        if (ctx.selection && ctx.selection->cursor_row >= row && ctx.selection->cursor_row <= span->last_row &&
            ctx.selection->cursor_col >= col && ctx.selection->cursor_col <= span->last_col)
            cursor_outline(ctx, merged);
        ImGui::PopClipRect();
        grid_layer(ctx, GRID_LAYER_CELLS);
        if (is_edit) {
            ImGui::PushClipRect(ImVec2(clip.x0, clip.y0), ImVec2(clip.x1, clip.y1), true);
            cell_editor(ctx, row, col, cell);
            cursor_outline(ctx, cell);
            ImGui::PopClipRect();
        }
        return;
    }
    if (is_edit) {
        ImGui::PushClipRect(ImVec2(clip.x0, clip.y0), ImVec2(clip.x1, clip.y1), true);
        cell_editor(ctx, row, col, cell);
        ImGui::PopClipRect();
    } else if (!span) {
        paint_cell_text(ctx, row, col, cell, clip, style, ctx.spill);
    }
    // 8. Clicks and drags (the edit cell's belong to its field).
    if (!is_edit) cell_pointer(ctx, row, col, clip);
    // 9. The cursor's outline (a merged range's is drawn by its anchor).
    if ((is_cursor || is_edit) && !span) cursor_outline(ctx, cell);
}
