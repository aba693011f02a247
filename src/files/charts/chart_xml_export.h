// chart_xml_export.h: the chart texts that the .xlsx writer puts inside a chart part.
//
// Index:
//   ChartCellBase, ChartSheetTarget, ChartLinkTarget, chart_link_target
//   write_chart_text        c:tx of a title (cell reference with its cache, or rich text)
//   write_plot_area_layout  c:layout with a manual layout, fractions to four decimals
//   write_chart_plot_area   the chart-type elements and axes inside c:plotArea
//   pieces                  cell_range_reference, write_number_source, write_string_source,
//                           append_chart_number
//
// Elements follow the order of the DrawingML chart schema. Axis ids are fixed:
// category 111111111 and value 222222222, and for a Combo's secondary axes
// 333333333 and 444444444. Every text from the workbook is escaped; NaN points are
// left out (ptCount still counts them) and infinities are written as 0.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/chart.h"

// Added to a grid index to give the 0-based worksheet position written to the
// file: the sheet's origin plus the header row when the save moves rows down.
struct ChartCellBase {
    uint64_t row = 0, col = 0;
};

// Another sheet of the workbook as its chart references are written: `name` as the
// model names it (what a link's `sheet` holds), `prefix` its reference prefix in the
// file ("'Sales data'!") and `base` its placement.
struct ChartSheetTarget {
    std::string_view name;
    std::string prefix;
    ChartCellBase base;
};
// Where a link is written: a link on the chart's own sheet with `sheet_prefix` and
// `base`, one on another sheet with that sheet's; a link to a sheet not among `others`
// loses its range (its values are written as a literal).
struct ChartLinkTarget {
    std::optional<ChartRange> range;
    std::string_view prefix;
    ChartCellBase base;
};
ChartLinkTarget chart_link_target(const std::optional<ChartRange>& link, std::string_view sheet_prefix, ChartCellBase base,
                                  std::span<const ChartSheetTarget> others);

std::string write_chart_text(std::string_view title, const std::optional<ChartRange>& link, std::string_view sheet_prefix,
                             ChartCellBase base);
std::string write_plot_area_layout(float x, float y, std::optional<std::pair<float, float>> size, bool inner);
std::string write_chart_plot_area(const Chart& chart, std::string_view sheet_prefix, ChartCellBase base,
                                  std::span<const ChartSheetTarget> others = {});

// "{prefix}$B$2" or "{prefix}$B$2:$B$13" at A1 addresses (grid index + base), unescaped.
std::string cell_range_reference(ChartRange range, std::string_view sheet_prefix, ChartCellBase base);
// c:numRef with a cache, or c:numLit without a range.
void write_number_source(std::string& out, const std::vector<double>& values, const std::optional<ChartRange>& range,
                         std::string_view sheet_prefix, ChartCellBase base);
// c:strRef with a cache, or c:strLit without a range.
void write_string_source(std::string& out, const std::vector<std::string>& texts, const std::optional<ChartRange>& range,
                         std::string_view sheet_prefix, ChartCellBase base);
// Shortest round-trip positional text; ±inf as 0.
void append_chart_number(std::string& out, double v);
