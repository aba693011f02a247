// The outline strips and the trace arrows in a real window under a private X
// server: the column strip's bracket and "−" right of column E, the "+" beside
// column B after a real click on it, the row strip's button under a row group, and
// the Light theme's arrow and range box. The pictures stay in test-output/outline_*.png.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "grid/gui/sheet_grid.h"
#include "grid/trace_arrows.h"
#include "platform/gui/gui_window.h"
#include "support/gui/xvfb_kit.h"
#include "support/test_support.h"

namespace {

constexpr int W = 1280, H = 800;

// The grid over the whole window in ImGui's light style; `step` runs before each
// frame with the server, so that it can click. The last frame is kept as
// test-output/<name>.png.
std::optional<Image> shoot(Workbook& wb, const XvfbServer& x, const std::string& name, int frames,
                           std::function<void(Workbook&, int)> step = nullptr) {
    GuiWindowOptions options;
    options.title = "Outline";
    options.app_name = "Outline";
    options.width = W;
    options.height = H;
    std::vector<uint8_t> shot;
    int w = 0, h = 0, frame = 0;
    GuiWindowApp app;
    app.start = [](GuiHost&) {
        ImGui::StyleColorsLight();
        return true;
    };
    app.frame = [&](GuiHost& host) {
        ++frame;
        if (step) step(wb, frame);
        GuiPanelFrame panel;
        const Rgba& b = wb.canvas_style.background;
        panel.fill = IM_COL32(b.r, b.g, b.b, b.a);
        panel.margin = ImVec2(0, 0);
        gui_begin_central_panel(host, panel);
        GridEditOutputs out;
        draw_sheet_grid(host, wb, wb.sheets[wb.active_sheet], wb.trace_arrows.get(), out);
        gui_end_panel(host);
        request_repaint(*host.repaint);
    };
    app.after_render = [&](GuiHost& host) {
        if (frame == frames) {
            shot = gui_read_framebuffer(&w, &h);
            host.close_requested = true;
        }
    };
    (void)x;
    std::optional<std::string> failure = run_test_window(options, app);
    EXPECT_FALSE(failure) << *failure;
    if (failure || w != W || h != H) return std::nullopt;
    write_png(test_output_dir() / (name + ".png"), shot.data(), w, h);
    return Image{w, h, shot};
}

constexpr Rgb WHITE{255, 255, 255}, HEADER_FILL{0xF6, 0xF7, 0xF9}, HEADER_TEXT{0x4B, 0x55, 0x63};

// Columns C:E and rows 3-5 grouped. The strip is y 0..18, the header row 18..42,
// row k's top 42 + 22 k; column A starts at x 56.
TEST(GridWindow, OutlineStripsCollapseOnARealClick) {
    ScopedXvfbDisplay xs;
    if (!xs.start(W, H)) GTEST_SKIP() << "Xvfb missing";
    if (!have_x_test_tools()) GTEST_SKIP() << "xdotool or ImageMagick missing";
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    wb.sheets[0].column_outline_levels = {0, 0, 1, 1, 1};
    wb.sheets[0].row_outline_levels = {0, 0, 1, 1, 1};
    std::optional<Image> open = shoot(wb, xs.x, "outline_strips_expanded", 4);
    ASSERT_TRUE(open);
    const Image& img = *open;
    int bx = 56 + 2 + 5 * 130;  // the button right of column E
    EXPECT_EQ(pixel_rgb(img, 300, 16), HEADER_FILL) << "the strip's fill";
    EXPECT_GT(count_pixels_near(img, 56 + 2 + 2 * 130 + 4, 8, bx - 2, 9, HEADER_TEXT, 40), 380) << "the bracket's line";
    EXPECT_GT(count_pixels_near(img, 56 + 2 + 2 * 130 - 1, 10, 56 + 2 + 2 * 130 + 1, 16, HEADER_TEXT, 100), 5) << "its tick";
    EXPECT_EQ(pixel_rgb(img, bx + 3, 4), WHITE) << "the button";
    EXPECT_GT(count_pixels_near(img, bx, 2, bx + 1, 15, HEADER_TEXT, 60), 10) << "its outline";
    EXPECT_GT(count_pixels_near(img, bx + 3, 4, bx + 10, 13, HEADER_TEXT, 100), 3) << "the minus";
    EXPECT_EQ(count_pixels_near(img, bx + 16, 0, W, 16, HEADER_TEXT, 100), 0) << "nothing right of the button";
    // The row strip's button under row 5 (index 4): 42 + 5 * 22 + 2.
    int by = 42 + 5 * 22 + 2;
    EXPECT_EQ(pixel_rgb(img, 4, by + 3), WHITE);
    EXPECT_GT(count_pixels_near(img, 1, by, 2, by + 13, HEADER_TEXT, 60), 10);
    EXPECT_GT(count_pixels_near(img, 7, 42 + 2 * 22 + 3, 8, by, HEADER_TEXT, 60), 40) << "the row bracket";

    std::optional<std::string> window;
    std::optional<Image> shut = shoot(wb, xs.x, "outline_strips_collapsed", 12, [&](Workbook&, int frame) {
        if (frame != 3) return;
        window = x_find_window(xs.x, "Outline", 60);
        if (window) x_click(xs.x, *window, bx + 6, 8);
    });
    ASSERT_TRUE(window) << "the window was found";
    ASSERT_TRUE(shut);
    EXPECT_EQ(wb.sheets[0].hidden_columns, (std::vector<uint8_t>{0, 0, 1, 1, 1})) << "the click collapsed C:E";
    int px = 56 + 2 + 2 * 130;  // right of column B
    EXPECT_EQ(pixel_rgb(*shut, px + 3, 4), WHITE) << "the + beside B";
    EXPECT_GT(count_pixels_near(*shut, px + 5, 4, px + 8, 13, HEADER_TEXT, 100), 3) << "the plus's upright";
    EXPECT_EQ(count_pixels_near(*shut, px + 16, 7, W, 9, HEADER_TEXT, 40), 0) << "no bracket over a collapsed group";
}

// B1 "=A1*2" and D6 "=SUM(A1:A3)" traced in the Light theme: #1F53C4 on the
// segment between A1's and B1's centres with the dot and the head, and the box
// around A1:A3.
TEST(GridWindow, TraceArrowsInTheLightTheme) {
    ScopedXvfbDisplay xs;
    if (!xs.start(W, H)) GTEST_SKIP() << "Xvfb missing";
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    wb.canvas_style.striped_rows = false;
    Sheet& s = wb.sheets[0];
    for (int r = 0; r < 3; ++r) set_cell_from_input(s, r, 0, std::to_string(r + 1));
    set_cell_from_input(s, 0, 1, "=A1*2");
    set_cell_from_input(s, 5, 3, "=SUM(A1:A3)");
    wb.selection = Selection{0, 1, 0, 1};
    trace_precedents_level(wb);
    wb.selection = Selection{5, 3, 5, 3};
    trace_precedents_level(wb);
    ASSERT_TRUE(wb.trace_arrows);
    ASSERT_EQ(wb.trace_arrows->arrows.size(), 2u);
    wb.selection.reset();
    std::optional<Image> img = shoot(wb, xs.x, "outline_trace_arrows_light", 4);
    ASSERT_TRUE(img);
    const Rgb blue{0x1F, 0x53, 0xC4};
    // Row 1 is y 24..46 (centre 35); A1's centre x 121, B1's 251.
    EXPECT_GT(count_pixels_near(*img, 140, 34, 220, 37, blue, 40), 80) << "the line";
    EXPECT_GT(count_pixels_near(*img, 118, 32, 125, 39, blue, 40), 12) << "the dot";
    EXPECT_GT(count_pixels_near(*img, 238, 30, 253, 41, blue, 40), 15) << "the head";
    // The box around A1:A3 (x 56..186, y 24..90): its edges, not its inside.
    EXPECT_GT(count_pixels_near(*img, 60, 88, 180, 91, blue, 40), 100) << "the bottom edge";
    EXPECT_GT(count_pixels_near(*img, 55, 50, 58, 85, blue, 40), 30) << "the left edge";
    EXPECT_LT(count_pixels_near(*img, 70, 60, 110, 80, blue, 40), 5) << "nothing inside";
}

}  // namespace
