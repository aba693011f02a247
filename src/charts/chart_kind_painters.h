// chart_kind_painters.h: the painters of each chart kind, called by paint_chart with
// the plot rectangle of the layout after card, title and legend are drawn.
//
// Index:
//   category kinds   value_data_range, paint_column_line_area, paint_bar_chart
//   round kinds      paint_pie_chart, paint_doughnut_chart, paint_radar_chart
//   xy and mixed     paint_scatter_chart, paint_bubble_chart, paint_stock_chart, paint_combo_chart
//
// They only add shapes and read the chart. `smooth`, `show_markers`,
// `value_gridlines` and `gap_width` are carried to the saved file, never drawn.
#pragma once
#include <utility>

#include "model/chart.h"
#include "charts/chart_painter.h"

enum class ChartCategoryMode : uint8_t { Columns = 0, Lines = 1, Areas = 2 };

// The low and high value the value axis must show.
std::pair<double, double> value_data_range(const Chart& chart);
void paint_column_line_area(const Chart& chart, ChartPainter& p, ChartRect plot, ChartCategoryMode mode);
void paint_bar_chart(const Chart& chart, ChartPainter& p, ChartRect plot);

void paint_pie_chart(const Chart& chart, ChartPainter& p, ChartRect plot);
void paint_doughnut_chart(const Chart& chart, ChartPainter& p, ChartRect plot);
void paint_radar_chart(const Chart& chart, ChartPainter& p, ChartRect plot);

void paint_scatter_chart(const Chart& chart, ChartPainter& p, ChartRect plot);
void paint_bubble_chart(const Chart& chart, ChartPainter& p, ChartRect plot);
void paint_stock_chart(const Chart& chart, ChartPainter& p, ChartRect plot);
void paint_combo_chart(const Chart& chart, ChartPainter& p, ChartRect plot);
