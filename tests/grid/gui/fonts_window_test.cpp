// The program's fonts and cell text in a real window under a private X server: a
// cell in Courier New drawn in its monospaced substitute, unknown ids drawn as
// Calibri, symbols and pictograph stand-ins in labels, the text gamma; spilled,
// wrapped, fitted, italic, rich and double-underlined cells. The pictures stay in
// test-output/fonts_*.png.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>

#include "files/load/open_file.h"
#include "grid/font_definitions.h"
#include "grid/gui/fonts.h"
#include "grid/gui/sheet_grid.h"
#include "grid/grid_geometry.h"
#include "platform/gui/gui_window.h"
#include "support/gui/xvfb_kit.h"
#include "support/test_support.h"

namespace {

constexpr int W = 1280, H = 800;

// The grid of `wb` under a line of labels, with the workbook's fonts registered
// before the first frame, as the program starts; `gamma` overrides the upload's.
std::optional<Image> shoot(Workbook& wb, const std::string& name, std::optional<float> gamma = std::nullopt,
                           int* grid_top = nullptr) {
    GuiWindowOptions options;
    options.title = "Fonts";
    options.app_name = "Fonts";
    options.width = W;
    options.height = H;
    std::vector<uint8_t> shot;
    int w = 0, h = 0, frame = 0;
    GuiWindowApp app;
    app.start = [&](GuiHost& host) {
        register_fonts(host, wb.used_font_ids);
        if (gamma) {
            host.text_gamma = *gamma;
            host.textures.reload_fonts(host.textures.user);
        }
        return true;
    };
    app.frame = [&](GuiHost& host) {
        ++frame;
        GuiPanelFrame top;
        top.fill = IM_COL32_WHITE;
        gui_begin_top_panel(host, "##labels", top);
        ui_label(host, "\xF0\x9F\x93\x84  New");
        ImGui::SameLine();
        ui_label(host, "\xE2\x97\x86 \xE2\x96\xBE \xE2\x9F\xB3 \xE2\x9A\xA1");
        gui_end_panel(host);
        if (grid_top) *grid_top = int(gui_panel_rect(host, "##labels").y1);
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
        if (frame == 4) {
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

// Columns of the box holding dark pixels: the text's ink.
std::vector<int> ink_columns(const Image& img, int x0, int y0, int x1, int y1) {
    std::vector<int> cols;
    for (int x = x0; x < x1; x++)
        if (count_dark_pixels(img, x, y0, x + 1, y1) > 0) cols.push_back(x);
    return cols;
}

int ink(const Image& img, int x0, int y0, int x1, int y1) {
    int sum = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            auto p = img.at(x, y);
            sum += 255 - p[1];
        }
    return sum;
}

}  // namespace

TEST(GridWindow, FontsOfAWorkbookAndLabels) {
    ScopedXvfbDisplay xs;
    if (!xs.start(W, H)) GTEST_SKIP() << "Xvfb missing";
    if (run_command("python3 -c 'import openpyxl'") != 0) GTEST_SKIP() << "openpyxl missing";
    TempDir dir;
    std::filesystem::path book = dir.path / "fonts.xlsx";
    std::string script =
        "import openpyxl\nfrom openpyxl.styles import Font\n"
        "wb = openpyxl.Workbook()\nws = wb.active\n"
        "ws['A1'] = 'iiiiiiii'\nws['A1'].font = Font(name='Courier New')\n"
        "ws['A2'] = 'WWWWWWWW'\nws['A2'].font = Font(name='Courier New')\n"
        "ws['A3'] = 'iiiiiiii'\nws['A3'].font = Font(name='Tahoma')\n"
        "ws['A4'] = 'Mixed'\n"
        "ws['A5'] = 'Mixed'\nws['A5'].font = Font(name='Calibri')\n"
        "ws.column_dimensions['A'].width = 30\n"
        "wb.save(" + py_string(book.string()) + ")\n";
    write_file_text(dir.path / "make.py", script);
    ASSERT_EQ(run_command("python3 '" + (dir.path / "make.py").string() + "'"), 0);
    Workbook wb = new_workbook_record();
    open_file(wb, book);
    ASSERT_FALSE(wb.error_notice) << *wb.error_notice;
    // Font id 20 has no face of its own: it draws as Calibri.
    wb.sheets[0].styles[CellKey{3, 0}].font_id = 20;
    wb.used_font_ids.push_back(20);
    int grid_top = 0;
    std::optional<Image> img = shoot(wb, "fonts_workbook", std::nullopt, &grid_top);
    ASSERT_TRUE(img);
    ASSERT_GT(grid_top, 0);
    const Sheet& s = wb.sheets[0];
    int top = grid_top + 24;  // below the header row
    int row_h = int(table_row_span(s, 0, 1));
    auto row_box = [&](int r) { return std::pair<int, int>{top + 2 + r * row_h, top + (r + 1) * row_h - 2}; };
    // Monospaced: eight i take as much space as eight W.
    auto [a0, a1] = row_box(0);
    auto [b0, b1] = row_box(1);
    auto [c0, c1] = row_box(2);
    std::vector<int> is = ink_columns(*img, 60, a0, 400, a1), ws = ink_columns(*img, 60, b0, 400, b1);
    std::vector<int> tahoma = ink_columns(*img, 60, c0, 400, c1);
    ASSERT_FALSE(is.empty());
    ASSERT_FALSE(ws.empty());
    ASSERT_FALSE(tahoma.empty());
    int mono_i = is.back() - is.front(), mono_w = ws.back() - ws.front();
    EXPECT_NEAR(mono_i, mono_w, 10) << "Courier New draws monospaced";
    EXPECT_LT(tahoma.back() - tahoma.front(), mono_i / 2) << "a proportional face is narrower";
    // An unknown face (id past the table) looks exactly as Calibri.
    auto [d0, d1] = row_box(3);
    auto [e0, e1] = row_box(4);
    EXPECT_EQ(ink_columns(*img, 60, d0, 400, d1), ink_columns(*img, 60, e0, 400, e1));
    // The labels: the page stand-in and four symbols are drawn, not blanks.
    EXPECT_GT(count_dark_pixels(*img, 0, 0, 40, grid_top), 20) << "the page pictograph";
    EXPECT_GT(count_dark_pixels(*img, 58, 0, 110, grid_top), 30) << "the symbols";
}

TEST(GridWindow, FontsTextGamma) {
    ScopedXvfbDisplay xs;
    if (!xs.start(W, H)) GTEST_SKIP() << "Xvfb missing";
    TempDir dir;
    std::string text = "Label\n";
    for (int i = 0; i < 20; i++) text += "The quick brown fox jumps over the lazy dog\n";
    write_file_text(dir.path / "text.csv", text);
    Workbook wb = new_workbook_record();
    open_file(wb, dir.path / "text.csv");
    ASSERT_FALSE(wb.error_notice);
    wb.sheets[0].column_widths = {400};
    std::optional<Image> unset = shoot(wb, "fonts_gamma_default", parse_text_gamma(std::nullopt));
    std::optional<Image> high = shoot(wb, "fonts_gamma_1_6", parse_text_gamma("1.6"));
    std::optional<Image> linear = shoot(wb, "fonts_gamma_1_0", parse_text_gamma("1.0"));
    ASSERT_TRUE(unset && high && linear);
    EXPECT_EQ(unset->rgba, high->rgba) << "an out-of-range gamma is the default";
    int i_default = ink(*unset, 56, 60, 500, 400), i_linear = ink(*linear, 56, 60, 500, 400);
    EXPECT_LT(i_linear, i_default) << "gamma 1.0 draws lighter text than 0.8";
}

TEST(GridWindow, FontsCellTextLayouts) {
    ScopedXvfbDisplay xs;
    if (!xs.start(W, H)) GTEST_SKIP() << "Xvfb missing";
    if (run_command("python3 -c 'import openpyxl'") != 0) GTEST_SKIP() << "openpyxl missing";
    TempDir dir;
    std::filesystem::path book = dir.path / "layouts.xlsx";
    std::string script =
        "import openpyxl\nfrom openpyxl.styles import Font, Alignment\n"
        "from openpyxl.cell.rich_text import CellRichText, TextBlock\nfrom openpyxl.cell.text import InlineFont\n"
        "wb = openpyxl.Workbook()\nws = wb.active\n"
        "ws['A1'] = 'A long text that runs over its neighbours until it meets a number'\nws['D1'] = 7\n"
        "ws['A3'] = 'several words that wrap onto lines inside the cell'\n"
        "ws['A3'].alignment = Alignment(wrap_text=True)\nws.row_dimensions[3].height = 60\n"
        "ws['F1'] = 3.14159265358979\nws['G1'] = 3.14159265358979\nws['G1'].font = Font(italic=True)\n"
        "ws.column_dimensions['F'].width = 32 / 7\nws.column_dimensions['G'].width = 32 / 7\n"
        "ws['A5'] = CellRichText([TextBlock(InlineFont(b=True), 'Hello '), TextBlock(InlineFont(color='FFFF0000'), 'World')])\n"
        "ws['A7'] = 'Double'\nws['A7'].font = Font(underline='double')\n"
        "wb.save(" + py_string(book.string()) + ")\n";
    write_file_text(dir.path / "make.py", script);
    ASSERT_EQ(run_command("python3 '" + (dir.path / "make.py").string() + "'"), 0);
    Workbook wb = new_workbook_record();
    open_file(wb, book);
    ASSERT_FALSE(wb.error_notice) << *wb.error_notice;
    wb.canvas_style.striped_rows = false;
    int grid_top = 0;
    std::optional<Image> img = shoot(wb, "fonts_cell_layouts", std::nullopt, &grid_top);
    ASSERT_TRUE(img);
    const Sheet& s = wb.sheets[0];
    int top = grid_top + 24;
    auto x_of = [&](uint64_t c) { return 56 + int(grid_column_span(s, 0, c)); };
    auto y_of = [&](uint64_t r) { return top + int(table_row_span(s, 0, r)); };
    // A1's text runs over B1 and C1 and stops at D1.
    EXPECT_GT(count_dark_pixels(*img, x_of(1) + 2, y_of(0) + 2, x_of(2) - 2, y_of(1) - 2), 10) << "over B1";
    EXPECT_GT(count_dark_pixels(*img, x_of(2) + 2, y_of(0) + 2, x_of(3) - 2, y_of(1) - 2), 10) << "over C1";
    EXPECT_EQ(count_dark_pixels(*img, x_of(3) + 1, y_of(0) + 2, x_of(3) + 40, y_of(1) - 2), 0) << "cut at D1";
    // The wrapped cell holds several lines within its own width.
    int lines = 0;
    bool in_line = false;
    for (int y = y_of(2) + 1; y < y_of(3) - 1; y++) {
        bool dark = count_dark_pixels(*img, x_of(0) + 2, y, x_of(1) - 2, y + 1) > 0;
        lines += dark && !in_line;
        in_line = dark;
    }
    EXPECT_GE(lines, 2) << "several lines";
    EXPECT_EQ(count_dark_pixels(*img, x_of(1) + 1, y_of(2) + 2, x_of(1) + 60, y_of(3) - 2), 0) << "no spill";
    // The number fits its 32-px column; the italic one is clipped at its edges.
    EXPECT_GT(count_dark_pixels(*img, x_of(5) + 1, y_of(0) + 2, x_of(6) - 1, y_of(1) - 2), 10);
    EXPECT_GT(count_dark_pixels(*img, x_of(6) + 1, y_of(0) + 2, x_of(7) - 1, y_of(1) - 2), 10);
    EXPECT_EQ(count_dark_pixels(*img, x_of(7) + 1, y_of(0) + 2, x_of(7) + 30, y_of(1) - 2), 0) << "clipped";
    // Two lines under the double-underlined text.
    int under = 0;
    in_line = false;
    for (int y = (y_of(6) + y_of(7)) / 2; y < y_of(7) - 1; y++) {
        bool dark = count_dark_pixels(*img, x_of(0) + 8, y, x_of(0) + 30, y + 1) >= 15;
        under += dark && !in_line;
        in_line = dark;
    }
    EXPECT_GE(under, 2) << "two lines";

    // Rich text: openpyxl writes it inline; LibreOffice moves it into the shared
    // strings, whose runs the loader reads. Red only in its right part.
    if (!have_program("soffice")) GTEST_SKIP() << "soffice missing";
    TempDir profile, lo;
    std::string log;
    ASSERT_EQ(run_command("soffice -env:UserInstallation=file://" + profile.path.string() +
                              " --headless --convert-to xlsx --outdir '" + lo.path.string() + "' '" + book.string() +
                              "' 2>&1",
                          &log),
              0)
        << log;
    Workbook rich = new_workbook_record();
    open_file(rich, lo.path / "layouts.xlsx");
    ASSERT_FALSE(rich.error_notice) << *rich.error_notice;
    ASSERT_TRUE(rich.sheets[0].rich_text.count(CellKey{4, 0}));
    rich.canvas_style.striped_rows = false;
    img = shoot(rich, "fonts_rich_text", std::nullopt, &grid_top);
    ASSERT_TRUE(img);
    const Sheet& rs = rich.sheets[0];
    top = grid_top + 24;
    int a0 = 56, a1 = 56 + int(grid_column_span(rs, 0, 1)) + 60;
    int r0 = top + int(table_row_span(rs, 0, 4)), r1 = top + int(table_row_span(rs, 0, 5));
    int mid = a0 + 6 + 40;  // "Hello " in a proportional face at 14.7 px is about 40 px wide
    EXPECT_EQ(count_pixels_near(*img, a0, r0, mid - 6, r1, {255, 0, 0}, 90), 0);
    EXPECT_GT(count_pixels_near(*img, mid + 4, r0, a1, r1, {255, 0, 0}, 90), 10);
}
