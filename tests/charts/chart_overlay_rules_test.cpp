// The chart overlay's rules without a window: linked-data refresh, the content
// hash, part picking, the resize, scale and plot limits and the selection.
#include <gtest/gtest.h>

#include <cmath>

#include "charts/chart_ops.h"
#include "charts/chart_overlay_rules.h"
#include "model/sheet.h"

namespace {

// Builds the 4 by 3 sheet that linked_chart's ranges point into. Column 1 holds a number, a text
// and an empty cell under its header, so one range meets each kind of reading. Cell (0, 2) stays
// blank, which is where the title link looks.
Sheet data_sheet() {
    Sheet s = new_sheet("Data", 4, 3);
    s.grid[0][1] = Cell::make_text("Sales");
    s.grid[1][0] = Cell::make_bool(true);
    s.grid[1][1] = Cell::make_number(5);
    s.grid[2][1] = Cell::make_text("n/a");
    s.grid[3][1] = Cell();
    s.generation = 1;
    return s;
}

// Fills each linked field with outdated content ("old", "stale"), so a refresh that skips one
// shows up. The hash test uses the same chart without refreshing it.
Chart linked_chart() {
    Chart c = new_chart(ChartKind::Column);
    ChartSeries ser;
    ser.name = "old";
    // Ranges read first row, first column, last row, last column: rows 1 to 5 give five values,
    // though the grid ends at row 3.
    ser.values_range = ChartRange{1, 1, 5, 1};  // two rows past the grid
    ser.name_link = ChartRange{0, 1, 0, 1};
    c.series.push_back(ser);
    c.category_range = ChartRange{1, 0, 2, 0};
    c.title_link = ChartRange{0, 2, 0, 2};
    c.title = "stale";
    return c;
}

TEST(ChartOverlayRules, RefreshFollowsLinkedCells) {
    Sheet s = data_sheet();
    Chart c = linked_chart();
    EXPECT_TRUE(refresh_chart_data(c, s));
    EXPECT_EQ(c.data_generation, 1u);
    ASSERT_EQ(c.series[0].values.size(), 5u);
    EXPECT_EQ(c.series[0].values[0], 5);
    // Text counts as 0 while an empty or outside cell becomes NaN, so a painter can tell a zero
    // from a gap.
    EXPECT_EQ(c.series[0].values[1], 0);  // text
    for (int i : {2, 3, 4}) EXPECT_TRUE(std::isnan(c.series[0].values[size_t(i)])) << i;  // empty, outside
    EXPECT_EQ(c.series[0].name, "Sales");
    // The label range covers the boolean and the untouched cell below it; the blank still yields
    // an empty label, which keeps labels and points in step.
    EXPECT_EQ(c.category_labels, (std::vector<std::string>{"TRUE", ""}));
    EXPECT_FALSE(c.title) << "a blank linked cell leaves no title";
    EXPECT_FALSE(refresh_chart_data(c, s)) << "nothing stale";

    // Writing the title cell shows it; spaces remove it again; text brings it back.
    const char* texts[] = {"Q3 Sales", "   ", "Back"};
    // The same chart goes through all three steps, so the title link must survive the step in
    // which the title itself disappears.
    std::optional<std::string> want[] = {"Q3 Sales", std::nullopt, "Back"};
    for (int i = 0; i < 3; ++i) {
        s.grid[0][2] = Cell::make_text(texts[i]);
        // The cell is written straight into the grid, so the generation has to be raised by hand;
        // without that the refresh finds nothing stale and the old title stays.
        s.generation++;
        refresh_chart_data(c, s);
        EXPECT_EQ(c.title, want[i]) << i;
    }
    // A cleared name cell keeps the name.
    s.grid[0][1] = Cell();
    s.generation++;
    refresh_chart_data(c, s);
    EXPECT_EQ(c.series[0].name, "Sales");
    // A range whose first row is after its last reads nothing.
    c.series[0].values_range = ChartRange{3, 1, 1, 1};
    s.generation++;
    refresh_chart_data(c, s);
    EXPECT_TRUE(c.series[0].values.empty());
}

TEST(ChartOverlayRules, ContentHashCoversThePictureOnly) {
    Chart c = linked_chart();
    // No refresh runs in this test, so the values are set directly.
    c.series[0].values = {1, 2, 3};
    ChartPaintSettings ps;
    uint64_t h = chart_content_hash(c, ps);
    Chart moved = c;
    moved.rect = ChartRect{50, 50, 600, 400};
    moved.data_generation = 99;
    moved.series[0].values_range = ChartRange{};
    EXPECT_EQ(chart_content_hash(moved, ps), h) << "rectangle, links and generation are not drawn";
    // Applies one change to fresh copies of the chart and the settings, so changes do not add up
    // and each expectation tests a single input of the hash.
    auto differs = [&](auto change) {
        Chart d = c;
        ChartPaintSettings p = ps;
        change(d, p);
        return chart_content_hash(d, p) != h;
    };
    EXPECT_TRUE(differs([](Chart& d, ChartPaintSettings&) { d.series[0].values[1] = 2.5; }));
    EXPECT_TRUE(differs([](Chart& d, ChartPaintSettings&) { d.title = "new"; }));
    // linked_chart sets no offset, so an offset of zero that is present has to hash differently
    // from an absent one.
    EXPECT_TRUE(differs([](Chart& d, ChartPaintSettings&) { d.title_offset = ChartPoint{0, 0}; }));
    EXPECT_TRUE(differs([](Chart& d, ChartPaintSettings&) { d.series[0].colour = rgb(1, 2, 3); }));
    EXPECT_TRUE(differs([](Chart&, ChartPaintSettings& p) { p.pixels_per_point = 2; }));
    EXPECT_TRUE(differs([](Chart&, ChartPaintSettings& p) { p.smooth_edges = false; }));
    EXPECT_TRUE(differs([](Chart&, ChartPaintSettings& p) { p.font_generation++; }));
}

// Title and legend accept a press up to 2 px outside their rectangles, the plot area only up to
// its own edge. The legend ends at (340, 118), so (342, 120) still hits it, while (295, 205) is 5
// px off the plot and falls back to the whole chart, as does a missing point.
TEST(ChartOverlayRules, PartPicking) {
    ChartLayout lay;
    lay.title_rect = ChartRect{100, 10, 160, 24};
    lay.legend_rect = ChartRect{300, 100, 340, 118};
    lay.plot_rect = ChartRect{20, 20, 290, 200};
    struct Case {
        std::optional<ChartPoint> at;
        ChartPart part;
    } cases[] = {
        {ChartPoint{98, 8}, CHART_PART_TITLE},     // 2 px outside the title
        {ChartPoint{130, 22}, CHART_PART_TITLE},   // title and plot overlap: the title
        {ChartPoint{342, 120}, CHART_PART_LEGEND},
        {ChartPoint{290, 200}, CHART_PART_PLOT_AREA},  // edges included
        {ChartPoint{295, 205}, CHART_PART_WHOLE},
        {std::nullopt, CHART_PART_WHOLE},
    };
    for (const Case& k : cases) EXPECT_EQ(pick_chart_part(lay, k.at), k.part);
}

// The chart starts 400 by 300. A resize stops the dragged edge once 120 px of width or 80 px of
// height are left and does not push the opposite edge.
TEST(ChartOverlayRules, ResizeScaleAndPlotLimits) {
    Chart c = new_chart(ChartKind::Column);
    c.rect = ChartRect{100, 100, 500, 400};
    auto resized = [&](ChartEdgeMoves m) {
        Chart d = c;
        apply_chart_resize(d, m);
        return d.rect;
    };
    ChartEdgeMoves w;  // rz_w dragged right past the right edge
    w.left = 600;
    w.moves_left = true;
    // The left edge stops at 500 - 120 = 380.
    EXPECT_EQ(resized(w), (ChartRect{380, 100, 500, 400}));
    ChartEdgeMoves e;  // rz_e dragged left past the left edge
    e.right = -500;
    EXPECT_EQ(resized(e), (ChartRect{100, 100, 220, 400}));
    ChartEdgeMoves n;
    n.top = 400;
    n.moves_top = true;
    // The top edge stops at 400 - 80 = 320.
    EXPECT_EQ(resized(n), (ChartRect{100, 320, 500, 400}));
    ChartEdgeMoves s;
    s.bottom = -1000;
    EXPECT_EQ(resized(s), (ChartRect{100, 100, 500, 180}));
    ChartEdgeMoves nw;
    nw.left = 1000, nw.top = 1000, nw.moves_left = nw.moves_top = true;
    // A corner drag limits each axis on its own, giving the two results above together.
    EXPECT_EQ(resized(nw), (ChartRect{380, 320, 500, 400}));
    Chart m = c;
    apply_chart_move(m, ChartPoint{-300, -200});  // no limits
    // Both corners shift by the same amount, so the size is kept and coordinates may turn
    // negative.
    EXPECT_EQ(m.rect, (ChartRect{-200, -100, 200, 200}));

    // The result is start * (1 + drag / width), held between 0.4 and 4. Starting at 3, a drag of
    // 1000 would give about 53 and ends at 4; a width of 5 counts as 20, so 1 + 10 / 20 = 1.5. NaN
    // ends at the lower limit.
    EXPECT_FLOAT_EQ(scaled_chart_text(1, 60, 60), 2);    // a drag by the title's width doubles it
    EXPECT_FLOAT_EQ(scaled_chart_text(3, 1000, 60), 4);
    EXPECT_FLOAT_EQ(scaled_chart_text(1, -36, 60), 0.4f);
    EXPECT_FLOAT_EQ(scaled_chart_text(1, 10, 5), 1.5f);  // the divisor is at least 20
    EXPECT_FLOAT_EQ(scaled_chart_text(1, NAN, 60), 0.4f);

    ChartLayout lay;
    lay.plot_rect = ChartRect{108, 130, 392, 292};
    // The chart rectangle inset by 8 px on each side, 284 by 184; the stored plot and title
    // positions are fractions of it.
    ChartRect inner{108, 108, 392, 292};
    Chart p = c;
    // The plot's top-left corner stays put, at (130 - 108) / 184 down, and the far corner stops
    // when 60 by 40 px remain.
    apply_plot_resize(p, lay, inner, ChartPoint{-1000, -1000});
    ASSERT_TRUE(p.plot_area);
    EXPECT_FLOAT_EQ(p.plot_area->x0, 0);
    EXPECT_NEAR(p.plot_area->y0, 22.0f / 184, 1e-6);
    EXPECT_NEAR((p.plot_area->x1 - p.plot_area->x0) * 284, 60, 1e-3);
    EXPECT_NEAR((p.plot_area->y1 - p.plot_area->y0) * 184, 40, 1e-3);

    // A title drag stores (title top-left - (chart top-left + 8)) / (chart size - 16).
    lay.title_rect = ChartRect{200, 108, 260, 122};
    Chart t = c;
    apply_part_drag(t, CHART_PART_TITLE, lay, inner, ChartPoint{10, 20});
    ASSERT_TRUE(t.title_offset);
    EXPECT_NEAR(t.title_offset->x, (210 - 108) / 284.0f, 1e-6);
    EXPECT_NEAR(t.title_offset->y, (128 - 108) / 184.0f, 1e-6);
    Chart none = c;
    lay.legend_rect.reset();
    apply_part_drag(none, CHART_PART_LEGEND, lay, inner, ChartPoint{10, 20});
    EXPECT_FALSE(none.legend_offset) << "no legend shown, nothing dragged";
}

// Checks what a frame's click and press do to the selection kept from before. An empty frame
// result clears it only if the press lies outside both rectangles; (200, 200) is the second one's
// corner and counts as inside.
TEST(ChartOverlayRules, EndOfFrameSelection) {
    std::vector<ChartRect> rects = {ChartRect{0, 0, 100, 100}, ChartRect{50, 50, 200, 200}};
    struct Case {
        const char* what;
        std::optional<uint64_t> selected;
        uint8_t part;
        ChartOverlaySelection frame;
        std::optional<ChartPoint> press;
        std::optional<uint64_t> want_selected;
        uint8_t want_part;
    } cases[] = {
        {"a click selects another chart as a whole", 0, CHART_PART_TITLE, {1, std::nullopt}, ChartPoint{150, 150}, 1,
         CHART_PART_WHOLE},
        {"a click on the selected chart chooses a part", 1, CHART_PART_WHOLE, {1, CHART_PART_LEGEND}, ChartPoint{150, 150}, 1,
         CHART_PART_LEGEND},
        {"a press on a cell clears", 1, CHART_PART_TITLE, {}, ChartPoint{300, 300}, std::nullopt, CHART_PART_WHOLE},
        {"a press on a chart edge keeps", 1, CHART_PART_TITLE, {}, ChartPoint{200, 200}, 1, CHART_PART_TITLE},
        {"no press keeps", 1, CHART_PART_TITLE, {}, std::nullopt, 1, CHART_PART_TITLE},
    };
    for (const Case& k : cases) {
        // Selection and part are changed in place, so each case works on its own copies.
        std::optional<uint64_t> sel = k.selected;
        uint8_t part = k.part;
        finish_chart_selection(k.frame, k.press, rects, sel, part);
        EXPECT_EQ(sel, k.want_selected) << k.what;
        EXPECT_EQ(part, k.want_part) << k.what;
    }
}

}  // namespace
