// Charts on the grid in a real window under a private X server: a chart sits on the row
// it is anchored to as the grid draws it, is cut at the row and column headers, and a
// chart below the data is reached with the wheel. The pictures stay in
// test-output/grid_chart_*.png.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "charts/chart_ops.h"
#include "files/load/open_file.h"
#include "grid/grid_geometry.h"
#include "grid/gui/sheet_grid.h"
#include "platform/gui/gui_window.h"
#include "support/gui/xvfb_kit.h"
#include "support/test_support.h"

namespace {

constexpr int W = 1280, H = 800;

// Draws the active sheet's grid over the whole window for `frames` frames (`step` runs
// before each, `between` after each is shown, where input for the next one goes) and
// keeps the last one as test-output/<name>.png.
std::optional<Image> shoot(Workbook& wb, const std::string& name, int frames,
                           std::function<void(Workbook&, int)> step = nullptr,
                           std::function<void(int)> between = nullptr) {
    GuiWindowOptions options;
    options.title = "Charts";
    options.app_name = "Charts";
    options.width = W;
    options.height = H;
    std::vector<uint8_t> shot;
    int w = 0, h = 0, frame = 0;
    GuiWindowApp app;
    app.start = [](GuiHost&) { return true; };
    app.frame = [&](GuiHost& host) {
        ++frame;
        if (step) step(wb, frame);
        GuiPanelFrame panel;
        panel.fill = IM_COL32_WHITE;
        panel.margin = ImVec2(0, 0);
        gui_begin_central_panel(host, panel);
        GridEditOutputs out;
        draw_sheet_grid(host, wb, wb.sheets[wb.active_sheet], nullptr, out);
        gui_end_panel(host);
        request_repaint(*host.repaint);
    };
    app.after_render = [&](GuiHost& host) {
        if (between) between(frame);
        if (frame == frames) {
            shot = gui_read_framebuffer(&w, &h);
            host.close_requested = true;
        }
    };
    std::optional<std::string> failure = run_test_window(options, app);
    EXPECT_FALSE(failure) << *failure;
    if (failure || w != W || h != H) return std::nullopt;
    write_png(test_output_dir() / (name + ".png"), shot.data(), w, h);
    return Image{w, h, shot};
}

struct XSession {
    XvfbServer x;
    std::optional<ScopedEnv> display, threads;
    bool start() {
        if (!have_program("Xvfb") || !x.start(W, H)) return false;
        display.emplace("DISPLAY", x.display);
        threads.emplace("LP_NUM_THREADS", "0");
        return true;
    }
};

const std::array<uint8_t, 3> BLUE = {0x44, 0x72, 0xC4}, CARD_LINE = {0xCF, 0xCF, 0xCF};

// A sheet of 20-pixel rows (as a file of Calibri 11 stores them; drawn 21 high) with a
// column chart of its own data at `row`, from column `col`, 360 x 220.
Workbook chart_workbook(uint64_t rows, uint64_t cols, uint64_t row, uint64_t col) {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    wb.sheets[0] = new_sheet("Sheet1", rows, cols);
    Sheet& s = wb.sheets[0];
    s.default_row_height = 20;
    Chart c = new_chart(ChartKind::Column);
    ChartSeries series;
    series.name = "Units";
    series.values = {4, 8, 6, 9};
    c.series.push_back(series);
    c.category_labels = {"a", "b", "c", "d"};
    float x0 = float(chart_columns_span(s, col)), y0 = float(chart_rows_span(s, row));
    c.rect = ChartRect{x0, y0, x0 + 360, y0 + 220};
    s.charts.push_back(std::move(c));
    wb.selection.reset();
    return wb;
}

// The first y from `y0` down at column x whose pixel is the card's outline.
int card_top(const Image& img, int x, int y0) {
    for (int y = y0; y < img.height; ++y)
        if (count_pixels_near(img, x, y, x + 1, y + 1, CARD_LINE, 6) == 1) return y;
    return -1;
}

}  // namespace

// The chart anchored on row 31 starts where the grid draws row 31, not where rows of
// the 18-pixel rule would put it; scrolled to the right it is cut at the row headers.
TEST(GridWindow, ChartSitsOnItsRowAndUnderTheHeaders) {
    XSession xs;
    if (!xs.start()) GTEST_SKIP() << "Xvfb missing";
    Workbook wb = chart_workbook(60, 40, 30, 2);
    const Sheet& s = wb.sheets[0];
    ASSERT_EQ(table_row_height(s, 0), 21);
    std::optional<Image> img = shoot(wb, "grid_chart_on_its_row", 4);
    ASSERT_TRUE(img);
    const int row_top = int(GRID_HEADER_HEIGHT + table_row_span(s, 0, 30));  // 654
    const int x = int(GRID_ROW_HEADER_WIDTH + chart_columns_span(s, 2)) + 150;
    int top = card_top(*img, x, 500);
    EXPECT_GE(top, row_top - 1) << "drawn above its row (the 18-pixel rule)";
    EXPECT_LE(top, row_top + 1);

    // The cursor far right scrolls the chart's left part under the row headers.
    wb.selection = Selection{0, 8, 0, 8};  // scrolls 394 px: the chart spans screen x -78 to 282
    std::optional<Image> scrolled = shoot(wb, "grid_chart_under_the_headers", 4, [](Workbook& w, int frame) {
        if (frame == 1) w.request_scroll_to_cursor = true;
    });
    ASSERT_TRUE(scrolled);
    int blue = count_pixels_near(*scrolled, 56, 0, W, H, BLUE, 12);
    ASSERT_GT(blue, 200) << "the chart is still in view";
    EXPECT_EQ(count_pixels_near(*scrolled, 0, row_top + 30, 54, row_top + 200, {0xFF, 0xFF, 0xFF}, 2), 0)
        << "no card over the row headers";
    EXPECT_EQ(count_pixels_near(*scrolled, 0, row_top + 30, 54, row_top + 200, BLUE, 12), 0);
}

// At a zoom of 50 % the chart anchored on row 31 and column C starts where the grid
// draws that cell at 50 %.
TEST(GridWindow, ChartStaysOnItsCellAtTheSheetsZoom) {
    XSession xs;
    if (!xs.start()) GTEST_SKIP() << "Xvfb missing";
    Workbook wb = chart_workbook(60, 40, 30, 2);
    wb.sheets[0].zoom = 50;
    const Sheet& s = wb.sheets[0];
    std::optional<Image> img = shoot(wb, "grid_chart_at_zoom_50", 4);
    ASSERT_TRUE(img);
    const int row_top = int(grid_header_height(s) + table_row_span(s, 0, 30));
    const int left = int(grid_row_header_width(s) + grid_column_span(s, 0, 2));
    EXPECT_EQ(row_top, 12 + 315);
    int top = card_top(*img, left + 75, 200);
    EXPECT_GE(top, row_top - 1);
    EXPECT_LE(top, row_top + 1);
    // Its columns inside its 180 x 110 card, none of them left of it.
    EXPECT_GT(count_pixels_near(*img, left, row_top, left + 180, row_top + 110, BLUE, 12), 300);
    EXPECT_EQ(count_pixels_near(*img, 0, row_top, left - 2, row_top + 110, BLUE, 12), 0);
    EXPECT_EQ(count_pixels_near(*img, left + 185, row_top, W, H, BLUE, 12), 0);
}

// A chart below the data: the wheel scrolls far enough to show it whole.
TEST(GridWindow, ChartBelowTheDataIsReachedWithTheWheel) {
    XSession xs;
    if (!xs.start()) GTEST_SKIP() << "Xvfb missing";
    Workbook wb = chart_workbook(20, 8, 70, 1);
    // The wheel turned over the grid (the pointer rests at the screen's centre).
    std::optional<Image> img = shoot(wb, "grid_chart_below_the_data", 40, nullptr, [](int frame) {
        if (frame > 2 && frame < 36) ImGui::GetIO().MouseWheel = -5;
    });
    ASSERT_TRUE(img);
    EXPECT_GT(count_pixels_near(*img, 56, 24, W, H, BLUE, 12), 2000) << "the chart's columns are in view";
    // Its bottom edge too: the card's outline under the columns.
    const int x = int(GRID_ROW_HEADER_WIDTH + 130) + 20;
    bool bottom = false;
    for (int y = H - 1; y > 24 && !bottom; --y)
        bottom = count_pixels_near(*img, x, y, x + 1, y + 1, CARD_LINE, 6) == 1 &&
                 count_pixels_near(*img, 56, y - 60, W, y, BLUE, 12) > 200;  // the columns stand on it
    EXPECT_TRUE(bottom) << "the chart's bottom edge is reachable";
}

// A file openpyxl wrote, read by the loader: the line chart anchored at B40 starts on
// row 40 as drawn; its first series (markers "none") and the scatters are in
// test-output/grid_chart_marks.png; the scatter with a line style draws its line, the
// one whose series has no line draws its points alone.
TEST(GridWindow, ChartsOfAFileSitOnTheirCellsWithTheirLines) {
    XSession xs;
    if (!xs.start()) GTEST_SKIP() << "Xvfb missing";
    Workbook wb = new_workbook_record();
    open_file(wb, std::filesystem::path(QX_SOURCE_DIR) / "tests/files/fixtures/chart_marks.xlsx");
    ASSERT_FALSE(wb.error_notice) << *wb.error_notice;
    ASSERT_EQ(wb.sheets.size(), 1u);
    const Sheet& s = wb.sheets[0];
    ASSERT_EQ(s.charts.size(), 3u);
    EXPECT_TRUE(s.charts[0].series.at(0).no_markers);
    EXPECT_TRUE(s.charts[1].scatter_lines);
    EXPECT_TRUE(s.charts[2].series.at(0).no_line);
    // The cursor on A71 (inside the rows laid out to reach the charts), after the file's own
    // cursor is taken: row 40 comes into view at the top.
    std::optional<Image> img = shoot(wb, "grid_chart_marks", 6, [](Workbook& w, int frame) {
        if (frame != 2) return;
        w.selection = Selection{70, 0, 70, 0};
        w.request_scroll_to_cursor = true;
    });
    ASSERT_TRUE(img);
    // The scroll the cursor asked for: its row's bottom at the view's bottom.
    const double view_h = H - GRID_HEADER_HEIGHT - 14;  // under the header, over the horizontal scrollbar
    const double scroll = table_row_span(s, 0, 71) - view_h;
    const int row_40 = int(GRID_HEADER_HEIGHT + table_row_span(s, 0, 39) - scroll);
    const int x = int(GRID_ROW_HEADER_WIDTH + chart_columns_span(s, 1)) + 200;
    int top = card_top(*img, x, 30);
    EXPECT_GE(top, row_40 - 2) << "the chart is drawn above B40";
    EXPECT_LE(top, row_40 + 2);
    // The two scatters side by side at row 60: the joined one has its line's pixels too.
    const int row_60 = int(GRID_HEADER_HEIGHT + table_row_span(s, 0, 59) - scroll);
    const int b = int(GRID_ROW_HEADER_WIDTH + chart_columns_span(s, 1));
    const int j = int(GRID_ROW_HEADER_WIDTH + chart_columns_span(s, 9));
    int joined = count_pixels_near(*img, b, row_60, j, H, BLUE, 40);
    int points = count_pixels_near(*img, j, row_60, W, H, BLUE, 40);
    EXPECT_GT(points, 50) << "the points are drawn";
    EXPECT_GT(joined, points + 300) << "the line joins the points";
}
