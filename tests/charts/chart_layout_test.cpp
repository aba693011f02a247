// Chart layout, the paint steps around the kind painters, scales and tick texts,
// checked on the recording painter (text is size / 2 wide per code point).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "charts/chart_axes.h"
#include "charts/chart_layout.h"
#include "charts/chart_ops.h"
#include "charts/chart_painter.h"

namespace {

// Infinity and NaN serve as inputs here: infinity as a fixed axis bound, NaN as a data bound or
// value.
const double INF = std::numeric_limits<double>::infinity();
const double NaN = std::nan("");

// One named series of the given values, with no categories or titles. The layout tests count on
// the single legend entry, whose text is the name.
Chart column_chart(std::vector<double> values, std::string name = "Sales") {
    Chart c = new_chart(ChartKind::Column);
    ChartSeries s;
    s.name = std::move(name);
    s.values = std::move(values);
    c.series.push_back(s);
    return c;
}

struct ScaleCase {
    double lo, hi;
    std::optional<double> fixed_min, fixed_max;
    double min, max, step;
};

// Without fixed bounds, data above zero starts at 0, gets a twentieth added on top and is rounded
// up to a whole step: 4 becomes 4.2 and then 5, and 5 becomes 5.25 and then 6. With 3 fixed below,
// the maximum 5 is kept and the step follows from the remaining range of 2, giving 0.5.
TEST(ChartAxes, ValueAxisScale) {
    const ScaleCase cases[] = {
        {0, 10, {}, {}, 0, 12, 2},
        {3, 4, {}, {}, 0, 5, 1},          // data all above zero: from 0, padded to 4.2
        {3, 4, 3.0, {}, 3, 5, 0.5},       // the fixed bound kept, the other not rounded
        {3, 4, {}, 0.5, 0, 0.5, 0.1},     // a fixed maximum
        {3, 4, 6.0, 1.0, 6, 7, 0.2},      // a maximum below the minimum: min + 1
        {-5, 0, {}, {}, -6, 0, 1},
        {0, 0, {}, {}, 0, 1, 0.25},       // a zero range at zero
        {5, 5, {}, {}, 0, 6, 1},          // positive: from 0, padded to 5.25
        {-5, -5, {}, {}, -5, 2, 1},       // a zero range away from zero: -5 .. 5 x 0.1 + 1 = 1.5, by 1
        {NaN, 3, {}, {}, 0, 1, 0.5},
    };
    for (const ScaleCase& k : cases) {
        // The chart holds no values because the scale takes the data range as arguments; the chart
        // supplies the fixed bounds.
        Chart c = column_chart({});
        c.value_axis_min = k.fixed_min;
        c.value_axis_max = k.fixed_max;
        ChartAxisScale s = value_axis_scale(c, k.lo, k.hi);
        SCOPED_TRACE(testing::Message() << k.lo << ".." << k.hi);
        // Steps such as 0.1 and 0.2 have no exact double, so the scale is compared within 1e-9.
        EXPECT_NEAR(s.min, k.min, 1e-9);
        EXPECT_NEAR(s.max, k.max, 1e-9);
        EXPECT_NEAR(s.step, k.step, 1e-9);
    }
}

TEST(ChartAxes, HostileBoundsEndInBoundedTicks) {
    // Covers infinite bounds, ranges whose width overflows a double (-1.7e308 to 1.7e308) and one
    // so small (5e-324) that a fraction of it rounds to zero. Near 1e16 doubles are 2 apart, so
    // adding a smaller step may not move a tick at all.
    struct Case {
        double lo, hi;
        std::optional<double> fixed_min, fixed_max;
    } cases[] = {
        {0, 10, {}, INF},
        {0, 10, -INF, {}},
        {1e16, 1e16, 1e16, 1e16 + 2},  // a step below the spacing of the doubles there
        {0, 1.7e308, {}, {}},
        {-1.7e308, 1.7e308, {}, {}},
        {0, 1, 0.0, 1e300},
        {0, 1, 0.0, 5e-324},
    };
    for (const Case& k : cases) {
        Chart c = column_chart({k.lo, k.hi});
        c.value_axis_min = k.fixed_min;
        c.value_axis_max = k.fixed_max;
        ChartAxisScale s = value_axis_scale(c, k.lo, k.hi);
        // A step of zero or a bound that isn't finite would keep a loop over the ticks from
        // reaching its end, hence these conditions before the count.
        EXPECT_TRUE(std::isfinite(s.min) && std::isfinite(s.max) && s.step > 0);
        EXPECT_LE(chart_tick_count(s), CHART_MAX_TICKS + 1);
        // The painter walks the same ticks and ends.
        ChartRecorder rec;
        ChartRect r{0, 0, 400, 300};
        paint_chart(c, rec, r, compute_chart_layout(c, rec, r));
        // A loose limit: it shows that the painting ended with a bounded number of shapes, not how
        // many there should be.
        EXPECT_LT(rec.shapes.size(), 3000u);
    }
}

// 0.125, 2.5 and 0.5 are exact in binary, so they are true ties and go to the even digit: "0.12",
// "2" and "0". The '#' places in "0.##" add no decimals here. A currency sign comes before the
// minus, and a percent format multiplies by 100.
TEST(ChartAxes, TickAndCompactTexts) {
    struct Tick {
        const char* format;
        double v;
        const char* text;
    } ticks[] = {
        {"0.0%", 0.125, "12.5%"},       {"#,##0", 1234567.8, "1,234,568"}, {"€#,##0.00", 1234.5, "€1,234.50"},
        {"$#,##0", -1234, "$-1,234"},   {"0.##", 2.5, "2"},                {"0.00", 0.125, "0.12"},
        {"#,##0", 999, "999"},          {"£0", -3, "£-3"},                 {"0", 0.5, "0"},
    };
    for (const Tick& t : ticks) {
        Chart c = column_chart({});
        c.value_number_format = t.format;
        EXPECT_EQ(value_tick_text(c, t.v), t.text) << t.format << " " << t.v;
    }
    EXPECT_EQ(value_tick_text(column_chart({}), 1500), "1.5k");  // no format: compact
    // From 1 upwards one decimal is shown and below 1 two, with trailing zeros dropped: 1.25 gives
    // "1.2", 0.125 gives "0.12" and 2000 gives "2k". The suffix is chosen before rounding, so
    // 999.96 stays below the thousands and reads "1000". The minus survives rounding to zero, as
    // in "-0".
    struct Compact {
        double v;
        const char* text;
    } compact[] = {{0, "0"},          {1500, "1.5k"},    {2000, "2k"},      {42, "42"},        {0.5, "0.5"},
                   {0.125, "0.12"},   {250, "250"},      {999.96, "1000"},  {1234567, "1.2M"}, {-0.004, "-0"},
                   {NaN, "NaN"},      {-2500, "-2.5k"},  {1.25, "1.2"},     {100, "100"}};
    for (const Compact& k : compact) EXPECT_EQ(compact_number_text(k.v), k.text) << k.v;
}

// 300 x 200 at (10, 20): inner (18, 28)..(302, 212).
TEST(ChartLayout, TitleAndRightLegend) {
    Chart c = column_chart({1, 2, 3}, "Revenue");
    c.title = "Sales";
    ChartRecorder rec;
    ChartRect r{10, 20, 310, 220};
    ChartLayout lay = compute_chart_layout(c, rec, r);
    // Both rectangles are optional and are read below, so a missing one has to end the test here.
    ASSERT_TRUE(lay.title_rect && lay.legend_rect);
    float tw = 5 * 7.0f;  // "Sales" at 14 px
    // Centred on the chart's middle, (10 + 310) / 2 = 160: a width of 35 puts the left edge at
    // 142.5.
    EXPECT_FLOAT_EQ(lay.title_rect->x0, 160 - tw / 2);
    EXPECT_FLOAT_EQ(lay.title_rect->y0, 28);
    // That is 38.5 + 21 = 59.5. The legend ends at the inner right edge 302, so it starts at
    // 242.5, and the plot stops 6 before it at 236.5.
    float lw = 7 * 5.5f + 21;  // "Revenue" at 11 px + swatch, gap and the extra 6
    EXPECT_FLOAT_EQ(lay.legend_rect->x1 - lay.legend_rect->x0, lw);
    EXPECT_FLOAT_EQ(lay.legend_rect->x1, 302);
    EXPECT_FLOAT_EQ(lay.legend_rect->y1 - lay.legend_rect->y0, 18);
    // One entry makes a row 18 high, centred on the inner height: (28 + 212) / 2 = 120.
    EXPECT_FLOAT_EQ((lay.legend_rect->y0 + lay.legend_rect->y1) / 2, 120);
    // The title takes a band of 22 off the top of the plot. The legend on the right narrows the
    // plot and leaves its height alone.
    EXPECT_FLOAT_EQ(lay.plot_rect.y0, 28 + 22);
    EXPECT_FLOAT_EQ(lay.plot_rect.x1, lay.legend_rect->x0 - 6);
    EXPECT_FLOAT_EQ(lay.plot_rect.x0, 18);
    EXPECT_FLOAT_EQ(lay.plot_rect.y1, 212);

    // The paint: card, outline, the title centred on its rectangle, the swatch.
    paint_chart(c, rec, r, lay);
    // The shapes are checked by position: card, outline, title, then the legend swatch at index 3.
    // A new shape painted before the legend shifts these indexes.
    ASSERT_GE(rec.shapes.size(), 4u);
    EXPECT_EQ(rec.shapes[0].kind, ChartShapeKind::FillRect);
    EXPECT_EQ(rec.shapes[0].rect, r);
    EXPECT_EQ(rec.shapes[0].radius, 3);
    EXPECT_EQ(rec.shapes[1].kind, ChartShapeKind::StrokeRect);
    EXPECT_EQ(rec.shapes[1].colour, chart_colour(0xCFCFCF));
    const ChartShape* title = chart_find_text(rec, "Sales");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->colour, chart_colour(0x333333));
    EXPECT_EQ(title->rect, *lay.title_rect);
    const ChartShape* entry = chart_find_text(rec, "Revenue");
    ASSERT_TRUE(entry);
    // The entry's text starts 15 right of the legend's edge: the swatch is 10 wide and 5 are left
    // as a gap.
    EXPECT_FLOAT_EQ(entry->rect.x0, lay.legend_rect->x0 + 15);
    EXPECT_EQ(rec.shapes[3].kind, ChartShapeKind::FillRect);  // the swatch before its text
    EXPECT_EQ(rec.shapes[3].colour, chart_colour(0x4472C4));
    EXPECT_FLOAT_EQ(rec.shapes[3].rect.x1 - rec.shapes[3].rect.x0, 10);
}

TEST(ChartLayout, OffsetsAndSides) {
    // The recorder serves as the text measure here; none of these blocks paints.
    ChartRecorder rec;
    ChartRect r{0, 0, 300, 200};  // inner 8..292 x 8..192
    {
        Chart c = column_chart({1});
        c.title = "T";
        // Offsets are fractions of the inner size of 284 x 184, counted from its corner at (8, 8):
        // half of each is 142 and 92.
        c.title_offset = ChartPoint{0.5f, 0.5f};
        ChartLayout lay = compute_chart_layout(c, rec, r);
        EXPECT_FLOAT_EQ(lay.plot_rect.y0, 8);  // no band for a dragged title
        EXPECT_FLOAT_EQ(lay.title_rect->x0, 8 + 142);
        EXPECT_FLOAT_EQ(lay.title_rect->y0, 8 + 92);
    }
    {
        Chart c = column_chart({1}, "AB");
        c.title = "T";
        // The title band comes first, 8 + 22 = 30. The legend row of 18 and a gap of 2 follow, so
        // the plot starts at 50 and keeps its full width.
        c.legend_position = LEGEND_TOP;
        ChartLayout lay = compute_chart_layout(c, rec, r);
        EXPECT_FLOAT_EQ(lay.legend_rect->y0, 30);  // below the title band
        EXPECT_FLOAT_EQ(lay.legend_rect->x1 - lay.legend_rect->x0, 11 + 15);
        EXPECT_FLOAT_EQ(lay.plot_rect.y0, 30 + 18 + 2);
        EXPECT_FLOAT_EQ(lay.plot_rect.x1, 292);
    }
    {
        Chart c = column_chart({1}, "AB");
        c.legend_position = LEGEND_BOTTOM;
        ChartLayout lay = compute_chart_layout(c, rec, r);
        EXPECT_FLOAT_EQ(lay.legend_rect->y1, 192);
        EXPECT_FLOAT_EQ(lay.plot_rect.y1, 192 - 20);
        // The legend column is 11 + 15 + 6 = 32 wide and the gap to the plot 6, so the plot starts
        // at 46.
        c.legend_position = LEGEND_LEFT;
        lay = compute_chart_layout(c, rec, r);
        EXPECT_FLOAT_EQ(lay.legend_rect->x0, 8);
        EXPECT_FLOAT_EQ(lay.plot_rect.x0, 8 + 11 + 15 + 6 + 6);
    }
    {
        Chart c = column_chart({1}, "AB");
        c.series.push_back(c.series[0]);
        // Once dragged, the legend reserves no space. Each entry takes 11 + 15 and a gap of 14,
        // less the gap behind the last one: 2 x 40 - 14 = 66.
        c.legend_offset = ChartPoint{0.25f, 0};
        ChartLayout lay = compute_chart_layout(c, rec, r);
        // One horizontal row at the dragged place; the plot keeps the whole inner rectangle.
        EXPECT_FLOAT_EQ(lay.legend_rect->x0, 8 + 71);
        EXPECT_FLOAT_EQ(lay.legend_rect->y1 - lay.legend_rect->y0, 18);
        EXPECT_FLOAT_EQ(lay.legend_rect->x1 - lay.legend_rect->x0, 2 * (11 + 15 + 14) - 14);
        EXPECT_EQ(lay.plot_rect, (ChartRect{8, 8, 292, 192}));
    }
    {
        Chart c = column_chart({1});
        // The corners are fractions of the inner rectangle: 0.1 x 284 = 28.4 from the left and 0.8
        // x 184 = 147.2 from the top.
        c.plot_area = ChartRect{0.1f, 0.2f, 0.9f, 0.8f};
        ChartLayout lay = compute_chart_layout(c, rec, r);
        EXPECT_NEAR(lay.plot_rect.x0, 8 + 28.4, 1e-3);
        EXPECT_NEAR(lay.plot_rect.y1, 8 + 147.2, 1e-3);
    }
}

TEST(ChartLayout, PaintStopsAndNotices) {
    {  // under 40 px: the card only
        // A width of 39 leaves the card and its outline as the two shapes; the title is not
        // painted although it is set.
        Chart c = column_chart({1, 2});
        c.title = "T";
        ChartRecorder rec;
        ChartRect r{0, 0, 39, 200};
        paint_chart(c, rec, r, compute_chart_layout(c, rec, r));
        ASSERT_EQ(rec.shapes.size(), 2u);
    }
    {  // no categories and empty value lists: "No data"
        Chart c = column_chart({});
        ChartRecorder rec;
        ChartRect r{0, 0, 300, 200};
        paint_chart(c, rec, r, compute_chart_layout(c, rec, r));
        const ChartShape* t = chart_find_text(rec, "No data");
        ASSERT_TRUE(t);
        EXPECT_EQ(t->size, 12);
        EXPECT_EQ(t->colour, chart_colour(0x555555));
    }
    {  // categories without values go to the painter; a NaN list is not empty either
        // Variant 0 has labels but no values, variant 1 a single NaN and no labels. Either is
        // enough to avoid the notice, and the axis label "0" shows that the kind painter ran.
        for (int variant = 0; variant < 2; ++variant) {
            Chart c = column_chart(variant ? std::vector<double>{NaN} : std::vector<double>{});
            if (!variant) c.category_labels = {"a", "b"};
            ChartRecorder rec;
            ChartRect r{0, 0, 300, 200};
            paint_chart(c, rec, r, compute_chart_layout(c, rec, r));
            EXPECT_FALSE(chart_find_text(rec, "No data"));
            EXPECT_TRUE(chart_find_text(rec, "0"));  // a tick label of the axis
        }
    }
    {  // a legend row that would start past the box is dropped
        Chart c = column_chart({1}, "A");
        for (int i = 0; i < 30; ++i) {
            c.series.push_back(c.series[0]);
            c.series.back().name = "Series" + std::to_string(i);
        }
        c.legend_position = LEGEND_BOTTOM;
        ChartRecorder rec;
        ChartRect r{0, 0, 300, 200};
        ChartLayout lay = compute_chart_layout(c, rec, r);
        // Painting works from the layout it is given, so narrowing the box here forces the
        // overflow. The 31 entries were measured for a much wider row.
        lay.legend_rect->x1 = lay.legend_rect->x0 + 100;  // a box narrower than its row
        paint_chart(c, rec, r, lay);
        for (const ChartShape* s : chart_shapes_of(rec, ChartShapeKind::Text))
            if (s->size == 11) {
                // Text starts 15 right of its entry, so subtracting 15 gives the entry's own
                // start, which must not lie past the box. The text itself may reach beyond it.
                EXPECT_LE(s->rect.x0 - 15, lay.legend_rect->x1);
            }
        EXPECT_FALSE(chart_find_text(rec, "Series29"));
    }
}

TEST(ChartLayout, LegendEntriesAndAxisTitles) {
    Chart pie = new_chart(ChartKind::Pie);
    // A pie's legend lists the categories, not the series, and colours them from the palette by
    // index. The empty second label is replaced by its number counted from 1, "Point 2".
    pie.category_labels = {"North", "", "South"};
    pie.series.push_back(ChartSeries{});
    std::vector<ChartLegendEntry> e = chart_legend_entries(pie);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[1].text, "Point 2");
    EXPECT_EQ(e[2].colour, chart_colour(0xA5A5A5));
    Chart col = column_chart({1});
    // For a column chart the entries stand for series, and a series' own colour replaces the
    // palette's.
    col.series[0].colour = chart_colour(0x123456);
    EXPECT_EQ(chart_legend_entries(col)[0].colour, chart_colour(0x123456));

    Chart c = column_chart({1});
    c.x_axis_title = "Month";
    c.y_axis_title = "Units";
    c.y2_axis_title = "Share";
    ChartRecorder rec;
    // The titles are centred on the inner rectangle, at x = 150 and y = 80, and placed along the
    // edges of the outer one: the x title ends 1 above its bottom at 180, the y title starts 1 in
    // from its left.
    ChartRect inner{50, 10, 250, 150}, outer{0, 0, 300, 180};
    paint_axis_titles(c, rec, inner, outer, false);
    EXPECT_FALSE(chart_find_text(rec, "Share"));  // no secondary axis, no Y2 title
    const ChartShape* x = chart_find_text(rec, "Month");
    EXPECT_FLOAT_EQ(x->rect.y1, 179);
    EXPECT_FLOAT_EQ((x->rect.x0 + x->rect.x1) / 2, 150);
    const ChartShape* y = chart_find_text(rec, "Units");
    EXPECT_EQ(y->kind, ChartShapeKind::TurnedText);
    EXPECT_EQ(y->turn, ChartTextTurn::Upward);
    EXPECT_FLOAT_EQ(y->points[0].x, 1);
    EXPECT_FLOAT_EQ((y->rect.y0 + y->rect.y1) / 2, 80);  // centred on the inner plot
    // Empties the recorder so that the search below sees the second painting alone, the one with a
    // secondary axis.
    rec.shapes.clear();
    paint_axis_titles(c, rec, inner, outer, true);
    const ChartShape* y2 = chart_find_text(rec, "Share");
    ASSERT_TRUE(y2);
    EXPECT_EQ(y2->turn, ChartTextTurn::Downward);
    // The second title reads downward and sits 12 in from the outer right edge at 300.
    EXPECT_FLOAT_EQ(y2->points[0].x, 288);
    EXPECT_FLOAT_EQ((y2->rect.y0 + y2->rect.y1) / 2, 80);
}

}  // namespace
