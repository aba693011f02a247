// Real windows under a private X server: the application's tab strip as a user
// sees it, in-process (the host's window driven by the test) and black-box
// (the built program, clicked with xdotool). Screenshots stay in test-output/.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "app/gui/app_frame.h"
#include "platform/gui/gui_window.h"
#include "support/gui/gui_rig.h"
#include "support/gui/xvfb_kit.h"
#include "support/test_support.h"

static const std::string PROGRAM = QX_BINARY_DIR "/src/tessarolune";
static const std::string CLOSER = QX_BINARY_DIR "/tests/x_close_window";
static const char* TIMES = "\xC3\x97";

namespace {

struct Colours {
    std::array<uint8_t, 3> selected, button;
};

// ImGui's light style blended over the tab panel's fill, as the window draws it.
Colours strip_colours() {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGui::SetCurrentContext(ctx);
    ImGui::StyleColorsLight();
    const ImGuiStyle& s = ImGui::GetStyle();
    GuiPanelFrame panel;
    auto blend = [&](ImVec4 c) {
        std::array<uint8_t, 3> out;
        float bg[3] = {(float)(panel.fill & 0xFF), (float)((panel.fill >> 8) & 0xFF),
                       (float)((panel.fill >> 16) & 0xFF)};
        float fg[3] = {c.x, c.y, c.z};
        for (int i = 0; i < 3; i++) out[i] = (uint8_t)(fg[i] * 255 * c.w + bg[i] * (1 - c.w) + 0.5f);
        return out;
    };
    Colours c{blend(s.Colors[ImGuiCol_Header]), blend(s.Colors[ImGuiCol_Button])};
    ImGui::DestroyContext(ctx);
    ImGui::SetCurrentContext(previous);
    return c;
}

struct Box {
    int x0, y0, x1, y1;
    int area() const { return (x1 - x0) * (y1 - y0); }
};

Box box_of(const GuiRecordedWidget& w, int dx = 0, int dy = 0) {
    return Box{(int)w.rect.x0 + dx, (int)w.rect.y0 + dy, (int)w.rect.x1 + dx, (int)w.rect.y1 + dy};
}

// `selected` drawn selected, `other` not, a "×" with its glyph after each label,
// "Files:" in text.
void expect_two_tab_strip(const Image& img, const std::vector<GuiRecordedWidget>& widgets, int dx, int dy,
                          const std::string& selected = "b", const std::string& other = "a") {
    auto find = [&](const std::string& label, int nth) -> const GuiRecordedWidget* {
        for (const GuiRecordedWidget& w : widgets)
            if (w.label == label && nth-- == 0) return &w;
        return nullptr;
    };
    const GuiRecordedWidget *files = find("Files:", 0), *a = find(other, 0), *b = find(selected, 0);
    const GuiRecordedWidget *x0 = find(TIMES, 0), *x1 = find(TIMES, 1);
    ASSERT_TRUE(files && a && b && x0 && x1);
    Colours colours = strip_colours();
    Box bb = box_of(*b, dx, dy), ab = box_of(*a, dx, dy);
    EXPECT_GT(count_pixels_near(img, bb.x0, bb.y0, bb.x1, bb.y1, colours.selected, 10), bb.area() / 2)
        << selected << " is drawn selected";
    EXPECT_LT(count_pixels_near(img, ab.x0, ab.y0, ab.x1, ab.y1, colours.selected, 10), ab.area() / 20)
        << other << " is not";
    EXPECT_GT(count_dark_pixels(img, ab.x0, ab.y0, ab.x1, ab.y1), 5) << "a's label";
    EXPECT_GT(count_dark_pixels(img, bb.x0, bb.y0, bb.x1, bb.y1), 5) << "b's label";
    for (const GuiRecordedWidget* x : {x0, x1}) {
        Box xb = box_of(*x, dx, dy);
        EXPECT_GT(count_pixels_near(img, xb.x0, xb.y0, xb.x1, xb.y1, colours.button, 10), xb.area() / 3)
            << "a button";
        EXPECT_GT(count_dark_pixels(img, xb.x0, xb.y0, xb.x1, xb.y1), 4) << "with its ×";
    }
    Box fb = box_of(*files, dx, dy);
    EXPECT_GT(count_dark_pixels(img, fb.x0, fb.y0, fb.x1, fb.y1), 20) << "Files:";
}

void write_csvs(const TempDir& dir) {
    write_file_text(dir.path / "a.csv", "1,2\n");
    write_file_text(dir.path / "b.csv", "3,4\n");
}

}  // namespace

TEST(WindowInProcess, TabStripDrawnAndReadBack) {
    if (!have_program("Xvfb")) GTEST_SKIP() << "Xvfb missing";
    XvfbServer x;
    ASSERT_TRUE(x.start()) << "Xvfb did not start";
    ScopedEnv display("DISPLAY", x.display);
    ScopedEnv one_thread("LP_NUM_THREADS", "0");  // the software renderer draws on this thread
    TempDir dir;
    write_csvs(dir);

    GuiWindowOptions options;
    options.title = "Tessarolune";
    options.app_name = "Tessarolune";
    options.width = 1100;
    options.height = 700;
    std::unique_ptr<App> app;
    GuiRecorder recorder;
    std::vector<GuiRecordedWidget> two_tabs, one_tab;
    std::vector<uint8_t> shot_two, shot_one;
    int w = 0, h = 0, frames = 0;
    GuiWindowApp callbacks;
    callbacks.start = [&](GuiHost& host) {
        host.recorder = &recorder;
        StartupOptions o;
        o.file_args = {(dir.path / "a.csv").string(), (dir.path / "b.csv").string()};
        app = create_app(host, std::move(o));
        return true;
    };
    callbacks.frame = [&](GuiHost& host) {
        frames++;
        if (frames == 6) close_tab(*app, 1);  // the App driven directly
        update_app_frame(*app, host);
        request_repaint(*host.repaint);  // keep frames coming until both pictures exist
    };
    callbacks.after_render = [&](GuiHost& host) {
        if (frames == 5) {
            shot_two = gui_read_framebuffer(&w, &h);
            two_tabs = recorder.widgets;
        }
        if (frames == 9) {
            shot_one = gui_read_framebuffer(&w, &h);
            one_tab = recorder.widgets;
            host.close_requested = true;
        }
    };
    callbacks.stop = [&](GuiHost&) { app.reset(); };
    std::optional<std::string> failure = run_test_window(options, callbacks);
    ASSERT_FALSE(failure) << *failure;
    ASSERT_EQ(frames, 9);
    ASSERT_EQ(w, 1100);
    ASSERT_EQ(h, 700);
    std::filesystem::path png = test_output_dir() / "window_in_process_two_tabs.png";
    ASSERT_TRUE(write_png(png, shot_two.data(), w, h));
    ASSERT_TRUE(write_png(test_output_dir() / "window_in_process_one_tab.png", shot_one.data(), w, h));
    std::optional<Image> img = read_png(png);
    ASSERT_TRUE(img);
    expect_two_tab_strip(*img, two_tabs, 0, 0);
    // One tab: no strip, the sheet's name at the top of the central panel.
    for (const GuiRecordedWidget& wgt : one_tab) EXPECT_NE(wgt.label, "Files:");
    Image single{w, h, shot_one};
    Colours colours = strip_colours();
    EXPECT_EQ(count_pixels_near(single, 0, 0, w, 40, colours.button, 6), 0) << "no buttons at the top";
}

// The built program: `--windowed a.csv b.csv` shows the strip; a click on b's
// "×" closes b; the window manager's close then ends the program with 0.
TEST(WindowBlackBox, TwoFilesInTabs) {
    if (!have_x_test_tools() || !std::filesystem::exists(CLOSER)) GTEST_SKIP() << "Xvfb, xdotool or ImageMagick missing";
    XvfbServer x;
    ASSERT_TRUE(x.start()) << "Xvfb did not start";
    TempDir dir;
    write_csvs(dir);

    // Where the strip's controls are: the same frame laid out by the rig.
    std::unique_ptr<App> predicted;
    GuiRig rig([&](GuiHost& h) { update_app_frame(*predicted, h); }, 1100, 700);
    {
        StartupOptions o;
        o.file_args = {(dir.path / "a.csv").string(), (dir.path / "b.csv").string()};
        predicted = create_app(rig.host, std::move(o));
    }
    rig.frame(4);
    std::vector<GuiRecordedWidget> layout = rig.recorder.widgets;
    const GuiRecordedWidget* close_b = rig.find(TIMES, 1);
    ASSERT_NE(close_b, nullptr);

    XProgram program;
    ASSERT_TRUE(program.start(x, PROGRAM, {"--windowed", "a.csv", "b.csv"}, dir.path));
    std::optional<std::string> window = x_find_window(x, "Tessarolune");
    ASSERT_TRUE(window) << "no window titled Tessarolune";
    std::optional<std::array<int, 2>> pos = x_window_position(x, *window);
    ASSERT_TRUE(pos);

    // Poll until the strip is drawn (b selected), with a generous limit.
    std::filesystem::path png = test_output_dir() / "window_black_box_two_tabs.png";
    Colours colours = strip_colours();
    const GuiRecordedWidget* b = rig.find("b");
    Box bb = box_of(*b, (*pos)[0], (*pos)[1]);
    std::optional<Image> img;
    for (int i = 0; i < 600; i++) {
        if (x_screenshot(x, png) && (img = read_png(png)) &&
            count_pixels_near(*img, bb.x0, bb.y0, bb.x1, bb.y1, colours.selected, 10) > bb.area() / 2)
            break;
        img.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_TRUE(img) << "the strip never showed; last screenshot: " << png;
    expect_two_tab_strip(*img, layout, (*pos)[0], (*pos)[1]);

    // b's "×": b goes, a stays, the strip goes with the second tab.
    int cx = (int)((close_b->rect.x0 + close_b->rect.x1) / 2), cy = (int)((close_b->rect.y0 + close_b->rect.y1) / 2);
    ASSERT_TRUE(x_click(x, *window, cx, cy));
    std::filesystem::path after = test_output_dir() / "window_black_box_one_tab.png";
    bool strip_gone = false;
    for (int i = 0; i < 600 && !strip_gone; i++) {
        std::optional<Image> shot;
        if (x_screenshot(x, after) && (shot = read_png(after)))
            // No strip buttons, and the ribbon's logo square moved up to the window's top.
            strip_gone = count_pixels_near(*shot, 0, (*pos)[1], shot->width, (*pos)[1] + 40, colours.button, 6) == 0 &&
                         count_pixels_near(*shot, (*pos)[0] + 10, (*pos)[1] + 11, (*pos)[0] + 28, (*pos)[1] + 29,
                                           {0x0F, 0x76, 0x6E}, 8) > 150;
        if (!strip_gone) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_TRUE(strip_gone) << "after the click: " << after;
    EXPECT_FALSE(program.wait_exit(0)) << "one tab is left: the program still runs";

    ASSERT_EQ(run_command("DISPLAY=" + x.display + " '" + CLOSER + "' Tessarolune >/dev/null 2>&1"), 0);
    std::optional<int> code = program.wait_exit(120);
    ASSERT_TRUE(code) << "the program did not end after the close request";
    EXPECT_EQ(*code, 0);
}

// The frame meter as a user sees it: with QX_FPS=1 the overlay sits in the
// bottom-right corner, 10 points in, with its labels and the graph's grey budget
// line; without QX_FPS the corner shows nothing.
TEST(WindowBlackBox, FrameMeterInTheCorner) {
    if (!have_x_test_tools() || !std::filesystem::exists(CLOSER)) GTEST_SKIP() << "Xvfb, xdotool or ImageMagick missing";
    TempDir dir;
    write_csvs(dir);
    const std::array<uint8_t, 3> violet{0x6E, 0x56, 0xCF}, grey{0x6E, 0x6E, 0x6E};
    for (bool meter : {true, false}) {
        XvfbServer x;
        ASSERT_TRUE(x.start()) << "Xvfb did not start";
        XProgram program;
        std::vector<std::string> env = meter ? std::vector<std::string>{"QX_FPS=1"} : std::vector<std::string>{};
        ASSERT_TRUE(program.start(x, PROGRAM, {"--windowed", "a.csv"}, dir.path, env));
        std::optional<std::string> window = x_find_window(x, "Tessarolune");
        ASSERT_TRUE(window);
        std::optional<std::array<int, 2>> pos = x_window_position(x, *window);
        ASSERT_TRUE(pos);
        // The corner of the 1100 x 700 window: 300 x 120 points.
        int x1 = (*pos)[0] + 1100, y1 = (*pos)[1] + 700, x0 = x1 - 300, y0 = y1 - 120;
        std::filesystem::path png = test_output_dir() / (meter ? "window_meter_on.png" : "window_meter_off.png");
        std::optional<Image> img;
        for (int i = 0; i < 300; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            if (!x_screenshot(x, png) || !(img = read_png(png))) continue;
            // Wait for the first frames: the sheet's name at the top-left of the central panel.
            if (count_dark_pixels(*img, (*pos)[0], (*pos)[1], (*pos)[0] + 200, (*pos)[1] + 200) == 0) continue;
            // A window not painted yet is all black, which would pass for dark text.
            if (count_dark_pixels(*img, x0, y0, x1, y1) == (x1 - x0) * (y1 - y0)) continue;
            if (!meter || count_pixels_near(*img, x0, y0, x1, y1, violet, 24) > 30) break;
        }
        ASSERT_TRUE(img);
        int violet_px = count_pixels_near(*img, x0, y0, x1, y1, violet, 24);
        // The budget line: one row (anti-aliasing may split it over two) mostly grey.
        int grey_px = 0;
        for (int y = y0; y < y1; y++)
            grey_px = std::max(grey_px, count_pixels_near(*img, x0, y, x1, y + 1, grey, 40) +
                                            count_pixels_near(*img, x0, y + 1, x1, y + 2, grey, 40));
        // Text above the status bar's row, whose labels reach the corner too.
        int dark_px = count_dark_pixels(*img, x0, y0, x1, y1 - 40);
        if (meter) {
            EXPECT_GT(violet_px, 30) << "the cpu label and the graph in #6E56CF: " << png;
            EXPECT_GT(grey_px, 140) << "the budget line, #6E6E6E, 168 long: " << png;
            EXPECT_GT(dark_px, 30) << "the fps label: " << png;
            // Nothing within 10 points of the window's right and bottom edges.
            EXPECT_EQ(count_pixels_near(*img, x1 - 9, y0, x1, y1, violet, 24), 0);
            EXPECT_EQ(count_pixels_near(*img, x0, y1 - 9, x1, y1, violet, 24), 0);
        } else {
            EXPECT_EQ(violet_px, 0) << png;
            EXPECT_EQ(dark_px, 0) << png;
        }
        ASSERT_EQ(run_command("DISPLAY=" + x.display + " '" + CLOSER + "' Tessarolune >/dev/null 2>&1"), 0);
        std::optional<int> code = program.wait_exit(120);
        ASSERT_TRUE(code);
        EXPECT_EQ(*code, 0);
    }
}

namespace {

std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Listeners on the single-instance port, as `ss -ltn` lists them.
int instance_listeners() {
    std::string out;
    if (run_command("ss -Hltn 'sport = :52663' 2>/dev/null", &out) != 0) return -1;
    int n = 0;
    for (size_t at = 0; (at = out.find("127.0.0.1:52663", at)) != std::string::npos; at++) n++;
    return n;
}

int windows_named(const XvfbServer& x, const std::string& name) {
    std::string out;
    run_command("DISPLAY=" + x.display + " xdotool search --onlyvisible --name '^" + name + "$' 2>/dev/null", &out);
    return (int)std::count(out.begin(), out.end(), '\n');
}

// Polls screenshots until the strip shows `selected` drawn selected.
std::optional<Image> wait_for_selected_tab(const XvfbServer& x, const std::filesystem::path& png,
                                           const GuiRecordedWidget& tab, std::array<int, 2> pos) {
    Colours colours = strip_colours();
    Box bb = box_of(tab, pos[0], pos[1]);
    for (int i = 0; i < 300; i++) {
        std::optional<Image> img;
        if (x_screenshot(x, png) && (img = read_png(png)) &&
            count_pixels_near(*img, bb.x0, bb.y0, bb.x1, bb.y1, colours.selected, 10) > bb.area() / 2)
            return img;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return std::nullopt;
}

}  // namespace

// Two real processes: the first start (without --windowed) listens on
// 127.0.0.1:52663; a second start with a file from another folder hands it
// over and ends with 0 without a window, and the first shows it as a new tab;
// a path already open only activates its tab; a start without files opens a
// window of its own, and the port keeps its one listener.
TEST(WindowBlackBox, SecondStartHandsItsFileToTheFirst) {
    if (!have_x_test_tools() || !std::filesystem::exists(CLOSER) || !have_program("nc") || !have_program("ss"))
        GTEST_SKIP() << "Xvfb, xdotool, ImageMagick, nc or ss missing";
    if (instance_listeners() != 0) GTEST_SKIP() << "another process holds the single-instance port";
    XvfbServer x;
    ASSERT_TRUE(x.start()) << "Xvfb did not start";
    TempDir first_dir, second_dir;
    write_file_text(first_dir.path / "b.csv", "3,4\n");
    write_file_text(second_dir.path / "a.csv", "1,2\n");

    // The strip after the handoff, laid out by the rig: tabs b then a, a active.
    std::unique_ptr<App> predicted;
    GuiRig rig([&](GuiHost& h) { update_app_frame(*predicted, h); }, 1100, 700);
    {
        StartupOptions o;
        o.file_args = {(first_dir.path / "b.csv").string(), (second_dir.path / "a.csv").string()};
        predicted = create_app(rig.host, std::move(o));
    }
    rig.frame(4);
    std::vector<GuiRecordedWidget> layout = rig.recorder.widgets;
    GuiRecordedWidget tab_a = *rig.find("a"), tab_b = *rig.find("b");

    XProgram first;
    ASSERT_TRUE(first.start(x, PROGRAM, {"b.csv"}, first_dir.path));
    std::optional<std::string> window = x_find_window(x, "Tessarolune");
    ASSERT_TRUE(window);
    std::optional<std::array<int, 2>> pos = x_window_position(x, *window);
    ASSERT_TRUE(pos);
    for (int i = 0; i < 100 && instance_listeners() != 1; i++) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(instance_listeners(), 1) << "ss -ltn shows 127.0.0.1:52663";
    std::string reply;
    run_command("printf 'TESSAROLUNE-OPEN-v1\\n' | timeout 10 nc -q1 127.0.0.1 52663", &reply);
    EXPECT_EQ(reply, "OK\n");

    const std::string second = "cd " + shell_quote(second_dir.path.string()) + " && DISPLAY=" + x.display +
                               " ASAN_OPTIONS=detect_leaks=0 timeout 60 " + shell_quote(PROGRAM) + " ";
    EXPECT_EQ(run_command(second + "a.csv"), 0) << "handed over, no window of its own";
    EXPECT_EQ(windows_named(x, "Tessarolune"), 1);
    std::filesystem::path png = test_output_dir() / "window_handoff_new_tab.png";
    std::optional<Image> img = wait_for_selected_tab(x, png, tab_a, *pos);
    ASSERT_TRUE(img) << "the handed-over tab never showed: " << png;
    expect_two_tab_strip(*img, layout, (*pos)[0], (*pos)[1], "a", "b");

    // An open path again: its tab becomes active, nothing is added.
    EXPECT_EQ(run_command(second + shell_quote((first_dir.path / "b.csv").string())), 0);
    std::filesystem::path again = test_output_dir() / "window_handoff_open_path.png";
    img = wait_for_selected_tab(x, again, tab_b, *pos);
    ASSERT_TRUE(img) << "b never became active: " << again;
    expect_two_tab_strip(*img, layout, (*pos)[0], (*pos)[1], "b", "a");

    // Without file arguments: a second window, no second listener.
    XProgram other;
    ASSERT_TRUE(other.start(x, PROGRAM, {}, second_dir.path));
    int windows = 0;
    for (int i = 0; i < 600 && (windows = windows_named(x, "Tessarolune")) < 2; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(windows, 2);
    EXPECT_EQ(instance_listeners(), 1);
    EXPECT_FALSE(other.wait_exit(1)) << "its window stays open";

    // The second window goes first, so that the close request finds the first one.
    kill(other.pid, SIGTERM);
    other.wait_exit(60);
    ASSERT_EQ(run_command("DISPLAY=" + x.display + " '" + CLOSER + "' Tessarolune >/dev/null 2>&1"), 0);
    std::optional<int> code = first.wait_exit(120);
    ASSERT_TRUE(code) << "the first instance did not end after the close request";
    EXPECT_EQ(*code, 0);
}
