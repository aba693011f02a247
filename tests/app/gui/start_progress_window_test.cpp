// The built program under a private X server, started with a workbook large enough that
// its load takes seconds in this build: the window draws before the load ends, the status
// line shows the load's bar (with its step and percentage) while it runs, and the sheet
// comes after. Only the order of what the screenshots show is checked, never times.
// The screenshots stay in test-output/start_progress_*.png.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "files/xlsx_reader_fixture.h"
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
