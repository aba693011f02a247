// The frame's look in a real window under a private X server: the panels in
// their places, a Dark workbook, grid lines off, the same sheet at 150 % and a
// workbook with imported formats keeping its own light look. The pictures stay
// in test-output/frame_view_*.png.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "app/gui/app_frame.h"
#include "platform/gui/gui_window.h"
#include "ribbon/view_settings.h"
#include "support/gui/xvfb_kit.h"
#include "support/test_support.h"

namespace {

constexpr int W = 1100, H = 700;

struct Shot {
    Image img;
    GuiRect central, ribbon, formula_bar, status, tabs;
    float zoom = 1;
};

// Runs the application with one new workbook; `step(app, frame)` runs before each
// frame's update, and the frames listed in `at` are kept.
std::vector<Shot> run(const std::vector<int>& at, std::function<void(App&, GuiHost&, int)> step,
                      const std::string& file = "") {
    GuiWindowOptions options;
    options.title = "Tessarolune";
    options.app_name = "Tessarolune";
    options.width = W;
    options.height = H;
    std::unique_ptr<App> app;
    std::vector<Shot> shots;
    int frames = 0;
    GuiWindowApp callbacks;
    callbacks.start = [&](GuiHost& host) {
        StartupOptions o;
        o.open_new_workbook = file.empty();
        if (!file.empty()) o.file_args = {file};
        app = create_app(host, std::move(o));
        return true;
    };
    callbacks.frame = [&](GuiHost& host) {
        frames++;
        step(*app, host, frames);
        update_app_frame(*app, host);
        request_repaint(*host.repaint);
    };
    callbacks.after_render = [&](GuiHost& host) {
        if (std::find(at.begin(), at.end(), frames) == at.end()) return;
        Shot s;
        std::vector<uint8_t> px = gui_read_framebuffer(&s.img.width, &s.img.height);
        s.img.rgba = std::move(px);
        s.central = gui_panel_rect(host, "##central_panel");
        s.ribbon = gui_panel_rect(host, "##ribbon");
        s.formula_bar = gui_panel_rect(host, "##formula_bar");
        s.status = gui_panel_rect(host, "##status_bar");
        s.tabs = gui_panel_rect(host, "##sheet_tabs");
        s.zoom = gui_zoom_factor(host);
        shots.push_back(std::move(s));
        if (frames == at.back()) host.close_requested = true;
    };
    callbacks.stop = [&](GuiHost&) { app.reset(); };
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();
#endif
    std::optional<std::string> failure = gui_run_window(options, callbacks);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
    EXPECT_FALSE(failure) << *failure;
    return shots;
}

void save(const Shot& s, const char* name) {
    write_png(test_output_dir() / (std::string("frame_view_") + name + ".png"), s.img.rgba.data(), s.img.width,
              s.img.height);
}

// The rows (in pixels) of a column where the colour runs, from `y0` down.
int run_length(const Image& img, int x, int y0, std::array<uint8_t, 3> c) {
    int y = y0;
    while (y < img.height && count_pixels_near(img, x, y, x + 1, y + 1, c, 3) == 1) y++;
    return y - y0;
}

int first_row_of(const Image& img, int x, int y0, int y1, std::array<uint8_t, 3> c) {
    for (int y = y0; y < y1; y++)
        if (count_pixels_near(img, x, y, x + 1, y + 1, c, 3) == 1) return y;
    return -1;
}

struct XScope {
    XvfbServer x;
    std::optional<std::string> old_display;
    bool up = false;
    XScope() {
        up = x.start();
        if (!up) return;
        if (const char* d = getenv("DISPLAY")) old_display = d;
        setenv("DISPLAY", x.display.c_str(), 1);
        setenv("LP_NUM_THREADS", "0", 1);
    }
    ~XScope() {
        if (old_display)
            setenv("DISPLAY", old_display->c_str(), 1);
        else if (up)
            unsetenv("DISPLAY");
    }
};

}  // namespace

TEST(FrameViewWindow, DarkThemeGridLinesAndZoom) {
    if (!have_program("Xvfb")) GTEST_SKIP() << "Xvfb missing";
    XScope xs;
    ASSERT_TRUE(xs.up) << "Xvfb did not start";
    std::vector<Shot> shots = run({6, 12, 20}, [](App& app, GuiHost&, int frame) {
        Workbook& wb = *app.workbooks[0];
        if (frame == 1) choose_ui_theme(wb.canvas_style, UI_THEME_DARK);
        if (frame == 7) wb.canvas_style.grid_line_style = GRID_LINES_NONE;
        if (frame == 13) {
            wb.canvas_style.grid_line_style = GRID_LINES_SOLID;
            wb.sheets[0].zoom = 150;
            wb.ribbon_tab = RIBBON_TAB_FILE;  // Home's groups would fill the zoomed window
            wb.last_zoomed_sheet.reset();  // applied as when the sheet becomes active
        }
    });
    ASSERT_EQ(shots.size(), 3u);
    save(shots[0], "dark");
    save(shots[1], "no_grid_lines");
    save(shots[2], "zoom_150");
    const Shot& dark = shots[0];
    ASSERT_EQ(dark.img.width, W);
    // Panels: ribbon on top, formula bar under it, status bar at the bottom, tabs above it.
    EXPECT_EQ(dark.ribbon.y0, 0);
    EXPECT_EQ(dark.formula_bar.y0, dark.ribbon.y1);
    EXPECT_EQ(dark.central.y0, dark.formula_bar.y1);
    EXPECT_EQ(dark.status.y1, H);
    EXPECT_EQ(dark.tabs.y1, dark.status.y0);
    EXPECT_EQ(dark.central.y1, dark.tabs.y0);
    // The canvas behind the cells and the column headers in the Dark theme's colours.
    int cx0 = (int)dark.central.x0, cy0 = (int)dark.central.y0, cx1 = (int)dark.central.x1, cy1 = (int)dark.central.y1;
    int area = (cx1 - cx0) * (cy1 - cy0);
    EXPECT_GT(count_pixels_near(dark.img, cx0, cy0, cx1, cy1, {0x1E, 0x1E, 0x1E}, 3), area / 4) << "#1E1E1E canvas";
    EXPECT_GT(count_pixels_near(dark.img, cx0, cy0, cx1, cy0 + 40, {0x33, 0x37, 0x3B}, 3), (cx1 - cx0) * 8)
        << "#33373B column headers";
    int grid_lines = count_pixels_near(dark.img, cx0 + 60, cy0 + 40, cx1, cy1, {0x3C, 0x3C, 0x3C}, 2);
    EXPECT_GT(grid_lines, 2000) << "#3C3C3C grid lines";
    // "None": no grid lines at all.
    EXPECT_LT(count_pixels_near(shots[1].img, cx0 + 60, cy0 + 40, cx1, cy1, {0x3C, 0x3C, 0x3C}, 2), grid_lines / 50);
    // 150 %: the window keeps its size in pixels, every element is 1.5 times as tall.
    const Shot& big = shots[2];
    EXPECT_FLOAT_EQ(big.zoom, 1.5f);
    int x = (int)(cx0 + 30);
    int header_y = first_row_of(dark.img, x, cy0, cy0 + 40, {0x33, 0x37, 0x3B});
    ASSERT_GE(header_y, 0);
    int header_h = run_length(dark.img, x, header_y, {0x33, 0x37, 0x3B});
    int bx = (int)(big.central.x0 * 1.5f + 45);
    int big_y = first_row_of(big.img, bx, (int)(big.central.y0 * 1.5f), (int)(big.central.y0 * 1.5f) + 60,
                             {0x33, 0x37, 0x3B});
    ASSERT_GE(big_y, 0);
    int big_h = run_length(big.img, bx, big_y, {0x33, 0x37, 0x3B});
    EXPECT_NEAR(big_h, header_h * 1.5, 3) << header_h << " px at 100 %";
    // In points the window is 1.5 times narrower: the ribbon's groups may wrap onto more rows.
    EXPECT_FLOAT_EQ(big.central.x1, W / 1.5f);
}

TEST(FrameViewWindow, ImportedFormatsKeepTheirLightLookUnderDark) {
    if (!have_program("Xvfb")) GTEST_SKIP() << "Xvfb missing";
    XScope xs;
    ASSERT_TRUE(xs.up) << "Xvfb did not start";
    if (run_command("python3 -c 'import openpyxl'") != 0) GTEST_SKIP() << "openpyxl missing";
    // A workbook saved by another program, with a style table.
    TempDir dir;
    std::string path = (dir.path / "styled.xlsx").string();
    write_file_text(dir.path / "make.py",
                    "import openpyxl\nfrom openpyxl.styles import Font\nwb = openpyxl.Workbook()\nws = wb.active\n"
                    "for r in range(1, 40):\n    ws.cell(r, 1, 'Row %d' % r)\n    ws.cell(r, 2, r * 1.5)\n"
                    "ws['A1'].font = Font(bold=True)\nwb.save(" + py_string(path) + ")\n");
    ASSERT_EQ(run_command("python3 '" + (dir.path / "make.py").string() + "'"), 0);
    std::vector<Shot> shots = run({8}, [&](App& app, GuiHost&, int frame) {
        if (frame == 1) choose_ui_theme(app.workbooks[0]->canvas_style, UI_THEME_DARK);
    }, path);
    ASSERT_EQ(shots.size(), 1u);
    save(shots[0], "imported_under_dark");
    const Shot& s = shots[0];
    int cx0 = (int)s.central.x0, cy0 = (int)s.central.y0, cx1 = (int)s.central.x1, cy1 = (int)s.central.y1;
    EXPECT_GT(count_pixels_near(s.img, cx0, cy0, cx1, cy0 + 40, {0xF0, 0xF0, 0xF0}, 2), (cx1 - cx0) * 8)
        << "#F0F0F0 headers";
    EXPECT_GT(count_pixels_near(s.img, cx0 + 60, cy0 + 40, cx1, cy1, {0xFF, 0xFF, 0xFF}, 2),
              (cx1 - cx0 - 60) * (cy1 - cy0 - 40) / 3)
        << "white cells";
    EXPECT_GT(count_pixels_near(s.img, cx0, cy0 + 10, cx0 + 6, cy1 - 10, {0x1E, 0x1E, 0x1E}, 3), (cy1 - cy0 - 20) * 5)
        << "the panel's margin around the grid stays Dark";
}
