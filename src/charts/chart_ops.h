// chart_ops.h: the operations on charts that every part of the chart subsystem
// shares: names, colours, new charts, the cells a chart reads, and creation.
//
// The record itself (Chart, ChartSeries, ChartRange, ChartRenderCache, the kinds and
// codes) is in model/chart.h: one plain struct per concept, fields in the order of
// the table they come from, defaults equal to a new chart's values.
//
// Index:
//   names          chart_kind_name, chart_grouping_name, legend_position_name,
//                  combo_series_kind_name
//   colours        CHART_PALETTE, chart_palette_colour, chart_series_colour
//   new charts     new_chart
//   cells          chart_cell_number, chart_cell_text, rename_chart_links_sheet
//   detection      DetectedChartData, detect_chart_series, chart_category_label
//   creation       chart_placement_beside, build_chart_from_range,
//                  insert_chart_from_selection (add_requested_charts: charts/macro_chart_request.h)
//
// Detection decides, from the cells alone, whether the rectangle's first row holds
// series names and its first column category labels:
//   header row   two or more columns, the row exists, some cell Text, none a Number,
//                DateTime or Bool (Empty allowed)
//   label column two or more rows and 2 x (Text or DateTime cells) >= rows, the header
//                row counted too
// and then takes one of three layouts: no data area (every column a series over all
// rows, categories 1..n), a single data row (one series over the data columns), or
// the general one (one series per data column, points the data rows). Every text and
// series keeps the cells it came from, so the overlay can re-read them.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/chart.h"
#include "model/rgba.h"

struct Sheet;
struct Workbook;

// ---- names ----------------------------------------------------------------------------------

// "Column", "Bar", ... "Combo"; "Column" for a code out of range.
const char* chart_kind_name(ChartKind kind);
const char* chart_grouping_name(ChartGrouping grouping);        // "Clustered", "Stacked", "100% Stacked"
const char* legend_position_name(LegendPosition position);      // "Right", "Left", "Top", "Bottom"
const char* combo_series_kind_name(ComboSeriesKind kind);       // "Column", "Line", "Area", "Chart"

// ---- colours --------------------------------------------------------------------------------

// #4472C4, #ED7D31, #A5A5A5, #FFC000, #5B9BD5, #70AD47, #264478, #9E480E, opaque.
extern const Rgba CHART_PALETTE[8];
inline Rgba chart_palette_colour(uint64_t position) { return CHART_PALETTE[position % 8]; }
// The series' own colour, else the palette colour of its position. Pie and Doughnut
// colour slices by category position instead (chart_palette_colour).
Rgba chart_series_colour(const Chart& chart, uint64_t series_index);

// ---- new charts -----------------------------------------------------------------------------

// Every field at a new chart's value; data labels Percentage for Pie and Doughnut.
Chart new_chart(ChartKind kind);

// ---- cells ----------------------------------------------------------------------------------

// A cell as a series value: Empty NaN, Number and DateTime their number, Text 0,
// Bool 1 or 0, a cell outside the grid NaN.
double chart_cell_number(const Sheet& sheet, uint64_t row, uint64_t col);
// A cell as a label: its display text; empty outside the grid.
std::string chart_cell_text(const Sheet& sheet, uint64_t row, uint64_t col);
// Every chart link of every sheet that names `old_name` names `new_name` instead (a
// sheet was renamed); the number of links changed.
uint64_t rename_chart_links_sheet(std::vector<Sheet>& sheets, std::string_view old_name, std::string_view new_name);

// ---- detection ------------------------------------------------------------------------------

// DetectedChartData is in model/chart.h, where a Sheet keeps its last one.
// Reads the sheet only; callers clamp the rectangle to the grid. First after last
// (in rows or columns) is allowed and gives what the layouts make of it.
DetectedChartData detect_chart_series(const Sheet& sheet, ChartRange rect);
// The label of one data row in the general layout: the label cell's text with a
// label column, else the row's 1-based position among the data rows.
std::string chart_category_label(const Sheet& sheet, uint64_t row, std::optional<uint64_t> label_col,
                                 uint64_t position);

// ---- creation -------------------------------------------------------------------------------

// 480 x 300 sheet pixels, 24 px right of the rectangle's last column and 8 px below
// the top of its first row; when that overlaps a chart of the sheet, 8 px below the
// lowest chart instead, so a new chart never covers another.
ChartRect chart_placement_beside(const Sheet& sheet, ChartRange rect);
// A new chart of the kind over the rectangle (already clamped), placed beside it;
// none when detection finds no series. Titled by the requested title when given
// (empty too), else by the name of a single series when that is not empty.
std::optional<Chart> build_chart_from_range(const Sheet& sheet, ChartRange rect, ChartKind kind,
                                            const std::optional<std::string>& title);
// The Insert tab's chart over the selection of the active sheet: anchor and cursor
// ordered and clamped to the grid; a Combo gets its first series as columns and the
// others as lines on the secondary axis. The new chart is appended and selected
// (whole chart); none without a selection, on a sheet without rows or columns, or
// when the cells give no series.
std::optional<uint64_t> insert_chart_from_selection(Workbook& wb, ChartKind kind);
