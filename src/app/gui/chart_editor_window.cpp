// chart_editor_window.cpp: the floating "Chart" window over the selected chart
// of the active sheet, and its requests carried out right after it.
#include <algorithm>
#include <cfloat>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/gui/frame_steps.h"
#include "charts/gui/chart_editor_panel.h"

void chart_editor_window(Workbook& wb, GuiHost& host) {
    if (wb.active_sheet >= wb.sheets.size() || !wb.grid_ui.selected_chart ||
        *wb.grid_ui.selected_chart >= wb.sheets[wb.active_sheet].charts.size()) {
        clear_chart_selection(wb);
        return;
    }
    Sheet& sheet = wb.sheets[wb.active_sheet];
    ChartEditorRequests requests;
    ChartEditorContext ctx;
    ctx.sheet = &sheet;
    ctx.chart = &sheet.charts[*wb.grid_ui.selected_chart];
    ctx.part = wb.selected_chart_part;
    if (wb.selection) {
        const Selection& s = *wb.selection;
        uint32_t r = (uint32_t)std::min(s.anchor_row, s.cursor_row), c = (uint32_t)std::min(s.anchor_col, s.cursor_col);
        ctx.selection_cell = ChartRange{r, c, r, c};
    }
    ctx.has_last_selection = wb.last_selection.has_value();
    ctx.category_range_text = &wb.category_range_text;
    ctx.requests = &requests;

    const ImVec2 screen = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(screen.x - 300, 110), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(290, 560), ImGuiCond_FirstUseEver);
    // Kept inside the main window, which a zoom makes smaller in points: moved in, and
    // made smaller when it no longer fits.
    if (ImGuiWindow* shown = ImGui::FindWindowByName("Chart")) {
        ImVec2 size(std::min(shown->Size.x, screen.x), std::min(shown->Size.y, screen.y));
        ImVec2 pos(std::clamp(shown->Pos.x, 0.0f, std::max(0.0f, screen.x - size.x)),
                   std::clamp(shown->Pos.y, 0.0f, std::max(0.0f, screen.y - size.y)));
        if (pos.x != shown->Pos.x || pos.y != shown->Pos.y) ImGui::SetNextWindowPos(pos);
        if (size.x != shown->Size.x || size.y != shown->Size.y) ImGui::SetNextWindowSize(size);
    }
    ImGui::SetNextWindowSizeConstraints(ImVec2(260, 0), ImVec2(520, FLT_MAX));
    bool open = true;
    // Not focused on appearing: focusing it would end the press that selected the
    // chart, so a drag begun on a chart would stop after its first move.
    if (ImGui::Begin("Chart", &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoFocusOnAppearing))
        chart_editor_panel(host, ctx);
    ImGui::End();
    apply_chart_editor_requests(wb, requests, !open);
}
