// The File tab, the Home tab and the status bar in a real window under a private X
// server, the whole program's frame in-process, clicked through xdotool: the File
// tab's two groups with their pictographs, the Home tab's eight group titles in order,
// a real click on "Clear" over a block too large to undo and the status bar's message,
// statistics and right-hand items, then the zoom buttons clicked for real.
// The pictures stay in test-output/file_home_*.png.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <thread>

#include "app/app.h"
#include "app/gui/app_frame.h"
#include "model/sheet.h"
#include "model/undo.h"
#include "model/workbook.h"
#include "platform/gui/gui_window.h"
#include "platform/gui/ui_kit.h"
#include "platform/gui/ui_layout.h"
#include "ribbon/ribbon_tabs.h"
#include "support/gui/xvfb_kit.h"
#include "support/test_support.h"

namespace {

constexpr int W = 1100, H = 700;

struct Shot {
    Image img;
    GuiRecorder rec;
    GuiRect status;
    float zoom = 1;
    const GuiRecordedWidget* find(const std::string& label) const {
        for (const GuiRecordedWidget& w : rec.widgets)
            if (w.label == label) return &w;
        return nullptr;
    }
    // Pixels near `colour` inside the widget's rectangle (the zoom zooms the grid
    // alone: the window's points are its pixels).
    int near(const GuiRect& r, Rgb colour, int tolerance) const {
        return count_pixels_near(img, (int)r.x0, (int)r.y0, (int)r.x1 + 1, (int)r.y1 + 1, colour, tolerance);
    }
};

// A step runs before each frame's update; it returns false to hold the frame count
// (while a click is on its way). Frames listed in `at` are kept.
using Step = std::function<bool(App&, GuiHost&, int, const GuiRecorder&)>;

std::vector<Shot> run(const std::vector<int>& at, Step step) {
    GuiWindowOptions options;
    options.title = "Tessarolune";
    options.app_name = "Tessarolune";
    options.width = W;
    options.height = H;
    std::unique_ptr<App> app;
    std::vector<Shot> shots;
    GuiRecorder rec, last;
    int frames = 0;
    GuiWindowApp callbacks;
    callbacks.start = [&](GuiHost& host) {
        host.recorder = &rec;
        gui_set_animation_time(host, 0);
        StartupOptions o;
        o.open_new_workbook = true;
        app = create_app(host, std::move(o));
        return true;
    };
    callbacks.frame = [&](GuiHost& host) {
        if (step(*app, host, frames + 1, last)) frames++;
        update_app_frame(*app, host);
        request_repaint(*host.repaint);
    };
    callbacks.after_render = [&](GuiHost& host) {
        last = rec;
        if (shots.size() == at.size() || frames != at[shots.size()]) return;
        Shot s;
        s.img.rgba = gui_read_framebuffer(&s.img.width, &s.img.height);
        s.rec = rec;
        s.status = gui_panel_rect(host, "##status_bar");
        s.zoom = gui_zoom_factor(host);
        write_png(test_output_dir() / ("file_home_" + std::to_string(shots.size()) + ".png"), s.img.rgba.data(),
                  s.img.width, s.img.height);
        shots.push_back(std::move(s));
        if (shots.size() == at.size()) host.close_requested = true;
    };
    callbacks.stop = [&](GuiHost&) { app.reset(); };
    std::optional<std::string> failure = run_test_window(options, callbacks);
    EXPECT_FALSE(failure) << *failure;
    return shots;
}

// Real clicks from another thread while the window keeps drawing.
struct Clicker {
    const XvfbServer& x;
    std::thread thread;
    std::atomic<bool> done{true};
    std::string missing;

    // Starts a click on the centre of the widget `label` the last frame drew at or
    // below `min_y` (the sheet tab bar has a "+" of its own).
    void click(const GuiRecorder& last, const std::string& label, float min_y) {
        const GuiRecordedWidget* w = nullptr;
        for (const GuiRecordedWidget& r : last.widgets)
            if (r.label == label && r.rect.y0 >= min_y && !w) w = &r;
        if (!w) {
            missing += label + " ";
            return;
        }
        if (thread.joinable()) thread.join();
        int cx = (int)((w->rect.x0 + w->rect.x1) * 0.5f), cy = (int)((w->rect.y0 + w->rect.y1) * 0.5f);
        done = false;
        thread = std::thread([this, cx, cy] {
            if (std::optional<std::string> win = x_find_window(x, "Tessarolune")) x_click(x, *win, cx, cy);
            done = true;
        });
    }
    ~Clicker() {
        if (thread.joinable()) thread.join();
    }
};

const char* const FILE_BUTTONS[] = {"📄  New", "📂  Open…", "⟳  Reload", "💾  Save", "💾  Save As…"};
const char* const HOME_TITLES[] = {"Clipboard", "History",   "Font",    "Colours",
                                   "My Styles", "Alignment", "Editing", "Assistant"};

}  // namespace

TEST(FileHomeWindow, FileTabHomeTitlesStatusBarAndZoomButtons) {
    if (!have_x_test_tools()) GTEST_SKIP() << "Xvfb, xdotool or ImageMagick missing";
    ScopedXvfbDisplay xs;
    ASSERT_TRUE(xs.start()) << "Xvfb did not start";
    Clicker clicker{xs.x};
    bool sent = false;  // the click of the held frame is on its way
    // 1,000 x 101 numbers, past the Min memory profile's 100,000 cells of undoable edit.
    constexpr uint64_t ROWS = 1000, COLS = 101;
    // Frames: 6 the File tab; 7 Home, the block selected; 10 a click on "Clear";
    // 16 the status bar; then "+", the zoom text and "−", each clicked and shown.
    std::vector<Shot> shots = run({6, 16, 24, 32, 40}, [&](App& app, GuiHost& host, int frame, const GuiRecorder& last) {
        Workbook& wb = *app.workbooks[0];
        if (frame == 1) {
            wb.ribbon_tab = RIBBON_TAB_FILE;
            wb.perf_profile = PerfProfile::MinMemory;
            wb.sheets[0] = new_sheet("Sheet1", ROWS, COLS);
            for (uint64_t r = 0; r < ROWS; r++)
                for (uint64_t c = 0; c < COLS; c++) wb.sheets[0].grid[r][c] = Cell::make_number((double)(r % 4 + 1));
            wb.sheets[0].grid[0][0] = Cell::make_number(9);
        }
        if (frame == 7) {
            wb.ribbon_tab = RIBBON_TAB_HOME;
            wb.selection = Selection{0, 0, ROWS - 1, COLS - 1};
        }
        const char* target = frame == 10 ? "Clear" : frame == 18 ? "+" : frame == 26 ? "110%" : frame == 34 ? "−" : nullptr;
        if (target && !sent) {
            clicker.click(last, target, frame == 10 ? 0 : gui_panel_rect(host, "##status_bar").y0);
            sent = true;
        }
        if (target) {
            if (!clicker.done) return false;
            sent = false;
        }
        return true;
    });
    ASSERT_EQ(shots.size(), 5u) << clicker.missing;
    EXPECT_EQ(clicker.missing, "");

    // The File tab: its two groups and the five buttons, each with a pictograph drawn
    // in the label's first 22 points (not a blank), "First row is header" beside them.
    const Shot& file = shots[0];
    ASSERT_TRUE(file.find("File") && file.find("Import"));
    EXPECT_LT(file.find("File")->rect.x0, file.find("Import")->rect.x0);
    float x = -1;
    for (const char* label : FILE_BUTTONS) {
        const GuiRecordedWidget* b = file.find(label);
        ASSERT_TRUE(b) << label;
        EXPECT_GT(b->rect.x0, x) << label << " in order";
        x = b->rect.x0;
        GuiRect glyph{b->rect.x0 + 6, b->rect.y0 + 3, b->rect.x0 + 28, b->rect.y1 - 3};
        EXPECT_GT(count_dark_pixels(file.img, (int)glyph.x0, (int)glyph.y0, (int)glyph.x1, (int)glyph.y1, 160), 6)
            << label << "'s pictograph";
    }
    EXPECT_TRUE(file.find("First row is header"));
    EXPECT_TRUE(file.find("💾  Save")->enabled) << "a book with a sheet can be saved";

    // The Home tab's titles in reading order (the groups may wrap onto a second row),
    // below the tab strip, which has a "Colours" of its own.
    const Shot& home = shots[1];
    const GuiRecordedWidget* prev = nullptr;
    float strip = home.find("Home")->rect.y1;
    for (const char* title : HOME_TITLES) {
        const GuiRecordedWidget* t = nullptr;
        for (const GuiRecordedWidget& w : home.rec.widgets)
            if (w.label == title && w.rect.y0 > strip) t = &w;
        ASSERT_TRUE(t) << title;
        // A taller group's title sits lower in its row, never by a whole row.
        if (prev) EXPECT_TRUE(t->rect.y0 > prev->rect.y1 + 20 ||
                              (std::abs(t->rect.y0 - prev->rect.y0) < 40 && t->rect.x0 > prev->rect.x0))
            << title << " after " << prev->label;
        EXPECT_GT(count_dark_pixels(home.img, (int)t->rect.x0, (int)t->rect.y0, (int)t->rect.x1 + 1, (int)t->rect.y1 + 1,
                                    200),
                  6)
            << title << " drawn";
        prev = t;
    }

    // "Clear" over 101,000 cells: applied without history, the message in #6E56CF.
    std::string message = std::string("◆  ") + k_edit_too_large_status;
    const GuiRecordedWidget* m = home.find(message);
    ASSERT_TRUE(m);
    EXPECT_GT(home.near(m->rect, {0x6E, 0x56, 0xCF}, 30), 40) << "the message's colour";
    EXPECT_GE(m->rect.y0, home.status.y0);
    // The statistics of the block, the version tag, the AI switch and the zoom.
    double sum = 0;
    for (uint64_t r = 0; r < ROWS; r++) sum += (double)(r % 4 + 1) * COLS;
    sum += 9 - 1;
    char sum_text[64];
    std::snprintf(sum_text, sizeof sum_text, "Sum: %.0f", sum);
    for (const char* label : {(const char*)sum_text, "Count: 101000", "Min: 1", "Max: 9", "◆ Tessarolune v0.1",
                              "🤖 AI", "100%"}) {
        const GuiRecordedWidget* w = home.find(label);
        ASSERT_TRUE(w) << label;
        EXPECT_GE(w->rect.y0, home.status.y0) << label << " in the status bar";
        EXPECT_GT(count_dark_pixels(home.img, (int)w->rect.x0, (int)w->rect.y0, (int)w->rect.x1 + 1, (int)w->rect.y1 + 1,
                                    200),
                  3)
            << label << " drawn";
    }
    EXPECT_EQ(home.zoom, 1.0f);

    // "+" gives 110 %, the zoom text back to 100 %, "−" 90 %; the window keeps its pixels.
    EXPECT_FLOAT_EQ(shots[2].zoom, 1.1f);
    EXPECT_TRUE(shots[2].find("110%"));
    EXPECT_FLOAT_EQ(shots[3].zoom, 1.0f);
    EXPECT_TRUE(shots[3].find("100%"));
    EXPECT_FLOAT_EQ(shots[4].zoom, 0.9f);
    EXPECT_TRUE(shots[4].find("90%"));
    for (const Shot& s : shots) EXPECT_EQ(s.img.width, W);
    // At 110 % the status bar keeps its size: the message is cut short of the
    // statistics rather than drawn underneath.
    const Shot& big = shots[2];
    const GuiRecordedWidget* stats = big.find(sum_text);
    ASSERT_TRUE(stats);
    GuiRect right_part{stats->rect.x0 - 2, big.status.y0, (float)W, big.status.y1};
    EXPECT_EQ(big.near(right_part, {0x6E, 0x56, 0xCF}, 40), 0) << "the message under the statistics";
}
