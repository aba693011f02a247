// The Insert tab's ranked chart kinds, from hand-made detections and from cells, and
// the chart it inserts beside the selection.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "charts/chart_recommend.h"
#include "model/sheet.h"
#include "model/workbook.h"

namespace {

using Kinds = std::vector<ChartKind>;

// Only the values are filled in; names and category labels stay at their defaults, so the ranking
// cases differ in nothing but the numbers and their count.
DetectedChartData detection_of(const std::vector<std::vector<double>>& series) {
    DetectedChartData d;
    for (const std::vector<double>& v : series) {
        ChartSeries s;
        s.values = v;
        d.series.push_back(s);
    }
    return d;
}

// The kinds sit in an array of which only the first count entries are valid, so just those are
// copied for the comparison.
Kinds ranked(const DetectedChartData& d) {
    ChartRecommendation r;
    rank_chart_kinds(d, r);
    return Kinds(r.kinds, r.kinds + r.count);
}

const double NaN = std::nan("");
const double INF = std::numeric_limits<double>::infinity();

// Numbers only, so every column is a series and every row a point.
Workbook numbers(uint64_t rows, uint64_t cols) {
    // Cell (r, c) holds r + c + 1, so no value is zero or negative: five rows of one column read 1
    // to 5, a series that can be a pie.
    Workbook wb = new_workbook_record();
    wb.sheets = {new_sheet("Data", rows, cols)};
    for (uint64_t r = 0; r < rows; ++r)
        for (uint64_t c = 0; c < cols; ++c) wb.sheets[0].grid[r][c] = Cell::make_number(double(r + c + 1));
    return wb;
}

}  // namespace

// Among these cases a pie leads for one series of up to seven finite values, none negative; zeros
// are accepted. Eight points put Line first instead. With three series Bar joins the list, and the
// longest series decides whether Line leads, as at twelve points, or follows Column and Bar, as at
// four.
TEST(ChartRecommendation, RankedKinds) {
    using K = ChartKind;
    const std::vector<double> twelve(12, 1.0), four(4, 1.0);
    struct Case {
        const char* name;
        std::vector<std::vector<double>> series;
        Kinds want;
    } cases[] = {
        {"1..5", {{1, 2, 3, 4, 5}}, {K::Pie, K::Column, K::Area}},
        {"a negative", {{0, 2, -1}}, {K::Column, K::Area}},
        {"seven zeros", {std::vector<double>(7, 0.0)}, {K::Pie, K::Column, K::Area}},
        {"a blank", {{1, NaN}}, {K::Column, K::Area}},
        {"infinite", {{1, INF}}, {K::Column, K::Area}},
        {"no values", {{}}, {K::Column, K::Area}},
        {"eight positives", {std::vector<double>(8, 1.0)}, {K::Line, K::Column, K::Area}},
        {"three of twelve", {twelve, twelve, twelve}, {K::Line, K::Column, K::Bar, K::Area}},
        {"three of four", {four, four, four}, {K::Column, K::Bar, K::Line, K::Area}},
        {"longest decides", {four, twelve}, {K::Line, K::Column, K::Bar, K::Area}},
    };
    for (const Case& c : cases) EXPECT_EQ(ranked(detection_of(c.series)), c.want) << c.name;
}

TEST(ChartRecommendation, FromTheSelection) {
    Workbook wb = numbers(5, 1);
    EXPECT_FALSE(recommend_chart_kinds(wb)) << "no selection";
    // The selection runs from row 4 up to row 0, so the order of its corners must not matter: it
    // still yields the values 1 to 5 and the same ranking as that case above.
    wb.selection = Selection{4, 0, 0, 0};
    std::optional<ChartRecommendation> r = recommend_chart_kinds(wb);
    ASSERT_TRUE(r);
    EXPECT_EQ(Kinds(r->kinds, r->kinds + r->count), (Kinds{ChartKind::Pie, ChartKind::Column, ChartKind::Area}));
    EXPECT_EQ(r->detection->series.size(), 1u);
    wb.selection = Selection{0, 0, 99, 99};
    EXPECT_EQ(chart_selection_rect(wb), (ChartRange{0, 0, 4, 0})) << "clamped to the grid";
    // The workbook has one sheet, so index 1 is just past the end.
    wb.active_sheet = 1;
    EXPECT_FALSE(recommend_chart_kinds(wb)) << "no such sheet";
    // The index is put back first, so that the missing answer below comes from the empty grid
    // alone.
    wb.active_sheet = 0;
    wb.sheets[0] = new_sheet("Empty", 0, 0);
    EXPECT_FALSE(recommend_chart_kinds(wb)) << "no grid";
}

// Inserts three charts from one selection, so their order in the sheet and their stacking can be
// checked along with the fields.
TEST(ChartRecommendation, InsertedChartsFields) {
    Workbook wb = numbers(4, 3);
    wb.selection = Selection{0, 0, 3, 2};
    ASSERT_TRUE(insert_chart_from_selection(wb, ChartKind::Pie));
    ASSERT_TRUE(insert_chart_from_selection(wb, ChartKind::Column));
    ASSERT_TRUE(insert_chart_from_selection(wb, ChartKind::Combo));
    const std::vector<Chart>& charts = wb.sheets[0].charts;
    EXPECT_EQ(charts[0].data_labels, ChartDataLabels::Percentage);
    EXPECT_EQ(charts[1].data_labels, ChartDataLabels::None);
    // Refers to an element of the chart vector, so it is taken after the last insertion; a further
    // one could move the elements and leave it dangling.
    const Chart& combo = charts[2];
    ASSERT_EQ(combo.series.size(), 3u);
    // The first series becomes columns on the primary axis, the others lines on the secondary one.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(combo.series[i].combo_kind, i == 0 ? ComboSeriesKind::Column : ComboSeriesKind::Line) << i;
        EXPECT_EQ(combo.series[i].secondary_axis, i != 0) << i;
    }
    // The newest chart becomes the selected one, by its index in the sheet.
    EXPECT_EQ(wb.grid_ui.selected_chart, std::optional<size_t>(2));
    EXPECT_FALSE(combo.title) << "several series give no title";
    EXPECT_EQ(combo.gap_width, 150);
    EXPECT_TRUE(combo.show_legend && combo.value_gridlines);
    EXPECT_FALSE(combo.smooth || combo.radar_filled || combo.show_markers);
    EXPECT_EQ(combo.doughnut_hole, 75);
    EXPECT_EQ(combo.legend_position, LEGEND_RIGHT);
    EXPECT_EQ(combo.data_generation, 0u);
    EXPECT_FALSE(combo.value_axis_min || combo.value_axis_max || combo.x_axis_title || combo.y_axis_title ||
                 combo.y2_axis_title || combo.value_number_format || combo.plot_area || combo.title_offset ||
                 combo.legend_offset || combo.title_link);
    // Top row selected: the first chart's top edge is 8 px down; each next one is put 8 px
    // below the one before, not over it.
    EXPECT_FLOAT_EQ(charts[0].rect.y0, 8);
    // Each chart is 300 px high, so the next top edge is 8 + 300 + 8 = 316 and the one after 316 +
    // 300 + 8 = 624.
    EXPECT_FLOAT_EQ(charts[1].rect.y0, 316);
    EXPECT_FLOAT_EQ(combo.rect.y0, 624);
    EXPECT_FLOAT_EQ(combo.rect.x0, charts[0].rect.x0);
    EXPECT_FLOAT_EQ(combo.rect.y1 - combo.rect.y0, 300);
    EXPECT_FLOAT_EQ(combo.rect.x1 - combo.rect.x0, 480);
}

TEST(ChartRecommendation, PlacedRightOfTheLastSelectedColumn) {
    Workbook wb = numbers(4, 3);
    Sheet& s = wb.sheets[0];
    // One flag per column; a hidden column adds no width to the left edge computed below: 0 + 0 +
    // 64 + 24 = 88.
    s.hidden_columns = {1, 1, 0};
    s.default_column_width = 64;
    wb.selection = Selection{1, 2, 3, 2};
    ASSERT_TRUE(insert_chart_from_selection(wb, ChartKind::Column));
    EXPECT_FLOAT_EQ(s.charts[0].rect.x0, 88) << "A and B hidden, C 64 wide, + 24";
    EXPECT_FLOAT_EQ(s.charts[0].rect.y0, 22 + 8) << "one row of the default height above";
}

namespace {

// The parts of a detection the tab shows, comparable; NaN blanks as -1.
std::string summary(const DetectedChartData& d) {
    // Each label and value ends in a comma and each series in a semicolon, so an empty label or a
    // missing value still changes the text.
    std::string out;
    for (const std::string& l : d.category_labels) out += l + ",";
    out += "|";
    for (const ChartSeries& s : d.series) {
        out += s.name + ":";
        // A real -1 would read the same as a blank, so a step should not rely on that value to
        // tell two sheets apart.
        for (double v : s.values) out += std::to_string(std::isnan(v) ? -1 : v) + ",";
        out += ";";
    }
    return out;
}

}  // namespace

// Every frame's answer equals a fresh detection of the cells now shown, whatever
// happened to the sheet list in between; an unchanged frame detects nothing again.
TEST(ChartRecommendation, RememberedDetectionFollowsTheCells) {
    Workbook wb = numbers(6, 2);
    set_cell_from_input(wb.sheets[0], 0, 0, "Month");
    set_cell_from_input(wb.sheets[0], 0, 1, "Sales");
    wb.selection = Selection{0, 0, 5, 1};
    // Compares the remembered answer with a detection made on the spot for the active sheet and
    // current selection. A failed ASSERT_TRUE leaves only this lambda, so the later steps still
    // run.
    auto check = [&](const char* what) {
        std::optional<ChartRecommendation> r = recommend_chart_kinds(wb);
        ASSERT_TRUE(r) << what;
        EXPECT_EQ(summary(*r->detection), summary(detect_chart_series(wb.sheets[wb.active_sheet], *chart_selection_rect(wb))))
            << what;
    };
    check("first frame");
    // The address is only compared, not read through: the same object coming back means that
    // nothing was detected anew.
    const DetectedChartData* first = recommend_chart_kinds(wb)->detection.get();
    EXPECT_EQ(recommend_chart_kinds(wb)->detection.get(), first) << "an unchanged frame reuses it";

    // The steps run in order on one workbook, each starting from the state the one before it left.
    struct Step {
        const char* what;
        void (*act)(Workbook&);
    } steps[] = {
        {"a cell edited", [](Workbook& w) { set_cell_from_input(w.sheets[0], 3, 1, "40"); }},
        {"the selection narrowed", [](Workbook& w) { w.selection = Selection{0, 0, 3, 1}; }},
        {"another sheet loaded at the same generation",
         [](Workbook& w) {
             Sheet other = new_sheet("Other", 6, 2);
             for (uint64_t r = 0; r < 6; ++r) other.grid[r][1] = Cell::make_number(double(100 + r));
             // Different cells under an equal generation: a memory keyed on the generation alone
             // would return the old sheet's detection.
             other.generation = w.sheets[0].generation;
             w.sheets[0] = std::move(other);
         }},
        {"a sheet inserted before it, the same generation",
         [](Workbook& w) {
             Sheet front = new_sheet("Front", 6, 2);
             front.grid[2][0] = Cell::make_number(-7);
             front.generation = w.sheets[0].generation;
             // The active index stays 0 but now means the new sheet, so neither the index nor the
             // generation reveals the change.
             w.sheets.insert(w.sheets.begin(), std::move(front));
         }},
        {"a copy of the sheet edited to the original's generation",
         [](Workbook& w) {
             // Asks for a detection first, then gives the copy and the original one edit each from
             // the same starting point. They end with the same number of edits but with 9 in one
             // and 8 in the other; the copy is kept, so the answer has to show the 9.
             recommend_chart_kinds(w);
             Sheet copy = w.sheets[0];
             set_cell_from_input(copy, 1, 0, "9");
             set_cell_from_input(w.sheets[0], 1, 0, "8");
             w.sheets[0] = copy;
         }},
    };
    for (const Step& s : steps) {
        s.act(wb);
        check(s.what);
    }
}
