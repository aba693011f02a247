/*
 * Draws the row of open workbooks and reports the index of a clicked or closed tab, without
 * switching or closing anything itself.
 */
#include "app/gui/tab_strip.h"

#include "imgui_internal.h"
#include "platform/gui/ui_kit.h"

TabStripReport workbook_tab_strip(GuiHost& host, const std::vector<std::string>& labels, uint64_t active) {
    TabStripReport report;
    ImGui::AlignTextToFramePadding();  // labels on the buttons' baseline
    ui_label(host, "Files:");
    for (uint64_t i = 0; i < labels.size(); i++) {
        // Each "×" has the same label, so the index keeps their ids apart.
        ImGui::PushID((int)i);
        ImGui::SameLine();
        if (ui_selectable(host, labels[i].c_str(), i == active)) report.clicked = i;
        ImGui::SameLine();
        if (ui_button(host, "\xC3\x97", "Close")) report.closed = i;
        ImGui::SameLine();
        ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
        ImGui::PopID();
    }
    return report;
}
