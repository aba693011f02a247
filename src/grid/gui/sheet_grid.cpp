// sheet_grid.cpp: the grid frame and its table: header row, body rows, row headers.
//
// Sections: colours and painting helpers, the frame (draw_sheet_grid), the table
// and header row (draw_grid_table), the rows (grid_table_rows, draw_grid_row).
// Cells are in table_cell.cpp.
#include "grid/gui/sheet_grid.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "charts/gui/chart_overlay.h"
#include "grid/gui/cell_editor_keys.h"
#include "grid/gui/fonts.h"
#include "grid/gui/frozen_grid.h"
#include "grid/gui/grid_paint.h"
#include "grid/gui/outline_strips.h"
#include "model/worksheet_limits.h"

// ---- colours and painting helpers ------------------------------------------------------

static ImU32 col32(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }

static void centred_text(GridFrameContext& ctx, const GuiRect& r, std::string_view text, float size, ImU32 colour) {
    ImVec2 ext = ui_text_extent(text, size);
    ImVec2 pos(std::round(r.x0 + (r.width() - ext.x) * 0.5f), std::round(r.y0 + (r.height() - ext.y) * 0.5f));
    ui_paint_text_clipped(ctx.painter, pos, colour, text, size, r);
}

// The 13 x 13 "+" or "−" square of a header; true on a click.
static bool outline_square(GridFrameContext& ctx, const char* salt, uint64_t index, const GuiRect& cell,
                           const OutlineButton& b, Rgba fill, Rgba selected_fill, Rgba text) {
    float cx = cell.x0 + 8, cy = std::floor(cell.y0 + cell.height() * 0.5f);
    GuiRect sq{cx - 6.5f, cy - 6.5f, cx + 6.5f, cy + 6.5f};
    ImGui::PushID(salt);
    ImGui::PushID((int)(index & 0x7FFFFFFF));
    ImGui::SetCursorScreenPos(ImVec2(sq.x0, sq.y0));
    bool clicked = ImGui::InvisibleButton("##outline", ImVec2(13, 13));
    bool hovered = ImGui::IsItemHovered();
    const char* sign = b.kind == OutlineButton::Reveal ? "+" : "\xE2\x88\x92";
    ui_record_item(*ctx.host, GuiWidgetKind::Button, sign, clicked);
    ImGui::PopID();
    ImGui::PopID();
    ui_paint_filled_rect(ctx.painter, sq, col32(hovered ? selected_fill : fill), 2);
    ui_paint_rect(ctx.painter, GuiRect{sq.x0 - 0.5f, sq.y0 - 0.5f, sq.x1 - 0.5f, sq.y1 - 0.5f},
                  col32(ctx.colours.header_line), 2, 1);
    centred_text(ctx, sq, sign, 11, col32(text));
    return clicked;
}

// ---- the sheet's place ----------------------------------------------------------------------

// Each sheet of each tab scrolls in a window of its own, named after the tab and the
// sheet: switching shows each where it was left, and one never shown starts at the top-left.
// The ids go on the parent window's stack: pushed before BeginChild, popped after EndChild.
void push_sheet_place_id(const Workbook& wb, const Sheet& sheet) {
    ImGui::PushID(&wb);
    ImGui::PushID(sheet.name.data(), sheet.name.data() + sheet.name.size());
}

void pop_sheet_place_id() {
    ImGui::PopID();
    ImGui::PopID();
}

std::optional<ImVec2> renamed_sheet_scroll(Workbook& wb, const Sheet& sheet, const char* child) {
    GridUiState& ui = wb.grid_ui;
    if (ui.place_renamed_to.empty() || ui.place_renamed_to != sheet.name) return std::nullopt;
    ImGui::PushID(&wb);
    ImGui::PushID(ui.place_renamed_from.data(), ui.place_renamed_from.data() + ui.place_renamed_from.size());
    ImGuiID old_id = ImGui::GetID(child);
    ImGui::PopID();
    ImGui::PopID();
    ui.place_renamed_from.clear();
    ui.place_renamed_to.clear();
    // A child window is named after its parent, its label and its id.
    char name[512];
    std::snprintf(name, sizeof name, "%s/%s_%08X", ImGui::GetCurrentWindow()->Name, child, old_id);
    ImGuiWindow* old = ImGui::FindWindowByName(name);
    if (!old) return std::nullopt;
    return old->Scroll;
}

void carry_renamed_scroll(GuiHost& host, const std::optional<ImVec2>& scroll) {
    if (!scroll) return;
    ImGui::SetScrollX(scroll->x);
    ImGui::SetScrollY(scroll->y);
    request_repaint(*host.repaint);
}

// ---- the frame ---------------------------------------------------------------------------

void draw_sheet_grid(GuiHost& host, Workbook& wb, Sheet& sheet, const TraceArrowState* arrows, GridEditOutputs& out) {
    GridFrameContext ctx;
    ctx.host = &host;
    ctx.wb = &wb;
    ctx.sheet = &sheet;
    ctx.out = &out;
    // Step 2: point mode.
    ctx.click_to_insert = !gui_temp_bool(host, CELL_EDITOR_NO_REFERENCE_CLICKS, false);
    ctx.point_mode = point_mode_armed(wb.open_edit.has_value(), wb.edit_text, wb.point_mode, ctx.click_to_insert);
    // Step 3: frame values.
    ctx.scroll_request = wb.request_scroll_to_cursor;
    wb.request_scroll_to_cursor = false;
    ctx.selection = wb.selection;
    if (ctx.selection) {
        const Selection& s = *ctx.selection;
        ctx.has_range = true;
        ctx.r0 = std::min(s.anchor_row, s.cursor_row);
        ctx.r1 = std::max(s.anchor_row, s.cursor_row);
        ctx.c0 = std::min(s.anchor_col, s.cursor_col);
        ctx.c1 = std::max(s.anchor_col, s.cursor_col);
    }
    ctx.primary_down = ImGui::IsMouseDown(0);
    ctx.shift_held = ImGui::GetIO().KeyShift;
    ImVec2 avail = ImGui::GetContentRegionAvail();
    ImVec2 start = ImGui::GetCursorScreenPos();
    bool strip = std::any_of(sheet.column_outline_levels.begin(), sheet.column_outline_levels.end(),
                             [](uint8_t l) { return l != 0; });
    float grid_height = avail.y - (strip ? GRID_COLUMN_STRIP_HEIGHT : 0);
    wb.rows_per_page = grid_rows_per_page(sheet, grid_height);
    // The rows and columns laid out reach every chart, so the scrollbars and the wheel do.
    double chart_right = 0, chart_bottom = 0;
    grid_chart_extent(sheet, chart_right, chart_bottom);
    ctx.rows = std::max(grid_rows_to_lay_out(sheet, grid_height), grid_rows_to_reach(sheet, chart_bottom));
    ctx.stored_columns = std::max<uint64_t>(sheet_column_count(sheet), 1);
    if (chart_right > 0) chart_right = std::min(chart_right, grid_column_span(sheet, 0, WORKSHEET_COLUMNS));
    ctx.columns = grid_columns_to_lay_out(sheet, std::max(avail.x, float(grid_row_header_width(sheet) + chart_right)),
                                          ctx.content_width);
    // Step 4: scheme.
    ctx.canvas = wb.canvas_style;
    // A sheet saved without grid lines is drawn without them.
    if (!sheet.show_grid_lines) ctx.canvas.grid_line_style = GRID_LINES_NONE;
    ctx.colours = grid_colours(sheet, ctx.canvas);
    // A sheet saved with its headings off is drawn without them.
    ctx.row_header_width = grid_row_header_width(sheet);
    ctx.header_height = grid_header_height(sheet);
    bool workbook_scheme = ctx.colours.scheme == GRID_SCHEME_WORKBOOK;
    ctx.has_format_runs = workbook_scheme && !sheet.format_runs.runs.empty();
    ctx.has_styles = !sheet.styles.empty();
    // Without an origin column a plain-letter label already reads as its worksheet
    // letters, so only sheets with one need the walk over every label.
    ctx.letters = sheet.origin_col != 0 && sheet_labels_are_letters(sheet);
    ctx.file_mode = workbook_scheme;
    ctx.pixels_per_point = ImGui::GetIO().DisplayFramebufferScale.x > 0 ? ImGui::GetIO().DisplayFramebufferScale.x : 1;
    if (workbook_scheme && avail.x > 0 && avail.y > 0) {
        GuiPainter p = ui_window_painter(host);
        ui_paint_filled_rect(p, GuiRect{start.x, start.y, start.x + avail.x, start.y + avail.y}, IM_COL32_WHITE, 0);
    }
    // A sheet with frozen panes is painted in regions of its own.
    if (sheet.frozen_rows || sheet.frozen_cols) {
        draw_frozen_grid(ctx, arrows, start, avail);
        wb.horizontal_scroll_offset = ctx.scroll_x;
        if (!ctx.primary_down) {
            wb.grid_ui.dragging = false;
            if (wb.point_mode) wb.point_mode->dragging = false;
        }
        return;
    }
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    // Step 5: space for the column outline strip, the table right under it.
    if (strip) ImGui::Dummy(ImVec2(avail.x, GRID_COLUMN_STRIP_HEIGHT));
    // Steps 6 to 8: the scrolling area and its table.
    double total_height = grid_row_window(sheet, ctx.rows, 0, 0, std::nullopt).total;
    ImGui::SetNextWindowContentSize(ImVec2(float(ctx.content_width), ctx.header_height + float(total_height)));
    std::optional<ImVec2> renamed = renamed_sheet_scroll(wb, sheet, "##sheet_grid");
    push_sheet_place_id(wb, sheet);
    bool open = ImGui::BeginChild("##sheet_grid", ImVec2(avail.x, grid_height), false,
                                  ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoBackground);
    carry_renamed_scroll(host, renamed);
    if (open) {
        ImGuiWindow* win = ImGui::GetCurrentWindow();
        ctx.area = GuiRect{win->InnerRect.Min.x, win->InnerRect.Min.y, win->InnerRect.Max.x, win->InnerRect.Max.y};
        ctx.painter = ui_window_painter(host);
        float view_w = ctx.area.width();
        ctx.scroll_x = ImGui::GetScrollX();
        if (ctx.scroll_request && ctx.selection) {
            float off = ctx.scroll_x;  // this sheet's own window: its place, whatever a reset said
            float next = horizontal_scroll_to_cursor(sheet, ctx.selection->cursor_col, view_w, ctx.content_width, off);
            if (std::fabs(next - off) > 0.5f) {
                ImGui::SetScrollX(next);
                request_repaint(*host.repaint);
            }
            ctx.scroll_x = next;
        }
        ctx.scroll_y = ImGui::GetScrollY();
        std::optional<uint64_t> edit_col;
        if (wb.open_edit) edit_col = wb.open_edit->col;
        ctx.window = grid_column_window(sheet, ctx.columns, ctx.scroll_x, view_w, edit_col);
        ctx.body_clip = GuiRect{ctx.area.x0 + ctx.row_header_width, ctx.area.y0 + ctx.header_height, ctx.area.x1,
                                ctx.area.y1};
        draw_grid_table(ctx);
        // Step 10: the row outline strip over the row headers (the column one is outside this area).
        draw_row_outline_strip(ctx);
        // Step 11: charts over the cells, measured from the sheet's first grid cell on the
        // rows as the table draws them, cut at the headers.
        if (ctx.first_drawn) {
            ImVec2 origin(ctx.first_drawn->column_a_x, ctx.area.y0 + ctx.header_height - ctx.scroll_y);
            uint8_t drag = wb.selected_chart_part;
            chart_overlay_ui(host, sheet, origin, ctx.body_clip, GRID_MIN_ROW_PITCH, wb.grid_ui.selected_chart, drag, wb.sheets);
            wb.selected_chart_part = ChartPart(drag);
            if (arrows) paint_trace_arrows(host, sheet, *arrows, origin, ctx.body_clip, GRID_MIN_ROW_PITCH);
        }
    }
    ImGui::EndChild();
    pop_sheet_place_id();
    ImGui::PopStyleVar(2);
    if (strip)
        draw_column_outline_strip(ctx, GuiRect{start.x, start.y, start.x + avail.x, start.y + GRID_COLUMN_STRIP_HEIGHT});
    wb.horizontal_scroll_offset = ctx.scroll_x;
    // Step 9: merge snapping.
    snap_selection_to_merge(sheet, wb.selection, wb.open_edit.has_value());
    // Step 12: a released button ends the drags.
    if (!ctx.primary_down) {
        wb.grid_ui.dragging = false;
        if (wb.point_mode) wb.point_mode->dragging = false;
    }
}

// ---- the table and header row ---------------------------------------------------------------

void grid_layer(GridFrameContext& ctx, int layer) {
    if (ctx.layers) ctx.layers->SetCurrentChannel(ctx.painter.list, layer);
}

void draw_grid_table(GridFrameContext& ctx) {
    const Sheet& sheet = *ctx.sheet;
    const GridColours& gc = ctx.colours;
    float view_h = ctx.area.height() - ctx.header_height;
    // The least vertical scroll that shows the cursor row.
    if (ctx.scroll_request && ctx.selection) {
        RowWindow t = grid_row_window(sheet, ctx.rows, 0, 0, ctx.selection->cursor_row);
        if (t.target_found) {
            float y = ctx.scroll_y;
            if (t.target_top < y)
                y = float(t.target_top);
            else if (t.target_bottom > y + view_h)
                y = float(t.target_bottom - view_h);
            y = std::max(0.0f, std::min(y, std::max(0.0f, float(t.total) - view_h)));
            if (std::fabs(y - ctx.scroll_y) > 0.5f) {
                ImGui::SetScrollY(y);
                request_repaint(*ctx.host->repaint);
                ctx.scroll_y = y;
            }
        }
    }
    // The body under the frozen header row and row headers; merged content on a
    // layer above the cells, the headers above both. The splitter keeps its buffers.
    static ImDrawListSplitter layers;
    ctx.layers = &layers;
    layers.Split(ctx.painter.list, 3);
    grid_table_rows(ctx);
    grid_layer(ctx, GRID_LAYER_HEADERS);
    if (!sheet.show_headings) {
        layers.Merge(ctx.painter.list);
        ctx.layers = nullptr;
        apply_outline_requests(*ctx.sheet, ctx.requests);
        return;
    }
    // Header row.
    GuiRect head_clip{ctx.body_clip.x0, ctx.area.y0, ctx.area.x1, ctx.area.y0 + ctx.header_height};
    ImGui::PushClipRect(ImVec2(head_clip.x0, head_clip.y0), ImVec2(head_clip.x1, head_clip.y1), true);
    float x = ctx.area.x0 + ctx.row_header_width - ctx.scroll_x + float(ctx.window.left_spacer);
    float y0 = ctx.area.y0, y1 = ctx.area.y0 + ctx.header_height;
    for (uint64_t c = ctx.window.first; c <= ctx.window.last && c < ctx.columns; ++c) {
        float w = grid_column_width(sheet, c);
        GuiRect cell{x, y0, x + w, y1};
        x += w;
        if (w <= 0 || cell.x1 < head_clip.x0 || cell.x0 > head_clip.x1) continue;
        bool selected = ctx.has_range && c >= ctx.c0 && c <= ctx.c1;
        Rgba fill = selected ? gc.selected_header_fill : gc.header_fill;
        Rgba text = selected ? gc.selected_header_text : gc.header_text;
        ui_paint_filled_rect(ctx.painter, cell, col32(fill), 0);
        grid_line(ctx.painter, ImVec2(cell.x0, cell.y1 - 1), ImVec2(cell.x1, cell.y1 - 1),
                      col32(selected ? gc.selected_header_text : gc.header_line), 1);
        grid_line(ctx.painter, ImVec2(cell.x1 - 0.5f, cell.y0), ImVec2(cell.x1 - 0.5f, cell.y1),
                      col32(gc.header_line), 1);
        HeaderLabel label = column_header_label(sheet, c, ctx.letters);
        centred_text(ctx, cell, label.view(), 13 * sheet_zoom_scale(sheet), col32(text));
        OutlineButton b = column_outline_button(sheet, c);
        if (b.kind != OutlineButton::None &&
            outline_square(ctx, "col_outline_btn", c, cell, b, fill, gc.selected_header_fill, text)) {
            if (b.kind == OutlineButton::Reveal)
                ctx.requests.reveal_columns = IndexRun{b.first, b.last};
            else
                ctx.requests.rehide_columns = IndexRun{b.first, b.last};
        }
    }
    ImGui::PopClipRect();
    // Corner cell.
    GuiRect corner{ctx.area.x0, y0, ctx.area.x0 + ctx.row_header_width, y1};
    ImGui::PushClipRect(ImVec2(corner.x0, corner.y0), ImVec2(corner.x1, corner.y1), true);
    ui_paint_filled_rect(ctx.painter, corner, col32(gc.header_fill), 0);
    grid_line(ctx.painter, ImVec2(corner.x0, corner.y1 - 0.5f), ImVec2(corner.x1, corner.y1 - 0.5f),
                  col32(gc.header_line), 1);
    grid_line(ctx.painter, ImVec2(corner.x1 - 0.5f, corner.y0), ImVec2(corner.x1 - 0.5f, corner.y1),
                  col32(gc.header_line), 1);
    ImGui::PopClipRect();
    layers.Merge(ctx.painter.list);
    ctx.layers = nullptr;
    apply_outline_requests(*ctx.sheet, ctx.requests);
}

// ---- the rows --------------------------------------------------------------------------------

void grid_table_rows(GridFrameContext& ctx) {
    const Sheet& sheet = *ctx.sheet;
    double view_h = double(ctx.area.height()) - ctx.header_height;
    RowWindow rows = grid_row_window(sheet, ctx.rows, ctx.scroll_y, ctx.scroll_y + view_h, std::nullopt);
    float body_y = ctx.area.y0 + ctx.header_height - ctx.scroll_y;
    double y = rows.first_top;
    for (uint64_t r = rows.first; r < rows.end; ++r) {
        float h = table_row_height(sheet, r);
        if (h > 0) draw_grid_row(ctx, r, body_y + float(y), h);
        y += h;
    }
}

void draw_grid_row(GridFrameContext& ctx, uint64_t row, float top, float height) {
    const Sheet& sheet = *ctx.sheet;
    const GridColours& gc = ctx.colours;
    float bottom = top + height;
    ctx.cover_end = 0;
    // Cells, with the stripe behind them.
    grid_layer(ctx, GRID_LAYER_CELLS);
    ImGui::PushClipRect(ImVec2(ctx.body_clip.x0, ctx.body_clip.y0), ImVec2(ctx.body_clip.x1, ctx.body_clip.y1), true);
    if (gc.striped && row % 2 == 0)
        ui_paint_filled_rect(ctx.painter, GuiRect{ctx.body_clip.x0, top, ctx.body_clip.x1, bottom}, col32(gc.stripe), 0);
    float x = ctx.area.x0 + ctx.row_header_width - ctx.scroll_x + float(ctx.window.left_spacer);
    for (uint64_t c = ctx.window.first; c <= ctx.window.last && c < ctx.columns; ++c) {
        float w = grid_column_width(sheet, c);
        if (w > 0) paint_table_cell(ctx, row, c, GuiRect{x, top, x + w, bottom});
        x += w;
    }
    ImGui::PopClipRect();
    if (!ctx.first_drawn)
        ctx.first_drawn = FirstDrawnRow{row, top, ctx.area.x0 + ctx.row_header_width - ctx.scroll_x};
    if (!sheet.show_headings) return;
    // Row header.
    grid_layer(ctx, GRID_LAYER_HEADERS);
    GuiRect cell{ctx.area.x0, top, ctx.area.x0 + ctx.row_header_width, bottom};
    ImGui::PushClipRect(ImVec2(cell.x0, ctx.body_clip.y0), ImVec2(cell.x1, ctx.body_clip.y1), true);
    bool selected = ctx.has_range && row >= ctx.r0 && row <= ctx.r1;
    Rgba fill = selected ? gc.selected_header_fill : gc.header_fill;
    Rgba text = selected ? gc.selected_header_text : gc.header_text;
    ui_paint_filled_rect(ctx.painter, cell, col32(fill), 0);
    grid_line(ctx.painter, ImVec2(cell.x1 - 1, cell.y0), ImVec2(cell.x1 - 1, cell.y1),
                  col32(selected ? gc.selected_header_text : gc.header_line), 1);
    HeaderLabel label = row_header_label(sheet, row);
    paint_header_text(ctx, cell, label.view(), monospace_font(), 12 * sheet_zoom_scale(sheet), col32(text));
    OutlineButton b = row_outline_button(sheet, row);
    if (b.kind != OutlineButton::None &&
        outline_square(ctx, "row_outline_btn", row, cell, b, fill, gc.selected_header_fill, text)) {
        if (b.kind == OutlineButton::Reveal)
            ctx.requests.reveal_rows = IndexRun{b.first, b.last};
        else
            ctx.requests.rehide_rows = IndexRun{b.first, b.last};
    }
    ImGui::PopClipRect();
}
