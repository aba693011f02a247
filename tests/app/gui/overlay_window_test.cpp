// The whole program's frame in a real window under a private X server, driven by
// real pointer and key events (xdotool): the cursor moved to B2 by a click and a
// key, View ▸ Freeze Panes ▸ Freeze at selection draws the split lines after A and
// row 1, which stay while the rows scroll; a chart read from an openpyxl workbook
// stays under its cells, a drag moves it, and Ctrl+Z does not move it back. Pictures stay in test-output/overlay_*.png.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "app/gui/app_frame.h"
#include "grid/grid_geometry.h"
#include "platform/gui/gui_window.h"
#include "platform/gui/ui_kit.h"
#include "model/chart.h"
#include "support/gui/xvfb_kit.h"
#include "support/test_support.h"

namespace {

// Runs the program in a window on the test's own thread while a second thread plays the user.
// After each render the window callbacks copy the recorder and the first sheet's state into Seen;
// the driver thread polls that copy under the mutex, sends the next xdotool event and keeps
// rectangles for later. Pictures go the other way: the driver posts a number and waits until the
// frame side has written the file. Failures are stored as text and end the run through the done
// flag. The checks run only after the window has closed and the driver is joined, so they read the
// results without a lock.
constexpr int W = 1280, H = 800;

// What the frame thread shows the script thread.
struct Seen {
    std::mutex m;
    // A whole copy made after each render, so the driver never reads the live recorder while a
    // frame is filling it.
    GuiRecorder rec;
    bool frozen = false;
    std::optional<Selection> selection;
    float width_a = 0, height_1 = 0;  // column A's and row 1's sizes
    // The rectangle stored in the sheet's chart, by which the drag is judged; the layer below is
    // the place on screen, by which scrolling is judged.
    ChartRect chart{};
    GuiRect layer{};
    uint64_t frames = 0;
};

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Runs one xdotool command line against the private display and returns its output, errors
// included. The 60 s limit keeps a stuck xdotool from blocking the driver thread for good.
std::string xdo(const XvfbServer& x, const std::string& args) {
    std::string out;
    run_command("DISPLAY=" + x.display + " timeout 60 xdotool " + args + " 2>&1", &out);
    return out;
}

}  // namespace

TEST(AppWindowRealInput, FrozenPanesChartDragAndUndo) {
    if (!have_x_test_tools()) GTEST_SKIP() << "Xvfb, xdotool or ImageMagick missing";
    if (run_command("python3 -c 'import openpyxl'") != 0) GTEST_SKIP() << "openpyxl missing";
    XvfbServer x;
    ASSERT_TRUE(x.start(W, H));
    // Set before the window is created, which happens in this same process. LP_NUM_THREADS=0 makes
    // Mesa's software rasteriser draw without worker threads.
    setenv("DISPLAY", x.display.c_str(), 1);
    setenv("LP_NUM_THREADS", "0", 1);
    TempDir dir;
    std::filesystem::path book = dir.path / "chart.xlsx";
    // Row i holds "Item i" and i % 7 + 1, with no heading row, so "Item 2" is cell A2. B1 is 2 and
    // B7 is 1, which is why a painted "1" need not be the row header.
    std::string script =
        "import openpyxl\nfrom openpyxl.chart import BarChart, Reference\n"
        "wb = openpyxl.Workbook()\nws = wb.active\n"
        "for i in range(1, 200):\n    ws.append(['Item %d' % i, i % 7 + 1])\n"
        "c = BarChart()\nc.add_data(Reference(ws, min_col=2, min_row=1, max_row=6))\n"
        "c.width = 10\nc.height = 6\nws.add_chart(c, 'E5')\n"
        "wb.save(" + py_string(book.string()) + ")\n";
    write_file_text(dir.path / "make.py", script);
    ASSERT_EQ(run_command("python3 '" + (dir.path / "make.py").string() + "'"), 0);

    GuiWindowOptions options;
    options.title = "Overlay";
    options.app_name = "Overlay";
    options.width = W;
    options.height = H;
    std::unique_ptr<App> app;
    GuiRecorder rec;
    Seen seen;
    std::atomic<bool> done{false};
    // The number of the picture the driver wants, or 0 when none is pending; the driver sets it
    // and the frame side clears it.
    std::atomic<int> shot_request{0};
    std::vector<std::string> shots;
    GuiWindowApp win;
    win.start = [&](GuiHost& host) {
        host.recorder = &rec;
        StartupOptions opts;
        opts.file_args = {book.string()};
        app = create_app(host, std::move(opts));
        return app != nullptr;
    };
    win.frame = [&](GuiHost& host) {
        update_app_frame(*app, host);
        // Asks for another frame every time, so that the polled state stays fresh and done or a
        // picture request is noticed even when no input arrives.
        request_repaint(*host.repaint);
        if (done) host.close_requested = true;
    };
    win.after_render = [&](GuiHost&) {
        std::lock_guard<std::mutex> lock(seen.m);
        seen.rec = rec;
        seen.frames++;
        if (!app->workbooks.empty() && !app->workbooks[0]->sheets.empty()) {
            const Sheet& s = app->workbooks[0]->sheets[0];
            // Freezing at B2 means exactly one row above and one column to the left, so any other
            // split does not count.
            seen.frozen = s.frozen_rows == 1 && s.frozen_cols == 1;
            seen.selection = app->workbooks[0]->selection;
            seen.width_a = grid_column_width(s, 0);
            seen.height_1 = grid_row_height(s, 0);
            if (!s.charts.empty()) seen.chart = s.charts[0].rect;
        }
        // Emptied each frame, so a chart layer that is no longer drawn cannot leave an old
        // rectangle behind. ImGui keeps windows it has stopped drawing in its list, hence the
        // Active test.
        seen.layer = GuiRect{};
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (std::strstr(w->Name, "chart_overlay##0") && w->Active)
                seen.layer = GuiRect{w->Pos.x, w->Pos.y, w->Pos.x + w->Size.x, w->Pos.y + w->Size.y};
        if (int n = shot_request.load()) {
            int w = 0, h = 0;
            std::vector<uint8_t> px = gui_read_framebuffer(&w, &h);
            std::string name = "overlay_" + std::to_string(n);
            write_png(test_output_dir() / (name + ".png"), px.data(), w, h);
            shots.push_back(name);
            // Cleared last, after the file is written, because shoot() takes 0 to mean that the
            // picture is on disk.
            shot_request = 0;
        }
    };
    std::string failure;
    std::optional<ChartRect> before_drag, after_drag, after_undo;
    GuiRect layer_frozen, layer_scrolled;
    std::optional<GuiRect> item1_frozen, item1_scrolled, item2_scrolled, header_a, header_1;
    float width_a = 0, height_1 = 0;
    // Returns the first recorded widget with this exact label. It takes the mutex itself, so
    // calling it, or text_at, with seen.m already held would deadlock.
    auto find = [&](const std::string& label) -> std::optional<GuiRect> {
        std::lock_guard<std::mutex> lock(seen.m);
        for (const GuiRecordedWidget& w : seen.rec.widgets)
            if (w.label == label) return w.rect;
        return std::nullopt;
    };
    // Looks through the text painted in the last copied frame, so an empty result means the text
    // was not drawn. The match is exact: "Item 1" does not find "Item 10".
    auto text_at = [&](const std::string& t) -> std::optional<GuiRect> {
        std::lock_guard<std::mutex> lock(seen.m);
        for (const GuiRecordedPaint& p : seen.rec.paints)
            if (p.kind == GuiPaintKind::Text && p.text == t) return p.rect;
        return std::nullopt;
    };
    // Tries up to 300 times with 100 ms between, about 30 s. It holds no lock, so a predicate that
    // reads seen directly must take the mutex itself.
    auto wait_for = [&](auto pred) {
        for (int i = 0; i < 300; i++) {
            if (pred()) return true;
            pause_ms(100);
        }
        return false;
    };
    auto shoot = [&](int n) {
        shot_request = n;
        wait_for([&] { return shot_request.load() == 0; });
    };
    std::thread driver([&] {
        std::optional<std::string> window = x_find_window(x, "Overlay");
        // The comma expression stores the message, then sets done so that the window closes, and
        // returns nothing. The order of the two matters little to the checks, which wait for the
        // join.
        if (!window) return failure = "no window", done = true, void();
        auto click = [&](GuiRect r) { x_click(x, *window, int((r.x0 + r.x1) / 2), int((r.y0 + r.y1) / 2)); };
        std::optional<GuiRect> a2, view, menu, at;
        if (!wait_for([&] { return (a2 = text_at("Item 2")) && (view = find("View")); }))
            return failure = "no grid or ribbon", done = true, void();
        pause_ms(300);
        auto selection_text = [&] {
            std::lock_guard<std::mutex> lock(seen.m);
            if (!seen.selection) return std::string("none");
            return std::to_string(seen.selection->cursor_row) + "," + std::to_string(seen.selection->cursor_col);
        };
        // The cursor to B2 through the window: a click on A2, then the Right key.
        pause_ms(300);
        a2 = text_at("Item 2");  // where it is once the ribbon is laid out above the grid
        if (!a2) return failure = "Item 2 left the grid", done = true, void();
        click(*a2);
        // Rows and columns count from 0, so A2 is row 1, column 0. On failure the picture is taken
        // before done is set, since it needs a window that still draws frames.
        if (!wait_for([&] {
                std::lock_guard<std::mutex> lock(seen.m);
                return seen.selection && seen.selection->cursor_row == 1 && seen.selection->cursor_col == 0;
            }))
            return shoot(8), failure = "the click did not select A2: " + selection_text() + " after a click at " +
                                       std::to_string(int(a2->x0)) + "," + std::to_string(int(a2->y0)),
                   done = true, void();
        xdo(x, "key --window " + *window + " Right");
        if (!wait_for([&] {
                std::lock_guard<std::mutex> lock(seen.m);
                return seen.selection && seen.selection->cursor_row == 1 && seen.selection->cursor_col == 1;
            }))
            return shoot(8), failure = "the cursor did not reach B2: " + selection_text(), done = true, void();
        click(*view);
        if (!wait_for([&] { return (bool)(menu = find("Freeze Panes \xE2\x96\xBE")); }))
            return failure = "no Freeze Panes menu", done = true, void();
        click(*menu);
        if (!wait_for([&] { return (bool)(at = find("Freeze at selection")); }))
            return failure = "the menu did not open", done = true, void();
        click(*at);
        // Waits for a non-empty chart layer as well as the freeze, so that layer_frozen below is a
        // real rectangle to compare with.
        if (!wait_for([&] {
                std::lock_guard<std::mutex> lock(seen.m);
                return seen.frozen && seen.layer.x1 > seen.layer.x0;
            }))
            return shoot(9), failure = "not frozen at B2", done = true, void();
        pause_ms(300);
        shoot(1);
        {
            std::lock_guard<std::mutex> lock(seen.m);
            layer_frozen = seen.layer;
            width_a = seen.width_a;
            height_1 = seen.height_1;
        }
        item1_frozen = text_at("Item 1");
        {
            // The column header "A" lies below any ribbon "A"; the row header "1" left of any cell "1".
            std::lock_guard<std::mutex> lock(seen.m);
            // Goes over all paints instead of using text_at, whose first match could be a ribbon
            // letter or a cell.
            for (const GuiRecordedPaint& p : seen.rec.paints) {
                if (p.kind != GuiPaintKind::Text) continue;
                if (p.text == "A" && (!header_a || p.rect.y0 > header_a->y0)) header_a = p.rect;
                if (p.text == "1" && (!header_1 || p.rect.x0 < header_1->x0)) header_1 = p.rect;
            }
        }
        // Three wheel steps down over the cells: the chart moves up with them.
        xdo(x, "mousemove --window " + *window + " 700 600 sleep 0.2 click 5 sleep 0.2 click 5 sleep 0.2 click 5");
        pause_ms(600);
        shoot(2);
        {
            std::lock_guard<std::mutex> lock(seen.m);
            layer_scrolled = seen.layer;
            // Read after the scrolling, so the difference from after_drag comes from the drag
            // alone.
            before_drag = seen.chart;
        }
        item1_scrolled = text_at("Item 1");
        item2_scrolled = text_at("Item 2");
        // A drag of the chart's body by (120, 60).
        GuiRect l = layer_scrolled;
        int cx = int((l.x0 + l.x1) / 2), cy = int((l.y0 + l.y1) / 2) + 10;
        // Press, two moves and release are spaced 0.3 s apart so that separate frames can see
        // them. Both moves are measured from the starting point, so the total is (120, 60), not
        // the sum of the two.
        xdo(x, "mousemove --window " + *window + " " + std::to_string(cx) + " " + std::to_string(cy) +
                   " sleep 0.3 mousedown 1 sleep 0.3 mousemove --window " + *window + " " + std::to_string(cx + 40) + " " +
                   std::to_string(cy + 20) + " sleep 0.3 mousemove --window " + *window + " " + std::to_string(cx + 120) +
                   " " + std::to_string(cy + 60) + " sleep 0.3 mouseup 1");
        pause_ms(500);
        {
            std::lock_guard<std::mutex> lock(seen.m);
            after_drag = seen.chart;
        }
        shoot(3);
        xdo(x, "key --window " + *window + " ctrl+z");
        // A fixed pause, because the expected outcome is that nothing moves and there is no change
        // to wait for.
        pause_ms(800);
        {
            std::lock_guard<std::mutex> lock(seen.m);
            after_undo = seen.chart;
        }
        shoot(4);
        done = true;
    });
    std::optional<std::string> run_failure = run_test_window(options, win);
    // Joined before the first ASSERT: a failing one returns from the test, and destroying a thread
    // that is still joinable ends the whole process.
    driver.join();
    app.reset();
    ASSERT_FALSE(run_failure) << *run_failure;
    ASSERT_TRUE(failure.empty()) << failure;
    // The split lines right of column A and below row 1: the headers are centred in
    // cells 56 px and 24 px from the grid's corner.
    std::optional<Image> shot = read_png(test_output_dir() / "overlay_1.png");
    ASSERT_TRUE(shot && header_a && header_1);
    // Works back from the header's centre, which lies 56 px plus half of column A from the grid's
    // left edge. With a width of 64 and a centre at 88, the edge is 88 - 56 - 32 = 0 and the split
    // line is expected at 0 + 56 + 64 = 120.
    float grid_left = (header_a->x0 + header_a->x1) / 2 - 56 - width_a / 2;
    float grid_top = (header_1->y0 + header_1->y1) / 2 - 24 - height_1 / 2;
    // Looks at five pixels across the expected line, two either side to allow for rounding, and
    // accepts a neutral grey: equal channels from 0x61 to 0x9F.
    auto grey_near = [&](bool vertical, float at, int along) {
        for (int d = -2; d <= 2; d++) {
            int x = vertical ? int(std::lround(at)) + d : along, y = vertical ? along : int(std::lround(at)) + d;
            auto p = shot->at(x, y);
            if (p[0] > 0x60 && p[0] < 0xA0 && p[0] == p[1] && p[1] == p[2]) return true;
        }
        return false;
    };
    EXPECT_TRUE(grey_near(true, grid_left + 56 + width_a, int(grid_top) + 300)) << "the vertical split line";
    EXPECT_TRUE(grey_near(false, grid_top + 24 + height_1, int(grid_left) + 700)) << "the horizontal split line";
    // Scrolled down, A1 stays in place while A2 has left its row.
    ASSERT_TRUE(item1_frozen && item1_scrolled);
    EXPECT_FLOAT_EQ(item1_scrolled->x0, item1_frozen->x0);
    EXPECT_FLOAT_EQ(item1_scrolled->y0, item1_frozen->y0);
    EXPECT_FALSE(item2_scrolled) << "Item 2 scrolled out of view";
    // Frozen at B2, the chart anchored at E5 sits where its cells are and moved up
    // with the scrolled rows, cut at the scrolling region.
    EXPECT_LE(layer_scrolled.y1, layer_frozen.y1 - 20) << "scrolled up with its cells";
    ASSERT_TRUE(before_drag && after_drag && after_undo);
    // The 4 px tolerance leaves room for small differences between pointer travel and the stored
    // position.
    EXPECT_NEAR(after_drag->x0 - before_drag->x0, 120, 4) << "the drag moved it";
    EXPECT_NEAR(after_drag->y0 - before_drag->y0, 60, 4);
    // Measured against the dragged position, not the one before it: the chart has to stay where
    // the drag left it.
    EXPECT_FLOAT_EQ(after_undo->x0, after_drag->x0) << "Ctrl+Z does not move it back";
    EXPECT_FLOAT_EQ(after_undo->y0, after_drag->y0);
}
