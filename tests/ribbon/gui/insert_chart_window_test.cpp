// The Insert tab's chart previews in a real window under a private X server, the
// pointer moved by xdotool: over a gallery button and over an item of the
// "Recommended ▾" list a tooltip shows the chart the selection would give, in the
// series colours. Pictures: test-output/insert_previews_{1,2}.png.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "charts/chart_ops.h"
#include "model/sheet.h"
#include "platform/gui/gui_window.h"
#include "platform/gui/ui_kit.h"
#include "platform/gui/ui_layout.h"
#include "ribbon/gui/ribbon_frame.h"
#include "ribbon/ribbon_tabs.h"
#include "support/gui/xvfb_kit.h"
#include "support/test_support.h"

namespace {

// Shows chart previews in a live window while a second thread plays the user. The window's thread
// draws the ribbon and, after each render, copies the recorded widgets and the tooltip's rectangle
// into a shared record under its mutex. The driver thread polls that record, moves the pointer,
// and asks for screenshots through an atomic number. It ends the run by setting a flag that the
// frame callback turns into a close request. The pictures are examined once both have finished.
struct Seen {
    std::mutex m;
    GuiRecorder rec;
    GuiRect tooltip{};
};

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

TEST(RibbonWindow, InsertTabChartPreviews) {
    if (!have_x_test_tools()) GTEST_SKIP() << "Xvfb, xdotool or ImageMagick missing";
    ScopedXvfbDisplay x;
    ASSERT_TRUE(x.start(1280, 800));

    // Quarters in A, two series in B and C, A1:C9 selected (header row, 8 points).
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    wb.ribbon_tab = RIBBON_TAB_INSERT;
    Sheet& s = wb.sheets[0];
    set_cell_from_input(s, 0, 1, "North");
    set_cell_from_input(s, 0, 2, "South");
    for (uint64_t r = 1; r <= 8; ++r) {
        set_cell_from_input(s, r, 0, "Q" + std::to_string(r));
        // For r = 1 this gives North 8 and South 5. North stays within 3 to 9 and South within 2
        // to 6, so both series have visible height.
        set_cell_from_input(s, r, 1, std::to_string(3 + (r * 5) % 7));
        set_cell_from_input(s, r, 2, std::to_string(2 + (r * 3) % 5));
    }
    wb.selection = Selection{0, 0, 8, 2};

    GuiWindowOptions options;
    options.title = "InsertPreviews";
    options.app_name = "InsertPreviews";
    options.width = 1280;
    options.height = 800;
    GuiRecorder rec;
    Seen seen;
    std::atomic<bool> done{false};
    std::atomic<int> shot_request{0};
    // Index 0 stays unused, because a request of 0 means that no picture is wanted.
    std::vector<Image> shots(3);
    GuiWindowApp app;
    app.start = [&](GuiHost& host) {
        host.recorder = &rec;
        gui_set_animation_time(host, 0);
        return true;
    };
    app.frame = [&](GuiHost& host) {
        GuiPanelFrame frame;
        gui_begin_top_panel(host, "##ribbon", frame);
        ribbon_host(wb, host);
        gui_end_panel(host);
        // Asking for a repaint each frame keeps frames coming while the pointer rests, so the
        // driver's requests and the done flag are noticed.
        request_repaint(*host.repaint);
        if (done) host.close_requested = true;
    };
    app.after_render = [&](GuiHost&) {
        std::lock_guard<std::mutex> lock(seen.m);
        seen.rec = rec;
        // Cleared first, so a tooltip that has gone reads as an empty rectangle and not as the
        // last one seen.
        seen.tooltip = GuiRect{};
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (w->Active && (w->Flags & ImGuiWindowFlags_Tooltip))
                seen.tooltip = GuiRect{w->Pos.x, w->Pos.y, w->Pos.x + w->Size.x, w->Pos.y + w->Size.y};
        if (int n = shot_request.load()) {
            int w = 0, h = 0;
            std::vector<uint8_t> px = gui_read_framebuffer(&w, &h);
            write_png(test_output_dir() / ("insert_previews_" + std::to_string(n) + ".png"), px.data(), w, h);
            shots[size_t(n)] = Image{w, h, px};
            // Reset only after the picture is stored, since the driver takes 0 as the sign that it
            // is ready.
            shot_request = 0;
        }
    };
    auto wait_for = [&](auto pred) {
        // Up to 300 tries 100 ms apart, about 30 seconds. The condition runs with the mutex held,
        // so it may read the shared record but must not lock it again; the pause comes after the
        // lock is released.
        for (int i = 0; i < 300; i++) {
            {
                std::lock_guard<std::mutex> lock(seen.m);
                if (pred()) return true;
            }
            pause_ms(100);
        }
        return false;
    };
    auto find = [&](const std::string& label) -> std::optional<GuiRect> {
        // Reads the shared record without locking, so it is to be called from inside a wait_for
        // condition. The first widget with the label wins.
        for (const GuiRecordedWidget& w : seen.rec.widgets)
            if (w.label == label) return w.rect;
        return std::nullopt;
    };
    std::string failure;
    GuiRect gallery_tip{}, list_tip{};
    // The window loop holds the test's own thread until it closes, so the input has to come from
    // another one.
    std::thread driver([&] {
        std::optional<std::string> window = x_find_window(x.x, "InsertPreviews");
        // The comma expression notes the reason, sets done and returns nothing. Every early exit
        // must set done, or the window would stay open and the join would never be reached.
        if (!window) return failure = "no window", done = true, void();
        auto xdo = [&](const std::string& args) {
            // The time limit keeps a stuck xdotool from holding up the driver for good.
            run_command("DISPLAY=" + x.x.display + " timeout 60 xdotool " + args + " >/dev/null 2>&1");
        };
        auto move_to = [&](GuiRect r) {
            xdo("mousemove --window " + *window + " " + std::to_string(int((r.x0 + r.x1) / 2)) + " " +
                std::to_string(int((r.y0 + r.y1) / 2)));
        };
        auto shoot = [&](int n) {
            shot_request = n;
            for (int i = 0; i < 300 && shot_request.load(); i++) pause_ms(100);
        };
        std::optional<GuiRect> scatter, menu, first;
        if (!wait_for([&] { return (bool)(scatter = find("Scatter")); })) return failure = "no gallery", done = true, void();
        move_to(*scatter);
        if (!wait_for([&] { return seen.tooltip.x1 > seen.tooltip.x0; }))
            return failure = "no preview over Scatter", done = true, void();
        pause_ms(500);
        {
            std::lock_guard<std::mutex> lock(seen.m);
            gallery_tip = seen.tooltip;
        }
        shoot(1);
        if (!wait_for([&] { return (bool)(menu = find("Recommended \xE2\x96\xBE")); }))
            return failure = "no Recommended menu", done = true, void();
        move_to(*menu);
        pause_ms(300);
        xdo("click --window " + *window + " 1");
        // The first recommendation for eight points is Line.
        if (!wait_for([&] {
                // The gallery has a Line button too, so a match counts only if it starts below the
                // Recommended button.
                std::optional<GuiRect> r = find("Line");
                if (r && menu && r->y0 > menu->y1) first = r;
                return (bool)first;
            }))
            return failure = "the list did not open", done = true, void();
        move_to(*first);
        if (!wait_for([&] { return seen.tooltip.x1 > seen.tooltip.x0; }))
            return failure = "no preview over the list", done = true, void();
        pause_ms(500);
        {
            std::lock_guard<std::mutex> lock(seen.m);
            list_tip = seen.tooltip;
        }
        shoot(2);
        done = true;
    });
    std::optional<std::string> run_failure = run_test_window(options, app);
    // The failure text and both rectangles are written by the driver without a lock for this
    // thread, so they may be read only after the join.
    driver.join();
    ASSERT_FALSE(run_failure) << *run_failure;
    ASSERT_TRUE(failure.empty()) << failure;
    // Each tooltip holds the 260 x 165 preview, painted in both series' palette colours.
    for (int n : {1, 2}) {
        GuiRect t = n == 1 ? gallery_tip : list_tip;
        EXPECT_GE(t.x1 - t.x0, 260) << n;
        EXPECT_GE(t.y1 - t.y0, 165) << n;
        const Image& img = shots[size_t(n)];
        ASSERT_GT(img.width, 0) << n;
        for (int k : {0, 1}) {
            Rgba c = chart_palette_colour(uint64_t(k));
            // The tooltip's GUI coordinates serve directly as pixel bounds in the picture, which
            // needs a scale of one to one. More than 20 near matches are asked for, so a few stray
            // pixels are not enough.
            EXPECT_GT(count_pixels_near(img, int(t.x0), int(t.y0), int(t.x1), int(t.y1), {c.r, c.g, c.b}, 12), 20)
                << "preview " << n << ", series " << k + 1;
        }
    }
}
