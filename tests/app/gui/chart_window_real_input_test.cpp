// The "Chart" window in the whole program's real window under a private X server,
// driven by real pointer and key events (xdotool): a click on a chart read from an
// openpyxl workbook opens it at its first place and size; an infinite value typed
// into "Y max" is refused where a number typed the same way is taken (the field takes
// only the characters of a number, so "1e999" is how infinity gets typed, and it
// applies each keystroke); the colour picker sets a
// series colour and "↺" takes it back; the close button deselects the chart.
// Presses, releases and typed characters are each given frames of their own: a
// loaded machine draws slowly, and one slow frame would part a double click or take
// two keystrokes at once.
// Pictures stay in test-output/chart_window_*.png.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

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
    GuiRect layer{};         // the chart's overlay layer
    GuiRect chart_window{};  // empty while the "Chart" window is not shown
    GuiRect title_bar{};
    GuiRect popup{};         // the topmost open popup
    bool selected = false;
    ChartPart part = CHART_PART_WHOLE;
    std::optional<double> y_max;
    std::optional<Rgba> colour;
    bool typing = false;     // a text field has the keyboard
    uint64_t frames = 0;
};

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

GuiRect rect_of(const ImGuiWindow* w) { return GuiRect{w->Pos.x, w->Pos.y, w->Pos.x + w->Size.x, w->Pos.y + w->Size.y}; }

}  // namespace

TEST(AppWindowRealInput, ChartWindowOpensEditsAndCloses) {
    if (!have_x_test_tools()) GTEST_SKIP() << "Xvfb, xdotool or ImageMagick missing";
    if (run_command("python3 -c 'import openpyxl'") != 0) GTEST_SKIP() << "openpyxl missing";
    XvfbServer x;
    ASSERT_TRUE(x.start(W, H));
    setenv("DISPLAY", x.display.c_str(), 1);
    setenv("LP_NUM_THREADS", "0", 1);
    TempDir dir;
    std::filesystem::path book = dir.path / "chart.xlsx";
    std::string script =
        "import openpyxl\nfrom openpyxl.chart import BarChart, Reference\n"
        "wb = openpyxl.Workbook()\nws = wb.active\n"
        "for i in range(1, 30):\n    ws.append(['Item %d' % i, i % 7 + 1])\n"
        "c = BarChart()\nc.add_data(Reference(ws, min_col=2, min_row=1, max_row=6))\n"
        "c.width = 10\nc.height = 6\nws.add_chart(c, 'E5')\n"
        "wb.save(" + py_string(book.string()) + ")\n";
    write_file_text(dir.path / "make.py", script);
    ASSERT_EQ(run_command("python3 '" + (dir.path / "make.py").string() + "'"), 0);

    GuiWindowOptions options;
    options.title = "ChartWindow";
    options.app_name = "ChartWindow";
    options.width = W;
    options.height = H;
    std::unique_ptr<App> app;
    GuiRecorder rec;
    Seen seen;
    std::atomic<bool> done{false};
    std::atomic<int> shot_request{0};
    GuiWindowApp win;
    win.start = [&](GuiHost& host) {
        host.recorder = &rec;
        StartupOptions opts;
        opts.file_args = {book.string()};
        app = create_app(host, std::move(opts));
        return app != nullptr;
    };
    win.frame = [&](GuiHost& host) {
        // The double click below is paced by frames, so its clicks may lie seconds
        // apart on a slow machine; each double click starts away from its target.
        ImGui::GetIO().MouseDoubleClickTime = 30.0f;
        update_app_frame(*app, host);
        request_repaint(*host.repaint);
        if (done) host.close_requested = true;
    };
    win.after_render = [&](GuiHost&) {
        std::lock_guard<std::mutex> lock(seen.m);
        seen.rec = rec;
        seen.frames++;
        seen.typing = ImGui::GetIO().WantTextInput;
        if (!app->workbooks.empty() && !app->workbooks[0]->sheets.empty()) {
            const Workbook& wb = *app->workbooks[0];
            const Sheet& s = wb.sheets[0];
            seen.selected = wb.grid_ui.selected_chart.has_value();
            seen.part = wb.selected_chart_part;
            if (!s.charts.empty()) {
                seen.y_max = s.charts[0].value_axis_max;
                seen.colour = s.charts[0].series.empty() ? std::nullopt : s.charts[0].series[0].colour;
            }
        }
        seen.layer = seen.chart_window = seen.title_bar = seen.popup = GuiRect{};
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
            if (!w->Active) continue;
            if (std::strstr(w->Name, "chart_overlay##0")) seen.layer = rect_of(w);
            if (std::strcmp(w->Name, "Chart") == 0) {
                seen.chart_window = rect_of(w);
                ImRect t = w->TitleBarRect();
                seen.title_bar = GuiRect{t.Min.x, t.Min.y, t.Max.x, t.Max.y};
            }
            if ((w->Flags & ImGuiWindowFlags_Popup) && !(w->Flags & ImGuiWindowFlags_Tooltip)) seen.popup = rect_of(w);
        }
        if (int n = shot_request.load()) {
            int w = 0, h = 0;
            std::vector<uint8_t> px = gui_read_framebuffer(&w, &h);
            write_png(test_output_dir() / ("chart_window_" + std::to_string(n) + ".png"), px.data(), w, h);
            shot_request = 0;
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
    // The nth widget of that label drawn inside the "Chart" window.
    auto in_window = [&](const std::string& label, int nth) -> std::optional<GuiRect> {
        for (const GuiRecordedWidget& w : seen.rec.widgets)
            if (w.label == label && w.rect.x0 >= seen.chart_window.x0 && w.rect.x1 <= seen.chart_window.x1 &&
                w.rect.y0 >= seen.chart_window.y0 && nth-- == 0)
                return w.rect;
        return std::nullopt;
    };
    // The widget of that kind and label on the row of the text `row` (the row's label).
    auto on_row = [&](const std::string& row, GuiWidgetKind kind, const std::string& label) -> std::optional<GuiRect> {
        std::optional<GuiRect> r = in_window(row, 0);
        if (!r) return std::nullopt;
        for (const GuiRecordedWidget& w : seen.rec.widgets) {
            float cy = (w.rect.y0 + w.rect.y1) / 2;
            if (w.kind == kind && w.label == label && cy >= r->y0 - 4 && cy <= r->y1 + 4 && w.rect.x0 >= seen.chart_window.x0 &&
                w.rect.x1 <= seen.chart_window.x1)
                return w.rect;
        }
        return std::nullopt;
    };
    auto shoot = [&](int n) {
        shot_request = n;
        for (int i = 0; i < 300 && shot_request.load(); i++) pause_ms(100);
    };
    std::string failure;
    GuiRect opened{};
    bool selected_when_open = false;
    std::optional<double> y_max_ticked, y_max_after_inf, y_max_after_number;
    std::optional<Rgba> picked, after_reset;
    bool deselected = false;
    ChartPart part_after_close = CHART_PART_TITLE;
    std::thread driver([&] {
        std::optional<std::string> window = x_find_window(x, "ChartWindow");
        if (!window) return failure = "no window", done = true, void();
        auto xdo = [&](const std::string& args) {
            std::string out;
            run_command("DISPLAY=" + x.display + " timeout 60 xdotool " + args + " 2>&1", &out);
        };
        auto move_to = [&](float px, float py) {
            return "mousemove --window " + *window + " " + std::to_string(int(px)) + " " + std::to_string(int(py));
        };
        // Waits until the frame thread has drawn n more frames, so that what was sent
        // before has been taken.
        auto wait_frames = [&](int n) {
            uint64_t from = 0;
            {
                std::lock_guard<std::mutex> lock(seen.m);
                from = seen.frames;
            }
            wait_for([&] { return seen.frames >= from + n; });
        };
        auto press = [&] {
            xdo("mousedown 1");
            wait_frames(3);
            xdo("mouseup 1");
            wait_frames(3);
        };
        auto click_at = [&](float px, float py) {
            xdo(move_to(px, py));
            wait_frames(3);
            press();
        };
        auto click = [&](GuiRect r) { click_at((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2); };
        auto scroll_down = [&] {
            xdo(move_to(opened.x0 + 150, opened.y0 + 300) + " click 5");
            wait_frames(3);
        };
        // A double click turns a drag field into a text field, all of it selected: the
        // text typed replaces the value. A click on the row's label first starts a new
        // click count.
        auto type_into = [&](GuiRect r, GuiRect label, const std::string& text, int shot) {
            bool editing = false;
            for (int attempt = 0; attempt < 3 && !editing; attempt++) {
                click(label);
                click(r);
                press();
                editing = wait_for([&] { return seen.typing; });
            }
            if (!editing) return false;
            for (char c : text) {
                xdo(std::string("type ") + c);
                wait_frames(3);
            }
            shoot(shot);
            xdo("key Return");
            wait_for([&] { return !seen.typing; });
            wait_frames(3);
            return true;
        };
        GuiRect layer{};
        if (!wait_for([&] { layer = seen.layer; return layer.x1 > layer.x0; })) return failure = "no chart layer", done = true, void();
        // The ribbon settles its rows in the first frames: wait until the layer stays put.
        for (int i = 0; i < 50; i++) {
            wait_frames(5);
            std::lock_guard<std::mutex> lock(seen.m);
            if (seen.layer.y0 == layer.y0 && seen.layer.x0 == layer.x0) break;
            layer = seen.layer;
        }
        click_at((layer.x0 + layer.x1) / 2, (layer.y0 + layer.y1) / 2 + 20);
        if (!wait_for([&] { return seen.chart_window.x1 > seen.chart_window.x0; }))
            return shoot(9), failure = "the Chart window did not open", done = true, void();
        wait_frames(3);
        {
            std::lock_guard<std::mutex> lock(seen.m);
            opened = seen.chart_window;
            selected_when_open = seen.selected;
        }
        shoot(1);

        // "Y max": tick it, then type into its field. Below the fold: scroll the window.
        std::optional<GuiRect> tick;
        for (int i = 0; i < 12; i++) {
            {
                std::lock_guard<std::mutex> lock(seen.m);
                tick = on_row("Y max", GuiWidgetKind::Checkbox, "");  // "##on" shows no label
                if (tick && tick->y1 < seen.chart_window.y1 - 10) break;
            }
            scroll_down();
        }
        if (!tick) return shoot(9), failure = "no Y max check box", done = true, void();
        click(*tick);
        std::optional<GuiRect> field, label;
        if (!wait_for([&] {
                return seen.y_max && (field = on_row("Y max", GuiWidgetKind::Label, "##value")) &&
                       (label = in_window("Y max", 0));
            }))
            return shoot(9), failure = "ticking Y max showed no field", done = true, void();
        wait_frames(3);
        {
            std::lock_guard<std::mutex> lock(seen.m);
            y_max_ticked = seen.y_max;
        }
        if (!type_into(*field, *label, "1e999", 5))
            return shoot(9), failure = "a double click on Y max opened no text field", done = true, void();
        {
            std::lock_guard<std::mutex> lock(seen.m);
            y_max_after_inf = seen.y_max;
        }
        if (!type_into(*field, *label, "42", 6))
            return shoot(9), failure = "a second double click on Y max opened no text field", done = true, void();
        {
            std::lock_guard<std::mutex> lock(seen.m);
            y_max_after_number = seen.y_max;
        }
        shoot(2);

        // The first series' swatch opens the picker; a click in its square picks a colour.
        std::optional<GuiRect> swatch;
        for (int i = 0; i < 12; i++) {
            {
                std::lock_guard<std::mutex> lock(seen.m);
                swatch = in_window("##colour", 0);
                if (swatch && swatch->y1 < seen.chart_window.y1 - 10) break;
            }
            scroll_down();
        }
        if (!swatch) return shoot(9), failure = "no series colour", done = true, void();
        click(*swatch);
        GuiRect popup{};
        if (!wait_for([&] { popup = seen.popup; return popup.x1 > popup.x0; }))
            return shoot(9), failure = "the colour picker did not open", done = true, void();
        // A popup takes its place a frame or two after it opens.
        wait_frames(3);
        {
            std::lock_guard<std::mutex> lock(seen.m);
            popup = seen.popup;
        }
        click_at(popup.x0 + 40, popup.y0 + 60);
        wait_for([&] { return seen.colour.has_value(); });
        shoot(3);
        {
            std::lock_guard<std::mutex> lock(seen.m);
            picked = seen.colour;
        }
        GuiRect bar{};
        {
            std::lock_guard<std::mutex> lock(seen.m);
            bar = seen.title_bar;
        }
        click_at(bar.x0 + 60, (bar.y0 + bar.y1) / 2);  // closes the picker
        wait_for([&] { return seen.popup.x1 <= seen.popup.x0; });
        std::optional<GuiRect> reset;
        if (wait_for([&] { return (bool)(reset = in_window("\xE2\x86\xBA", 0)); })) {
            click(*reset);
            wait_for([&] { return !seen.colour; });
        }
        {
            std::lock_guard<std::mutex> lock(seen.m);
            after_reset = seen.colour;
        }

        // The close button at the title bar's right end.
        {
            std::lock_guard<std::mutex> lock(seen.m);
            bar = seen.title_bar;
        }
        float h = bar.y1 - bar.y0;
        click_at(bar.x1 - h / 2 - 2, (bar.y0 + bar.y1) / 2);
        wait_for([&] { return seen.chart_window.x1 <= seen.chart_window.x0; });
        wait_frames(3);
        {
            std::lock_guard<std::mutex> lock(seen.m);
            deselected = !seen.selected && seen.chart_window.x1 <= seen.chart_window.x0;
            part_after_close = seen.part;
        }
        shoot(4);
        done = true;
    });
    std::optional<std::string> run_failure = run_test_window(options, win);
    driver.join();
    app.reset();
    ASSERT_FALSE(run_failure) << *run_failure;
    ASSERT_TRUE(failure.empty()) << failure;
    EXPECT_TRUE(selected_when_open);
    EXPECT_FLOAT_EQ(opened.x0, W - 300) << "300 px left of the right edge";
    EXPECT_FLOAT_EQ(opened.y0, 110);
    EXPECT_FLOAT_EQ(opened.x1 - opened.x0, 290);
    EXPECT_FLOAT_EQ(opened.y1 - opened.y0, 560);
    // The values run 2..7 (the header row is a name): the tick starts at the largest.
    ASSERT_TRUE(y_max_ticked);
    EXPECT_GT(*y_max_ticked, 0);
    // The field applies every keystroke: "1e99" is taken, the last "9" (infinity) refused.
    EXPECT_EQ(y_max_after_inf, std::optional<double>(1e99)) << "a typed infinity is refused";
    EXPECT_EQ(y_max_after_number, std::optional<double>(42)) << "typing does reach the field";
    EXPECT_TRUE(picked) << "the picker set the series colour";
    EXPECT_FALSE(after_reset) << "the reset button takes it back";
    EXPECT_TRUE(deselected) << "closing the window deselects the chart";
    EXPECT_EQ(part_after_close, CHART_PART_WHOLE);
}
