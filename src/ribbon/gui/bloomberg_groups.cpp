// bloomberg_groups.cpp: the Bloomberg tab's "Data", "Lookup" and "Status" groups.
//
// Index:
//   bbg_refresh_now     "⟳  Refresh Now" empties the cache and recalculates the sheet
//   bbg_lookup_group    "Find Fields" and "Function Builder" open their windows
//   bbg_status_group    the counts worked out before the groups, and the source line
#include <cstdio>

#include "platform/gui/ui_kit.h"
#include "ribbon/gui/ribbon_groups.h"

static constexpr ImU32 MUTED = IM_COL32(0x66, 0x70, 0x85, 0xFF);

void bbg_refresh_now(GuiHost& host, Workbook& wb, RibbonFrameRequests&) {
    if (ui_button(host, "\xE2\x9F\xB3  Refresh Now",
                  "Clear cached results and re-fetch every BDP / BDH / BQL on the active sheet", !wb.sheets.empty()))
        bbg_refresh_now_click(wb);
}

void bbg_lookup_group(GuiHost& host, Workbook& wb, RibbonFrameRequests&) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(5, 4));
    if (ui_button(host, "Find Fields", "Search the Bloomberg field dictionary (like FLDS) and insert BDP formulas"))
        bbg_open_field_search(wb);
    ImGui::SameLine();
    if (ui_button(host, "Function Builder", "Build or check =BDP / =BDH formulas, with live field validation"))
        bbg_open_function_builder(wb);
    ImGui::PopStyleVar();
}

void bbg_status_group(GuiHost& host, Workbook&, RibbonFrameRequests& requests) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(5, 4));
    const BloombergResultCounts& c = requests.bbg_counts;
    char line[96];
    snprintf(line, sizeof line, "Loaded %llu    Pending %llu    Errors %llu", (unsigned long long)c.loaded,
             (unsigned long long)c.pending, (unsigned long long)c.errors);
    ImGui::BeginGroup();
    ui_label(host, line);
    ui_sized_label(host, bbg_connection_note(c), 11, MUTED);
    ImGui::EndGroup();
    ImGui::PopStyleVar();
}
