// chart_preview.h: small live pictures of the selected data in a chart kind,
// for the Insert tab's hover popups.
#pragma once
#include <string>
#include <vector>

#include "charts/chart_ops.h"
#include "platform/gui/gui_host.h"

inline constexpr float CHART_PREVIEW_W = 260, CHART_PREVIEW_H = 165;

// Takes a 260 × 165 area at the layout position (it senses hovering only) and
// paints a new chart of the kind over copies of the data, without a cache.
void paint_chart_preview(GuiHost& host, ChartKind kind, const std::vector<std::string>& categories,
                         const std::vector<ChartSeries>& series);
// The recommended list's popup: the preview alone.
void recommended_hover_preview(GuiHost& host, ChartKind kind, const DetectedChartData& detected);
// The gallery's popup: "Insert a {} chart", then the preview.
void gallery_hover_preview(GuiHost& host, ChartKind kind, const DetectedChartData& detected);
