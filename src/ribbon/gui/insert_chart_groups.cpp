// insert_chart_groups.cpp: the Insert tab's "Recommended" and "Charts" groups.
// A click only names the kind; the tab inserts it after its groups.
//
// Index:
//   recommended_charts_menu, recommended_chart_list
//   chart_gallery_menu
#include <cstdio>

#include "charts/gui/chart_preview.h"
#include "platform/gui/ui_kit.h"
#include "ribbon/gui/ribbon_groups.h"

// Offers chart kinds twice, as a short menu of recommended ones and as a row of buttons for every
// kind, and both write the choice to requests.chart_kind. The workbook is read only to see whether
// there is a selection. The recommendation in the requests supplies the menu's kinds and the data
// for the hover previews. detected_data returns null when there is none, and the gallery then
// falls back to a text hover.
static const DetectedChartData* detected_data(const RibbonFrameRequests& requests) {
    return requests.recommendation ? requests.recommendation->detection.get() : nullptr;
}

// Dereferences the recommendation without a test, so the caller must have checked that it exists.
static void recommended_chart_list(GuiHost& host, RibbonFrameRequests& requests) {
    const ChartRecommendation& rec = *requests.recommendation;
    for (uint8_t i = 0; i < rec.count; ++i) {
        ChartKind kind = rec.kinds[i];
        ImGui::PushID(i);
        // A selectable closes the menu on its click.
        if (ui_selectable(host, chart_kind_name(kind), false, true, nullptr, 150)) requests.chart_kind = kind;
        if (ImGui::IsItemHovered()) {
            ImGui::BeginTooltip();
            recommended_hover_preview(host, kind, *rec.detection);
            ImGui::EndTooltip();
        }
        ImGui::PopID();
    }
}

void recommended_charts_menu(GuiHost& host, Workbook& wb, RibbonFrameRequests& requests) {
    bool enabled = wb.selection && requests.recommendation && requests.recommendation->count > 0;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(5, 4));
    if (ui_begin_menu_button(host, "Recommended \xE2\x96\xBE", "Best-fit chart types for the selected data", enabled)) {
        // Tested again inside the popup: if it is still open once the selection or recommendation
        // has gone, it is drawn empty and no null pointer is followed.
        if (enabled) recommended_chart_list(host, requests);
        ImGui::EndPopup();
    }
    ImGui::PopStyleVar();
}

void chart_gallery_menu(GuiHost& host, Workbook& wb, RibbonFrameRequests& requests) {
    bool enabled = wb.selection.has_value();
    const DetectedChartData* detected = detected_data(requests);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(5, 4));
    // Casting the index relies on the chart kinds being numbered from 0 without gaps.
    for (uint8_t k = 0; k < CHART_KIND_COUNT; ++k) {
        ChartKind kind = ChartKind(k);
        // The fixed words take 39 characters and the terminator one, leaving 40 for the name;
        // snprintf cuts off anything longer.
        char hover[80];
        snprintf(hover, sizeof hover, "Insert a %s chart from the selected range", chart_kind_name(kind));
        if (k) ImGui::SameLine();
        // The text hover is passed only without detected data, so it never competes with the
        // preview tooltip below.
        if (ui_button(host, chart_kind_name(kind), detected ? nullptr : hover, enabled)) requests.chart_kind = kind;
        if (detected && enabled && ImGui::IsItemHovered()) {
            ImGui::BeginTooltip();
            gallery_hover_preview(host, kind, *detected);
            ImGui::EndTooltip();
        }
    }
    ImGui::PopStyleVar();
}
