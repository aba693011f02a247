// Column widths and row heights as charts count them, and their running sums: the
// closed-form spans and look-ups agree with walking every index one by one.
#include <gtest/gtest.h>

#include <random>

#include "model/sheet.h"

TEST(ChartGeometry, SizeRule) {
    Sheet s = new_sheet("S", 3, 3);
    s.column_widths = {0, 50, 10, -4};
    s.hidden_columns = {0, 0, 0, 0, 1};
    *s.row_heights = {0, 30, 5};
    s.hidden_rows = {0, 0, 0, 1};
    const float cols[] = {130, 50, 32, 130, 0, 130};
    const float rows[] = {22, 30, 18, 0, 22};
    for (uint64_t i = 0; i < 6; ++i) EXPECT_EQ(chart_column_width(s, i), cols[i]) << i;
    for (uint64_t i = 0; i < 5; ++i) EXPECT_EQ(chart_row_height(s, i), rows[i]) << i;
    s.default_column_width = 20;  // still at least 32
    s.default_row_height = 25;
    EXPECT_EQ(chart_column_width(s, 0), 32);
    EXPECT_EQ(chart_row_height(s, 0), 25);
    s.row_heights.reset();
    EXPECT_EQ(chart_row_height(s, 1), 25) << "no height list at all";
}

TEST(ChartGeometry, SpansAgreeWithAWalk) {
    std::mt19937 rng(7);
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        Sheet s = new_sheet("S", 0, 0);
        std::uniform_int_distribution<int> len(0, 40), size(-5, 90), flag(0, 3);
        s.column_widths.resize(len(rng));
        for (float& w : s.column_widths) w = float(size(rng));
        s.hidden_columns.resize(len(rng));
        for (uint8_t& h : s.hidden_columns) h = flag(rng) == 0;
        s.row_heights->resize(len(rng));
        for (float& h : *s.row_heights) h = float(size(rng)) / 2;
        s.hidden_rows.resize(len(rng));
        for (uint8_t& h : s.hidden_rows) h = flag(rng) == 0;
        s.default_column_width = round % 3 == 0 ? 0.0f : float(size(rng));
        s.default_row_height = round % 4 == 0 ? 0.0f : float(size(rng)) / 3;

        const ChartAxisSpans cols = chart_column_spans(s), rows = chart_row_spans(s);
        double walk_c = 0, walk_r = 0;
        for (uint64_t i = 0; i <= 80; ++i) {
            EXPECT_DOUBLE_EQ(chart_span_before(cols, i), walk_c) << i;
            EXPECT_DOUBLE_EQ(chart_span_before(rows, i), walk_r) << i;
            walk_c += chart_column_width(s, i);
            walk_r += chart_row_height(s, i);
        }
        // The index under a point: the first whose far edge lies beyond it.
        for (double p = -10; p < walk_c + 50; p += 7.25) {
            double left = 0, edge = 0;
            uint64_t want = 0;
            for (; want < 60; ++want) {
                double w = chart_column_width(s, want);
                if (left + w > p) break;
                left += w;
            }
            uint64_t got = chart_index_at(cols, p, 60, edge);
            EXPECT_EQ(got, want) << p;
            EXPECT_NEAR(edge, left, 1e-9) << p;
        }
    }
}

TEST(ChartGeometry, FarIndexesCostNothing) {
    Sheet s = new_sheet("S", 0, 0);
    s.column_widths = {100};
    *s.row_heights = {40};
    const ChartAxisSpans cols = chart_column_spans(s), rows = chart_row_spans(s);
    EXPECT_EQ(chart_span_before(rows, 4000000000ull), 40.0 + 22.0 * 3999999999.0);
    EXPECT_EQ(chart_span_before(cols, 16384), 100.0 + 130.0 * 16383);
    double edge = 0;
    EXPECT_EQ(chart_index_at(rows, 1e12, 1048575, edge), 1048575u);
    EXPECT_EQ(edge, 40.0 + 22.0 * 1048574);
    EXPECT_EQ(chart_index_at(cols, std::nan(""), 16383, edge), 16383u);
    EXPECT_EQ(chart_index_at(cols, 229.5, 16383, edge), 1u);
    EXPECT_EQ(edge, 100.0);
    EXPECT_EQ(column_label(701), "ZZ");
    EXPECT_EQ(column_label(702), "AAA");
}

// A chart's edge, measured by the rule's heights, lands at the same place of the same row
// when rows are drawn at least 21 high, and comes back; up to 18 nothing moves.
TEST(ChartGeometry, DrawnRowsKeepEdgesInTheirRows) {
    Sheet s = new_sheet("S", 3, 3);
    *s.row_heights = {10, 30, 20};  // counted 18, 30, 20; drawn 21, 30, 21
    s.hidden_rows = {0, 0, 0, 1};   // row 3 hidden; from row 4 on 22 (drawn 22)
    struct Case {
        double y, drawn;
    } cases[] = {
        {0, 0},       {9, 10.5},     {18, 21},          // row 0: 18 shown as 21, scaled
        {33, 36},     {48, 51},                         // row 1: 30 either way
        {58, 61.5}, {68, 72},                           // row 2: 20 shown as 21
        {68 + 22 * 3 + 5, 72 + 22 * 3 + 5},             // past the stored rows, hidden row skipped
        {-4, -4},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(drawn_rows_y(s, c.y, 21), c.drawn) << c.y;
        EXPECT_DOUBLE_EQ(chart_rows_y(s, c.drawn, 21), c.y) << c.drawn;
        EXPECT_DOUBLE_EQ(drawn_rows_y(s, c.y, 18), c.y);
    }
    EXPECT_EQ(drawn_row_height(s, 0, 21), 21);
    EXPECT_EQ(drawn_row_height(s, 1, 21), 30);
    EXPECT_EQ(drawn_row_height(s, 3, 21), 0);
    // A chart anchored on row 40 of a sheet of default 20 px rows starts on row 40 as drawn.
    Sheet d = new_sheet("D", 50, 3);
    d.default_row_height = 20;
    EXPECT_DOUBLE_EQ(drawn_rows_y(d, chart_rows_span(d, 40), 21), 40 * 21.0);
}
