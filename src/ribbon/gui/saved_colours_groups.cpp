// saved_colours_groups.cpp: the saved and recent colours as the Colours tab's
// "Recent & Saved" group and the Home tab's "My Styles" group show them.
//
// Index:
//   saved_styles_buttons        "Save" and "Clear", side by side or stacked
//   saved_colours_panel         rows of eight swatches, or "No saved colours yet"
//   recent_saved_colours_group  buttons, saved colours, then "Recent" when there are any
//   my_styles_button            stacked buttons left of the saved colours
#include <imgui.h>

#include "model/format/cell_style.h"
#include "model/range_edit.h"
#include "platform/gui/ui_kit.h"
#include "ribbon/colour_pick.h"
#include "ribbon/gui/colour_swatches.h"
#include "ribbon/gui/ribbon_groups.h"
#include "ribbon/saved_colours.h"

static ImU32 col(uint32_t rgb) { return IM_COL32((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, 255); }

static constexpr int SAVED_ROW_LENGTH = 8;

static void saved_styles_buttons(GuiHost& host, Workbook& wb, bool has_selection, bool stacked) {
    bool can_save = has_selection && can_save_colour(wb);
    if (ui_button(host, "Save", "Save the active target colour", can_save)) save_colour(wb);
    if (!stacked) ImGui::SameLine();
    if (ui_button(host, "Clear", "Clear saved styles", !wb.saved_colours.empty())) clear_saved_colours(wb);
}

static void saved_colours_panel(GuiHost& host, Workbook& wb, float swatch_size) {
    if (wb.saved_colours.empty()) {
        ui_sized_label(host, "No saved colours yet", 11, col(ribbon_colours(wb.canvas_style.theme).muted_text));
        return;
    }
    std::optional<Rgba> marked = cursor_cell_colour(wb, wb.armed_colour_target);
    std::optional<Rgba> clicked;
    ImGui::PushID("##saved_colours");
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(3, 3));
    for (size_t i = 0; i < wb.saved_colours.size(); i++) {
        if (i % SAVED_ROW_LENGTH != 0) ImGui::SameLine();
        Rgba c = wb.saved_colours[i];
        ImGui::PushID((int)i);
        if (colour_swatch_button(host, c, swatch_size, marked && *marked == c).clicked) clicked = c;
        ImGui::PopID();
    }
    ImGui::PopStyleVar();
    ImGui::EndGroup();
    ImGui::PopID();
    // Applied only: a saved colour is neither recorded nor armed.
    if (clicked) set_selection_colour_undoable(wb, wb.armed_colour_target, *clicked);
}

void recent_saved_colours_group(GuiHost& host, Workbook& wb, RibbonFrameRequests& requests) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(5, 4));
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 4));
    saved_styles_buttons(host, wb, requests.has_selection, false);
    saved_colours_panel(host, wb, 16);
    if (!wb.recent_colours.empty()) {
        ui_sized_label(host, "Recent", 10.5f, col(ribbon_colours(wb.canvas_style.theme).muted_text));
        // The pick waits until the row is drawn, so the list is not reordered under it.
        std::optional<Rgba> picked;
        ImGui::PushID("##recent_colours");
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(3, 4));
        for (size_t i = 0; i < wb.recent_colours.size(); i++) {
            if (i > 0) ImGui::SameLine();
            Rgba c = wb.recent_colours[i];
            ImGui::PushID((int)i);
            bool selected = requests.current_colour && *requests.current_colour == c;
            if (colour_swatch_button(host, c, 16, selected).clicked) picked = c;
            ImGui::PopID();
        }
        ImGui::PopStyleVar();
        ImGui::PopID();
        if (picked) pick_colour(wb, *picked);
    }
    ImGui::PopStyleVar();
    ImGui::EndGroup();
    ImGui::PopStyleVar();
}

void my_styles_button(GuiHost& host, Workbook& wb, RibbonFrameRequests& requests) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(5, 4));
    ImGui::BeginGroup();
    saved_styles_buttons(host, wb, requests.has_selection, true);
    ImGui::EndGroup();
    ImGui::SameLine();
    saved_colours_panel(host, wb, 18);
    ImGui::PopStyleVar();
}
