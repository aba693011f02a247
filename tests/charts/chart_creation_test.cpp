// Charts made from cells: series detection and its three layouts, charts from a
// macro's requests, the Insert tab's chart from the selection, the new-chart
// defaults, palette colours and the chart selection of the workbook.
#include <gtest/gtest.h>

#include <cmath>

#include "charts/chart_ops.h"
#include "charts/macro_chart_request.h"
#include "model/sheet.h"
#include "model/workbook.h"

namespace {

// "" Empty, "#5" Number, "b:1" Bool, "d:45000" DateTime, anything else Text.
Cell cell_of(const std::string& t) {
    // The empty check comes first, and the prefixes are tried in order before the plain text case.
    // "#12.5" gives the number 12.5; a '#' with no number behind it makes std::stod throw and ends
    // the test. "b:1" is TRUE, and "b:" with another character after it is FALSE.
    if (t.empty()) return Cell();
    if (t[0] == '#') return Cell::make_number(std::stod(t.substr(1)));
    if (t.rfind("b:", 0) == 0) return Cell::make_bool(t[2] == '1');
    if (t.rfind("d:", 0) == 0) return Cell::make_datetime(std::stod(t.substr(2)));
    return Cell::make_text(t);
}

// cols is a minimum: the widest row decides when it is larger. Short rows leave the rest of their
// cells as new_sheet made them, so {{}, {"Q1", "#5"}} gives a 2 x 2 grid whose first row holds no
// input.
Sheet sheet_of(const std::vector<std::vector<std::string>>& rows, uint64_t cols = 0) {
    for (const auto& r : rows) cols = std::max<uint64_t>(cols, r.size());
    Sheet s = new_sheet("Data", rows.size(), cols);
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c) s.grid[r][c] = cell_of(rows[r][c]);
    return s;
}

// The order is row, column, row, column, zero-based with both ends included: R(1, 0, 3, 0) is the
// three cells of column 0 in rows 1 to 3.
ChartRange R(uint32_t r0, uint32_t c0, uint32_t r1, uint32_t c1) { return ChartRange{r0, c0, r1, c1}; }

const double NaN = std::nan("");

// Values compared with NaN equal to NaN.
void expect_values(const std::vector<double>& got, const std::vector<double>& want) {
    // A size mismatch has to stop here, since the loop indexes got by the length of want.
    // ASSERT_EQ returns from this helper alone; the calling test goes on with its next check.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        // NaN is unequal to itself, so EXPECT_EQ would fail even on a correct empty cell. Wanted
        // NaNs go through isnan instead.
        if (std::isnan(want[i])) EXPECT_TRUE(std::isnan(got[i])) << i;
        else EXPECT_EQ(got[i], want[i]) << i;
    }
}

// Filled by position in the tables below, so the field order matters. name_link is the header or
// label cell the name came from; it stays nullopt where the name is a generated one such as
// "Series 1".
struct WantSeries {
    std::string name;
    std::optional<ChartRange> name_link;
    std::vector<double> values;
    ChartRange values_range;
};

// Compares the detected fields with w, then checks that detection left the rest at its defaults:
// no x values or bubble sizes, no own colour, the primary axis and no combo role. A case that
// needs one of these set cannot use this helper.
void expect_series(const ChartSeries& s, const WantSeries& w) {
    EXPECT_EQ(s.name, w.name);
    EXPECT_EQ(s.name_link, w.name_link);
    expect_values(s.values, w.values);
    EXPECT_EQ(s.values_range, w.values_range);
    EXPECT_TRUE(s.x_values.empty() && s.bubble_sizes.empty() && !s.x_values_range && !s.bubble_sizes_range);
    EXPECT_FALSE(s.colour);
    EXPECT_FALSE(s.secondary_axis);
    EXPECT_EQ(s.combo_kind, ComboSeriesKind::Chart);
}

// 4 rows by 3 columns with a header row and a label column. The placement tests also rely on the
// three columns, which are 130 px wide by default.
const std::vector<std::vector<std::string>> MONTHS = {
    {"Month", "Sales", "Cost"}, {"Jan", "#10", "#7"}, {"Feb", "#12.5", "#8"}, {"Mar", "#9", "#6.25"}};

}  // namespace

// Row 0 becomes the header and column 0 the labels, which leaves rows 1 to 3 as data. Each
// remaining column is one series, named by its header cell and linked to it: "Sales" links to row
// 0, column 1, while its values come from rows 1 to 3.
TEST(ChartDetection, HeaderRowAndLabelColumn) {
    Sheet s = sheet_of(MONTHS);
    DetectedChartData d = detect_chart_series(s, R(0, 0, 3, 2));
    EXPECT_EQ(d.category_labels, (std::vector<std::string>{"Jan", "Feb", "Mar"}));
    EXPECT_EQ(d.category_range, R(1, 0, 3, 0));
    ASSERT_EQ(d.series.size(), 2u);
    expect_series(d.series[0], {"Sales", R(0, 1, 0, 1), {10, 12.5, 9}, R(1, 1, 3, 1)});
    expect_series(d.series[1], {"Cost", R(0, 2, 0, 2), {7, 8, 6.25}, R(1, 2, 3, 2)});
}

// Covers the column layout with labels, the same with numbered categories, and the layout of a
// single data row, where the header cells become the categories and the row becomes one series.
TEST(ChartDetection, Layouts) {
    struct Case {
        const char* what;
        std::vector<std::vector<std::string>> cells;
        ChartRange rect;
        std::vector<std::string> categories;
        std::optional<ChartRange> category_range;
        std::vector<WantSeries> series;
    };
    // One text among two cells is enough for a label column ("Name" over 5), but one among three
    // is not ("t" over 1 and 4). As data, text counts as 0, an empty cell as NaN and TRUE as 1.
    // "Series N" counts columns from 1, also beside named ones. Columns 25 and 26 are lettered Z
    // and AA; that case lies past its two-column grid, hence the NaN values.
    const Case cases[] = {
        {"numbers only: no header, no labels",
         {{"#1", "#2", "#3"}, {"#4", "#5", "#6"}, {"#7", "#8", "#9"}},
         R(0, 0, 2, 2),
         {"1", "2", "3"},
         std::nullopt,
         {{"Series 1", std::nullopt, {1, 4, 7}, R(0, 0, 2, 0)},
          {"Series 2", std::nullopt, {2, 5, 8}, R(0, 1, 2, 1)},
          {"Series 3", std::nullopt, {3, 6, 9}, R(0, 2, 2, 2)}}},
        {"two text labels of two rows make a label column",
         {{}, {"Q1", "#5"}, {"Q2", "#7"}},
         R(1, 0, 2, 1),
         {"Q1", "Q2"},
         R(1, 0, 2, 0),
         {{"Series 1", std::nullopt, {5, 7}, R(1, 1, 2, 1)}}},
        {"the header cell counts toward the label test",
         {{"Name", "Value"}, {"#5", "#7"}},
         R(0, 0, 1, 1),
         {"5"},
         R(1, 0, 1, 0),
         {{"Value", R(0, 1, 0, 1), {7}, R(1, 1, 1, 1)}}},
        {"one data row under a header",
         {{"", "North", "South", "East"}, {"Total", "#1", "#2", "#3"}},
         R(0, 0, 1, 3),
         {"North", "South", "East"},
         R(0, 1, 0, 3),
         {{"Total", R(1, 0, 1, 0), {1, 2, 3}, R(1, 1, 1, 3)}}},
        {"one data row without header or labels: column letters",
         {{}, {"#1", "#2"}},
         R(1, 25, 1, 26),
         {"Z", "AA"},
         std::nullopt,
         {{"Series 1", std::nullopt, {NaN, NaN}, R(1, 25, 1, 26)}}},
        {"text, empty and TRUE in the data; one column has no header",
         {{"x"}, {""}, {"b:1"}, {"#4"}},
         R(0, 0, 3, 0),
         {"1", "2", "3", "4"},
         std::nullopt,
         {{"Series 1", std::nullopt, {0, NaN, 1, 4}, R(0, 0, 3, 0)}}},
        {"an empty header cell is still linked",
         {{"", "", "Cost"}, {"Jan", "#1", "#2"}, {"Feb", "#3", "#4"}},
         R(0, 0, 2, 2),
         {"Jan", "Feb"},
         R(1, 0, 2, 0),
         {{"Series 1", R(0, 1, 0, 1), {1, 3}, R(1, 1, 2, 1)}, {"Cost", R(0, 2, 0, 2), {2, 4}, R(1, 2, 2, 2)}}},
        {"a number in the first row: no header",
         {{"t", "", "#5"}, {"#1", "#2", "#3"}, {"#4", "#5", "#6"}},
         R(0, 0, 2, 2),
         {"1", "2", "3"},
         std::nullopt,
         {{"Series 1", std::nullopt, {0, 1, 4}, R(0, 0, 2, 0)},
          {"Series 2", std::nullopt, {NaN, 2, 5}, R(0, 1, 2, 1)},
          {"Series 3", std::nullopt, {5, 3, 6}, R(0, 2, 2, 2)}}},
        {"a one-column label column leaves no data: numbered layout",
         {{"a"}, {"b"}, {"#3"}},
         R(0, 0, 2, 0),
         {"1", "2", "3"},
         std::nullopt,
         {{"Series 1", std::nullopt, {0, 0, 3}, R(0, 0, 2, 0)}}},
        {"dates count as labels and show as dates",
         {{"d:45292", "#1"}, {"d:45323", "#2"}},
         R(0, 0, 1, 1),
         {"2024-01-01", "2024-02-01"},
         R(0, 0, 1, 0),
         {{"Series 1", std::nullopt, {1, 2}, R(0, 1, 1, 1)}}},
        {"cells past the grid read as empty",
         {{"#1"}},
         R(0, 0, 1, 1),
         {"1", "2"},
         std::nullopt,
         {{"Series 1", std::nullopt, {1, NaN}, R(0, 0, 1, 0)}, {"Series 2", std::nullopt, {NaN, NaN}, R(0, 1, 1, 1)}}},
        {"first row after the last: series without values",
         {{"#1", "#2"}, {"#3", "#4"}},
         R(1, 0, 0, 1),
         {},
         std::nullopt,
         {{"Series 1", std::nullopt, {}, R(1, 0, 0, 0)}, {"Series 2", std::nullopt, {}, R(1, 1, 0, 1)}}},
        {"first column after the last: no series",
         {{"#1", "#2"}, {"#3", "#4"}},
         R(0, 1, 1, 0),
         {"1", "2"},
         std::nullopt,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The grid is built from the cells alone, so a case may give a rectangle that reaches past
        // it or runs backwards.
        Sheet s = sheet_of(c.cells);
        DetectedChartData d = detect_chart_series(s, c.rect);
        EXPECT_EQ(d.category_labels, c.categories);
        EXPECT_EQ(d.category_range, c.category_range);
        // Guards the indexing below. In a test body a failed ASSERT ends the whole test, so the
        // cases after a wrong series count are not run.
        ASSERT_EQ(d.series.size(), c.series.size());
        for (size_t i = 0; i < c.series.size(); ++i) {
            // Adds the series index to the case's text, because expect_series reports its own
            // lines and not which series it was given.
            SCOPED_TRACE(i);
            expect_series(d.series[i], c.series[i]);
        }
    }
}

// Runs through the kinds by number, so a kind added within CHART_KIND_COUNT is checked too and has
// to follow the same defaults.
TEST(ChartCreation, NewChartDefaults) {
    for (uint8_t k = 0; k < CHART_KIND_COUNT; ++k) {
        const ChartKind kind = ChartKind(k);
        SCOPED_TRACE(chart_kind_name(kind));
        Chart c = new_chart(kind);
        EXPECT_EQ(c.kind, kind);
        // Pie and doughnut are the two kinds that start with percentage labels; the other kinds
        // start with none.
        const bool round = kind == ChartKind::Pie || kind == ChartKind::Doughnut;
        EXPECT_EQ(c.data_labels, round ? ChartDataLabels::Percentage : ChartDataLabels::None);
        EXPECT_EQ(c.gap_width, 150);
        EXPECT_EQ(c.doughnut_hole, 75);
        EXPECT_EQ(c.title_scale, 1.0f);
        EXPECT_EQ(c.legend_scale, 1.0f);
        EXPECT_TRUE(c.show_legend && c.value_gridlines);
        EXPECT_FALSE(c.smooth || c.radar_filled || c.show_markers);
        EXPECT_EQ(c.grouping, ChartGrouping::Clustered);
        EXPECT_EQ(c.legend_position, LEGEND_RIGHT);
        EXPECT_EQ(c.data_generation, 0u);
        // One check for all the optional parts: a single one that is set fails it. The message
        // doesn't tell which, so split the condition to find out.
        EXPECT_FALSE(c.title || c.x_axis_title || c.y_axis_title || c.y2_axis_title || c.value_number_format ||
                     c.value_axis_min || c.value_axis_max || c.anchor || c.category_range || c.title_offset ||
                     c.legend_offset || c.plot_area || c.title_link || c.x_axis_title_link || c.y_axis_title_link ||
                     c.y2_axis_title_link || c.render_cache.data);
    }
    EXPECT_STREQ(chart_kind_name(ChartKind::Combo), "Combo");
    EXPECT_STREQ(chart_kind_name(ChartKind(11)), "Column");
    EXPECT_STREQ(chart_grouping_name(ChartGrouping::PercentStacked), "100% Stacked");
    EXPECT_STREQ(legend_position_name(LEGEND_BOTTOM), "Bottom");
}

// The palette has eight colours and repeats by index modulo 8. Index 17 is 2 x 8 + 1 and so gives
// the second colour. Series 9 would get that one too, but its own colour takes precedence.
TEST(ChartCreation, SeriesColours) {
    Chart c = new_chart(ChartKind::Line);
    // The series need no values, since the colour follows from the index and the optional own
    // colour.
    c.series.resize(10);
    c.series[9].colour = rgb(1, 2, 3);
    EXPECT_EQ(chart_series_colour(c, 0), rgb(0x44, 0x72, 0xC4));
    EXPECT_EQ(chart_series_colour(c, 7), rgb(0x9E, 0x48, 0x0E));
    EXPECT_EQ(chart_series_colour(c, 8), rgb(0x44, 0x72, 0xC4)) << "the ninth series starts the palette again";
    EXPECT_EQ(chart_series_colour(c, 9), rgb(1, 2, 3));
    EXPECT_EQ(chart_palette_colour(17), rgb(0xED, 0x7D, 0x31));
}

// Six requests go in and three charts come out. Sheet numbers in a request count from 1, with 0
// also meaning the first sheet, so requests 0 and 1 both add to sheets[0] and request 2 adds to
// sheets[1].
TEST(ChartCreation, RequestedCharts) {
    std::vector<Sheet> sheets;
    sheets.push_back(sheet_of(MONTHS));
    // Column 1 holds 0 to 99 and the other columns stay empty. The first cell is a number, so the
    // pie request finds no header and its series keeps all 100 rows.
    Sheet numbers = new_sheet("Numbers", 100, 3);
    for (uint64_t r = 0; r < 100; ++r) numbers.grid[r][1] = Cell::make_number(double(r));
    sheets.push_back(std::move(numbers));
    sheets.push_back(new_sheet("Empty", 0, 0));

    // The arguments are the sheet, first row, first column, last row, last column and kind. A
    // title left out is nullopt, which differs from a requested empty string.
    auto request = [](uint64_t sheet, uint64_t r0, uint64_t c0, uint64_t r1, uint64_t c1, ChartKind kind,
                      std::optional<std::string> title = std::nullopt) {
        MacroChartRequest q;
        q.sheet = sheet;
        q.first_row = r0;
        q.first_col = c0;
        q.last_row = r1;
        q.last_col = c1;
        q.kind = kind;
        q.title = std::move(title);
        return q;
    };
    const std::vector<MacroChartRequest> requests = {
        request(0, 0, 0, 3, 2, ChartKind::Column),              // sheet 0: the first sheet
        request(9, 0, 0, 3, 2, ChartKind::Line),                // no such sheet: skipped
        request(3, 0, 0, 1, 1, ChartKind::Line),                // a sheet without cells: skipped
        request(2, 0, 1, 999, 1, ChartKind::Pie),               // rows clamped to the 100 rows
        request(1, 0, 0, 3, 1, ChartKind::Bar, std::string()),  // an empty requested title stays
        request(1, 0, 2, 3, 0, ChartKind::Area),                // columns reversed: no series, skipped
    };
    // The return value counts the charts added, here the column, pie and bar requests. A skipped
    // request doesn't stop those behind it.
    EXPECT_EQ(add_requested_charts(sheets, requests), 3u);

    // Charts keep the order of their requests, so index 0 is the column chart and index 1 the bar
    // chart. The size is asserted before either is read.
    ASSERT_EQ(sheets[0].charts.size(), 2u);
    const Chart& two = sheets[0].charts[0];
    EXPECT_EQ(two.kind, ChartKind::Column);
    EXPECT_FALSE(two.title) << "two series get no title";
    EXPECT_EQ(two.rect, (ChartRect{414, 8, 894, 308})) << "three 130 px columns + 24, one 8 px below row 1";
    EXPECT_EQ(two.category_labels, (std::vector<std::string>{"Jan", "Feb", "Mar"}));
    EXPECT_EQ(two.category_range, R(1, 0, 3, 0));
    ASSERT_EQ(two.series.size(), 2u);
    EXPECT_EQ(two.data_labels, ChartDataLabels::None);

    const Chart& one = sheets[0].charts[1];
    EXPECT_EQ(one.title, std::optional<std::string>("")) << "the requested title wins, even empty";
    EXPECT_EQ(one.series.size(), 1u);
    // Two columns of 130 px + 24 give x = 284. At y = 8 the 480 x 300 place would reach x = 764
    // and cover the first chart, which starts at 414. The chart therefore moves to 8 px below that
    // one's bottom: 308 + 8 = 316.
    EXPECT_EQ(one.rect, (ChartRect{284, 316, 764, 616})) << "beside its cells is taken: below the other chart";

    ASSERT_EQ(sheets[1].charts.size(), 1u);
    const Chart& pie = sheets[1].charts[0];
    EXPECT_EQ(pie.kind, ChartKind::Pie);
    EXPECT_EQ(pie.data_labels, ChartDataLabels::Percentage);
    ASSERT_EQ(pie.series.size(), 1u);
    EXPECT_EQ(pie.series[0].values.size(), 100u);
    // The requested last row 999 became 99, the last row of the grid; both the values and the
    // stored range show it.
    EXPECT_EQ(pie.series[0].values_range, R(0, 1, 99, 1));
    EXPECT_EQ(pie.title, std::optional<std::string>("Series 1")) << "a single series names the chart";
    EXPECT_TRUE(sheets[2].charts.empty());
}

// The left edge is the sum of the column widths up to the selection's last column plus 24; the top
// is the sum of the row heights above its first row plus 8. The widths add up to 212, giving 236,
// and the heights to 22, giving 30.
TEST(ChartCreation, PlacementCountsSizesAsChartsDo) {
    Sheet s = sheet_of(MONTHS);
    s.column_widths = {0, 50, 10};  // unset, stored, below the minimum
    // Column 3 is hidden although the grid ends at column 2. It lies within the selected range and
    // has to add nothing.
    s.hidden_columns = {0, 0, 0, 1};
    *s.row_heights = {40, 0, 5};
    s.hidden_rows = {1};
    // Columns 0..3: 130 + 50 + 32 + hidden 0; rows 0..1: hidden 0 + 22.
    EXPECT_EQ(chart_placement_beside(s, R(2, 0, 3, 3)), (ChartRect{236, 30, 716, 330}));
    // The new defaults reach just the unset sizes. Column 0 becomes 64 while 50 and the minimum 32
    // stay, so x = 146 + 24 = 170. Row 1 becomes 20, so y = 28.
    s.default_column_width = 64;
    s.default_row_height = 20;
    EXPECT_EQ(chart_placement_beside(s, R(2, 0, 3, 3)), (ChartRect{170, 28, 650, 328}));
}

// A new chart never covers another: beside the selection when that is free, else below
// the lowest chart; charts elsewhere leave the place beside the selection alone.
TEST(ChartCreation, PlacementFallsBackBelowTheCharts) {
    Sheet s = sheet_of(MONTHS);
    // Columns 0 and 1 end at 260, so the free place starts at 284 and measures 480 x 300. The
    // later checks compare against this rectangle.
    const ChartRect beside = chart_placement_beside(s, R(0, 0, 3, 1));
    EXPECT_EQ(beside, (ChartRect{284, 8, 764, 308}));
    Chart far = new_chart(ChartKind::Column);
    // Starts at x = 2000, well right of the place's edge at 764, so it doesn't block it even
    // though their heights overlap.
    far.rect = ChartRect{2000, 0, 2400, 300};
    s.charts.push_back(far);
    EXPECT_EQ(chart_placement_beside(s, R(0, 0, 3, 1)), beside) << "a chart elsewhere";
    Chart near = new_chart(ChartKind::Column);
    near.rect = ChartRect{700, 300, 900, 500};  // overlaps the place's bottom-right corner
    s.charts.push_back(near);
    // The fallback keeps x = 284 and takes the lowest bottom of the charts: the larger of 300 and
    // 500, plus 8, is 508.
    EXPECT_EQ(chart_placement_beside(s, R(0, 0, 3, 1)), (ChartRect{284, 508, 764, 808}));
    Chart touching = new_chart(ChartKind::Column);
    // Replaces the whole list, so the overlapping chart from before no longer plays a part.
    s.charts = {touching};
    s.charts[0].rect = ChartRect{764, 8, 900, 308};  // edge to edge is no overlap
    EXPECT_EQ(chart_placement_beside(s, R(0, 0, 3, 1)), beside);
}

// Follows one workbook through several insertions, so the chart indexes build on each other: 0, 1
// and then 2.
TEST(ChartCreation, InsertFromSelection) {
    Workbook wb = new_workbook_record();
    wb.sheets = {sheet_of(MONTHS)};
    EXPECT_FALSE(insert_chart_from_selection(wb, ChartKind::Column)) << "no selection";
    // The corners come in reverse order and have to be sorted into rows 0 to 3 and columns 0 to 2.
    // Unsorted, the range would run backwards and give no series.
    wb.selection = Selection{3, 2, 0, 0};  // cursor above and left of the anchor
    ASSERT_EQ(insert_chart_from_selection(wb, ChartKind::Line), std::optional<uint64_t>(0));
    // The result is the new chart's index on the sheet. The insertion also selects that chart as a
    // whole, as the next two checks show.
    ASSERT_EQ(insert_chart_from_selection(wb, ChartKind::Combo), std::optional<uint64_t>(1));
    EXPECT_EQ(wb.grid_ui.selected_chart, std::optional<size_t>(1));
    EXPECT_EQ(wb.selected_chart_part, CHART_PART_WHOLE);
    const Sheet& s = wb.sheets[0];
    ASSERT_EQ(s.charts.size(), 2u);
    EXPECT_FALSE(s.charts[0].title);
    // Compares the line chart with the combo below: the same cells get no combo roles when the
    // kind is not Combo.
    EXPECT_EQ(s.charts[0].series[1].combo_kind, ComboSeriesKind::Chart);
    const Chart& combo = s.charts[1];
    EXPECT_EQ(combo.kind, ChartKind::Combo);
    ASSERT_EQ(combo.series.size(), 2u);
    // In a new combo the first series is drawn as columns on the primary axis and the second as a
    // line on the secondary one.
    EXPECT_EQ(combo.series[0].combo_kind, ComboSeriesKind::Column);
    EXPECT_FALSE(combo.series[0].secondary_axis);
    EXPECT_EQ(combo.series[1].combo_kind, ComboSeriesKind::Line);
    EXPECT_TRUE(combo.series[1].secondary_axis);

    wb.selection = Selection{0, 0, 50, 50};  // clamped to the 4 x 3 grid
    ASSERT_TRUE(insert_chart_from_selection(wb, ChartKind::Column));
    EXPECT_EQ(wb.sheets[0].charts[2].series.size(), 2u);

    reset_selection_and_editing(wb);  // what a sheet switch does
    EXPECT_FALSE(wb.grid_ui.selected_chart);
    EXPECT_EQ(wb.selected_chart_part, CHART_PART_WHOLE);
    // The grid has to be empty for this check: with cells present, a selection would be clamped to
    // them and yield a chart.
    wb.sheets[0] = new_sheet("Empty", 0, 0);
    wb.selection = Selection{};
    EXPECT_FALSE(insert_chart_from_selection(wb, ChartKind::Column)) << "a sheet without cells";
}

TEST(ChartRenderCache, CopiesStartEmptyAndAPoisonedCacheEndsTheProcess) {
    Chart a;
    // Fills the cache by hand, so the checks below can tell a cache left behind by the copy from
    // one that was not there at all.
    a.render_cache.data = ChartRenderData{};
    a.render_cache.data->content_hash = 7;
    Chart b = a;
    EXPECT_FALSE(b.render_cache.data);
    // Assignment is a separate path from the copy construction above and must leave the cache
    // behind as well.
    b = a;
    EXPECT_FALSE(b.render_cache.data);
    clear_chart_render_cache(a.render_cache);
    EXPECT_FALSE(a.render_cache.data);
    a.render_cache.poisoned = true;
    // EXPECT_DEATH runs the call in a child process, so the test program survives it. Locking a
    // poisoned cache has to end the process and not return.
    EXPECT_DEATH(lock_chart_render_cache(a.render_cache), "");
}
