// window_group.cpp: the View tab's "Window" group: the "Freeze Panes ▾" menu
// (what it shows and does is ribbon/freeze_panes.h's), applied after the menu so
// that the grid drawn later in the frame shows the new panes.
#include <imgui.h>
#include <imgui_internal.h>

#include "ribbon/freeze_panes.h"
#include "platform/gui/ui_kit.h"
#include "ribbon/gui/ribbon_groups.h"

static void menu_separator() {
    ImGui::Dummy(ImVec2(0, 6 - ImGui::GetStyle().ItemSpacing.y));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 6 - ImGui::GetStyle().ItemSpacing.y));
}

static void freeze_panes_menu(GuiHost& host, const FreezeMenuState& s, FreezeRequest& request) {
    ImGui::Dummy(ImVec2(208, 0));
    ui_label(host, s.status, ImGui::GetColorU32(ImGuiCol_TextDisabled));
    menu_separator();
    if (ui_button(host, "Freeze at selection", s.freeze_at_hover.c_str(), s.can_freeze_at_cursor))
        request.emplace(s.cursor_row, s.cursor_col);
    if (ui_selectable(host, "Freeze top row", s.top_row_marked, s.has_sheet, "Keep row 1 in view while the rest scrolls", 208))
        request.emplace(1, 0);
    if (ui_selectable(host, "Freeze first column", s.first_column_marked, s.has_sheet,
                      "Keep column A in view while the rest scrolls", 208))
        request.emplace(0, 1);
    menu_separator();
    if (ui_button(host, "Unfreeze panes", nullptr, s.something_frozen)) request.emplace(0, 0);
    if (request) ImGui::CloseCurrentPopup();
}

void window_group(GuiHost& host, Workbook& wb, RibbonFrameRequests&) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(5, 4));
    FreezeRequest request;
    if (ui_begin_menu_button(host, "Freeze Panes \xE2\x96\xBE")) {
        freeze_panes_menu(host, freeze_menu_state(wb), request);
        ImGui::EndPopup();
    }
    ImGui::PopStyleVar();
    apply_freeze_request(wb, request);
}
