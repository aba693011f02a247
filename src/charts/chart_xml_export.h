// chart_xml_export.h: the chart texts that the .xlsx writer puts inside a chart part.
//
// Index:
//   ChartCellBase
//   write_chart_text        c:tx of a title (cell reference or rich text)
//   write_plot_area_layout  c:layout with a manual layout
//   write_chart_plot_area   the body of c:plotArea
//
// The plot-area body is a placeholder until chart export is built: an empty
// clustered column chart with its two axes, so the part stays valid.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "model/chart.h"

// Added to a grid index to give the 0-based worksheet position written to the
// file: the sheet's origin plus the header row when the save moves rows down.
struct ChartCellBase {
    uint64_t row = 0, col = 0;
};

std::string write_chart_text(std::string_view title, const std::optional<ChartRange>& link, std::string_view sheet_prefix,
                             ChartCellBase base);
std::string write_plot_area_layout(float x, float y, std::optional<std::pair<float, float>> size, bool inner);
std::string write_chart_plot_area(const Chart& chart, std::string_view sheet_prefix, ChartCellBase base);
