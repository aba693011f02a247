// The frame's look in a real window under a private X server: the panels in
// their places, a Dark workbook, grid lines off, the same sheet at 150 % and a
// workbook with imported formats keeping its own light look. The pictures stay
// in test-output/frame_view_*.png.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

#include "app/gui/app_frame.h"
#include "platform/gui/gui_window.h"
#include "platform/gui/ui_kit.h"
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
    std::optional<std::string> failure = run_test_window(options, callbacks);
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
    // 150 %: the grid's headers are 1.5 times as tall; the panels around it keep their places.
    const Shot& big = shots[2];
    EXPECT_FLOAT_EQ(big.zoom, 1.5f);
    int x = (int)(cx0 + 30);
    int header_y = first_row_of(dark.img, x, cy0, cy0 + 40, {0x33, 0x37, 0x3B});
    ASSERT_GE(header_y, 0);
    int header_h = run_length(dark.img, x, header_y, {0x33, 0x37, 0x3B});
    int bx = (int)(big.central.x0 + 45);
    int big_y = first_row_of(big.img, bx, (int)big.central.y0, (int)big.central.y0 + 60, {0x33, 0x37, 0x3B});
    ASSERT_GE(big_y, 0);
    int big_h = run_length(big.img, bx, big_y, {0x33, 0x37, 0x3B});
    EXPECT_NEAR(big_h, header_h * 1.5, 3) << header_h << " px at 100 %";
    EXPECT_EQ(big.central.x1, W);
    EXPECT_EQ(big.central.y0, dark.central.y0);
    EXPECT_EQ(big.status.y0, dark.status.y0);
}

// A workbook saved at 60 % by openpyxl: its cells are drawn at 60 %, while the ribbon,
// formula bar, status bar and sheet tabs are drawn as at 100 %, pixel for pixel.
TEST(FrameViewWindow, StoredZoomScalesTheGridAlone) {
    if (!have_program("Xvfb")) GTEST_SKIP() << "Xvfb missing";
    XScope xs;
    ASSERT_TRUE(xs.up) << "Xvfb did not start";
    TempDir dir;
    const std::filesystem::path book = dir.path / "zoom_60.xlsx";
    std::filesystem::copy_file(QX_SOURCE_DIR "/tests/app/gui/fixtures/zoom_60.xlsx", book);
    std::vector<Shot> shots = run({14, 28}, [](App& app, GuiHost&, int frame) {
        if (frame != 15 || app.workbooks.empty() || app.workbooks[0]->sheets.empty()) return;
        Workbook& wb = *app.workbooks[0];
        wb.sheets[0].zoom.reset();
        wb.last_zoomed_sheet.reset();
    }, book.string());
    ASSERT_EQ(shots.size(), 2u);
    save(shots[0], "stored_zoom_60");
    save(shots[1], "stored_zoom_100");
    const Shot& small = shots[0];
    const Shot& full = shots[1];
    EXPECT_FLOAT_EQ(small.zoom, 0.6f);
    EXPECT_FLOAT_EQ(full.zoom, 1.0f);
    // The panels around the grid in the same places.
    for (auto [a, b] : {std::pair{small.ribbon, full.ribbon}, {small.formula_bar, full.formula_bar},
                        {small.status, full.status}, {small.tabs, full.tabs}, {small.central, full.central}}) {
        EXPECT_EQ(a.x0, b.x0);
        EXPECT_EQ(a.y0, b.y0);
        EXPECT_EQ(a.x1, b.x1);
        EXPECT_EQ(a.y1, b.y1);
    }
    // The ribbon, labels included, drawn alike at both zooms.
    int differ = 0, rx1 = (int)full.ribbon.x1, ry1 = (int)full.ribbon.y1;
    for (int y = (int)full.ribbon.y0; y < ry1 && y < full.img.height; y++)
        for (int x = (int)full.ribbon.x0; x < rx1 && x < full.img.width; x++) {
            std::array<uint8_t, 4> a = small.img.at(x, y), b = full.img.at(x, y);
            differ += a[0] != b[0] || a[1] != b[1] || a[2] != b[2];
        }
    EXPECT_EQ(differ, 0) << "ribbon pixels that differ";
    // The green block C2:E5 at 60 % of its width and height: 0.36 of its pixels.
    auto green = [](const Shot& s) {
        return count_pixels_near(s.img, (int)s.central.x0, (int)s.central.y0, (int)s.central.x1, (int)s.central.y1,
                                 {0x00, 0xB0, 0x50}, 3);
    };
    int g60 = green(small), g100 = green(full);
    ASSERT_GT(g100, 1000);
    EXPECT_NEAR(double(g60) / g100, 0.36, 0.05) << g60 << " of " << g100;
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

namespace {

double luminance(uint32_t r, uint32_t g, uint32_t b) {
    auto lin = [](uint32_t c) {
        double v = c / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

double contrast(std::array<uint32_t, 3> a, std::array<uint32_t, 3> b) {
    double la = luminance(a[0], a[1], a[2]), lb = luminance(b[0], b[1], b[2]);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The most frequent colour of a rectangle: the fill behind what is drawn there.
std::array<uint32_t, 3> fill_of(const Image& img, const GuiRect& r) {
    std::map<uint32_t, int> counts;
    for (int y = std::max(0, int(r.y0)); y < std::min(img.height, int(r.y1)); y++)
        for (int x = std::max(0, int(r.x0)); x < std::min(img.width, int(r.x1)); x++) {
            const uint8_t* p = &img.rgba[(size_t(y) * img.width + x) * 4];
            counts[(uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]]++;
        }
    uint32_t best = 0;
    int most = -1;
    for (auto [c, n] : counts)
        if (n > most) best = c, most = n;
    return {best >> 16, (best >> 8) & 0xFF, best & 0xFF};
}

bool inside(const GuiRect& outer, const GuiRect& r) {
    return r.x0 >= outer.x0 - 1 && r.x1 <= outer.x1 + 1 && r.y0 >= outer.y0 - 1 && r.y1 <= outer.y1 + 1;
}

}  // namespace

// Under every theme the ribbon, formula bar, sheet tabs and status bar take the
// theme's colours: under Dark and Midnight their fills are dark and every text the
// frame records there has 4.5:1 against what is behind it; in every theme the active
// sheet tab stands out from the other one.
TEST(FrameViewWindow, EveryBarTakesTheThemesColours) {
    if (!have_program("Xvfb")) GTEST_SKIP() << "Xvfb missing";
    XScope xs;
    ASSERT_TRUE(xs.up) << "Xvfb did not start";
    const struct { UiTheme theme; const char* name; } themes[] = {
        {UI_THEME_DARK, "dark"}, {UI_THEME_MIDNIGHT, "midnight"}, {UI_THEME_LIGHT, "light"}, {UI_THEME_SEPIA, "sepia"}};
    for (const auto& t : themes) {
        GuiRecorder recorder;
        std::vector<Shot> shots = run({8}, [&](App& app, GuiHost& host, int frame) {
            Workbook& wb = *app.workbooks[0];
            host.recorder = &recorder;
            if (frame == 1) {
                choose_ui_theme(wb.canvas_style, t.theme);
                wb.sheets.push_back(new_sheet("Other", 1, 1));
            }
        });
        ASSERT_EQ(shots.size(), 1u) << t.name;
        // The last frame's record, the one the picture shows.
        const std::vector<GuiRecordedPaint>& paints = recorder.paints;
        const Shot& s = shots[0];
        save(s, (std::string("theme_") + t.name).c_str());
        bool dark = t.theme == UI_THEME_DARK || t.theme == UI_THEME_MIDNIGHT;
        int checked = 0;
        for (const GuiRect& bar : {s.ribbon, s.formula_bar, s.tabs, s.status}) {
            std::array<uint32_t, 3> fill = fill_of(s.img, bar);
            if (dark) EXPECT_LT(luminance(fill[0], fill[1], fill[2]), 0.05) << t.name << ": a light bar";
            if (!dark) continue;
            for (const GuiRecordedPaint& p : paints) {
                if (p.kind != GuiPaintKind::Text || p.text.empty() || !inside(bar, p.rect)) continue;
                std::array<uint32_t, 3> ink{p.colour & 0xFF, (p.colour >> 8) & 0xFF, (p.colour >> 16) & 0xFF};
                double c = contrast(ink, fill_of(s.img, p.rect));
                EXPECT_GE(c, 4.5) << t.name << ": \"" << p.text << "\"";
                checked++;
            }
        }
        if (dark) EXPECT_GT(checked, 10) << t.name;
        // The two sheet tabs: the active one stands out.
        const GuiRecordedPaint *first = nullptr, *other = nullptr;
        for (const GuiRecordedPaint& p : paints)
            if (p.kind == GuiPaintKind::Text && inside(s.tabs, p.rect)) {
                if (p.text == "Sheet1") first = &p;
                if (p.text == "Other") other = &p;
            }
        ASSERT_TRUE(first && other) << t.name;
        auto around = [](const GuiRect& r) { return GuiRect{r.x0 - 8, r.y0 - 3, r.x1 + 8, r.y1 + 3}; };
        std::array<uint32_t, 3> a = fill_of(s.img, around(first->rect)), b = fill_of(s.img, around(other->rect));
        int distance = std::abs(int(a[0]) - int(b[0])) + std::abs(int(a[1]) - int(b[1])) + std::abs(int(a[2]) - int(b[2]));
        EXPECT_GE(distance, 24) << t.name << ": the active tab looks like the other";
    }
}
