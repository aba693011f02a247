// The built program under a private X server, started with a workbook large enough that
// its load takes seconds in this build: the window draws before the load ends, the status
// line shows the load's bar (with its step and percentage) while it runs, and the sheet
// comes after; and a tab closed while its file loads goes at once. Only the order of what
// the screenshots show is checked, never times. The screenshots stay in
// test-output/start_progress_*.png and test-output/close_loading_*.png.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "files/xlsx_reader_fixture.h"
#include "support/endless_pipe.h"
#include "support/gui/xvfb_kit.h"
#include "support/test_support.h"

static const std::string PROGRAM = QX_BINARY_DIR "/src/tessarolune";

namespace {

// Four sheets of 30,000 rows of eight numbers.
FixtureBook large_book() {
    FixtureBook b;
    for (int s = 0; s < 4; s++) {
        std::string rows;
        rows.reserve(30000 * 200);
        for (int r = 1; r <= 30000; r++) {
            std::string n = std::to_string(r);
            rows += "<row r=\"" + n + "\">";
            for (char c = 'A'; c <= 'H'; c++) rows += std::string("<c r=\"") + c + n + "\"><v>" + std::to_string(r * 10 + (c - 'A')) + "</v></c>";
            rows += "</row>";
        }
        b.sheets.push_back({"Part" + std::to_string(s + 1), std::move(rows)});
    }
    return b;
}

}  // namespace

TEST(StartProgressWindow, BarShowsWhileTheBookLoadsThenTheSheet) {
    if (!have_x_test_tools()) GTEST_SKIP() << "Xvfb, xdotool or ImageMagick missing";
    XvfbServer x;
    ASSERT_TRUE(x.start()) << "Xvfb did not start";
    TempDir dir;
    write_fixture(dir, "large.xlsx", large_book());

    XProgram program;
    ASSERT_TRUE(program.start(x, PROGRAM, {"--windowed", "large.xlsx"}, dir.path));
    std::optional<std::string> window = x_find_window(x, "Tessarolune");
    ASSERT_TRUE(window);
    std::optional<std::array<int, 2>> at = x_window_position(x, *window);
    ASSERT_TRUE(at);
    const int left = (*at)[0], top = (*at)[1];
    const std::array<uint8_t, 3> purple = {0x6E, 0x56, 0xCF};  // the status colour and the cursor's headers

    // Screenshots back to back until the sheet shows: the bar's purple in the status line
    // at the window's bottom, the headers' purple in the central area.
    int shots = 0, first_bar = -1, first_sheet = -1, first_drawn = -1;
    for (; shots < 600 && first_sheet < 0; shots++) {
        std::filesystem::path png = test_output_dir() / ("start_progress_" + std::to_string(shots) + ".png");
        ASSERT_TRUE(x_screenshot(x, png));
        std::optional<Image> img = read_png(png);
        ASSERT_TRUE(img);
        const bool drawn = count_pixels_near(*img, left, top, left + 1100, top + 40, {0xF7, 0xF8, 0xFA}, 2) > 10000;
        const bool bar = count_pixels_near(*img, left, top + 660, left + 500, top + 700, purple, 10) > 300;
        const bool sheet = count_pixels_near(*img, left, top + 100, left + 1100, top + 640, purple, 10) > 300;
        if (drawn && first_drawn < 0) first_drawn = shots;
        if (bar && first_bar < 0) first_bar = shots;
        if (sheet) first_sheet = shots;
        if (!bar && !sheet) std::filesystem::remove(png);
    }
    ASSERT_GE(first_sheet, 0) << "the sheet never showed";
    EXPECT_GE(first_drawn, 0);
    EXPECT_LT(first_drawn, first_sheet) << "the window drew nothing before the load ended";
    ASSERT_GE(first_bar, 0) << "no screenshot showed the load's bar";
    EXPECT_LT(first_bar, first_sheet);
    // The last screenshot with the sheet has no bar left.
    std::optional<Image> last = read_png(test_output_dir() / ("start_progress_" + std::to_string(first_sheet) + ".png"));
    ASSERT_TRUE(last);
    EXPECT_LT(count_pixels_near(*last, left, top + 660, left + 500, top + 700, purple, 10), 50);
}

// Two tabs: a small file and a pipe whose load never ends while the test feeds it. The
// loading tab's "×" closes it while the pipe is still fed: the strip goes (one tab left)
// and the window goes on drawing, rather than freezing until the load ends.
TEST(StartProgressWindow, ClosingALoadingTabDoesNotWaitForTheLoad) {
    if (!have_x_test_tools()) GTEST_SKIP() << "Xvfb, xdotool or ImageMagick missing";
    XvfbServer x;
    ASSERT_TRUE(x.start()) << "Xvfb did not start";
    TempDir dir;
    {
        std::ofstream small(dir.path / "small.csv");
        small << "a,b\n1,2\n";
    }
    EndlessPipe pipe(dir.path / "endless.csv");
    ASSERT_TRUE(pipe.made);

    XProgram program;
    ASSERT_TRUE(program.start(x, PROGRAM, {"--windowed", "small.csv", "endless.csv"}, dir.path));
    std::optional<std::string> window = x_find_window(x, "Tessarolune");
    ASSERT_TRUE(window);
    std::optional<std::array<int, 2>> at = x_window_position(x, *window);
    ASSERT_TRUE(at);
    const int left = (*at)[0], top = (*at)[1];
    const std::array<uint8_t, 3> tab_blue = {188, 214, 247};  // the active tab and the "×" buttons
    auto strip_shown = [&](const Image& img) {
        return count_pixels_near(img, left, top, left + 700, top + 34, tab_blue, 12) > 200;
    };

    // The strip, with the pipe being read.
    std::optional<Image> img;
    for (int i = 0; i < 600; i++) {
        ASSERT_TRUE(x_screenshot(x, test_output_dir() / "close_loading_before.png"));
        img = read_png(test_output_dir() / "close_loading_before.png");
        ASSERT_TRUE(img);
        if (strip_shown(*img) && pipe.lines > 20) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(strip_shown(*img)) << "the tab strip never showed";
    ASSERT_GT(pipe.lines.load(), 20u) << "the pipe is not being read";
    // The loading tab is the last: its "×" holds the strip's rightmost dark strokes (the
    // separator after it is lighter).
    int last_dark = -1;
    for (int px = left; px < left + 700; px++)
        if (count_dark_pixels(*img, px, top + 6, px + 1, top + 30) > 0) last_dark = px;
    ASSERT_GT(last_dark, left + 100) << "no \"\u00d7\" found in the strip";
    ASSERT_TRUE(x_click(x, *window, last_dark - left - 3, 18));

    // The strip goes while the pipe is still fed.
    bool gone = false;
    for (int i = 0; i < 300 && !gone; i++) {
        ASSERT_TRUE(x_screenshot(x, test_output_dir() / "close_loading_after.png"));
        img = read_png(test_output_dir() / "close_loading_after.png");
        ASSERT_TRUE(img);
        gone = !strip_shown(*img);
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const uint64_t fed = pipe.lines.load();
    EXPECT_TRUE(gone) << "the tab strip stayed: closing the tab waited for its load";
    EXPECT_FALSE(program.wait_exit(0)) << "the program ended";
    pipe.stop = true;
    EXPECT_GT(fed, 20u);
}
