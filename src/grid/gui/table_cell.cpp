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
#include "grid/fit_number.h"
#include "grid/gui/fonts.h"
#include "grid/gui/grid_paint.h"
#include "grid/gui/sheet_grid.h"

// ---- painters ---------------------------------------------------------------------------

static ImU32 col32(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }

static ImVec2 text_extent(ImFont* font, std::string_view text, float size, float wrap) {
    return font->CalcTextSizeA(size, FLT_MAX, wrap, text.data(), text.data() + text.size());
}

// Text in a table font, cut at `clip`, recorded as the kit's painter records it.
static void paint_text(GuiPainter& p, ImFont* font, ImVec2 pos, ImU32 colour, std::string_view text, float size,
                       const GuiRect& clip, float wrap) {
    ImVec4 fine(clip.x0, clip.y0, clip.x1, clip.y1);
    p.list->AddText(font, size, pos, colour, text.data(), text.data() + text.size(), wrap, &fine);
    if (p.recorder) {
        GuiRecordedPaint r;
        r.kind = GuiPaintKind::Text;
        r.colour = colour;
        ImVec2 e = text_extent(font, text, size, wrap);
        r.rect = GuiRect{pos.x, pos.y, pos.x + e.x, pos.y + e.y};
        r.text = std::string(text);
        p.recorder->paints.push_back(std::move(r));
    }
}

namespace {

struct DrawListPainter final : CellPainter {
    GuiPainter* p;
    explicit DrawListPainter(GuiPainter& painter) : p(&painter) {}
    void fill_rect(const CellRect& r, Rgba c) override { ui_paint_filled_rect(*p, GuiRect{r.x0, r.y0, r.x1, r.y1}, col32(c), 0); }
    void line(CellPoint a, CellPoint b, Rgba c, float w) override {
        grid_line(*p, ImVec2(a.x, a.y), ImVec2(b.x, b.y), col32(c), w);
    }
};

struct FontMeasurer final : TextMeasurer {
    float text_width(std::string_view text, const CellTextStyle& style) override {
        return text_extent(table_font(style.family), text, style.size, 0).x;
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

// The cell's display text laid out and placed in `box` (the cell or its merged range).
static void paint_cell_text(GridFrameContext& ctx, uint64_t row, uint64_t col, const GuiRect& box, const GuiRect& clip,
                            const ResolvedCellStyle& style) {
    GridCellText t = grid_cell_text(*ctx.sheet, row, col);
    if (!t.text || t.text->empty()) return;
    std::string_view text(*t.text);
    const CellTextStyle& ts = style.text;
    float avail = box.width() - 12;
    float wrap = 0;
    static std::string fitted;  // reused: only a number too wide for its column is rewritten
    const Cell& cell = cell_at(*ctx.sheet, row, col);
    ImFont* font = table_font(ts.family);
    if (style.wrap) {
        wrap = std::max(avail, 8.0f);
    } else if (cell.kind == CellKind::Number && style.number_format.kind == NumberFormatKind::General && !ts.italic &&
               !ts.underline && !ts.strikethrough && text_extent(font, text, ts.size, 0).x > avail) {
        FontMeasurer m;
        fit_number_text(cell.number, m, ts, avail, fitted);
        text = fitted;
    }
    ImVec2 ext = text_extent(font, text, ts.size, wrap);
    CellPoint pos = place_cell_text(cell_rect(box), ext.x, ext.y, style.h_align, style.v_align);
    ImU32 colour = col32(ts.colour);
    paint_text(ctx.painter, font, ImVec2(pos.x, pos.y), colour, text, ts.size, clip, wrap);
    // Without the table fonts installed, bold is drawn a pixel wider.
    if (ts.bold && !table_fonts_installed())
        paint_text(ctx.painter, font, ImVec2(pos.x + 1, pos.y), colour, text, ts.size, clip, wrap);
    // The lines are cut where the text is.
    DrawListPainter p(ctx.painter);
    float x0 = std::max(pos.x, clip.x0), x1 = std::min(pos.x + ext.x, clip.x1);
    if (x1 <= x0) return;
    if (ts.underline) p.line({x0, pos.y + ext.y - 2.5f}, {x1, pos.y + ext.y - 2.5f}, ts.colour, 1);
    if (ts.strikethrough)
        p.line({x0, std::round(pos.y + ext.y * 0.55f) + 0.5f}, {x1, std::round(pos.y + ext.y * 0.55f) + 0.5f}, ts.colour, 1);
    draw_double_underline(p, x0, pos.y, x1 - x0, ext.y, ts.colour, text_flags(ts));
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
        if (any_border) {
            GuiRect wide = intersect(GuiRect{merged.x0 - 1, merged.y0 - 1, merged.x1, merged.y1}, ctx.body_clip);
            ImGui::PushClipRect(ImVec2(wide.x0, wide.y0), ImVec2(wide.x1, wide.y1), false);
            draw_cell_borders(p, cell_rect(merged), style.borders);
            ImGui::PopClipRect();
        }
        if (!is_edit) paint_cell_text(ctx, row, col, merged, mclip, style);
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
        paint_cell_text(ctx, row, col, cell, clip, style);
    }
    // 8. Clicks and drags (the edit cell's belong to its field).
    if (!is_edit) cell_pointer(ctx, row, col, clip);
    // 9. The cursor's outline (a merged range's is drawn by its anchor).
    if ((is_cursor || is_edit) && !span) cursor_outline(ctx, cell);
}
