// The chart editor's rules and requests, without a window.
#include <gtest/gtest.h>

#include <cmath>

#include "charts/chart_editor.h"
#include "charts/chart_ops.h"
#include "model/sheet.h"
#include "model/workbook.h"

namespace {

// Builds a series from values alone or with a name. The other fields keep their defaults, so a
// test sets what it needs, such as secondary_axis, afterwards.
ChartSeries series(std::vector<double> values, std::string name = "") {
    ChartSeries s;
    s.values = std::move(values);
    s.name = std::move(name);
    return s;
}

// A 10 × 5 sheet with "r{row}c{col}" texts and one selected column chart of three points.
Workbook with_chart() {
    Workbook wb = new_workbook_record();
    // Ten rows and five columns make row 9 and column E the last ones, which the clamped range
    // D8:D400 below depends on.
    wb.sheets = {new_sheet("Sheet1", 10, 5)};
    // Each text names its own zero-based position, so a label read from the wrong cell shows at
    // once: cell B2 holds "r1c1".
    for (uint64_t r = 0; r < 10; ++r)
        for (uint64_t c = 0; c < 5; ++c) set_cell_from_input(wb.sheets[0], r, c, "r" + std::to_string(r) + "c" + std::to_string(c));
    Chart chart = new_chart(ChartKind::Column);
    chart.series = {series({1, 2, 3})};
    wb.sheets[0].charts.push_back(chart);
    wb.grid_ui.selected_chart = 0;
    // Starts on the legend and not on the whole chart, so that a test can see the selected part
    // going back to CHART_PART_WHOLE when the chart is deselected.
    wb.selected_chart_part = CHART_PART_LEGEND;
    return wb;
}

// Looks the chart up afresh on each call. After the first chart is deleted, it returns the one
// that moved up into index 0.
Chart& chart0(Workbook& wb) { return wb.sheets[0].charts[0]; }

}  // namespace

// States which rows the editor shows for each kind. Stacking belongs to Column, Bar and Area; pie
// and doughnut have neither a value axis nor series colours, and radar has colours but no value
// axis.
TEST(ChartEditorRules, RowsPerKind) {
    struct Case {
        ChartKind kind;
        bool stacking, smooth, hole, radar, markers, value_axis, colours, combo;
    };
    const Case cases[] = {
        {ChartKind::Column, true, false, false, false, false, true, true, false},
        {ChartKind::Bar, true, false, false, false, false, true, true, false},
        {ChartKind::Area, true, false, false, false, false, true, true, false},
        {ChartKind::Line, false, true, false, false, true, true, true, false},
        {ChartKind::Pie, false, false, false, false, false, false, false, false},
        {ChartKind::Doughnut, false, false, true, false, false, false, false, false},
        {ChartKind::Radar, false, false, false, true, false, false, true, false},
        {ChartKind::Scatter, false, false, false, false, false, true, true, false},
        {ChartKind::Combo, false, false, false, false, true, true, true, true},
    };
    for (const Case& c : cases) {
        Chart chart = new_chart(c.kind);
        chart.series = {series({1})};
        ChartEditorRows r = chart_editor_rows(chart);
        const char* name = chart_kind_name(c.kind);
        EXPECT_EQ(r.stacking, c.stacking) << name;
        EXPECT_EQ(r.smooth, c.smooth) << name;
        EXPECT_EQ(r.hole, c.hole) << name;
        EXPECT_EQ(r.radar_filled, c.radar) << name;
        EXPECT_EQ(r.markers, c.markers) << name;
        EXPECT_EQ(r.value_axis, c.value_axis) << name;
        EXPECT_EQ(r.series_colours, c.colours) << name;
        EXPECT_EQ(r.combo_series, c.combo) << name;
        // The series is on the primary axis, so no kind offers a second axis title here, not even
        // Combo.
        EXPECT_FALSE(r.y2_title) << name;
        chart.series.clear();
        EXPECT_FALSE(chart_editor_rows(chart).series_colours) << name << " without series";
    }
    Chart combo = new_chart(ChartKind::Combo);
    combo.series = {series({1}), series({2})};
    // The second axis title needs both a Combo kind and a series on the secondary axis. Changing
    // the kind to Line leaves the series flag set, and the row still goes away.
    combo.series[1].secondary_axis = true;
    EXPECT_TRUE(chart_editor_rows(combo).y2_title);
    combo.kind = ChartKind::Line;
    EXPECT_FALSE(chart_editor_rows(combo).y2_title) << "only a combo has a second axis title";
}

TEST(ChartEditorRules, ValuesAndTexts) {
    Chart chart = new_chart(ChartKind::Column);
    // The largest value is -1, as NaN is passed over. A maximum that isn't positive gives the
    // start value 1, and so does a chart without series.
    chart.series = {series({-3, NAN, -1}), series({-7})};
    EXPECT_EQ(chart_value_axis_max_start(chart), 1) << "all negative";
    chart.series[1].values = {-7, 12.5, NAN};
    EXPECT_EQ(chart_value_axis_max_start(chart), 12.5);
    chart.series.clear();
    EXPECT_EQ(chart_value_axis_max_start(chart), 1);

    chart.series = {series({1, 2}), series({1, 2, 3, 4})};
    chart.category_labels = {"a", "b", "c"};
    // The point count is the largest of the label count and the series lengths: 3 labels and
    // series of 2 and 4 give 4. Resizing to 6 adds empty labels, which count as well.
    EXPECT_EQ(chart_point_count(chart), 4u);
    // The escapes are the UTF-8 bytes of the middle dot. The space behind them also ends the hex
    // escape, which would otherwise take in the digit 4.
    EXPECT_EQ(chart_editor_data_line(chart), "2 series \xC2\xB7 4 points");
    chart.category_labels.resize(6);
    EXPECT_EQ(chart_point_count(chart), 6u);

    // Spaces and tabs alone count as no text. Any other text comes back whole, including the
    // spaces around it.
    for (const char* blank : {"", " ", "  \t "}) EXPECT_FALSE(chart_optional_text(blank)) << "[" << blank << "]";
    EXPECT_EQ(chart_optional_text(" 0.0% "), " 0.0% ") << "kept as typed";

    Sheet sheet = new_sheet("S", 3, 3);
    // Without a category range the hint shows the automatic numbering, even though the labels hold
    // a, b and c.
    EXPECT_EQ(chart_categories_hint(sheet, chart), "Current: 1, 2, 3\xE2\x80\xA6 (auto)");
    chart.category_range = ChartRange{1, 1, 8, 1};
    // Zero-based row 1 and column 1 read as B2. The range reaches past the 3 x 3 sheet, and the
    // hint shows it as stored.
    EXPECT_EQ(chart_categories_hint(sheet, chart), "Current: B2:B9");
    sheet.origin_row = 2;
    sheet.origin_col = 1;
    // Row 1 + 2 is the fourth row and column 1 + 1 is C, so B2 becomes C4; row 8 + 2 is the
    // eleventh.
    EXPECT_EQ(chart_categories_hint(sheet, chart), "Current: C4:C11") << "the origin added";
}

TEST(ChartEditorRules, ResetLayoutOfEachPart) {
    // Returns a fresh chart with every part moved or scaled, so each reset below starts from the
    // same state and a part reset by mistake shows.
    auto laid_out = [] {
        Chart c = new_chart(ChartKind::Column);
        c.title_offset = ChartPoint{0.1f, 0.2f};
        c.legend_offset = ChartPoint{0.3f, 0.4f};
        c.plot_area = ChartRect{0.1f, 0.1f, 0.5f, 0.5f};
        c.title_scale = 2;
        c.legend_scale = 3;
        return c;
    };
    Chart legend = laid_out();
    // Resetting one part clears its own offset and scale and leaves the others alone. The whole
    // chart resets all three parts and both scales.
    reset_chart_part_layout(legend, CHART_PART_LEGEND);
    EXPECT_FALSE(legend.legend_offset);
    EXPECT_EQ(legend.legend_scale, 1);
    EXPECT_TRUE(legend.title_offset && legend.plot_area);
    EXPECT_EQ(legend.title_scale, 2);
    Chart plot = laid_out();
    reset_chart_part_layout(plot, CHART_PART_PLOT_AREA);
    EXPECT_FALSE(plot.plot_area);
    EXPECT_TRUE(plot.title_offset && plot.legend_offset);
    Chart whole = laid_out();
    reset_chart_part_layout(whole, CHART_PART_WHOLE);
    EXPECT_FALSE(whole.title_offset || whole.legend_offset || whole.plot_area);
    EXPECT_EQ(whole.title_scale, 1);
    EXPECT_EQ(whole.legend_scale, 1);
}

TEST(ChartEditorRequests, CategoryRanges) {
    struct Case {
        const char* text;
        std::vector<std::string> labels;
        std::optional<ChartRange> range;
    };
    // A range of several rows takes its first column, so B2:D9 stores B2:B9; a single row such as
    // B2:E2 is read across. Case and spaces don't matter. D8:D400 ends at row 9, the last of the
    // grid, and both labels and range are cut there.
    const Case cases[] = {
        {"B2:B9", {"r1c1", "r2c1", "r3c1", "r4c1", "r5c1", "r6c1", "r7c1", "r8c1"}, ChartRange{1, 1, 8, 1}},
        {"B2:E2", {"r1c1", "r1c2", "r1c3", "r1c4"}, ChartRange{1, 1, 1, 4}},
        {"B2:D9", {"r1c1", "r2c1", "r3c1", "r4c1", "r5c1", "r6c1", "r7c1", "r8c1"}, ChartRange{1, 1, 8, 1}},
        {" b2 : b3 ", {"r1c1", "r2c1"}, ChartRange{1, 1, 2, 1}},
        {"D8:D400", {"r7c3", "r8c3", "r9c3"}, ChartRange{7, 3, 9, 3}},  // kept on the grid
        {"nonsense", {"1", "2", "3"}, std::nullopt},
        {"", {"1", "2", "3"}, std::nullopt},
    };
    for (const Case& c : cases) {
        Workbook wb = with_chart();
        // Known labels and no range beforehand, so that a refused text can be seen to change
        // neither.
        chart0(wb).category_labels = {"1", "2", "3"};
        wb.category_range_text = c.text;
        ChartEditorRequests req;
        req.apply_category_range = true;
        // The last argument says whether the editor is being closed; false keeps the chart
        // selected.
        apply_chart_editor_requests(wb, req, false);
        EXPECT_EQ(chart0(wb).category_labels, c.labels) << c.text;
        EXPECT_EQ(chart0(wb).category_range, c.range) << c.text;
        EXPECT_EQ(wb.grid_ui.selected_chart, 0u) << "still selected";
    }
    // With an origin, text is read as A1 − origin; above or left of it is refused.
    Workbook wb = with_chart();
    // With an origin row of 1 the sheet's first row is shown as row 2. "B3" is then row 2 - 1 = 1
    // of the grid, while "B1" would be row -1 and is refused.
    wb.sheets[0].origin_row = 1;
    wb.category_range_text = "B3:B4";
    ChartEditorRequests req;
    req.apply_category_range = true;
    apply_chart_editor_requests(wb, req, false);
    EXPECT_EQ(chart0(wb).category_range, (ChartRange{1, 1, 2, 1}));
    // Clears the range stored by the accepted text, which would otherwise still be there after the
    // refused one and fail the check.
    chart0(wb).category_range.reset();
    wb.category_range_text = "B1:B4";
    apply_chart_editor_requests(wb, req, false);
    EXPECT_FALSE(chart0(wb).category_range);

    // An empty grid: nothing.
    Workbook empty = with_chart();
    empty.sheets[0].grid.clear();
    empty.category_range_text = "A1:A3";
    apply_chart_editor_requests(empty, req, false);
    EXPECT_FALSE(chart0(empty).category_range);
}

// The steps share one workbook, and later ones rely on what earlier ones left behind, such as the
// linked title, so their order matters.
TEST(ChartEditorRequests, UseSelectionResetTitlesAndDelete) {
    Workbook wb = with_chart();
    wb.last_selection = Selection{8, 3, 1, 1};  // dragged up and left
    ChartEditorRequests fill;
    fill.fill_from_selection = true;
    apply_chart_editor_requests(wb, fill, false);
    // The request writes the sorted selection into the text field and applies it at once: rows 1
    // to 8 and columns 1 to 3 are B2:D9, of which the first column supplies the categories.
    EXPECT_EQ(wb.category_range_text, "B2:D9");
    EXPECT_EQ(chart0(wb).category_range, (ChartRange{1, 1, 8, 1}));

    ChartEditorRequests reset;
    reset.reset_categories = true;
    // The chart still has eight labels from the selection. The reset gives five, so the new
    // numbering follows the longest series and not the old labels.
    chart0(wb).series.push_back(series({1, 2, 3, 4, 5}));
    apply_chart_editor_requests(wb, reset, false);
    EXPECT_EQ(chart0(wb).category_labels, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
    EXPECT_FALSE(chart0(wb).category_range);

    ChartEditorRequests link;
    // Title slot 2 is the y axis title and slot 0, used below, the chart title. The text is read
    // from the linked cell when the request is applied.
    link.title_request = ChartTitleRequest{2, ChartRange{3, 2, 3, 2}};
    apply_chart_editor_requests(wb, link, false);
    EXPECT_EQ(chart0(wb).y_axis_title, "r3c2");
    EXPECT_EQ(chart0(wb).y_axis_title_link, (ChartRange{3, 2, 3, 2}));
    set_cell_from_input(wb.sheets[0], 3, 2, "   ");
    link.title_request = ChartTitleRequest{0, ChartRange{3, 2, 3, 2}};
    apply_chart_editor_requests(wb, link, false);
    EXPECT_FALSE(chart0(wb).title) << "a blank cell gives no title";
    ChartEditorRequests unlink;
    // A request without a range removes the link and keeps the text read earlier, although that
    // cell has since been blanked.
    unlink.title_request = ChartTitleRequest{2, std::nullopt};
    apply_chart_editor_requests(wb, unlink, false);
    EXPECT_FALSE(chart0(wb).y_axis_title_link);
    EXPECT_EQ(chart0(wb).y_axis_title, "r3c2") << "the last text stays";

    // Closing deselects; deleting removes and deselects.
    apply_chart_editor_requests(wb, ChartEditorRequests{}, true);
    EXPECT_FALSE(wb.grid_ui.selected_chart);
    EXPECT_EQ(wb.selected_chart_part, CHART_PART_WHOLE);
    EXPECT_EQ(wb.sheets[0].charts.size(), 1u);
    // A second chart of another kind shows by its kind which of the two was deleted.
    wb.sheets[0].charts.push_back(new_chart(ChartKind::Line));
    wb.grid_ui.selected_chart = 0;
    ChartEditorRequests del;
    del.delete_chart = true;
    apply_chart_editor_requests(wb, del, false);
    ASSERT_EQ(wb.sheets[0].charts.size(), 1u);
    EXPECT_EQ(wb.sheets[0].charts[0].kind, ChartKind::Line) << "later charts move up";
    EXPECT_FALSE(wb.grid_ui.selected_chart);
    // Requests for a chart that is gone do nothing.
    wb.grid_ui.selected_chart = 5;
    apply_chart_editor_requests(wb, reset, false);
    EXPECT_EQ(wb.sheets[0].charts.size(), 1u);
}
