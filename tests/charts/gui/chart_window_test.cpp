// The chart painter over a real ImGui draw list: headless for the turned text,
// and in a window under a private X server for what a user sees. The picture of
// every kind stays in test-output/chart_kinds.png.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <cstdlib>
#include <optional>

#include "charts/chart_layout.h"
#include "charts/chart_ops.h"
#include "charts/gui/chart_draw_list_painter.h"
#include "platform/gui/gui_window.h"
#include "support/gui/gui_rig.h"
#include "support/gui/xvfb_kit.h"
#include "support/test_support.h"

namespace {

ChartSeries series_of(std::string name, std::vector<double> values) {
    ChartSeries s;
    s.name = std::move(name);
    s.values = std::move(values);
    return s;
}

// One chart of each kind with a title, a legend and plausible data.
std::vector<Chart> sample_charts() {
    std::vector<Chart> out;
    std::vector<std::string> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun"};
    for (uint8_t k = 0; k < CHART_KIND_COUNT; ++k) {
        ChartKind kind = ChartKind(k);
        Chart c = new_chart(kind);
        c.title = std::string(chart_kind_name(kind)) + " chart";
        c.category_labels = months;
        c.series = {series_of("North", {12, 15, 11, 18, 21, 19}), series_of("South", {8, 9, 14, 12, 10, 16})};
        switch (kind) {
        case ChartKind::Pie: c.series.resize(1); break;
        case ChartKind::Doughnut: c.series.push_back(series_of("West", {3, 4, 5, 6, 7, 8})); break;
        case ChartKind::Radar: c.radar_filled = true; break;
        case ChartKind::Scatter:
            c.series[0].x_values = {1, 2.5, 3, 4.5, 6, 7};
            c.series[1].x_values = {1.5, 2, 4, 5, 5.5, 8};
            break;
        case ChartKind::Bubble:
            c.series[0].bubble_sizes = {1, 4, 2, 8, 3, 5};
            c.series[1].bubble_sizes = {2, 2, 6, 1, 4, 3};
            break;
        case ChartKind::Stock:
            c.series = {series_of("Open", {10, 12, 11, 14, 13, 15}), series_of("High", {13, 14, 13, 16, 15, 17}),
                        series_of("Low", {9, 10, 9, 12, 11, 13}), series_of("Close", {12, 11, 12, 13, 14, 16})};
            break;
        case ChartKind::Combo:
            c.series[0].combo_kind = ComboSeriesKind::Column;
            c.series[1].combo_kind = ComboSeriesKind::Line;
            c.series[1].secondary_axis = true;
            c.y2_axis_title = "South";
            break;
        case ChartKind::Column:
            c.y_axis_title = "Units";
            c.data_labels = ChartDataLabels::Value;
            break;
        case ChartKind::Bar: c.x_axis_title = "Month"; break;
        case ChartKind::Area: c.grouping = ChartGrouping::Stacked; break;
        default: break;
        }
        out.push_back(std::move(c));
    }
    return out;
}

ChartRect cell_rect(size_t i) {
    float w = 316, h = 262;
    return ChartRect{4 + float(i % 4) * (w + 4), 4 + float(i / 4) * (h + 4), 4 + float(i % 4) * (w + 4) + w,
                     4 + float(i / 4) * (h + 4) + h};
}

// A frame's draw list receives the turned title as a tall box of glyph quads.
TEST(ChartDrawList, TurnedTextStandsUpright) {
    ImVec2 lo(1e9f, 1e9f), hi(-1e9f, -1e9f);
    int emitted = 0;
    GuiRig rig([&](GuiHost&) {
        ImDrawList* dl = ImGui::GetForegroundDrawList();
        ChartDrawListPainter p(dl, ImGui::GetFont());
        int first = dl->VtxBuffer.Size;
        p.turned_text(ChartPoint{100, 300}, ChartTextTurn::Upward, 11, chart_colour(0x555555), "Revenue by month");
        emitted = dl->VtxBuffer.Size - first;
        for (int i = first; i < dl->VtxBuffer.Size; ++i) {
            lo = ImVec2(std::min(lo.x, dl->VtxBuffer[i].pos.x), std::min(lo.y, dl->VtxBuffer[i].pos.y));
            hi = ImVec2(std::max(hi.x, dl->VtxBuffer[i].pos.x), std::max(hi.y, dl->VtxBuffer[i].pos.y));
        }
    });
    rig.frame();
    ASSERT_GT(emitted, 0);
    EXPECT_GT(hi.y - lo.y, 3 * (hi.x - lo.x));  // reads upward: taller than wide
    EXPECT_LE(hi.y, 300.5f);
    EXPECT_GE(lo.x, 99.5f);
    // A faded colour keeps its hue (within the rounding of the fade) and loses opacity.
    unsigned faded = chart_imgui_colour(chart_faded(chart_colour(0x4472C4), 0.5f));
    EXPECT_EQ(faded >> 24, 128u);
    EXPECT_NEAR(int(faded & 0xFF), 0x44, 1);
    EXPECT_NEAR(int((faded >> 8) & 0xFF), 0x72, 1);
    EXPECT_NEAR(int((faded >> 16) & 0xFF), 0xC4, 1);
}

// Every kind painted into a window; the recording of the same charts says where
// the card corner, the title and the legend swatch must show.
TEST(ChartWindow, EveryKindDrawnWhereTheRecordingPutsIt) {
    if (!have_program("Xvfb")) GTEST_SKIP() << "Xvfb missing";
    XvfbServer x;
    ASSERT_TRUE(x.start()) << "Xvfb did not start";
    ScopedEnv display("DISPLAY", x.display);
    ScopedEnv one_thread("LP_NUM_THREADS", "0");
    std::vector<Chart> charts = sample_charts();
    std::vector<ChartLayout> layouts(charts.size());
    GuiWindowOptions options;
    options.title = "Charts";
    options.app_name = "Charts";
    options.width = 1280;
    options.height = 800;
    std::vector<uint8_t> shot;
    int w = 0, h = 0, frames = 0;
    GuiWindowApp callbacks;
    callbacks.start = [](GuiHost&) { return true; };
    callbacks.frame = [&](GuiHost& host) {
        frames++;
        ImDrawList* dl = ImGui::GetBackgroundDrawList();
        dl->AddRectFilled(ImVec2(0, 0), ImVec2(1280, 800), IM_COL32(0xEE, 0xEF, 0xF2, 255));
        ChartDrawListPainter painter(dl, ImGui::GetFont());
        for (size_t i = 0; i < charts.size(); ++i) {
            layouts[i] = compute_chart_layout(charts[i], painter, cell_rect(i));
            paint_chart(charts[i], painter, cell_rect(i), layouts[i]);
        }
        request_repaint(*host.repaint);
    };
    callbacks.after_render = [&](GuiHost& host) {
        if (frames == 3) {
            shot = gui_read_framebuffer(&w, &h);
            host.close_requested = true;
        }
    };
    std::optional<std::string> failure = run_test_window(options, callbacks);
    ASSERT_FALSE(failure) << *failure;
    ASSERT_EQ(w, 1280);
    ASSERT_EQ(h, 800);
    ASSERT_TRUE(write_png(test_output_dir() / "chart_kinds.png", shot.data(), w, h));
    Image img{w, h, shot};
    for (size_t i = 0; i < charts.size(); ++i) {
        SCOPED_TRACE(chart_kind_name(charts[i].kind));
        ChartRect r = cell_rect(i);
        // The card is white inside its corner, the outline grey on its edge, the page outside.
        EXPECT_EQ(count_pixels_near(img, int(r.x0) + 10, int(r.y0) + 2, int(r.x0) + 20, int(r.y0) + 6, {255, 255, 255}, 2),
                  40);
        EXPECT_GT(count_pixels_near(img, int(r.x0) + 10, int(r.y0), int(r.x0) + 60, int(r.y0) + 1, {0xCF, 0xCF, 0xCF}, 12),
                  40);
        // The title's glyphs inside its rectangle, none just above it.
        ASSERT_TRUE(layouts[i].title_rect);
        ChartRect t = *layouts[i].title_rect;
        EXPECT_GT(count_dark_pixels(img, int(t.x0), int(t.y0), int(t.x1), int(t.y1)), 20);
        EXPECT_EQ(count_dark_pixels(img, int(t.x0), int(t.y0) - 7, int(t.x1), int(t.y0) - 1), 0);
        // The first legend swatch in its colour at the left of the legend box.
        ASSERT_TRUE(layouts[i].legend_rect);
        ChartRect L = *layouts[i].legend_rect;
        std::vector<ChartLegendEntry> entries = chart_legend_entries(charts[i]);
        Rgba c = entries[0].colour;
        int sx = int(L.x0), sy = charts[i].legend_position == LEGEND_RIGHT ? int(L.y0 + 4) : int(L.y0);
        EXPECT_GT(count_pixels_near(img, sx + 2, sy + 2, sx + 8, sy + 12, {c.r, c.g, c.b}, 8), 12);
    }
}

}  // namespace
