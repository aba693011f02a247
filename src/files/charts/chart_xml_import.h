// chart_xml_import.h: a DrawingML chart part read into a Chart.
//
// Index:
//   ChartSeriesFormulas, ImportedChart, import_chart_part   one forward pass over the part's events
//   parse_hex_rgb, non_general_format
//   CHART_POINT_INDEX_LIMIT, CHART_IMPORT_BUDGET_BYTES
//
// What is read (local names; every other element and attribute is ignored):
//   chartSpace / chart
//     title                         runs (a:t, each trimmed, joined) or the cached c:v
//     plotArea
//       layout/manualLayout         plot_area when outside series and axes
//       barChart | bar3DChart | lineChart | line3DChart | areaChart | area3DChart
//       | pieChart | pie3DChart | ofPieChart | doughnutChart | scatterChart
//       | radarChart | bubbleChart | stockChart
//         barDir grouping gapWidth holeSize radarStyle smooth symbol showVal
//         showCatName showPercent axId
//         ser   tx cat val xVal yVal bubbleSize (their caches' pt/v), spPr fills
//       valAx   axId axPos scaling/min max numFmt title majorGridlines
//       catAx | dateAx   title
//     legend   legendPos layout/manualLayout txPr defRPr@sz
// A chart carries cached values only, without links: a cell formula (c:f) is kept
// only for a series part that has no cache, so that the loader can read those
// cells instead (some writers leave every cache out). Nothing is reported; a reader
// error ends the pass and the chart is assembled from what was completed.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/chart.h"
#include "model/rgba.h"

// Point indexes at or above this (the worksheet's row count), or at or above the
// cache's ptCount when that is smaller, are ignored.
constexpr uint32_t CHART_POINT_INDEX_LIMIT = 1048576;
// Bytes of dense point lists one chart part may make (8 per number, the size of a
// text record per category); points that do not fit are dropped.
constexpr size_t CHART_IMPORT_BUDGET_BYTES = size_t(64) << 20;

// The formulas of one series' parts that came without a cache (empty: none).
struct ChartSeriesFormulas {
    std::string name, categories, values, x_values, bubble_sizes;
    bool empty() const {
        return name.empty() && categories.empty() && values.empty() && x_values.empty() && bubble_sizes.empty();
    }
};
struct ImportedChart {
    Chart chart;
    std::vector<ChartSeriesFormulas> formulas;  // one per series, or none at all
};

// None when the part holds no chart type, no series, or no series with a value
// (a cached point, or a formula for its values).
std::optional<ImportedChart> import_chart_part(std::string_view xml);

// Trimmed, leading "#"s dropped, then exactly six hex digits RRGGBB: opaque.
std::optional<Rgba> parse_hex_rgb(std::string_view text);
// The text unless it is empty or exactly "General".
std::optional<std::string> non_general_format(std::optional<std::string> text);
