// chart_preview.cpp: hover previews of a chart kind over the detected data.
#include "charts/gui/chart_preview.h"

#include <cstdio>

#include "charts/chart_layout.h"
#include "charts/gui/chart_draw_list_painter.h"
#include "platform/gui/ui_kit.h"

// Draws an uncached chart picture into the current window's draw list: both hover popups pass the
// detected labels and series here, where a temporary chart is laid out and then painted with the
// same painter and rectangle.
void paint_chart_preview(GuiHost&, ChartKind kind, const std::vector<std::string>& categories,
                         const std::vector<ChartSeries>& series) {
    // Reserves the space first, because the rectangle painted below is read back from this item.
    ImGui::Dummy(ImVec2(CHART_PREVIEW_W, CHART_PREVIEW_H));
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    Chart chart = new_chart(kind);
    chart.category_labels = categories;
    chart.series = series;
    ChartDrawListPainter painter(ImGui::GetWindowDrawList(), ImGui::GetFont());
    ChartRect rect{a.x, a.y, b.x, b.y};
    ChartLayout layout = compute_chart_layout(chart, painter, rect);
    paint_chart(chart, painter, rect, layout);
}

void recommended_hover_preview(GuiHost& host, ChartKind kind, const DetectedChartData& detected) {
    paint_chart_preview(host, kind, detected.category_labels, detected.series);
}

void gallery_hover_preview(GuiHost& host, ChartKind kind, const DetectedChartData& detected) {
    char line[64];
    // snprintf cuts a name too long for the buffer, keeping the terminator.
    snprintf(line, sizeof line, "Insert a %s chart", chart_kind_name(kind));
    ui_label(host, line);
    paint_chart_preview(host, kind, detected.category_labels, detected.series);
}
