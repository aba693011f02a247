// chart_editor.h: the rules behind the chart editor window: which rows a kind
// shows, the values its check boxes start from, and the requests the window
// raises for the host to carry out after it.
//
// Index:
//   ChartEditorRows, chart_editor_rows    per-kind rows of the format section
//   chart_value_axis_max_start            what ticking "Y max" sets
//   chart_point_count                     "{} series · {} points"
//   chart_editor_data_line, chart_categories_hint
//   reset_chart_part_layout               "Reset layout" for the selected part
//   chart_optional_text                   blank-after-trimming texts become absent
//   ChartTitleRequest, ChartEditorRequests
//   apply_chart_editor_requests           in order: fill, apply, reset, title, delete
//   remove_chart                          one removal for the button and the Delete key
//
// Addresses are shown and read as A1 text with the sheet's origin added.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/chart.h"

struct Sheet;
struct Workbook;

struct ChartEditorRows {
    bool stacking = false;        // Column, Bar, Area
    bool smooth = false;          // Line
    bool hole = false;            // Doughnut
    bool radar_filled = false;    // Radar
    bool markers = false;         // Line, Combo
    bool value_axis = false;      // gridlines, axis titles, bounds, number format
    bool y2_title = false;        // Combo with a series on the second axis
    bool series_colours = false;  // not Pie or Doughnut, with series
    bool combo_series = false;    // Combo with series
};
ChartEditorRows chart_editor_rows(const Chart& chart);

// The largest value of all series (blanks ignored, from 0), or 1 when that is not positive.
double chart_value_axis_max_start(const Chart& chart);
// The larger of the category count and the longest series.
uint64_t chart_point_count(const Chart& chart);
// "{} series · {} points".
std::string chart_editor_data_line(const Chart& chart);
// "Current: B2:B9" (origin added) or "Current: 1, 2, 3… (auto)".
std::string chart_categories_hint(const Sheet& sheet, const Chart& chart);
// A cell range as the editor shows it: A1 text of grid + origin.
std::string chart_range_address(const Sheet& sheet, const ChartRange& range);

void reset_chart_part_layout(Chart& chart, ChartPart part);

// Absent when the text is empty after trimming, else the text as typed.
std::optional<std::string> chart_optional_text(std::string_view text);

// Title 0 title, 1 X-axis, 2 Y-axis, 3 Y2-axis; a link names its cell, an unlink none.
struct ChartTitleRequest {
    uint8_t title = 0;
    std::optional<ChartRange> link;
};

struct ChartEditorRequests {
    bool apply_category_range = false;
    bool fill_from_selection = false;
    bool reset_categories = false;
    bool delete_chart = false;
    std::optional<ChartTitleRequest> title_request;
};

// Carries out the window's requests for the selected chart of the active sheet,
// then clears the selection when the chart was deleted or the window closed.
// Nothing is recorded for undo; requests for a chart that is gone do nothing.
void apply_chart_editor_requests(Workbook& wb, const ChartEditorRequests& requests, bool window_closed);

// Removes the chart (later ones move up) and clears the chart selection.
void remove_chart(Workbook& wb, uint64_t index);

// Clears the chart selection (none, and the whole chart as its part).
void clear_chart_selection(Workbook& wb);
