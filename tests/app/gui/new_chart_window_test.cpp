// A chart made from the Insert tab in the whole program's real window under a private
// X server, driven by real key and pointer events (xdotool): the range is selected
// with the arrows and Shift, the "Insert" tab and its "Column" button are clicked, and
// the very first frame that draws the new chart already draws its automatic title
// (the name of its one series). Pictures stay in test-output/new_chart_*.png.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/gui/app_frame.h"
#include "model/chart.h"
#include "platform/gui/gui_window.h"
#include "platform/gui/ui_kit.h"
#include "support/gui/xvfb_kit.h"
#include "support/test_support.h"

namespace {

constexpr int W = 1280, H = 800;

// What the frame thread shows the script thread.
struct Seen {
    std::mutex m;
    GuiRecorder rec;
    uint64_t frames = 0;
    size_t charts = 0;
    std::optional<std::string> title;  // of the first chart
    // The first frame that drew a chart: its picture and the chart's layer.
    std::optional<Image> first;
    GuiRect first_layer{};
    // A frame drawn well after it, to compare with.
    std::optional<Image> later;
    GuiRect later_layer{};
};

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Pixels of the title's colour (#333333) in the band an automatic title takes: the
// top 8 + 22 px of the chart's layer, inside its 8 px margins.
int title_band_pixels(const Image& img, const GuiRect& layer) {
    return count_pixels_near(img, int(layer.x0) + 8, int(layer.y0) + 8, int(layer.x1) - 8, int(layer.y0) + 30,
                             {0x33, 0x33, 0x33}, 40);
}

}  // namespace

TEST(AppWindowRealInput, NewChartDrawsItsAutomaticTitleAtOnce) {
    if (!have_x_test_tools()) GTEST_SKIP() << "Xvfb, xdotool or ImageMagick missing";
    if (run_command("python3 -c 'import openpyxl'") != 0) GTEST_SKIP() << "openpyxl missing";
    XvfbServer x;
    ASSERT_TRUE(x.start(W, H));
    setenv("DISPLAY", x.display.c_str(), 1);
    setenv("LP_NUM_THREADS", "0", 1);
    TempDir dir;
    std::filesystem::path book = dir.path / "sales.xlsx";
    ASSERT_EQ(run_command("python3 -c \"import openpyxl\nwb = openpyxl.Workbook()\nws = wb.active\n"
                          "ws['F10'] = 'Month'\nws['G10'] = 'Sales'\n"
                          "for i, v in enumerate([12, 15, 9, 20, 18]):\n"
                          "    ws.cell(11 + i, 6, 'M%d' % (i + 1))\n    ws.cell(11 + i, 7, v)\n"
                          "wb.save('" + book.string() + "')\""),
              0);

    GuiWindowOptions options;
    options.title = "NewChart";
    options.app_name = "NewChart";
    options.width = W;
    options.height = H;
    std::unique_ptr<App> app;
    GuiRecorder rec;
    Seen seen;
    std::atomic<bool> done{false};
    size_t charts_at_start = 0;
    uint64_t first_frame = 0;
    GuiWindowApp win;
    win.start = [&](GuiHost& host) {
        host.recorder = &rec;
        StartupOptions opts;
        opts.file_args = {book.string()};
        app = create_app(host, std::move(opts));
        return app != nullptr;
    };
    win.frame = [&](GuiHost& host) {
        charts_at_start = 0;
        if (!app->workbooks.empty() && !app->workbooks[0]->sheets.empty())
            charts_at_start = app->workbooks[0]->sheets[0].charts.size();
        update_app_frame(*app, host);
        request_repaint(*host.repaint);
        if (done) host.close_requested = true;
    };
    win.after_render = [&](GuiHost&) {
        std::lock_guard<std::mutex> lock(seen.m);
        seen.rec = rec;
        seen.frames++;
        if (!app->workbooks.empty() && !app->workbooks[0]->sheets.empty()) {
            const Sheet& s = app->workbooks[0]->sheets[0];
            seen.charts = s.charts.size();
            if (!s.charts.empty()) seen.title = s.charts[0].title;
        }
        // Only a chart that was there when the frame began has been drawn by it.
        if (charts_at_start == 0 || seen.later) return;
        GuiRect layer{};
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (w->Active && std::strstr(w->Name, "chart_overlay##0"))
                layer = GuiRect{w->Pos.x, w->Pos.y, w->Pos.x + w->Size.x, w->Pos.y + w->Size.y};
        if (layer.x1 <= layer.x0) return;
        int w = 0, h = 0;
        if (!seen.first) {
            std::vector<uint8_t> px = gui_read_framebuffer(&w, &h);
            write_png(test_output_dir() / "new_chart_first_frame.png", px.data(), w, h);
            seen.first = Image{w, h, std::move(px)};
            seen.first_layer = layer;
            first_frame = seen.frames;
        } else if (seen.frames >= first_frame + 20) {
            std::vector<uint8_t> px = gui_read_framebuffer(&w, &h);
            write_png(test_output_dir() / "new_chart_later.png", px.data(), w, h);
            seen.later = Image{w, h, std::move(px)};
            seen.later_layer = layer;
        }
    };
    auto wait_for = [&](auto pred) {
        for (int i = 0; i < 600; i++) {  // a minute: a loaded machine draws slowly
            {
                std::lock_guard<std::mutex> lock(seen.m);
                if (pred()) return true;
            }
            pause_ms(100);
        }
        return false;
    };
    auto widget = [&](const std::string& label, GuiWidgetKind kind) -> std::optional<GuiRect> {
        for (const GuiRecordedWidget& w : seen.rec.widgets)
            if (w.label == label && w.kind == kind && w.enabled) return w.rect;
        return std::nullopt;
    };
    std::string failure;
    std::thread driver([&] {
        std::optional<std::string> window = x_find_window(x, "NewChart");
        if (!window) return failure = "no window", done = true, void();
        auto xdo = [&](const std::string& args) {
            std::string out;
            run_command("DISPLAY=" + x.display + " timeout 60 xdotool " + args + " 2>&1", &out);
        };
        auto wait_frames = [&](int n) {
            uint64_t from = 0;
            {
                std::lock_guard<std::mutex> lock(seen.m);
                from = seen.frames;
            }
            wait_for([&] { return seen.frames >= from + n; });
        };
        auto click = [&](GuiRect r) {
            xdo("mousemove --window " + *window + " " + std::to_string(int((r.x0 + r.x1) / 2)) + " " +
                std::to_string(int((r.y0 + r.y1) / 2)));
            wait_frames(3);
            xdo("mousedown 1");
            wait_frames(3);
            xdo("mouseup 1");
            wait_frames(3);
        };
        std::optional<GuiRect> insert;
        if (!wait_for([&] { return (insert = widget("Insert", GuiWidgetKind::Selectable)) ||
                                   (insert = widget("Insert", GuiWidgetKind::Button)); }))
            return failure = "no Insert tab", done = true, void();
        wait_frames(10);
        // The cursor starts on A1: the arrows go to F10, Shift and the arrows select
        // F10:G15. The chart goes beside it, clear of the button's hover preview.
        xdo("windowfocus " + *window);
        wait_frames(3);
        std::vector<std::string> keys(5, "Right");
        keys.insert(keys.end(), 9, "Down");
        keys.insert(keys.end(), 5, "shift+Down");
        keys.push_back("shift+Right");
        for (const std::string& key : keys) {
            xdo("key " + key);
            wait_frames(2);
        }
        click(*insert);
        std::optional<GuiRect> column;
        if (!wait_for([&] { return (column = widget("Column", GuiWidgetKind::Button)).has_value(); }))
            return failure = "no Column button", done = true, void();
        wait_frames(3);
        click(*column);
        if (!wait_for([&] { return seen.later.has_value(); })) failure = "no chart was drawn";
        done = true;
    });
    std::optional<std::string> run_failure = run_test_window(options, win);
    driver.join();
    app.reset();
    ASSERT_FALSE(run_failure) << *run_failure;
    ASSERT_TRUE(failure.empty()) << failure;
    ASSERT_EQ(seen.charts, 1u);
    EXPECT_EQ(seen.title, std::optional<std::string>("Sales")) << "one series: its name is the title";
    ASSERT_TRUE(seen.first && seen.later);
    const int later = title_band_pixels(*seen.later, seen.later_layer);
    EXPECT_GT(later, 40) << "the title is drawn once the chart settles";
    EXPECT_GE(title_band_pixels(*seen.first, seen.first_layer), later * 3 / 4)
        << "the first frame with the chart draws its title (test-output/new_chart_first_frame.png)";
}
