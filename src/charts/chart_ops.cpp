// chart_ops.cpp: names, colours, new charts and the cells a chart reads.
#include "charts/chart_ops.h"

#include <cmath>
#include <limits>

#include "model/format/display_text.h"
#include "model/sheet.h"

// ---- names ----------------------------------------------------------------------------------

const char* chart_kind_name(ChartKind kind) {
    // Indexed by the numeric value of ChartKind, so the names must stay in the order of its
    // enumerators.
    static const char* const names[CHART_KIND_COUNT] = {"Column",  "Bar",   "Line",   "Pie",   "Area", "Scatter",
                                                        "Doughnut", "Radar", "Bubble", "Stock", "Combo"};
    // The unsigned cast leaves one upper bound to check before indexing.
    return (uint8_t)kind < CHART_KIND_COUNT ? names[(uint8_t)kind] : names[0];
}

const char* chart_grouping_name(ChartGrouping grouping) {
    switch (grouping) {
    case ChartGrouping::Stacked: return "Stacked";
    case ChartGrouping::PercentStacked: return "100% Stacked";
    default: return "Clustered";
    }
}

const char* legend_position_name(LegendPosition position) {
    switch (position) {
    case LEGEND_LEFT: return "Left";
    case LEGEND_TOP: return "Top";
    case LEGEND_BOTTOM: return "Bottom";
    default: return "Right";
    }
}

const char* combo_series_kind_name(ComboSeriesKind kind) {
    switch (kind) {
    case ComboSeriesKind::Column: return "Column";
    case ComboSeriesKind::Line: return "Line";
    case ComboSeriesKind::Area: return "Area";
    default: return "Chart";
    }
}

// ---- colours --------------------------------------------------------------------------------

const Rgba CHART_PALETTE[8] = {rgb(0x44, 0x72, 0xC4), rgb(0xED, 0x7D, 0x31), rgb(0xA5, 0xA5, 0xA5), rgb(0xFF, 0xC0, 0x00),
                               rgb(0x5B, 0x9B, 0xD5), rgb(0x70, 0xAD, 0x47), rgb(0x26, 0x44, 0x78), rgb(0x9E, 0x48, 0x0E)};

Rgba chart_series_colour(const Chart& chart, uint64_t series_index) {
    // An index past the last series is allowed and falls through to the palette, which repeats
    // after eight: position 9 gets entry 1.
    if (series_index < chart.series.size() && chart.series[series_index].colour) return *chart.series[series_index].colour;
    return chart_palette_colour(series_index);
}

// ---- new charts -----------------------------------------------------------------------------

Chart new_chart(ChartKind kind) {
    Chart c;
    c.kind = kind;
    if (kind == ChartKind::Pie || kind == ChartKind::Doughnut) c.data_labels = ChartDataLabels::Percentage;
    return c;
}

// ---- cells ----------------------------------------------------------------------------------

double chart_cell_number(const Sheet& sheet, uint64_t row, uint64_t col) {
    const Cell& cell = cell_at(sheet, row, col);
    switch (cell.kind) {
    case CellKind::Number:
    case CellKind::DateTime: return cell.number;
    // Any text counts as 0, even text that spells a number such as "12".
    case CellKind::Text: return 0.0;
    case CellKind::Bool: return cell.boolean ? 1.0 : 0.0;
    // NaN keeps an empty cell apart from a real 0 while it still takes its place in the list of
    // values.
    default: return std::numeric_limits<double>::quiet_NaN();
    }
}

std::string chart_cell_text(const Sheet& sheet, uint64_t row, uint64_t col) {
    return cell_display_text(cell_at(sheet, row, col));
}

// Neither name may view the sheet text of a link, because those strings are rewritten while both
// names are still in use.
uint64_t rename_chart_links_sheet(std::vector<Sheet>& sheets, std::string_view old_name, std::string_view new_name) {
    uint64_t changed = 0;
    auto rename = [&](std::optional<ChartRange>& link) {
        // An empty sheet name means the chart's own sheet, so such a link stays right through a
        // rename and isn't counted. Other names must match exactly, including case.
        if (!link || link->sheet.empty() || link->sheet != old_name) return;
        link->sheet = std::string(new_name);
        ++changed;
    };
    // Goes through the charts of every sheet, since a chart may link to cells on a sheet other
    // than its own.
    for (Sheet& sheet : sheets)
        for (Chart& chart : sheet.charts) {
            // These are the same links that data_stamp and read_chart_links go through. A new kind
            // of link has to be added in all three places, or it would miss renames, go unnoticed
            // when its sheet changes, or never be read.
            for (ChartSeries& s : chart.series) {
                rename(s.values_range);
                rename(s.x_values_range);
                rename(s.bubble_sizes_range);
                rename(s.name_link);
            }
            rename(chart.category_range);
            rename(chart.title_link);
            rename(chart.x_axis_title_link);
            rename(chart.y_axis_title_link);
            rename(chart.y2_axis_title_link);
        }
    // Counts links, not charts: one series whose values and name both lie on the renamed sheet
    // adds 2.
    return changed;
}
