// macro_chart_request.h: a chart asked for by a macro, the texts it is read
// from, and the step that turns such requests into charts after the run.
//
// Index:
//   MacroChartRequest
//   parse_macro_chart_cell, parse_macro_chart_range, parse_chart_kind
//   add_requested_charts
//
// Grammar of the texts (white space around them trimmed):
//   cell  := "$"* letters "$"* ["+"] digits      letters A-Z in any case, row >= 1
//   range := cell [":" cell]                      corners in either order
//   kind  := column | columns | col | bar | bars | line | lines | pie | donut
//          | doughnut | area | scatter | xy      in any ASCII case
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/chart.h"
#include "model/undo_entry.h"

struct Sheet;

struct MacroChartRequest {
    std::optional<std::string> title;  // none when not given or blank
    uint64_t first_row = 0, first_col = 0, last_row = 0, last_col = 0;  // 0-based grid cells, inclusive
    uint64_t sheet = 0;  // 1-based; 0 counts as the first sheet
    ChartKind kind = ChartKind::Column;
    friend bool operator==(const MacroChartRequest&, const MacroChartRequest&) = default;
};

struct MacroChartCell {
    uint64_t row = 0, col = 0;
    friend bool operator==(const MacroChartCell&, const MacroChartCell&) = default;
};
struct MacroChartRange {
    uint64_t first_row = 0, first_col = 0, last_row = 0, last_col = 0;
    friend bool operator==(const MacroChartRange&, const MacroChartRange&) = default;
};

// 0-based (row, column); none for a malformed text, row 0, or a part past 64 bits.
std::optional<MacroChartCell> parse_macro_chart_cell(std::string_view text);
// Smaller and larger row and column of the two corners (one cell stands for both).
std::optional<MacroChartRange> parse_macro_chart_range(std::string_view text);
// Column to Scatter by name; "doughnut" asks for a Pie.
std::optional<ChartKind> parse_chart_kind(std::string_view text);

// Builds a chart for each request whose sheet and data exist; returns how many were made.
// With `undo`, appends one entry per sheet that got charts (charts_added, the selection
// as given before and after), for the run's undo group.
uint64_t add_requested_charts(std::vector<Sheet>& sheets, const std::vector<MacroChartRequest>& requests,
                              std::vector<UndoEntry>* undo = nullptr, std::optional<Selection> selection = std::nullopt);
