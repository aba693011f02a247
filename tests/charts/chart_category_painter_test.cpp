// Column, line, area and bar painters on the recording painter.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "charts/chart_axes.h"
#include "charts/chart_kind_painters.h"
#include "charts/chart_layout.h"
#include "charts/chart_ops.h"
#include "charts/chart_painter.h"

namespace {

// Stands for a blank point in a series: lines break at it, and a series of nothing else still gets
// a 0 to 1.2 axis.
const double NaN = std::nan("");

// Each inner list becomes one series, and its position is the series index the tests rely on: it
// picks the colour and the place in a stack or group. Category labels are not set here, so the
// painters number the categories from 1.
Chart chart_of(ChartKind kind, std::vector<std::vector<double>> series) {
    Chart c = new_chart(kind);
    for (size_t i = 0; i < series.size(); ++i) {
        ChartSeries s;
        s.name = "S" + std::to_string(i + 1);
        s.values = series[i];
        c.series.push_back(s);
    }
    return c;
}

// Rectangles in the series colour, in drawing order.
std::vector<ChartRect> bars_of(const ChartRecorder& rec, Rgba colour) {
    std::vector<ChartRect> out;
    // The match is on the exact colour, so a faded fill would not count. Within one series the
    // rectangles come in category order, which lets the tests read index i as category i.
    for (const ChartShape* s : chart_shapes_of(rec, ChartShapeKind::FillRect))
        if (s->colour == colour) out.push_back(s->rect);
    return out;
}

// Font size tells the kinds of text apart: the painters write data labels at 9, and axis ticks and
// category labels at 10.
std::vector<std::string> texts_of_size(const ChartRecorder& rec, float size) {
    std::vector<std::string> out;
    for (const ChartShape* s : chart_shapes_of(rec, ChartShapeKind::Text))
        if (s->size == size) out.push_back(s->text);
    return out;
}

// The colours of series 0, 1 and 2, in that order. The tests find a series' shapes by them, so a
// change to the default palette has to be made here too.
const Rgba BLUE = chart_colour(0x4472C4), ORANGE = chart_colour(0xED7D31), GREY = chart_colour(0xA5A5A5);

// P = 450 x 318 gives an inner plot of 400 x 296 from (46, 4) to (446, 300).
const ChartRect P{0, 0, 450, 318};

// Three categories share 400 px, so a slot is 133.3 px and its two bars fill 80 % of it, 53.3 px
// each. A bar is drawn 1 px narrower, half a pixel off either side, so neighbours do not touch:
// the first starts at 46 + 66.7 - 53.3 + 0.5 = 59.8.
TEST(CategoryPainters, ClusteredColumnWidthsAndLabels) {
    Chart c = chart_of(ChartKind::Column, {{1, 2, 3}, {-5, 10, 4}});
    c.data_labels = ChartDataLabels::Percentage;  // written as the values, like Value
    ChartRecorder rec;
    paint_column_line_area(c, rec, P, ChartCategoryMode::Columns);
    std::vector<ChartRect> a = bars_of(rec, BLUE), b = bars_of(rec, ORANGE);
    ASSERT_EQ(a.size(), 3u);
    ASSERT_EQ(b.size(), 3u);
    float slot = 400.0f / 3, bw = 0.8f * slot / 2;
    EXPECT_NEAR(a[0].x0, 46 + 0.5f * slot - 0.4f * slot + 0.5f, 1e-3);
    EXPECT_NEAR(a[0].x1 - a[0].x0, bw - 1, 1e-3);
    EXPECT_NEAR(b[0].x0, a[0].x0 + bw, 1e-3);
    EXPECT_NEAR(b[0].x1 - a[0].x0, 0.8f * slot - 1, 1e-3);
    // -5 hangs below the zero line (axis -10..15 by 5), its label 2 px under its end.
    ChartAxisScale s = value_axis_scale(c, -5, 10);
    EXPECT_EQ(s.min, -10);
    EXPECT_EQ(s.max, 15);
    // Maps a value to a pixel row, with y growing downwards from the plot's bottom at 300. On the
    // axis -10..15, zero lands at 300 - 10/25 * 296 = 181.6 and -5 at 240.8.
    auto Y = [&](double v) { return float(300 - (v - s.min) / (s.max - s.min) * 296); };
    EXPECT_NEAR(b[0].y0, Y(0), 1e-3);
    EXPECT_NEAR(b[0].y1, Y(-5), 1e-3);
    // The size check matters because "-5" and "10" are also tick texts on this axis, written at
    // size 10. Gives null when no data label has the text, so callers assert before using it.
    auto label = [&](const char* t) {
        for (const ChartShape* x : chart_shapes_of(rec, ChartShapeKind::Text))
            if (x->size == 9 && x->text == t) return x;
        return (const ChartShape*)nullptr;
    };
    const ChartShape* neg = label("-5");
    ASSERT_TRUE(neg);
    EXPECT_NEAR(neg->rect.y0, Y(-5) + 2, 1e-3);
    const ChartShape* ten = label("10");
    ASSERT_TRUE(ten);
    EXPECT_NEAR(ten->rect.y1, Y(10) - 2, 1e-3);
    // Gridlines at every tick, then the zero line and the axis line.
    int grid = 0;
    // Counts by the gridline grey, which leaves out the zero line and the axis line. The ticks
    // -10, -5, 0, 5, 10 and 15 make the six expected.
    for (const ChartShape* l : chart_shapes_of(rec, ChartShapeKind::Line)) grid += l->colour == chart_colour(0xE2E2E2);
    EXPECT_EQ(grid, 6);
}

// Positive and negative values stack apart from each other: 3 and 4 pile up to 7 while -2 hangs
// from zero, so the data range is -2..7 and the third bar starts at 3, not at 1.
TEST(CategoryPainters, StackedAndPercentColumns) {
    Chart c = chart_of(ChartKind::Column, {{3}, {-2}, {4}});
    c.grouping = ChartGrouping::Stacked;
    auto [lo, hi] = value_data_range(c);
    EXPECT_EQ(lo, -2);
    EXPECT_EQ(hi, 7);
    ChartAxisScale s = value_axis_scale(c, lo, hi);
    auto Y = [&](double v) { return float(300 - (v - s.min) / (s.max - s.min) * 296); };
    ChartRecorder rec;
    paint_column_line_area(c, rec, P, ChartCategoryMode::Columns);
    ChartRect r0 = bars_of(rec, BLUE).at(0), r1 = bars_of(rec, ORANGE).at(0), r2 = bars_of(rec, GREY).at(0);
    EXPECT_NEAR(r0.y1, Y(0), 1e-3);
    EXPECT_NEAR(r0.y0, Y(3), 1e-3);
    EXPECT_NEAR(r1.y0, Y(0), 1e-3);
    EXPECT_NEAR(r1.y1, Y(-2), 1e-3);
    EXPECT_NEAR(r2.y1, Y(3), 1e-3);
    EXPECT_NEAR(r2.y0, Y(7), 1e-3);
    // With a single category the slot is the whole 400 px. A stacked bar takes the full 80 % of
    // it, without the 1 px gap that clustered bars leave.
    EXPECT_NEAR(r0.x1 - r0.x0, 0.8f * 400, 1e-3);

    Chart pc = chart_of(ChartKind::Column, {{1}, {1}, {2}});
    pc.grouping = ChartGrouping::PercentStacked;
    pc.value_axis_max = 50;  // ignored by 100 % stacking
    ChartRecorder prec;
    paint_column_line_area(pc, prec, P, ChartCategoryMode::Columns);
    // Under percent stacking the axis runs 0..1. The values 1, 1 and 2 sum to 4, so the bars end
    // at 0.25, 0.5 and 1.
    auto Yp = [](double v) { return float(300 - v * 296); };
    EXPECT_NEAR(bars_of(prec, BLUE).at(0).y0, Yp(0.25), 1e-3);
    EXPECT_NEAR(bars_of(prec, ORANGE).at(0).y0, Yp(0.5), 1e-3);
    EXPECT_NEAR(bars_of(prec, ORANGE).at(0).y1, Yp(0.25), 1e-3);
    EXPECT_NEAR(bars_of(prec, GREY).at(0).y0, Yp(1), 1e-3);
    std::vector<std::string> ticks = texts_of_size(prec, 10);
    // The final "1" is not a tick but the label of the only category, which is drawn after the
    // value axis at the same text size.
    std::vector<std::string> want = {"0%", "20%", "40%", "60%", "80%", "100%", "1"};
    EXPECT_EQ(ticks, want);
}

TEST(CategoryPainters, DataRanges) {
    // Expected axis bounds and step for one series of values. Fixing the minimum at 95 also
    // changes the step: 95..120 is divided by 5, where the free axis 0..120 goes by 20.
    struct Case {
        ChartKind kind;
        std::vector<double> values;
        double min, max, step;
        std::optional<double> fixed_min = std::nullopt;
    } cases[] = {
        {ChartKind::Line, {100, 105, 110}, 0, 120, 20},  // all positive: from 0
        {ChartKind::Line, {100, 105, 110}, 95, 120, 5, 95},  // unless the file fixes the bound
        {ChartKind::Stock, {100, 105, 110}, 0, 120, 20},
        {ChartKind::Column, {100, 105, 110}, 0, 120, 20},
        {ChartKind::Column, {NaN, NaN}, 0, 1.2, 0.2},
        {ChartKind::Line, {NaN, NaN}, 0, 1.2, 0.2},
        {ChartKind::Column, {0, 0}, 0, 1.2, 0.2},
        {ChartKind::Line, {0, 0}, 0, 1.2, 0.2},
        {ChartKind::Column, {-5, -3, -1}, -6, 0, 1},
        {ChartKind::Line, {-110, -100}, -115, -95, 5},  // all negative, close together
        {ChartKind::Line, {1, 100}, 0, 120, 20},         // spread too wide: from 0
    };
    for (const Case& k : cases) {
        Chart c = chart_of(k.kind, {k.values});
        // Has to be set before the range is computed, since a fixed bound also decides whether the
        // range is stretched to zero.
        c.value_axis_min = k.fixed_min;
        auto [lo, hi] = value_data_range(c);
        ChartAxisScale s = value_axis_scale(c, lo, hi);
        SCOPED_TRACE(testing::Message() << chart_kind_name(k.kind) << " " << k.values[0]);
        EXPECT_NEAR(s.min, k.min, 1e-9);
        EXPECT_NEAR(s.max, k.max, 1e-9);
        EXPECT_NEAR(s.step, k.step, 1e-9);
    }
}

size_t polylines(const ChartRecorder& rec) { return chart_shapes_of(rec, ChartShapeKind::Polyline).size(); }

// A line series whose markers the file sets to "none" draws its line without them, in a
// line chart and as the line of a combo; the other series keep theirs.
TEST(CategoryPainters, MarkersNoneDrawsNoMarkers) {
    Chart c = chart_of(ChartKind::Line, {{1, 2, 3}, {3, 2, 1}});
    c.series[0].no_markers = true;
    ChartRecorder rec;
    paint_column_line_area(c, rec, P, ChartCategoryMode::Lines);
    EXPECT_EQ(polylines(rec), 2u);
    std::vector<const ChartShape*> dots = chart_shapes_of(rec, ChartShapeKind::FillCircle);
    // Three dots for two series of three points: the ones left must carry the colour of series 1,
    // so it is series 0 that lost its markers.
    ASSERT_EQ(dots.size(), 3u);
    for (const ChartShape* d : dots) EXPECT_EQ(d->colour, chart_series_colour(c, 1));
    c.kind = ChartKind::Combo;
    for (ChartSeries& s : c.series) s.combo_kind = ComboSeriesKind::Line;
    ChartRecorder combo;
    paint_combo_chart(c, combo, P);
    EXPECT_EQ(chart_shapes_of(combo, ChartShapeKind::FillCircle).size(), 3u);
}

// The blank in the middle leaves two segments and four markers. When stacked, the blank still
// takes up a point, so one line runs through all five categories.
TEST(CategoryPainters, LinesSplitAtBlanksUnlessStacked) {
    Chart c = chart_of(ChartKind::Line, {{1, 2, NaN, 4, 5}});
    ChartRecorder rec;
    paint_column_line_area(c, rec, P, ChartCategoryMode::Lines);
    EXPECT_EQ(polylines(rec), 2u);
    EXPECT_EQ(chart_shapes_of(rec, ChartShapeKind::FillCircle).size(), 4u);
    c.grouping = ChartGrouping::Stacked;
    ChartRecorder st;
    paint_column_line_area(c, st, P, ChartCategoryMode::Lines);
    ASSERT_EQ(polylines(st), 1u);
    EXPECT_EQ(chart_shapes_of(st, ChartShapeKind::Polyline)[0]->points.size(), 5u);

    // Stacked areas: the second series sits on the first; filled quads, a 1 px outline, no markers.
    Chart a = chart_of(ChartKind::Area, {{1, 1}, {2, 2}});
    a.grouping = ChartGrouping::Stacked;
    ChartRecorder ar;
    paint_column_line_area(a, ar, P, ChartCategoryMode::Areas);
    std::vector<const ChartShape*> quads = chart_shapes_of(ar, ChartShapeKind::FillConvex);
    // Two categories have one gap between them, so each series fills a single quad. Point 0 lies
    // on a quad's upper edge and point 3 on its lower one, which is how the second quad is checked
    // against the first.
    ASSERT_EQ(quads.size(), 2u);
    EXPECT_EQ(quads[1]->colour, chart_faded(ORANGE, 0.85f));
    EXPECT_FLOAT_EQ(quads[1]->points[3].y, quads[0]->points[0].y);  // on top of series 1
    EXPECT_EQ(chart_shapes_of(ar, ChartShapeKind::Polyline)[0]->width, 1);
    EXPECT_TRUE(chart_shapes_of(ar, ChartShapeKind::FillCircle).empty());
}

TEST(CategoryPainters, MarkersLabelsAndThinning) {
    // A sawtooth of 0 to 16 without blanks. It repeats many times inside a bucket of 200, so a
    // bucket's lowest and highest values differ and both have to be kept.
    auto ramp = [](size_t n) {
        std::vector<double> v(n);
        for (size_t i = 0; i < n; ++i) v[i] = double(i % 17);
        return v;
    };
    struct Case {
        size_t n;
        // The limits are inclusive: labels are written up to 40 points and markers up to 60, so
        // the cases sit on both sides of each limit.
        bool markers, labels;
    } cases[] = {{40, true, true}, {41, true, false}, {60, true, false}, {61, false, false}};
    for (const Case& k : cases) {
        Chart c = chart_of(ChartKind::Line, {ramp(k.n)});
        c.data_labels = ChartDataLabels::Value;
        ChartRecorder rec;
        paint_column_line_area(c, rec, P, ChartCategoryMode::Lines);
        EXPECT_EQ(chart_shapes_of(rec, ChartShapeKind::FillCircle).size(), k.markers ? k.n : 0) << k.n;
        EXPECT_EQ(texts_of_size(rec, 9).size(), k.labels ? k.n : 0) << k.n;
    }
    // 100,000 points in a 500 px wide inner plot: buckets of 200, at most 2 x 500 + 1 points.
    Chart big = chart_of(ChartKind::Line, {ramp(100000)});
    ChartRecorder rec;
    paint_column_line_area(big, rec, ChartRect{0, 0, 550, 300}, ChartCategoryMode::Lines);
    std::vector<const ChartShape*> lines = chart_shapes_of(rec, ChartShapeKind::Polyline);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_LE(lines[0]->points.size(), 1001u);
    // The lower bound catches thinning that drops too much: 500 buckets should still give close to
    // two points each.
    EXPECT_GE(lines[0]->points.size(), 900u);
    EXPECT_FLOAT_EQ(lines[0]->points.back().x, 46 + (99999 + 0.5f) * 500 / 100000);  // the last point stays
    // A blank first point of a bucket yields only itself, and ends the segment.
    std::vector<double> gappy = ramp(100000);
    // Index 200 opens the second bucket, 200 to 399. Only that bucket is reduced to its blank, and
    // the line goes on from the third, hence two polylines.
    gappy[200] = NaN;
    Chart g = chart_of(ChartKind::Line, {gappy});
    ChartRecorder gr;
    paint_column_line_area(g, gr, ChartRect{0, 0, 550, 300}, ChartCategoryMode::Lines);
    EXPECT_EQ(polylines(gr), 2u);
}

// A thousand labels do not fit into 420 px, so only every hundredth is written, from "1" to "901":
// ten labels with 42 px each.
TEST(CategoryPainters, CategoryLabelStride) {
    Chart c = chart_of(ChartKind::Column, {std::vector<double>(1000, 1.0)});
    ChartRecorder rec;
    paint_column_line_area(c, rec, ChartRect{0, 0, 470, 300}, ChartCategoryMode::Columns);  // 420 px inside
    std::vector<std::string> cats;
    for (const ChartShape* s : chart_shapes_of(rec, ChartShapeKind::Text))
        if (s->size == 10 && s->ay == CHART_TOP) cats.push_back(s->text);
    ASSERT_EQ(cats.size(), 10u);
    EXPECT_EQ(cats[0], "1");
    EXPECT_EQ(cats[1], "101");
    EXPECT_EQ(cats[9], "901");
}

// The inner plot is 196 px high, so two categories get 98 px each. Categories run upwards from the
// bottom, while the series inside a group run downwards from its top.
TEST(CategoryPainters, BarOrderAndLabels) {
    Chart c = chart_of(ChartKind::Bar, {{1, 2}, {3, 4}});
    c.category_labels = {"first", "second"};
    c.data_labels = ChartDataLabels::Category;
    ChartRecorder rec;
    paint_bar_chart(c, rec, ChartRect{0, 0, 400, 216});  // inner 60..394 x 4..200
    std::vector<ChartRect> s0 = bars_of(rec, BLUE), s1 = bars_of(rec, ORANGE);
    ASSERT_EQ(s0.size(), 2u);
    EXPECT_GT(s0[0].y0, s0[1].y0);  // category 0 at the bottom
    EXPECT_LT(s0[0].y0, s1[0].y0);  // series 0 the top bar of its group
    EXPECT_NEAR(s0[0].y1 - s0[0].y0, 0.8f * 98 / 2 - 1, 1e-3);
    const ChartShape* first = nullptr;
    for (const ChartShape* t : chart_shapes_of(rec, ChartShapeKind::Text))
        if (t->text == "first" && t->size == 10) first = t;
    ASSERT_TRUE(first);
    EXPECT_EQ(first->ax, CHART_RIGHT);
    EXPECT_FLOAT_EQ(first->points[0].x, 55);
    EXPECT_FLOAT_EQ(first->points[0].y, 4 + 1.5f * 98);
    // Data labels 2 px right of the bar's end.
    const ChartShape* lab = nullptr;
    for (const ChartShape* t : chart_shapes_of(rec, ChartShapeKind::Text))
        if (t->size == 9) {
            // The first data label drawn belongs to category 0 of series 0, so it is compared with
            // that bar.
            lab = t;
            break;
        }
    ASSERT_TRUE(lab);
    EXPECT_FLOAT_EQ(lab->rect.x0, s0[0].x1 + 2);
}

}  // namespace
