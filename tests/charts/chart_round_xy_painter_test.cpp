// Pie, doughnut, radar, scatter, bubble, stock and combo painters on the recording painter.
#include <gtest/gtest.h>

#include <cmath>

#include "charts/chart_axes.h"
#include "charts/chart_kind_painters.h"
#include "charts/chart_layout.h"
#include "charts/chart_ops.h"
#include "charts/chart_painter.h"

namespace {

// Marks a blank point in the series below.
const double NaN = std::nan("");
const Rgba WHITE = chart_colour(0xFFFFFF);

// Names the series S1, S2 and so on and leaves everything else as new_chart sets it, so a test
// states only the fields it is about.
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

// Returns the texts of one font size in drawing order. The size tells groups of text apart: 10 for
// slice labels and axis numbers, 9 for the labels of combo lines. The sizes are small whole
// numbers, so comparing floats exactly works.
std::vector<std::string> texts_of_size(const ChartRecorder& rec, float size) {
    std::vector<std::string> out;
    for (const ChartShape* s : chart_shapes_of(rec, ChartShapeKind::Text))
        if (s->size == size) out.push_back(s->text);
    return out;
}

// The pie radius is half the side less 4 px; the radar test takes 18 px off instead.
const ChartRect PLOT{0, 0, 208, 208};  // centre (104, 104); pie radius 100

TEST(RoundPainters, PieSharesLabelsAndRim) {
    Chart c = chart_of(ChartKind::Pie, {{3, -1}, {50, 50}});  // the second series is never drawn
    ChartRecorder rec;
    paint_pie_chart(c, rec, PLOT);
    // Shares come from absolute values, |3| + |-1| = 4, and the label keeps the sign: 3 / 4 is 75%
    // and -1 / 4 is -25%.
    EXPECT_EQ(texts_of_size(rec, 10), (std::vector<std::string>{"75%", "-25%"}));
    std::vector<const ChartShape*> polys = chart_shapes_of(rec, ChartShapeKind::FillConvex);
    // A wedge wider than a half turn is not convex, so it cannot go out as a single convex fill.
    ASSERT_EQ(polys.size(), 3u);  // the 270 degree slice split in two, the 90 degree one whole
    c.data_labels = ChartDataLabels::Value;
    ChartRecorder v;
    paint_pie_chart(c, v, PLOT);
    EXPECT_EQ(texts_of_size(v, 10), (std::vector<std::string>{"3", "-1"}));
    const ChartShape* rim = chart_shapes_of(v, ChartShapeKind::StrokeCircle).at(0);
    EXPECT_FLOAT_EQ(rim->radius, 100);
    EXPECT_EQ(rim->colour, WHITE);
    // Compares addresses: the rim must be the last shape recorded, so that it lies over the slices
    // and their labels.
    EXPECT_EQ(&v.shapes.back(), rim);

    // Zeros and blanks only: nothing at all, not even the rim.
    ChartRecorder none;
    // The absolute values add up to 0, so there is no whole to take shares of.
    paint_pie_chart(chart_of(ChartKind::Pie, {{0, NaN, 0}}), none, PLOT);
    EXPECT_TRUE(none.shapes.empty());

    // One non-zero point: two half discs, the label 0.6 r below the centre.
    ChartRecorder one;
    paint_pie_chart(chart_of(ChartKind::Pie, {{0, 7}}), one, PLOT);
    std::vector<const ChartShape*> halves = chart_shapes_of(one, ChartShapeKind::FillConvex);
    ASSERT_EQ(halves.size(), 2u);
    EXPECT_EQ(halves[0]->points.size(), 1u + 21u + 1u);
    EXPECT_EQ(halves[0]->colour, chart_colour(0xED7D31));  // point 1 keeps its palette slot
    const ChartShape* label = chart_find_text(one, "100%");
    ASSERT_TRUE(label);
    // The only slice starts and ends at the top, so its middle points straight down: 104 + 0.6 *
    // 100 = 164.
    EXPECT_NEAR(label->points[0].x, 104, 1e-3);
    EXPECT_NEAR(label->points[0].y, 164, 1e-3);
}

TEST(RoundPainters, LabelThresholds) {
    // 4 % of the whole: no label; 4.1 %: a label.
    for (auto [small, labelled] : {std::pair{4.0, false}, std::pair{4.1, true}}) {
        ChartRecorder rec;
        paint_pie_chart(chart_of(ChartKind::Pie, {{small, 100 - small}}), rec, PLOT);
        EXPECT_EQ(texts_of_size(rec, 10).size(), labelled ? 2u : 1u) << small;
    }
    ChartRecorder d;
    // A doughnut needs a larger share than a pie: 5 % gets no label here, though 4.1 % is enough
    // above.
    paint_doughnut_chart(chart_of(ChartKind::Doughnut, {{5, 95}}), d, PLOT);
    EXPECT_EQ(texts_of_size(d, 10), (std::vector<std::string>{"95%"}));
}

// The hole is a percentage of the outer radius, held between 10 and 90. As that radius is 100 px,
// the inner radius in pixels equals the percentage: 0 becomes 10 and 95 becomes 90.
TEST(RoundPainters, DoughnutRingsAndHole) {
    struct Case {
        uint8_t hole;
        float inner;
    } cases[] = {{0, 10}, {95, 90}, {75, 75}};
    for (const Case& k : cases) {
        Chart c = chart_of(ChartKind::Doughnut, {{1}});
        c.doughnut_hole = k.hole;
        ChartRecorder rec;
        paint_doughnut_chart(c, rec, PLOT);
        const ChartShape* q = chart_shapes_of(rec, ChartShapeKind::FillConvex).at(0);
        // The first corner of a ring piece lies on its inner edge, so its distance from the centre
        // is the ring's inner radius.
        float r = std::hypot(q->points[0].x - 104, q->points[0].y - 104);
        EXPECT_NEAR(r, k.inner, 1e-3) << int(k.hole);
    }
    // Three rings, the middle one empty: only the outer ring is labelled, rings keep their places.
    Chart c = chart_of(ChartKind::Doughnut, {{1, 1}, {0, 0}, {1, 3}});
    // The hole leaves 60 px for three rings of 20 px each: 40 to 60, 60 to 80 and 80 to 100. The
    // zero series keeps the middle one, which stays empty.
    c.doughnut_hole = 40;
    ChartRecorder rec;
    paint_doughnut_chart(c, rec, PLOT);
    // The labels are the third series' shares of 1 + 3; labels on the first ring would have added
    // two of 50%.
    EXPECT_EQ(texts_of_size(rec, 10), (std::vector<std::string>{"25%", "75%"}));
    // Starts far above the possible radii, so the first piece replaces it; the minimum over all
    // pieces is then the edge of the hole.
    float outer_min = 1e9;
    for (const ChartShape* q : chart_shapes_of(rec, ChartShapeKind::FillConvex))
        outer_min = std::min(outer_min, std::hypot(q->points[0].x - 104, q->points[0].y - 104));
    EXPECT_NEAR(outer_min, 40, 1e-3);
    const ChartShape* last = chart_shapes_of(rec, ChartShapeKind::FillConvex).back();
    EXPECT_NEAR(std::hypot(last->points[0].x - 104, last->points[0].y - 104), 80, 1e-3);  // ring 3 from 80 to 100
    // Unlike the pie, a doughnut gets no rim circle.
    EXPECT_TRUE(chart_shapes_of(rec, ChartShapeKind::StrokeCircle).empty());
}

TEST(RoundPainters, Radar) {
    ChartRecorder one;
    // A single category spans no polygon, so not even the web is drawn.
    paint_radar_chart(chart_of(ChartKind::Radar, {{5}}), one, PLOT);
    EXPECT_TRUE(one.shapes.empty());

    Chart c = chart_of(ChartKind::Radar, {{87, 20, -10}});
    ChartRecorder rec;
    paint_radar_chart(c, rec, PLOT);
    std::vector<const ChartShape*> lines = chart_shapes_of(rec, ChartShapeKind::Polyline);
    ASSERT_EQ(lines.size(), 5u + 1u);  // five web rings of step 20 to 100, then the series
    // The series is drawn after the web, so its line is the last one.
    const ChartShape* series = lines.back();
    // -10 of 100 lies a tenth of R (86) beyond the centre, opposite its spoke.
    float R = 104 - 18;
    // The spokes start at the top, at -90 degrees, and the third of three is two thirds of a turn
    // further on, at 150 degrees. A value of -10 on a scale to 100 goes 8.6 px the opposite way,
    // hence the minus signs below.
    double angle = 2 * 2 * M_PI / 3 - M_PI / 2;
    EXPECT_NEAR(series->points[2].x, 104 - 0.1 * R * std::cos(angle), 1e-3);
    EXPECT_NEAR(series->points[2].y, 104 - 0.1 * R * std::sin(angle), 1e-3);
    // Three categories give four points, because the first is repeated to close the outline.
    EXPECT_EQ(series->points.size(), 4u);
    EXPECT_EQ(texts_of_size(rec, 10), (std::vector<std::string>{"1", "2", "3"}));

    // An empty series with three categories: web, spokes and a polygon at the centre.
    Chart e = chart_of(ChartKind::Radar, {{}});
    // With no values in the series, the number of spokes comes from the labels.
    e.category_labels = {"a", "b", "c"};
    e.radar_filled = true;
    ChartRecorder er;
    paint_radar_chart(e, er, PLOT);
    EXPECT_EQ(chart_shapes_of(er, ChartShapeKind::Polyline).size(), 6u);  // all-zero top: five rings
    // The filled polygon goes out in one convex piece per category, since a radar outline as a
    // whole need not be convex.
    EXPECT_EQ(chart_shapes_of(er, ChartShapeKind::FillConvex).size(), 3u);
    EXPECT_FLOAT_EQ(chart_shapes_of(er, ChartShapeKind::Polyline).back()->points[1].x, 104);
}

// Without x values a scatter numbers its points from 0 and a bubble chart from 1, which is why the
// two axes below start differently.
TEST(XyPainters, ScatterAndBubblePositions) {
    Chart s = chart_of(ChartKind::Scatter, {{1, 2, 3}});
    ChartRecorder rec;
    paint_scatter_chart(s, rec, ChartRect{0, 0, 252, 222});  // inner 46..246 x 4..204
    std::vector<const ChartShape*> dots = chart_shapes_of(rec, ChartShapeKind::FillCircle);
    ASSERT_EQ(dots.size(), 3u);
    // x = 0, 1, 2 on an axis 0..2 (step 0.5).
    EXPECT_NEAR(dots[0]->points[0].x, 46, 1e-3);
    // The inner plot is 200 px wide, so x = 2 on an axis from 0 to 2 lands at 46 + 200 = 246.
    EXPECT_NEAR(dots[2]->points[0].x, 246, 1e-3);
    EXPECT_EQ(dots[0]->radius, 3);

    Chart b = chart_of(ChartKind::Bubble, {{1, 1}});
    b.series[0].bubble_sizes = {1, 4};
    ChartRecorder br;
    paint_bubble_chart(b, br, ChartRect{0, 0, 252, 222});
    std::vector<const ChartShape*> fills = chart_shapes_of(br, ChartShapeKind::FillCircle);
    ASSERT_EQ(fills.size(), 2u);
    // The area follows the size, so four times the size gives twice the radius.
    EXPECT_NEAR(fills[1]->radius / fills[0]->radius, 2, 1e-4);
    // The largest bubble's radius is 9 % of the 200 px side, 18 px.
    EXPECT_NEAR(fills[1]->radius, 200 * 0.09, 1e-4);
    // x = 1 and 2 on an axis from 1 to 2.
    EXPECT_NEAR(fills[0]->points[0].x, 46, 1e-3);
    EXPECT_EQ(fills[0]->colour, chart_faded(chart_colour(0x4472C4), 0.55f));
    EXPECT_EQ(chart_shapes_of(br, ChartShapeKind::StrokeCircle).size(), 2u);

    // Only blanks: nothing, not even axes. A blank x leaves its point out.
    ChartRecorder blank;
    paint_scatter_chart(chart_of(ChartKind::Scatter, {{NaN, NaN}}), blank, PLOT);
    EXPECT_TRUE(blank.shapes.empty());
    Chart gx = chart_of(ChartKind::Scatter, {{1, 2}});
    // Given x values replace the numbering, and the first is blank, so one of the two points is
    // left.
    gx.series[0].x_values = {NaN, 5};
    ChartRecorder gr;
    paint_scatter_chart(gx, gr, PLOT);
    EXPECT_EQ(chart_shapes_of(gr, ChartShapeKind::FillCircle).size(), 1u);
}

// A scatter with a line style joins each series' points in order, 2 px, broken where a
// point is left out; a series whose line the file leaves unfilled, and a scatter without
// a line style, draw the points alone.
TEST(XyPainters, ScatterLines) {
    // The blank cuts the first series into runs of two and three points. With the two of the
    // second series that makes the seven dots expected whatever the line style.
    Chart c = chart_of(ChartKind::Scatter, {{1, 2, NaN, 4, 5, 6}, {3, 3}});
    // Paints the chart afresh and returns the number of points in each line, in drawing order, so
    // that breaks show up as separate entries.
    auto polylines = [](const Chart& chart) {
        ChartRecorder rec;
        paint_scatter_chart(chart, rec, PLOT);
        std::vector<size_t> sizes;
        for (const ChartShape* p : chart_shapes_of(rec, ChartShapeKind::Polyline)) {
            EXPECT_EQ(p->width, 2);
            sizes.push_back(p->points.size());
        }
        EXPECT_EQ(chart_shapes_of(rec, ChartShapeKind::FillCircle).size(), 7u) << "the points are drawn either way";
        return sizes;
    };
    EXPECT_TRUE(polylines(c).empty()) << "no line style";
    c.scatter_lines = true;
    EXPECT_EQ(polylines(c), (std::vector<size_t>{2, 3, 2}));
    // Takes the line from the second series only, so just the last entry disappears.
    c.series[1].no_line = true;
    EXPECT_EQ(polylines(c), (std::vector<size_t>{2, 3}));
}

// The painter draws every stride-th point, with a stride of n / 3000 rounded down and at least 1.
// So 5999 points are all drawn, 7000 use stride 2 and 9000 stride 3; a million use 333, and
// 1000000 / 333 rounded up is 3004.
TEST(XyPainters, Strides) {
    struct Case {
        size_t n, drawn;
    } cases[] = {{5999, 5999}, {7000, 3500}, {9000, 3000}, {1000000, 3004}};  // stride 333 there
    for (const Case& k : cases) {
        std::vector<double> v(k.n);
        for (size_t i = 0; i < k.n; ++i) v[i] = double(i % 100);
        ChartRecorder rec;
        paint_scatter_chart(chart_of(ChartKind::Scatter, {v}), rec, ChartRect{0, 0, 600, 400});
        EXPECT_EQ(chart_shapes_of(rec, ChartShapeKind::FillCircle).size(), k.drawn) << k.n;
    }
}

TEST(XyPainters, StockRoles) {
    ChartRecorder notice;
    // One series with two values: the requirement counts series, not points.
    paint_stock_chart(chart_of(ChartKind::Stock, {{1, 2}}), notice, PLOT);
    ASSERT_EQ(notice.shapes.size(), 1u);
    EXPECT_EQ(notice.shapes[0].text, "Stock chart needs \u22652 series (high, low, \u2026)");
    EXPECT_EQ(notice.shapes[0].size, 11);
    const Rgba WICK = chart_colour(0x444444);
    // The number of series decides their roles. Two give the ends of the wick, a third adds a
    // tick, and with four a body runs between the first and the fourth. A fifth adds no shape of
    // its own.
    struct Case {
        std::vector<std::vector<double>> series;
        size_t wicks, ticks, bodies;
    } cases[] = {
        {{{5}, {1}}, 1, 0, 0},
        {{{5}, {1}, {3}}, 1, 1, 0},
        {{{10}, {12}, {8}, {10}}, 1, 0, 1},
        {{{10}, {12}, {8}, {9}, {100}}, 1, 0, 1},
    };
    for (const Case& k : cases) {
        ChartRecorder rec;
        paint_stock_chart(chart_of(ChartKind::Stock, k.series), rec, ChartRect{0, 0, 300, 222});
        size_t wicks = 0, ticks = 0;
        // The colour separates the stock marks from other lines such as the grid; among them a
        // line with equal x at both ends is a wick, any other a tick.
        for (const ChartShape* l : chart_shapes_of(rec, ChartShapeKind::Line))
            if (l->colour == WICK) (l->points[0].x == l->points[1].x ? wicks : ticks)++;
        std::vector<const ChartShape*> bodies;
        for (const ChartShape* r : chart_shapes_of(rec, ChartShapeKind::FillRect)) bodies.push_back(r);
        EXPECT_EQ(wicks, k.wicks);
        EXPECT_EQ(ticks, k.ticks);
        ASSERT_EQ(bodies.size(), k.bodies);
        if (k.bodies) {
            // The body is green when the fourth value is at least the first, so equal values count
            // as green: 10 to 10 is green, 10 to 9 red.
            EXPECT_EQ(bodies[0]->colour, k.series[3][0] >= k.series[0][0] ? chart_colour(0x2E7D32) : chart_colour(0xC62828));
            if (k.series[3][0] == k.series[0][0]) {
                EXPECT_EQ(bodies[0]->rect.y0, bodies[0]->rect.y1);  // zero-height green
            }
        }
        if (k.series.size() == 5) {
            EXPECT_TRUE(chart_find_text(rec, "100"));  // the fifth widens the range
        }
    }
}

TEST(XyPainters, ComboSlotsMarginsAndAxes) {
    Chart c = chart_of(ChartKind::Combo, {{5, 8}, {1, 2}});
    c.series[0].combo_kind = ComboSeriesKind::Column;
    c.series[1].combo_kind = ComboSeriesKind::Line;
    c.series[1].secondary_axis = true;
    c.data_labels = ChartDataLabels::Percentage;
    ChartRecorder rec;
    paint_combo_chart(c, rec, ChartRect{0, 0, 452, 318});  // inner 46 .. 406 without a Y2 title
    std::vector<const ChartShape*> cols = chart_shapes_of(rec, ChartShapeKind::FillRect);
    ASSERT_EQ(cols.size(), 2u);
    // The plot is 406 - 46 = 360 px wide for two categories, so each gets a slot of 180.
    float F = 360.0f / 2;
    // Only the column series takes room in the slot. It fills 0.7 of it, less half a pixel on each
    // side: 125 px wide, starting at 46 + 27 + 0.5 = 73.5.
    EXPECT_NEAR(cols[0]->rect.x1 - cols[0]->rect.x0, 0.7f * F - 1, 1e-3);
    EXPECT_NEAR(cols[0]->rect.x0, 46 + 0.15f * F + 0.5f, 1e-3);
    // Primary 0..8 by 2 (5..8 holds 0, no margin); secondary labels right of the plot.
    std::vector<std::string> left, right;
    for (const ChartShape* t : chart_shapes_of(rec, ChartShapeKind::Text)) {
        // Keeps the numbers of the two value axes and drops text of another size or vertical
        // alignment. Right-aligned ones belong to the primary axis; left-aligned ones stand 4 px
        // beyond the plot's edge at 406.
        if (t->size != 10 || t->ay != CHART_MIDDLE) continue;
        (t->ax == CHART_RIGHT ? left : right).push_back(t->text);
        if (t->ax == CHART_LEFT) {
            EXPECT_FLOAT_EQ(t->points[0].x, 410);
        }
    }
    EXPECT_EQ(left, (std::vector<std::string>{"0", "2", "4", "6", "8"}));
    EXPECT_EQ(right.front(), "0");
    EXPECT_EQ(right.back(), "2");
    EXPECT_TRUE(chart_find_text(rec, "8"));  // Percentage shows the value on columns
    size_t grid = 0;
    // Counts grid lines by colour: one for each of the five primary steps 0, 2, 4, 6 and 8.
    for (const ChartShape* l : chart_shapes_of(rec, ChartShapeKind::Line)) grid += l->colour == chart_colour(0xE2E2E2);
    EXPECT_EQ(grid, 5u);  // no secondary gridlines

    c.y2_axis_title = "Share";
    ChartRecorder titled;
    paint_combo_chart(c, titled, ChartRect{0, 0, 452, 318});
    // The axis title takes 14 px from the plot, so the slot shrinks from 180 to 346 / 2 = 173 and
    // the first column ends 0.85 * 173 - 0.5 px from the left edge.
    EXPECT_NEAR(chart_shapes_of(titled, ChartShapeKind::FillRect)[0]->rect.x1 - 46, (0.15f + 0.7f) * 173 - 0.5f, 1e-3);
    EXPECT_TRUE(chart_find_text(titled, "Share"));

    // Every series secondary: the primary range still comes from them.
    Chart all = chart_of(ChartKind::Combo, {{0, 30}});
    all.series[0].secondary_axis = true;
    ChartRecorder ar;
    paint_combo_chart(all, ar, ChartRect{0, 0, 452, 318});
    EXPECT_TRUE(chart_find_text(ar, "30"));
}

// Labels and markers stop at different point counts: 40 points have both, 41 only markers, 61
// neither. Labels are found by their size 9, which keeps axis numbers out of the count.
TEST(XyPainters, ComboLineMarkersAndLabels) {
    for (auto [n, markers, labels] : {std::tuple{41, true, false}, std::tuple{61, false, false}, std::tuple{40, true, true}}) {
        Chart c = chart_of(ChartKind::Combo, {std::vector<double>(size_t(n), 3.0)});
        c.series[0].combo_kind = ComboSeriesKind::Line;
        c.data_labels = ChartDataLabels::Value;
        ChartRecorder rec;
        paint_combo_chart(c, rec, ChartRect{0, 0, 600, 318});
        EXPECT_EQ(chart_shapes_of(rec, ChartShapeKind::FillCircle).size(), markers ? size_t(n) : 0u) << n;
        EXPECT_EQ(texts_of_size(rec, 9).size(), labels ? size_t(n) : 0u) << n;
    }
}

// Each painter has to come to an end and record fewer than 3000 shapes on ranges where double
// arithmetic breaks down. The difference between 1e308 and -1e308, for one, overflows to infinity.
TEST(XyPainters, HostileScalesEndBounded) {
    Chart c = chart_of(ChartKind::Combo, {{1e308, -1e308}});
    // Doubles around 1e16 lie 2 apart, so adding a smaller step can leave the value unchanged, and
    // a loop that waits for it to pass the maximum would not finish.
    c.value_axis_min = 1e16;
    c.value_axis_max = 1e16 + 2;
    ChartRecorder rec;
    paint_combo_chart(c, rec, PLOT);
    EXPECT_LT(rec.shapes.size(), 3000u);
    // Close to the largest double, so rounding the scale up to a tidy maximum can overflow.
    Chart r = chart_of(ChartKind::Radar, {{1.7e308, 1, 2}});
    ChartRecorder rr;
    paint_radar_chart(r, rr, PLOT);
    EXPECT_LT(rr.shapes.size(), 3000u);
    // The opposite extreme: differences around 1e-300 together with an infinite upper limit, which
    // leaves no finite range to divide into steps.
    Chart s = chart_of(ChartKind::Stock, {{1e-300, 2e-300}, {0, 1e-300}});
    s.value_axis_max = std::numeric_limits<double>::infinity();
    ChartRecorder sr;
    paint_stock_chart(s, sr, PLOT);
    EXPECT_LT(sr.shapes.size(), 3000u);
}

}  // namespace
