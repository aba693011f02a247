// The keyboard, Save and the formula bar as a user sees them under a private X server:
// black-box (the built program, keys and clicks through xdotool, zenity's dialog driven
// the same way) and in-process (the host's window read back). Screenshots stay in
// test-output/.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "app/gui/app_frame.h"
#include "platform/gui/gui_window.h"
#include "support/gui/gui_rig.h"
#include "support/gui/xvfb_kit.h"
#include "support/test_support.h"

static const std::string PROGRAM = QX_BINARY_DIR "/src/tessarolune";
static const std::array<uint8_t, 3> CURSOR_HEADER{0x6E, 0x56, 0xCF};  // the selected headers' fill

namespace {

int xdo(const XvfbServer& x, const std::string& args, std::string* out = nullptr) {
    return run_command("DISPLAY=" + x.display + " xdotool " + args + " 2>/dev/null", out);
}

uint64_t inode_of(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? (uint64_t)st.st_ino : 0;
}

// Polls until the program's window is drawn (the ribbon's logo square at its place).
bool wait_drawn(const XvfbServer& x, const std::array<int, 2>& pos, const std::filesystem::path& png) {
    for (int i = 0; i < 600; i++) {
        std::optional<Image> shot;
        if (x_screenshot(x, png) && (shot = read_png(png)) &&
            count_pixels_near(*shot, pos[0] + 10, pos[1] + 11, pos[0] + 28, pos[1] + 29, {0x0F, 0x76, 0x6E}, 8) > 150)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

struct Started {
    XProgram program;
    std::string window;
    std::array<int, 2> pos{};
};

bool start_on(const XvfbServer& x, Started& s, const std::filesystem::path& dir, const std::string& file) {
    if (!s.program.start(x, PROGRAM, {"--windowed", file}, dir)) return false;
    std::optional<std::string> w = x_find_window(x, "Tessarolune");
    if (!w) return false;
    s.window = *w;
    std::optional<std::array<int, 2>> p = x_window_position(x, *w);
    if (!p) return false;
    s.pos = *p;
    return wait_drawn(x, s.pos, test_output_dir() / "keyboard_window_start.png");
}

// The central panel of a 1100 x 700 window on the file, laid out by the rig as the
// program lays it out (the ribbon's height follows its groups).
GuiRect predicted_central(const std::filesystem::path& file) {
    std::unique_ptr<App> app;
    GuiRig rig([&](GuiHost& h) { update_app_frame(*app, h); }, 1100, 700);
    StartupOptions o;
    o.file_args = {file.string()};
    app = create_app(rig.host, std::move(o));
    rig.frame(6);
    return gui_panel_rect(rig.host, "##central_panel");
}

// The grid inside the central panel: its margin, the headers, the first cell's middle.
struct GridSpot {
    int a1_x, a1_y, header_y0, header_x0, cells_y1;
};
GridSpot grid_spot(const GuiRect& central) {
    int x0 = (int)central.x0 + 8, y0 = (int)central.y0 + 8;
    return GridSpot{x0 + 56 + 60, y0 + 24 + 10, y0, x0, (int)central.y1 - 8};
}
constexpr int ROW_HEIGHT = 22, COL_WIDTH = 130;

}  // namespace

// Type 42 into A1 of a .csv, Enter, Ctrl+S: Python's csv module reads 42 back, and the
// file was replaced (a new inode), not rewritten in place.
TEST(KeyboardWindowBlackBox, CtrlSSavesTheCsvByReplacingIt) {
    if (!have_x_test_tools()) GTEST_SKIP() << "Xvfb, xdotool or ImageMagick missing";
    XvfbServer x;
    ASSERT_TRUE(x.start()) << "Xvfb did not start";
    TempDir dir;
    write_file_text(dir.path / "data.csv", "a,b\n1,2\n");
    uint64_t before = inode_of(dir.path / "data.csv");
    GridSpot g = grid_spot(predicted_central(dir.path / "data.csv"));
    Started s;
    ASSERT_TRUE(start_on(x, s, dir.path, "data.csv"));
    ASSERT_TRUE(x_click(x, s.window, g.a1_x, g.a1_y));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(xdo(x, "type --delay 80 42"), 0);
    ASSERT_EQ(xdo(x, "key Return"), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(xdo(x, "key ctrl+s"), 0);
    std::string first;
    for (int i = 0; i < 300; i++) {
        first.clear();
        run_command("python3 -c \"import csv; print(next(csv.reader(open('" + (dir.path / "data.csv").string() +
                        "')))[0])\"",
                    &first);
        if (first == "42\n") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    x_screenshot(x, test_output_dir() / "keyboard_window_saved_csv.png");
    EXPECT_EQ(first, "42\n");
    EXPECT_NE(inode_of(dir.path / "data.csv"), before) << "replaced through a new file";
    EXPECT_EQ(read_file_text(dir.path / "data.csv").substr(0, 8), "42,b\n1,2");
}

// Ctrl+S over a file with contents a save drops: the question's window shows and the
// file stays as it was until it is answered.
TEST(KeyboardWindowBlackBox, CtrlSOverAFileWithUnkeptContentsAsksFirst) {
    if (!have_x_test_tools()) GTEST_SKIP() << "Xvfb, xdotool or ImageMagick missing";
    XvfbServer x;
    ASSERT_TRUE(x.start()) << "Xvfb did not start";
    TempDir dir;
    std::filesystem::copy_file(std::filesystem::path(QX_SOURCE_DIR) / "tests/files/fixtures/unkept.xlsx",
                               dir.path / "kept.xlsx");
    const std::string before = read_file_text(dir.path / "kept.xlsx");
    Started s;
    ASSERT_TRUE(start_on(x, s, dir.path, "kept.xlsx"));
    ASSERT_EQ(xdo(x, "key ctrl+s"), 0);
    // The question's window is drawn over the grid (look at the screenshot); the file
    // stays as it was meanwhile.
    const std::filesystem::path png = test_output_dir() / "keyboard_window_unkept_save.png";
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_TRUE(x_screenshot(x, png));
    EXPECT_EQ(read_file_text(dir.path / "kept.xlsx"), before) << "nothing written before an answer; see " << png;
}

// Ctrl+Shift+S shows zenity's save dialog; typed there, the name saves an .xlsx that
// openpyxl opens with the same cells.
TEST(KeyboardWindowBlackBox, SaveAsThroughZenity) {
    if (!have_x_test_tools()) GTEST_SKIP() << "Xvfb, xdotool or ImageMagick missing";
    if (!have_program("zenity")) GTEST_SKIP() << "zenity missing";
    if (run_command("python3 -c 'import openpyxl' 2>/dev/null") != 0) GTEST_SKIP() << "openpyxl missing";
    XvfbServer x;
    ASSERT_TRUE(x.start()) << "Xvfb did not start";
    TempDir dir;
    write_file_text(dir.path / "small.csv", "a,b\n1,2.5\n3,x\n");
    Started s;
    ASSERT_TRUE(start_on(x, s, dir.path, "small.csv"));
    ASSERT_EQ(xdo(x, "windowfocus " + s.window), 0);
    ASSERT_EQ(xdo(x, "key ctrl+shift+s"), 0);
    std::string dialog;
    for (int i = 0; i < 300 && dialog.empty(); i++) {
        xdo(x, "search --onlyvisible --class zenity", &dialog);
        if (dialog.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_FALSE(dialog.empty()) << "no save dialog";
    dialog = dialog.substr(0, dialog.find('\n'));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    x_screenshot(x, test_output_dir() / "keyboard_window_save_dialog.png");
    std::filesystem::path out = dir.path / "saved.xlsx";
    ASSERT_EQ(xdo(x, "windowfocus " + dialog), 0);
    ASSERT_EQ(xdo(x, "key ctrl+a"), 0);
    ASSERT_EQ(xdo(x, "type --delay 20 '" + out.string() + "'"), 0);
    ASSERT_EQ(xdo(x, "key Return"), 0);
    for (int i = 0; i < 300 && !std::filesystem::exists(out); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(std::filesystem::exists(out));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::string cells;
    ASSERT_EQ(run_command("python3 -c \"import openpyxl; ws = openpyxl.load_workbook('" + out.string() +
                              "').active; print([[c.value for c in r] for r in ws.iter_rows()])\"",
                          &cells),
              0);
    EXPECT_EQ(cells, "[['a', 'b'], [1, 2.5], [3, 'x']]\n");
}

// On a 1,000-row sheet the cursor's headers (and so the cursor) stay in view after Right,
// Page Down and Ctrl+Down, the view scrolled to follow it.
TEST(KeyboardWindowBlackBox, CursorStaysInView) {
    if (!have_x_test_tools()) GTEST_SKIP() << "Xvfb, xdotool or ImageMagick missing";
    XvfbServer x;
    ASSERT_TRUE(x.start()) << "Xvfb did not start";
    TempDir dir;
    std::string csv;
    for (int r = 1; r <= 1000; r++) csv += std::to_string(r) + ",x" + std::to_string(r) + "," + std::to_string(2 * r) + "\n";
    write_file_text(dir.path / "rows.csv", csv);
    GridSpot g = grid_spot(predicted_central(dir.path / "rows.csv"));
    Started s;
    ASSERT_TRUE(start_on(x, s, dir.path, "rows.csv"));
    ASSERT_TRUE(x_click(x, s.window, g.a1_x, g.a1_y + ROW_HEIGHT));  // A2
    // Where the purple row header sits: its topmost row of pixels in the row-header strip.
    auto header_row_y = [&](const Image& img) {
        for (int y = s.pos[1] + g.a1_y - 12; y < s.pos[1] + g.cells_y1; y++)
            if (count_pixels_near(img, s.pos[0] + g.header_x0 + 4, y, s.pos[0] + g.header_x0 + 48, y + 1, CURSOR_HEADER,
                                  12) > 30)
                return y;
        return -1;
    };
    auto column_header_x = [&](const Image& img) {
        int y = s.pos[1] + g.header_y0 + 4;
        for (int px = s.pos[0] + g.header_x0 + 56; px < s.pos[0] + 1050; px++)
            if (count_pixels_near(img, px, y, px + 1, y + 8, CURSOR_HEADER, 12) >= 8) return px;
        return -1;
    };
    struct Step {
        const char* keys;
        const char* shot;
    } steps[] = {{"Right", "keyboard_window_right.png"},
                 {"Next", "keyboard_window_page_down.png"},
                 {"ctrl+Down", "keyboard_window_ctrl_down.png"}};
    std::vector<int> rows, cols;
    for (const Step& st : steps) {
        ASSERT_EQ(xdo(x, "key " + std::string(st.keys)), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        std::filesystem::path png = test_output_dir() / st.shot;
        ASSERT_TRUE(x_screenshot(x, png));
        std::optional<Image> img = read_png(png);
        ASSERT_TRUE(img);
        rows.push_back(header_row_y(*img));
        cols.push_back(column_header_x(*img));
        EXPECT_GE(rows.back(), 0) << st.keys << ": the cursor row is in view, " << png;
        EXPECT_GE(cols.back(), 0) << st.keys << ": the cursor column is in view, " << png;
    }
    EXPECT_NEAR(cols[0], s.pos[0] + g.header_x0 + 56 + COL_WIDTH, 6) << "Right moved to column B";
    EXPECT_EQ(cols[1], cols[0]);
    EXPECT_EQ(cols[2], cols[0]);
    EXPECT_GT(rows[1], rows[0]) << "Page Down moved the cursor down the view";
    EXPECT_GT(rows[2], s.pos[1] + g.cells_y1 - 80) << "Ctrl+Down: the last row, scrolled into view at the bottom";
}

// In-process: the formula bar right below the ribbon with "B3", the dimmed "fx" and the
// formula; the Formulas tab with the three groups, AutoSum disabled without a selection.
TEST(KeyboardWindowInProcess, FormulaBarAndFormulasTab) {
    if (!have_program("Xvfb")) GTEST_SKIP() << "Xvfb missing";
    XvfbServer x;
    ASSERT_TRUE(x.start()) << "Xvfb did not start";
    std::string old_display = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    setenv("DISPLAY", x.display.c_str(), 1);
    setenv("LP_NUM_THREADS", "0", 1);
    TempDir dir;
    write_file_text(dir.path / "f.csv", "1,\n2,\n,=SUM(A1:A2)\n");

    GuiWindowOptions options;
    options.title = "Tessarolune";
    options.app_name = "Tessarolune";
    options.width = 1100;
    options.height = 700;
    std::unique_ptr<App> app;
    GuiRecorder recorder;
    std::vector<GuiRecordedWidget> bar_widgets, tab_widgets;
    GuiRect ribbon, bar;
    std::vector<uint8_t> shot_bar, shot_tab;
    int w = 0, h = 0, frames = 0;
    GuiWindowApp callbacks;
    callbacks.start = [&](GuiHost& host) {
        host.recorder = &recorder;
        StartupOptions o;
        o.file_args = {(dir.path / "f.csv").string()};
        app = create_app(host, std::move(o));
        return true;
    };
    callbacks.frame = [&](GuiHost& host) {
        frames++;
        Workbook& wb = *app->workbooks[app->active_tab];
        if (frames == 2) wb.selection = Selection{2, 1, 2, 1};
        if (frames == 8) {
            wb.selection.reset();
            wb.ribbon_tab = RIBBON_TAB_FORMULAS;
        }
        update_app_frame(*app, host);
        request_repaint(*host.repaint);
    };
    callbacks.after_render = [&](GuiHost& host) {
        if (frames == 6) {
            shot_bar = gui_read_framebuffer(&w, &h);
            bar_widgets = recorder.widgets;
            ribbon = gui_panel_rect(host, "##ribbon");
            bar = gui_panel_rect(host, "##formula_bar");
        }
        if (frames == 14) {
            shot_tab = gui_read_framebuffer(&w, &h);
            tab_widgets = recorder.widgets;
            host.close_requested = true;
        }
    };
    callbacks.stop = [&](GuiHost&) { app.reset(); };
    std::optional<std::string> failure = run_test_window(options, callbacks);
    if (old_display.empty()) unsetenv("DISPLAY");
    else setenv("DISPLAY", old_display.c_str(), 1);
    ASSERT_FALSE(failure) << *failure;
    ASSERT_TRUE(write_png(test_output_dir() / "formula_bar_b3.png", shot_bar.data(), w, h));
    ASSERT_TRUE(write_png(test_output_dir() / "formulas_tab_no_selection.png", shot_tab.data(), w, h));
    Image img{w, h, shot_bar};
    EXPECT_EQ(bar.y0, ribbon.y1) << "directly below the ribbon";
    auto find = [](const std::vector<GuiRecordedWidget>& ws, const std::string& label) -> const GuiRecordedWidget* {
        for (const GuiRecordedWidget& wg : ws)
            if (wg.label == label) return &wg;
        return nullptr;
    };
    const GuiRecordedWidget *name = find(bar_widgets, "B3"), *fx = find(bar_widgets, "fx");
    ASSERT_TRUE(name && fx);
    EXPECT_GT(count_dark_pixels(img, (int)name->rect.x0, (int)name->rect.y0, (int)name->rect.x1, (int)name->rect.y1), 10)
        << "B3 in the name box";
    // "fx" in the weak text colour: grey strokes, none of them black.
    int fx_grey = count_pixels_near(img, (int)fx->rect.x0, (int)fx->rect.y0, (int)fx->rect.x1 + 4, (int)fx->rect.y1,
                                    {0x99, 0x99, 0x99}, 40);
    EXPECT_GT(fx_grey, 5);
    EXPECT_EQ(count_dark_pixels(img, (int)fx->rect.x0, (int)fx->rect.y0, (int)fx->rect.x1 + 4, (int)fx->rect.y1, 60), 0);
    // The formula's text right of the mark.
    EXPECT_GT(count_dark_pixels(img, (int)fx->rect.x1 + 8, (int)bar.y0, (int)fx->rect.x1 + 140, (int)bar.y1), 40);
    // The Formulas tab: the three groups' controls, AutoSum disabled.
    for (const char* label : {"\xCE\xA3  Sum", "Average", "Count", "Min", "Max"}) {
        const GuiRecordedWidget* b = find(tab_widgets, label);
        ASSERT_TRUE(b) << label;
        EXPECT_FALSE(b->enabled) << label;
    }
    for (const char* label : {"Suggest functions", "Click cells to insert refs", "Automatic", "Manual", "Calculate"})
        EXPECT_TRUE(find(tab_widgets, label)) << label;
    Image tab{w, h, shot_tab};
    const GuiRecordedWidget* sum = find(tab_widgets, "\xCE\xA3  Sum");
    EXPECT_GT(count_pixels_near(tab, (int)sum->rect.x0, (int)sum->rect.y0, (int)sum->rect.x1, (int)sum->rect.y1,
                                {0xA0, 0xA0, 0xA0}, 50),
              5)
        << "the disabled label in a dimmed colour";
}
