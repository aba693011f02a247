// frozen_grid.cpp: the grid of a sheet with frozen panes, painted in four regions:
// the scrolling cells in a scroll area of their own, then the frozen rows over the
// scrolling columns, the frozen columns over the scrolling rows, the corner, the
// headers, the header corner and the split lines. Cells go through the table's cell
// routine (fills, text, editor, clicks), each region with its own clip; only the
// scrolling cells spill their text.
//
// Sections: header cells, regions, the path.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "charts/gui/chart_overlay.h"
#include "grid/frozen_geometry.h"
#include "grid/gui/fonts.h"
#include "grid/gui/frozen_grid.h"
#include "grid/gui/grid_paint.h"

// The sheet is drawn as a scrolling child window plus strips painted by its parent.
// draw_frozen_grid works out the layout, opens the child, settles its scroll and finds the rows
// and columns in view as two Spans. paint_region paints the cells inside the child, then after
// EndChild the frozen strips and the corner from the same Spans, which is what keeps strips and
// headers in line with the scrolled cells. The GridFrameContext is shared state changed along the
// way: its area, painter, clip and layers must be set for the current window before a cell or
// header is painted.
static ImU32 col32(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }

// ---- header cells ---------------------------------------------------------------------------

void paint_header_text(GridFrameContext& ctx, const GuiRect& cell, std::string_view text, ImFont* font, float size,
                        ImU32 colour) {
    // Text wider than its cell gets a negative offset and sticks out equally on both sides: 30 px
    // of text in a 20 px cell starts 5 px to the left. The clip then cuts it to the cell. Rounding
    // starts the text on a whole pixel.
    ImVec2 ext = font->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size());
    ImVec2 pos(std::round(cell.x0 + (cell.width() - ext.x) * 0.5f), std::round(cell.y0 + (cell.height() - ext.y) * 0.5f));
    ImVec4 clip(cell.x0, cell.y0, cell.x1, cell.y1);
    ctx.painter.list->AddText(font, size, pos, colour, text.data(), text.data() + text.size(), 0, &clip);
    if (ctx.painter.recorder) {
        GuiRecordedPaint r;
        r.kind = GuiPaintKind::Text;
        r.colour = colour;
        // The recorded rectangle is the full extent of the text, not the part left by the clip, so
        // it can be larger than the cell.
        r.rect = GuiRect{pos.x, pos.y, pos.x + ext.x, pos.y + ext.y};
        r.text = std::string(text);
        ctx.painter.recorder->paints.push_back(std::move(r));
    }
}

// The selected columns run from c0 to c1 with both ends included, and those bounds count only
// while has_range is set. The vertical place comes from ctx.area and ctx.header_height, so the
// caller supplies just the horizontal one. A selected header uses its text colour for the bottom
// line too.
void paint_column_header_cell(GridFrameContext& ctx, float left, float width, std::string_view label, uint64_t col) {
    const GridColours& gc = ctx.colours;
    bool selected = ctx.has_range && col >= ctx.c0 && col <= ctx.c1;
    GuiRect cell{left, ctx.area.y0, left + width, ctx.area.y0 + ctx.header_height};
    ui_paint_filled_rect(ctx.painter, cell, col32(selected ? gc.selected_header_fill : gc.header_fill), 0);
    grid_line(ctx.painter, ImVec2(cell.x0, cell.y1 - 1), ImVec2(cell.x1, cell.y1 - 1),
              col32(selected ? gc.selected_header_text : gc.header_line), 1);
    paint_header_text(ctx, cell, label, ImGui::GetFont(), 13 * sheet_zoom_scale(*ctx.sheet), col32(selected ? gc.selected_header_text : gc.header_text));
}

// The mirror of the column header: ctx.area and ctx.row_header_width fix the horizontal place, the
// caller gives the vertical one, and the separating line runs down the right edge. The text size
// follows the sheet's zoom, so 12 becomes 18 at a scale of 1.5.
void paint_row_header_cell(GridFrameContext& ctx, float top, float height, uint64_t row) {
    const GridColours& gc = ctx.colours;
    bool selected = ctx.has_range && row >= ctx.r0 && row <= ctx.r1;
    GuiRect cell{ctx.area.x0, top, ctx.area.x0 + ctx.row_header_width, top + height};
    ui_paint_filled_rect(ctx.painter, cell, col32(selected ? gc.selected_header_fill : gc.header_fill), 0);
    grid_line(ctx.painter, ImVec2(cell.x1 - 1, cell.y0), ImVec2(cell.x1 - 1, cell.y1),
              col32(selected ? gc.selected_header_text : gc.header_line), 1);
    HeaderLabel label = row_header_label(*ctx.sheet, row);
    paint_header_text(ctx, cell, label.view(), monospace_font(), 12 * sheet_zoom_scale(*ctx.sheet), col32(selected ? gc.selected_header_text : gc.header_text));
}

// ---- regions ---------------------------------------------------------------------------------

namespace {
// The scrolling rows or columns that meet a visible span, with their screen starts.
struct Span {
    // `end` is one past the last index, so equal values mean that nothing is in view.
    uint64_t first = 0, end = 0;
    double first_offset = 0;  // content offset of `first`
};
}  // namespace

template <class Size>
static Span visible_span(uint64_t from, uint64_t count, double lo, double hi, Size size) {
    // Walks the sizes from `from`, with offset 0 there, up to index `count`, which is excluded.
    // With sizes of 20, lo 50 and hi 100, the item at 40 is the first to end after 50, so first is
    // from + 2 and first_offset 40. The second loop also takes the item that starts exactly at hi,
    // giving an end of from + 6. A span past the last item comes back empty, with first and end
    // both at `count`.
    Span s{from, from, 0};
    double at = 0;
    uint64_t i = from;
    for (; i < count; i++) {
        double w = size(i);
        // An item that ends exactly at lo is passed over. One of size zero can never end after lo,
        // so it is accepted once its start reaches lo; the painting loops skip it later.
        if (at + w > lo || (w == 0 && at >= lo)) break;
        at += w;
    }
    s.first = i;
    s.first_offset = at;
    for (; i < count && at <= hi; i++) at += size(i);
    s.end = i;
    return s;
}

// Paints rows [rows] by columns [cols] at the given screen starts, clipped to `clip`.
// Only the scrolling region spills text over empty neighbours: a frozen cell keeps
// its text inside its own rectangle.
static void paint_region(GridFrameContext& ctx, const GuiRect& clip, uint64_t r0, uint64_t r1, float y0, uint64_t c0,
                         uint64_t c1, float x0, bool spill) {
    // An empty clip or span leaves before anything in ctx is changed. This is the ordinary case
    // for strips with no frozen rows or columns, and for the scrolling spans when the child window
    // is not open.
    if (clip.x1 <= clip.x0 || clip.y1 <= clip.y0 || r1 <= r0 || c1 <= c0) return;
    static ImDrawListSplitter layers;
    ctx.layers = &layers;
    ctx.spill = spill;
    // The splitter is shared by all regions and cannot be split again before it is merged, so
    // regions are painted one after another, never nested. The clip is pushed after the split and
    // popped before the merge, and ctx.layers is valid only in between.
    layers.Split(ctx.painter.list, 3);
    ctx.body_clip = clip;
    ImGui::PushClipRect(ImVec2(clip.x0, clip.y0), ImVec2(clip.x1, clip.y1), true);
    float y = y0;
    for (uint64_t r = r0; r < r1; r++) {
        float h = grid_row_height(*ctx.sheet, r);
        // Both the covered extent and the current layer are reset for each row, so nothing the
        // cells of the row above left there carries over.
        ctx.cover_end = 0;
        grid_layer(ctx, GRID_LAYER_CELLS);
        float x = x0;
        if (h > 0)
            for (uint64_t c = c0; c < c1; c++) {
                float w = grid_column_width(*ctx.sheet, c);
                if (w > 0) paint_table_cell(ctx, r, c, GuiRect{x, y, x + w, y + h});
                x += w;
            }
        y += h;
    }
    ImGui::PopClipRect();
    layers.Merge(ctx.painter.list);
    ctx.layers = nullptr;
    // Spilling is switched back on for whatever paints with this context next; a frozen region
    // turned it off only for itself.
    ctx.spill = true;
}

// ---- the path ----------------------------------------------------------------------------------

// Steps 9 to 11 of draw_frozen_grid: column headers, row headers, the corner.
static void paint_frozen_headers(GridFrameContext& ctx, const FrozenLayout& fl, const Span& cols, const Span& rows,
                                 float rx, float ry) {
    const Sheet& sheet = *ctx.sheet;
    const GuiRect& area = ctx.area;
    float fx = area.x0 + ctx.row_header_width, fy = area.y0 + ctx.header_height;
    // 9. Column headers: the frozen ones, then the visible scrolling ones.
    ImGui::PushClipRect(ImVec2(fx, area.y0), ImVec2(area.x1, fy), true);
    for (uint64_t c = 0; c < fl.g; c++) {
        // The offsets are running sums, so a width is the difference of two neighbours and the
        // array needs one entry more than there are frozen columns. Offsets 0, 80, 80, 200 give
        // widths 80, 0 and 120, and the column of width 0 gets no header.
        float w = float(fl.x_offsets[c + 1] - fl.x_offsets[c]);
        if (w > 0) paint_column_header_cell(ctx, fx + fl.x_offsets[c], w, column_header_label(sheet, c, ctx.letters).view(), c);
    }
    ImGui::PopClipRect();
    // The clip starts after the frozen columns because the first scrolling column may begin to the
    // left of it: its hidden part would otherwise be painted over the frozen headers.
    ImGui::PushClipRect(ImVec2(fx + fl.fw, area.y0), ImVec2(area.x1, fy), true);
    float x = rx;
    for (uint64_t c = cols.first; c < cols.end; c++) {
        float w = grid_column_width(sheet, c);
        if (w > 0) paint_column_header_cell(ctx, x, w, column_header_label(sheet, c, ctx.letters).view(), c);
        x += w;
    }
    ImGui::PopClipRect();
    // 10. Row headers.
    ImGui::PushClipRect(ImVec2(area.x0, fy), ImVec2(fx, area.y1), true);
    for (uint64_t r = 0; r < fl.f; r++) {
        float h = fl.y_offsets[r + 1] - fl.y_offsets[r];
        if (h > 0) paint_row_header_cell(ctx, fy + fl.y_offsets[r], h, r);
    }
    ImGui::PopClipRect();
    ImGui::PushClipRect(ImVec2(area.x0, fy + fl.fh), ImVec2(fx, area.y1), true);
    float y = ry;
    for (uint64_t r = rows.first; r < rows.end; r++) {
        float h = grid_row_height(sheet, r);
        if (h > 0) paint_row_header_cell(ctx, y, h, r);
        y += h;
    }
    ImGui::PopClipRect();
    // 11. The header corner.
    const GridColours& gc = ctx.colours;
    ui_paint_filled_rect(ctx.painter, GuiRect{area.x0, area.y0, fx, fy}, col32(gc.header_fill), 0);
    grid_line(ctx.painter, ImVec2(area.x0, fy), ImVec2(fx, fy), col32(gc.header_line), 1);
    grid_line(ctx.painter, ImVec2(fx, area.y0), ImVec2(fx, fy), col32(gc.header_line), 1);
}

void draw_frozen_grid(GridFrameContext& ctx, const TraceArrowState* arrows, ImVec2 start, ImVec2 avail) {
    GuiHost& host = *ctx.host;
    Workbook& wb = *ctx.wb;
    Sheet& sheet = *ctx.sheet;
    static FrozenLayout fl;
    frozen_layout(sheet, avail.x, avail.y, fl);
    wb.rows_per_page = fl.rows_per_page;
    GuiRect area{start.x, start.y, start.x + avail.x, start.y + avail.y};
    ctx.area = area;
    ctx.columns = fl.display_cols;
    GuiRect region{area.x0 + fl.region_x0, area.y0 + fl.region_y0, area.x1, area.y1};
    auto col_w = [&](uint64_t c) { return double(grid_column_width(sheet, c)); };
    auto row_h = [&](uint64_t r) { return double(grid_row_height(sheet, r)); };
    // 3. The scrolling region.
    ImGui::SetCursorScreenPos(ImVec2(region.x0, region.y0));
    // Cells are painted straight into the draw list and add no layout items, so the scroll range
    // has to be given explicitly, and before BeginChild.
    ImGui::SetNextWindowContentSize(ImVec2(float(fl.content_w), float(fl.content_h)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    ImVec2 origin(region.x0, region.y0);
    // Empty spans at the end of the frozen part are the fallback when the child is not open: the
    // scrolling cells and both strips are then skipped, while the corner and the frozen headers
    // are still painted.
    Span rows{fl.f, fl.f, 0}, cols{fl.g, fl.g, 0};
    std::optional<ImVec2> renamed = renamed_sheet_scroll(wb, sheet, "##frozen_scroll");
    push_sheet_place_id(wb, sheet);
    // BeginChild reads a size of zero or less as a request for the remaining space, so a region
    // squeezed out by the frozen part is held at 1 px.
    bool open = ImGui::BeginChild("##frozen_scroll", ImVec2(std::max(1.0f, region.width()), std::max(1.0f, region.height())),
                                  false, ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoBackground);
    carry_renamed_scroll(host, renamed);
    if (open) {
        // InnerRect leaves out the scrollbars, so neither the cells nor the scroll-into-view test
        // counts the space under them.
        ImGuiWindow* win = ImGui::GetCurrentWindow();
        GuiRect inner{win->InnerRect.Min.x, win->InnerRect.Min.y, win->InnerRect.Max.x, win->InnerRect.Max.y};
        float sx = ImGui::GetScrollX(), sy = ImGui::GetScrollY();
        // 3.1 The smallest scroll that shows the cursor cell.
        if (ctx.scroll_request && ctx.selection) {
            uint64_t cc = ctx.selection->cursor_col, cr = ctx.selection->cursor_row;
            // A cursor in the frozen columns or rows (Ctrl+Home) brings that scroll back to the start.
            if (cc < sheet.frozen_cols && sx > 0.5f) ImGui::SetScrollX(sx = 0), request_repaint(*host.repaint);
            if (cr < sheet.frozen_rows && sy > 0.5f) ImGui::SetScrollY(sy = 0), request_repaint(*host.repaint);
            if (cc >= sheet.frozen_cols) {
                // Both ends are measured from the first scrolling column, as the scroll is. With a
                // view 300 wide at scroll 0, a cell from 500 to 580 moves the scroll to 280, so
                // that it ends at the right edge; from scroll 600 it moves back to 500.
                double x0 = grid_column_span(sheet, sheet.frozen_cols, cc), x1 = x0 + col_w(cc);
                float nx = sx;
                if (x0 < sx) nx = float(x0);
                else if (x1 > sx + inner.width()) nx = float(x1 - inner.width());
                // ImGui applies a new scroll at the window's next Begin. Assigning sx as well lets
                // this frame paint at the new place already. A difference of half a pixel or less
                // neither scrolls nor asks for a repaint.
                if (std::fabs(nx - sx) > 0.5f) ImGui::SetScrollX(sx = nx), request_repaint(*host.repaint);
            }
            if (cr >= sheet.frozen_rows) {
                // The row span is counted from the top of the sheet, so the full frozen height is
                // taken off to bring it into the scrolling content's coordinates.
                double y0 = grid_row_span(sheet, cr) - fl.full_fh, y1 = y0 + row_h(cr);
                float ny = sy;
                if (y0 < sy) ny = float(y0);
                else if (y1 > sy + inner.height()) ny = float(y1 - inner.height());
                if (std::fabs(ny - sy) > 0.5f) ImGui::SetScrollY(sy = ny), request_repaint(*host.repaint);
            }
        }
        // The screen position of the scrolling content's start. With the view at 200 and a scroll
        // of 50 it is 150; a first column at offset 40 then starts at 190, and the clip hides its
        // first 10 px.
        origin = ImVec2(inner.x0 - sx, inner.y0 - sy);
        rows = visible_span(sheet.frozen_rows, fl.display_rows, sy, sy + inner.height(), row_h);
        cols = visible_span(sheet.frozen_cols, fl.display_cols, sx, sx + inner.width(), col_w);
        ctx.painter = ui_window_painter(host);
        ctx.scroll_x = sx;
        ctx.scroll_y = sy;
        paint_region(ctx, inner, rows.first, rows.end, origin.y + float(rows.first_offset), cols.first, cols.end,
                     origin.x + float(cols.first_offset), true);
        // 5. Charts and arrows measured as if nothing were frozen, cut at the region.
        ImVec2 sheet_origin(origin.x - float(fl.full_fw), origin.y - float(fl.full_fh));
        // The overlay works on a byte copy of the selected part, which is converted back to
        // ChartPart and stored after the call.
        uint8_t drag = wb.selected_chart_part;
        chart_overlay_ui(host, sheet, sheet_origin, inner, 0, wb.grid_ui.selected_chart, drag, wb.sheets);
        wb.selected_chart_part = ChartPart(drag);
        if (arrows) paint_trace_arrows(host, sheet, *arrows, sheet_origin, inner, 0);
        region = inner;
    }
    // EndChild is called whether or not BeginChild returned true, as ImGui requires. The pushed id
    // and the two style values come off after it, in reverse order.
    ImGui::EndChild();
    pop_sheet_place_id();
    ImGui::PopStyleVar(2);
    // 4.
    ctx.scroll_x = ImGui::GetScrollX();
    // The painter still points at the child's draw list here; what follows belongs to the parent
    // window.
    ctx.painter = ui_window_painter(host);
    float rx = origin.x + float(cols.first_offset), ry = origin.y + float(rows.first_offset);
    float fx = area.x0 + ctx.row_header_width, fy = area.y0 + ctx.header_height;
    // 6. Frozen rows over the scrolling columns; 7. frozen columns over the scrolling rows; 8. the corner.
    paint_region(ctx, GuiRect{fx + fl.fw, area.y0, area.x1, fy + fl.fh}, 0, fl.f, fy, cols.first, cols.end, rx, false);
    paint_region(ctx, GuiRect{area.x0, fy + fl.fh, fx + fl.fw, area.y1}, rows.first, rows.end, ry, 0, fl.g, fx, false);
    paint_region(ctx, GuiRect{fx, fy, fx + fl.fw, fy + fl.fh}, 0, fl.f, fy, 0, fl.g, fx, false);
    // 9 to 11. The headers (none on a sheet with its headings off).
    if (sheet.show_headings) paint_frozen_headers(ctx, fl, cols, rows, rx, ry);
    // 12. The split lines, 1.5 px #808080.
    ImGui::PushClipRect(ImVec2(area.x0, area.y0), ImVec2(area.x1, area.y1), true);
    ui_paint_line(ctx.painter, ImVec2(fx + fl.fw, area.y0), ImVec2(fx + fl.fw, area.y1), IM_COL32(0x80, 0x80, 0x80, 255), 1.5f);
    ui_paint_line(ctx.painter, ImVec2(area.x0, fy + fl.fh), ImVec2(area.x1, fy + fl.fh), IM_COL32(0x80, 0x80, 0x80, 255), 1.5f);
    ImGui::PopClipRect();
    // Puts the parent's layout cursor under the grid, wherever the child and the painting left it,
    // so that later items start below the area.
    ImGui::SetCursorScreenPos(ImVec2(area.x0, area.y1));
    ImGui::Dummy(ImVec2(0, 0));
}
