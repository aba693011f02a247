// The grid in a real window under a private X server: what a user sees of the
// schemes, headers, stripes, the reveal button, scrolling to the cursor and a
// sheet of 16,384 columns. The pictures stay in test-output/grid_*.png.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>

#include "files/load/open_file.h"
#include "grid/cell_editing.h"
#include "grid/gui/sheet_grid.h"
#include "platform/gui/gui_window.h"
#include "support/gui/xvfb_kit.h"
#include "support/test_support.h"

namespace {

constexpr int W = 1280, H = 800;

// Draws the workbook's grid over the whole window for `frames` frames (`step` runs
// before each) and keeps the last one as test-output/<name>.png.
std::optional<Image> shoot(Workbook& wb, const std::string& name, int frames = 4,
                           std::function<void(Workbook&, int)> step = nullptr) {
    GuiWindowOptions options;
    options.title = "Grid";
    options.app_name = "Grid";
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
        const Rgba& b = wb.canvas_style.background;
        panel.fill = IM_COL32(b.r, b.g, b.b, b.a);
        panel.margin = ImVec2(0, 0);
        gui_begin_central_panel(host, panel);
        GridEditOutputs out;
        draw_sheet_grid(host, wb, wb.sheets[wb.active_sheet], nullptr, out);
        gui_end_panel(host);
        request_repaint(*host.repaint);
    };
    app.after_render = [&](GuiHost& host) {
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

std::array<uint8_t, 3> px(const Image& img, int x, int y) {
    auto p = img.at(x, y);
    return {p[0], p[1], p[2]};
}

#define EXPECT_RGB(img, x, y, r, g, b) \
    EXPECT_EQ(px(img, x, y), (std::array<uint8_t, 3>{r, g, b})) << "at (" << (x) << ", " << (y) << ") "

Workbook csv_workbook(const TempDir& dir) {
    std::string text = "Item,Q1,Q2\n";
    for (int i = 1; i <= 30; ++i) text += "Line " + std::to_string(i) + "," + std::to_string(i * 10) + "," + std::to_string(i * 7) + "\n";
    write_file_text(dir.path / "book.csv", text);
    Workbook wb = new_workbook_record();
    open_file(wb, dir.path / "book.csv");
    EXPECT_FALSE(wb.error_notice) << *wb.error_notice;
    wb.selection.reset();  // the colours without the cursor's highlight
    return wb;
}

TEST(GridWindow, CanvasSchemeLightAndDark) {
    XSession xs;
    if (!xs.start()) GTEST_SKIP() << "Xvfb missing";
    TempDir dir;
    Workbook wb = csv_workbook(dir);
    ASSERT_FALSE(wb.sheets.empty());
    std::optional<Image> light = shoot(wb, "grid_csv_light");
    ASSERT_TRUE(light);
    EXPECT_RGB(*light, 56 + 100, 4, 0xF6, 0xF7, 0xF9);   // header fill, away from the label
    EXPECT_RGB(*light, 4, 24 + 3, 0xF6, 0xF7, 0xF9);     // row header
    EXPECT_RGB(*light, 56 + 120, 24 + 3, 0xF7, 0xF7, 0xF7);       // row 1 striped
    EXPECT_RGB(*light, 56 + 120, 24 + 22 + 3, 0xFF, 0xFF, 0xFF);  // row 2 the panel's white
    EXPECT_RGB(*light, 56 + 129, 24 + 22 + 10, 0xD8, 0xDE, 0xE8); // grid line on A2's right edge
    EXPECT_RGB(*light, 56 + 60, 24 + 21, 0xD8, 0xDE, 0xE8);       // and on A1's bottom edge
    EXPECT_GT(count_dark_pixels(*light, 56, 24, 56 + 130, 24 + 22), 10) << "A1's text";
    wb.canvas_style.theme = UI_THEME_DARK;
    wb.canvas_style.background = rgb(0x1E, 0x1E, 0x1E);
    wb.canvas_style.grid = rgb(0x3C, 0x3C, 0x3C);
    std::optional<Image> dark = shoot(wb, "grid_csv_dark");
    ASSERT_TRUE(dark);
    EXPECT_RGB(*dark, 56 + 100, 4, 0x33, 0x37, 0x3B);
    EXPECT_RGB(*dark, 56 + 120, 24 + 3, 0x28, 0x28, 0x28);  // the stripe over #1E1E1E
    EXPECT_RGB(*dark, 56 + 120, 24 + 22 + 3, 0x1E, 0x1E, 0x1E);
}

TEST(GridWindow, StyledWorkbookHasTheFixedLightLook) {
    XSession xs;
    if (!xs.start()) GTEST_SKIP() << "Xvfb missing";
    if (run_command("python3 -c 'import openpyxl'") != 0) GTEST_SKIP() << "openpyxl missing";
    TempDir dir;
    std::filesystem::path book = dir.path / "styled.xlsx";
    std::string script = "import openpyxl\nfrom openpyxl.styles import Font\nwb = openpyxl.Workbook()\nws = wb.active\n"
                         "for r in range(1, 30):\n    ws.cell(r, 1, 'Row %d' % r)\n    ws.cell(r, 2, r * 1.5)\n"
                         "ws['A1'].font = Font(bold=True)\n"
                         "for r in range(6, 9):\n    ws.row_dimensions[r].hidden = True\n"
                         "wb.save(" + py_string(book.string()) + ")\n";
    write_file_text(dir.path / "make.py", script);
    ASSERT_EQ(run_command("python3 '" + (dir.path / "make.py").string() + "'"), 0);
    Workbook wb = new_workbook_record();
    open_file(wb, book);
    ASSERT_FALSE(wb.error_notice) << *wb.error_notice;
    wb.selection.reset();  // the colours without the cursor's highlight
    ASSERT_FALSE(wb.sheets[0].cell_formats->empty()) << "the style table was read";
    std::optional<Image> img = shoot(wb, "grid_xlsx_styled");
    ASSERT_TRUE(img);
    const Sheet& s = wb.sheets[0];
    int w = int(grid_column_width(s, 0)), h = int(table_row_height(s, 0));
    EXPECT_RGB(*img, 56 + w / 2 + 20, 4, 0xF0, 0xF0, 0xF0);
    EXPECT_RGB(*img, 56 + w + 10, 24 + 3, 0xFF, 0xFF, 0xFF) << "white cells, no stripes";
    EXPECT_RGB(*img, 56 + w + 10, 24 + h + 3, 0xFF, 0xFF, 0xFF);
    EXPECT_RGB(*img, 56 + w - 1, 24 + 10, 0xE2, 0xE2, 0xE2);
    // Rows 6-8 hidden: row 9's header sits under row 5 and carries the 13 x 13 "+".
    int y9 = 24 + 5 * h, cy = y9 + h / 2;
    EXPECT_EQ(count_pixels_near(*img, 0, y9, 6, y9 + h, {0xF0, 0xF0, 0xF0}, 0) < 6 * h, true) << "the square's left part";
    EXPECT_GT(count_pixels_near(*img, 1, cy - 7, 3, cy + 7, {0xBD, 0xBD, 0xBD}, 30), 8) << "its outline";
    EXPECT_GT(count_pixels_near(*img, 8 - 4, cy - 4, 8 + 5, cy + 5, {0x55, 0x5A, 0x60}, 60), 3) << "the + sign";
}

TEST(GridWindow, ScrollsToTheCursorAndDrawsWideSheetsWithoutGaps) {
    XSession xs;
    if (!xs.start()) GTEST_SKIP() << "Xvfb missing";
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    wb.sheets[0] = new_sheet("Wide", 50, 16384);
    wb.sheets[0].default_column_width = 32;
    // Beyond the right edge: column 60 (x 56 + 1920) is out of a 1280-px view.
    std::optional<Image> img = shoot(wb, "grid_scrolled_to_cursor", 5, [](Workbook& w, int frame) {
        if (frame == 2) {
            w.selection = Selection{3, 60, 3, 60};
            w.request_scroll_to_cursor = true;
        }
    });
    ASSERT_TRUE(img);
    ASSERT_GT(wb.horizontal_scroll_offset, 0);
    // The selected header is whole: 32 px of #6E56CF (less its lines) inside the view.
    int selected = 0;
    for (int x = 56; x < W - 16; ++x) selected += px(*img, x, 3) == std::array<uint8_t, 3>{0x6E, 0x56, 0xCF};
    EXPECT_GE(selected, 30);
    float left = 56 + 60 * 32 - wb.horizontal_scroll_offset;
    EXPECT_GE(left, 56);
    EXPECT_LE(left + 32, W);
    // No gap: every header pixel is header fill, line or label, never the white panel.
    for (int x = 56; x < W - 16; ++x)
        if (px(*img, x, 2) == std::array<uint8_t, 3>{255, 255, 255}) {
            ADD_FAILURE() << "a gap in the header row at x " << x;
            break;
        }
    // And at the far right end of the sheet.
    std::optional<Image> end = shoot(wb, "grid_16384_columns", 5, [](Workbook& w, int frame) {
        if (frame == 2) {
            w.selection = Selection{0, 16383, 0, 16383};
            w.request_scroll_to_cursor = true;
        }
    });
    ASSERT_TRUE(end);
    int fill = 0;
    for (int x = 56; x < W - 16; ++x) fill += px(*end, x, 2) != std::array<uint8_t, 3>{255, 255, 255};
    EXPECT_EQ(fill, W - 16 - 56) << "the header row is drawn across the view";
    EXPECT_GT(count_pixels_near(*end, W - 60, 0, W, 24, {0x6E, 0x56, 0xCF}, 2), 100) << "XFD at the right edge";
}

// An openpyxl workbook: B2 filled FFC000, a thin red left border on D2, a merged
// B4:D5 with centred text, and a selected block F2:H4 with the cursor on F2.
TEST(GridWindow, PaintedCellsOfAnOpenpyxlWorkbook) {
    XSession xs;
    if (!xs.start()) GTEST_SKIP() << "Xvfb missing";
    if (run_command("python3 -c 'import openpyxl'") != 0) GTEST_SKIP() << "openpyxl missing";
    TempDir dir;
    std::filesystem::path book = dir.path / "painted.xlsx";
    std::string script =
        "import openpyxl\nfrom openpyxl.styles import PatternFill, Border, Side, Alignment\n"
        "wb = openpyxl.Workbook()\nws = wb.active\n"
        "ws['A1'] = 'Plain'\nws['B2'] = 42\nws['B2'].fill = PatternFill('solid', fgColor='FFC000')\n"
        "ws['D2'] = 'Left'\nws['D2'].border = Border(left=Side(style='thin', color='FF0000'))\n"
        "ws.merge_cells('B4:D5')\nws['B4'] = 'Merged'\n"
        "ws['B4'].alignment = Alignment(horizontal='center', vertical='center')\n"
        "wb.save(" + py_string(book.string()) + ")\n";
    write_file_text(dir.path / "make.py", script);
    ASSERT_EQ(run_command("python3 '" + (dir.path / "make.py").string() + "'"), 0);
    Workbook wb = new_workbook_record();
    open_file(wb, book);
    ASSERT_FALSE(wb.error_notice) << *wb.error_notice;
    const Sheet& s = wb.sheets[0];
    auto x_of = [&](uint64_t c) { return 56 + int(grid_column_span(s, 0, c)); };
    auto y_of = [&](uint64_t r) { return 24 + int(table_row_span(s, 0, r)); };
    int cw = int(grid_column_width(s, 0));
    wb.selection = Selection{3, 7, 1, 5};  // anchor H4, cursor F2
    std::optional<Image> img = shoot(wb, "grid_painted_cells");
    ASSERT_TRUE(img);
    // B2's fill reaches its own right and bottom edges: no grid line of its own.
    int bx = x_of(1), by = y_of(1), bh = y_of(2) - by;
    EXPECT_RGB(*img, bx + 4, by + 3, 255, 192, 0);
    EXPECT_RGB(*img, bx + cw - 1, by + 3, 255, 192, 0);
    EXPECT_RGB(*img, bx + 4, by + bh - 1, 255, 192, 0);
    // D2's left border: a column of red pixels at its left edge.
    int dx = x_of(3);
    EXPECT_EQ(count_pixels_near(*img, dx - 1, by, dx, by + bh, {255, 0, 0}, 10), bh);
    // The merged range's text centred in it, one outline only around the selection's cursor.
    int mx0 = x_of(1), mx1 = x_of(4), my0 = y_of(3), my1 = y_of(5);
    int lo = mx1, hi = mx0, top = my1, bottom = my0;
    for (int y = my0 + 2; y < my1 - 2; ++y)
        for (int x = mx0 + 2; x < mx1 - 2; ++x)
            if (px(*img, x, y)[0] < 128) {
                lo = std::min(lo, x), hi = std::max(hi, x), top = std::min(top, y), bottom = std::max(bottom, y);
            }
    ASSERT_LT(lo, hi) << "the merged text is drawn";
    EXPECT_NEAR((lo + hi) / 2.0, (mx0 + mx1) / 2.0, 1.5);
    EXPECT_NEAR((top + bottom) / 2.0, (my0 + my1) / 2.0, 3) << "glyph ink sits a little above the line's centre";
    EXPECT_EQ(count_pixels_near(*img, x_of(2) - 3, my0 + 2, x_of(2) + 3, my1 - 2, {0xE2, 0xE2, 0xE2}, 4), 0)
        << "no grid line inside the merged range";
    // The selected block tinted about (224, 219, 245) over white, the cursor cell untinted.
    int fx = x_of(5), gx = x_of(6);
    EXPECT_GT(count_pixels_near(*img, gx + 10, by + 5, gx + 40, by + 10, {224, 219, 245}, 3), 100);
    EXPECT_GT(count_pixels_near(*img, fx + 10, by + 5, fx + 40, by + 10, {255, 255, 255}, 0), 100);
    EXPECT_GT(count_pixels_near(*img, fx, by, fx + 3, by + bh, {0x6E, 0x56, 0xCF}, 8), bh) << "the cursor outline";
    // File colours off: the fill gone and the cell white.
    wb.canvas_style.file_colours = false;
    std::optional<Image> plain = shoot(wb, "grid_painted_cells_no_file_colours");
    ASSERT_TRUE(plain);
    EXPECT_RGB(*plain, bx + 4, by + 3, 255, 255, 255);
    EXPECT_EQ(count_pixels_near(*plain, dx - 1, by, dx, by + bh, {255, 0, 0}, 40), 0);
}

// The editor over B1 while a formula points at A1:A3: its text, the green range
// with its outline on the outer edges only; then "=SU" with the suggestion list.
TEST(GridWindow, EditorPointModeAndSuggestions) {
    XSession xs;
    if (!xs.start()) GTEST_SKIP() << "Xvfb missing";
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    for (int r = 0; r < 3; ++r) set_cell_from_input(wb.sheets[0], r, 0, std::to_string(r + 1));
    wb.canvas_style.striped_rows = false;
    wb.selection = Selection{0, 1, 0, 1};
    wb.open_edit = CellEdit{0, 1};
    wb.edit_text = "=SUM(";
    wb.request_start_editor = true;
    std::optional<uint64_t> cursor;
    insert_reference_at_cursor(wb.edit_text, wb.point_mode, cursor, 0, 0, 2, 0, true, 0, 0);
    wb.editor_cursor_request = cursor;
    std::optional<Image> img = shoot(wb, "grid_editor_point_mode", 6);
    ASSERT_TRUE(img);
    ASSERT_TRUE(wb.open_edit) << "the edit stays open";
    EXPECT_EQ(wb.edit_text, "=SUM(A1:A3");
    // Column A: x 56..186; rows 24 + 22 r. The tint over white is about (224, 236, 227).
    EXPECT_GT(count_pixels_near(*img, 80, 24 + 22 + 4, 150, 24 + 22 + 18, {224, 236, 227}, 8), 300) << "A2 tinted";
    auto green = [&](int x0, int y0, int x1, int y1) {
        return count_pixels_near(*img, x0, y0, x1, y1, {26, 127, 55}, 60);
    };
    EXPECT_GT(green(60, 23, 180, 26), 60) << "top edge of A1";
    EXPECT_GT(green(60, 24 + 66 - 2, 180, 24 + 66 + 1), 60) << "bottom edge of A3";
    EXPECT_LT(green(60, 24 + 22 - 2, 180, 24 + 22 + 1), 10) << "no edge between A1 and A2";
    EXPECT_GT(count_dark_pixels(*img, 186 + 4, 24 + 2, 186 + 120, 24 + 20), 20) << "the editor's text over B1";
    wb.edit_text = "=SU";
    wb.point_mode.reset();
    wb.editor_cursor_request = 3;
    std::optional<Image> list = shoot(wb, "grid_editor_suggestions", 6);
    ASSERT_TRUE(list);
    EXPECT_GT(count_dark_pixels(*list, 186, 24 + 24, 186 + 160, 24 + 24 + 100), 60) << "names under the editor";
}

}  // namespace
