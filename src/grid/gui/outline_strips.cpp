// outline_strips.cpp: the column and row outline strips.
//
// Sections: the button, the column strip, the row strip.
//
// Each group gets a bracket over its extent while expanded and a 13-px button just
// past its end ("−" expanded, "+" collapsed); a collapsed group's button stays where
// its successor starts, so it can always be expanded from the same place. Clicks are
// recorded while the groups are drawn and the last one is applied after them.
#include "grid/gui/outline_strips.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "grid/gui/grid_paint.h"
#include "grid/outline_groups.h"

// ---- the button ------------------------------------------------------------------------

static ImU32 col32(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }

static constexpr Rgba HOVERED_FILL{0xDE, 0xD7, 0xF7, 0xFF};

// True on a click (or the keyboard's activation of the focused button).
static bool strip_button(GridFrameContext& ctx, GuiPainter& p, const char* salt, uint64_t first, const GuiRect& sq,
                         bool collapsed, const GuiRect& clip) {
    const GridColours& gc = ctx.colours;
    const char* sign = collapsed ? "+" : "\xE2\x88\x92";
    ImGui::PushID(salt);
    ImGui::PushID((int)(first & 0x7FFFFFFF));
    ImGui::SetCursorScreenPos(ImVec2(sq.x0, sq.y0));
    bool clicked = ImGui::InvisibleButton("##strip", ImVec2(sq.width(), sq.height()));
    bool hovered = ImGui::IsItemHovered();
    ui_record_item(*ctx.host, GuiWidgetKind::Button, sign, clicked);
    ImGui::PopID();
    ImGui::PopID();
    ui_paint_filled_rect(p, sq, hovered ? col32(HOVERED_FILL) : IM_COL32_WHITE, 1);
    ui_paint_rect(p, sq, col32(gc.header_text), 1, 1);  // on the square's edge pixels
    ImVec2 ext = ui_text_extent(sign, 11);
    ImVec2 pos(std::round(sq.x0 + (sq.width() - ext.x) * 0.5f), std::round(sq.y0 + (sq.height() - ext.y) * 0.5f));
    GuiRect text_clip{std::max(sq.x0, clip.x0), std::max(sq.y0, clip.y0), std::min(sq.x1, clip.x1),
                      std::min(sq.y1, clip.y1)};
    ui_paint_text_clipped(p, pos, col32(gc.header_text), sign, 11, text_clip);
    return clicked;
}

static bool any_level(const std::vector<uint8_t>& levels) {
    return std::any_of(levels.begin(), levels.end(), [](uint8_t l) { return l != 0; });
}

// ---- the column strip --------------------------------------------------------------------

void draw_column_outline_strip(GridFrameContext& ctx, const GuiRect& s) {
    Sheet& sheet = *ctx.sheet;
    if (!ctx.first_drawn || !any_level(sheet.column_outline_levels)) return;
    const GridColours& gc = ctx.colours;
    GuiPainter p = ui_window_painter(*ctx.host);
    float a = ctx.first_drawn->column_a_x;
    ui_paint_filled_rect(p, s, col32(gc.header_fill), 0);
    grid_line(p, ImVec2(s.x0, s.y1 - 0.5f), ImVec2(s.x1, s.y1 - 0.5f), col32(gc.header_line), 1);
    GuiRect clip = s;
    if (a > s.x0 && a < s.x1) clip.x0 = a;
    if (clip.width() <= 0 || clip.height() <= 0) return;
    ImGui::PushClipRect(ImVec2(clip.x0, clip.y0), ImVec2(clip.x1, clip.y1), true);
    std::optional<OutlineToggle> toggle;
    OutlineGroup g;
    for (uint64_t from = 0; next_outline_group(sheet.column_outline_levels, from, g);) {
        GroupSpan span = column_group_span(sheet, g, a);
        if (span.start > clip.x1) break;  // groups come in column order
        bool collapsed = outline_group_collapsed(sheet.hidden_columns, g);
        if (!collapsed) {
            grid_line(p, ImVec2(span.start, s.y0 + 8.5f), ImVec2(span.start, s.y1 - 2), col32(gc.header_text), 1.2f);
            grid_line(p, ImVec2(span.start, s.y0 + 8.5f), ImVec2(span.end, s.y0 + 8.5f), col32(gc.header_text), 1.2f);
        }
        GuiRect sq{span.end, s.y0 + 2, span.end + 13, s.y0 + 15};
        if (sq.x1 <= clip.x0 || sq.x0 >= clip.x1) continue;
        if (strip_button(ctx, p, "outline_strip_col", g.first, sq, collapsed, clip))
            toggle = OutlineToggle{g, !collapsed};
    }
    ImGui::PopClipRect();
    if (toggle) apply_column_outline_toggle(sheet, ctx.wb->selection, *toggle);
}

// ---- the row strip -------------------------------------------------------------------------

void draw_row_outline_strip(GridFrameContext& ctx) {
    Sheet& sheet = *ctx.sheet;
    if (!ctx.first_drawn || !any_level(sheet.row_outline_levels)) return;
    const GridColours& gc = ctx.colours;
    GuiPainter& p = ctx.painter;
    // The row headers stay at the area's left edge when the table scrolls sideways,
    // and the strip stays with them.
    float x0 = ctx.area.x0;
    GuiRect clip{x0, ctx.area.y0 + ctx.header_height, x0 + 15, ctx.area.y1};
    if (clip.height() <= 0) return;
    ImGui::PushClipRect(ImVec2(clip.x0, clip.y0), ImVec2(clip.x1, clip.y1), true);
    uint64_t first_row = ctx.first_drawn->row;
    float first_top = ctx.first_drawn->top;
    std::optional<OutlineToggle> toggle;
    OutlineGroup g;
    for (uint64_t from = 0; next_outline_group(sheet.row_outline_levels, from, g);) {
        if (g.last + 1 < first_row) continue;
        float below = outline_row_top(sheet, first_row, first_top, g.last + 1);
        GuiRect sq{x0 + 1, below + 2, x0 + 14, below + 15};
        bool collapsed = outline_group_collapsed(sheet.hidden_rows, g);
        if (!collapsed && g.first >= first_row) {
            float top = outline_row_top(sheet, first_row, first_top, g.first) + 2;
            grid_line(p, ImVec2(x0 + 7.5f, top), ImVec2(x0 + 12.5f, top), col32(gc.header_text), 1.2f);
            grid_line(p, ImVec2(x0 + 7.5f, top), ImVec2(x0 + 7.5f, sq.y0), col32(gc.header_text), 1.2f);
        }
        if (sq.y0 > clip.y1) break;  // groups come in row order
        if (sq.y1 <= clip.y0) continue;
        if (strip_button(ctx, p, "outline_strip_row", g.first, sq, collapsed, clip)) toggle = OutlineToggle{g, !collapsed};
    }
    ImGui::PopClipRect();
    if (toggle) apply_row_outline_toggle(sheet, ctx.wb->selection, *toggle);
}
