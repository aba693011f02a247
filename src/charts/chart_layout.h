// chart_layout.h: where title, legend and plot go in a chart, and the chart painter.
//
// Index:
//   sizes and colours    CHART_*_SIZE, CHART_*_COLOUR
//   ChartLayout, compute_chart_layout, chart_inner_rect
//   ChartLegendEntry, chart_legend_entries
//   paint_chart          card, title, legend, "No data", then the kind's painter
//   paint_axis_titles, paint_axis_title_text
//
// The overlay and the gallery previews call compute_chart_layout and then
// paint_chart with the same rectangle; the overlay keeps the layout to find which
// part a click hit. The painters of each kind are declared in charts/chart_kind_painters.h.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/chart.h"
#include "charts/chart_painter.h"

constexpr float CHART_TITLE_SIZE = 14;
constexpr float CHART_LEGEND_SIZE = 11;
constexpr float CHART_AXIS_TITLE_SIZE = 11;
constexpr float CHART_TICK_SIZE = 10;
constexpr float CHART_DATA_LABEL_SIZE = 9;
constexpr float CHART_NOTICE_SIZE = 12;
constexpr float CHART_TITLE_BAND = 22;  // above the plot for an automatic title
constexpr float CHART_INNER_MARGIN = 8;

constexpr uint32_t CHART_TITLE_COLOUR = 0x333333;
constexpr uint32_t CHART_TEXT_COLOUR = 0x555555;
constexpr uint32_t CHART_GRID_COLOUR = 0xE2E2E2;
constexpr uint32_t CHART_AXIS_COLOUR = 0x888888;
constexpr uint32_t CHART_CARD_OUTLINE_COLOUR = 0xCFCFCF;

struct ChartLayout {
    std::optional<ChartRect> title_rect;
    std::optional<ChartRect> legend_rect;
    ChartRect plot_rect;
};

// The chart's on-screen rectangle shrunk by 8 px on every side.
ChartRect chart_inner_rect(ChartRect r);
ChartLayout compute_chart_layout(const Chart& chart, ChartPainter& measure, ChartRect rect);

struct ChartLegendEntry {
    std::string text;
    Rgba colour;
};
// One entry per category for Pie and Doughnut ("Point {}" for an empty text),
// else one per series.
std::vector<ChartLegendEntry> chart_legend_entries(const Chart& chart);

void paint_chart(const Chart& chart, ChartPainter& p, ChartRect rect, const ChartLayout& layout);

// X under the inner plot, Y turned upward at the left, Y2 turned downward at the
// right only when `secondary` says a secondary axis is shown.
void paint_axis_titles(const Chart& chart, ChartPainter& p, ChartRect inner_plot, ChartRect outer_plot, bool secondary);
// One axis title turned about its top-left corner at `top_left`.
void paint_axis_title_text(ChartPainter& p, std::string_view text, ChartPoint top_left, ChartTextTurn turn);
