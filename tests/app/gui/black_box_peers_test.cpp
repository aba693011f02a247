// The built program under a private X server, driven by real pointer and key events
// (xdotool) and checked by programs we did not write: xclip sets and reads the desktop
// clipboard around Ctrl+V, "📋  Paste" and "Copy"; the sheet tab bar's menu, its
// "Tab Color" grid, "+" and the "Rename sheet" window end in a workbook openpyxl reads.
// Where to click comes from the headless rig laid out as the program lays out its
// 1100 x 700 window. Screenshots stay in test-output/black_box_*.png.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/app.h"
#include "app/gui/app_frame.h"
#include "model/workbook.h"
#include "support/gui/gui_rig.h"
#include "support/gui/xvfb_kit.h"
#include "support/test_support.h"

static const std::string PROGRAM = QX_BINARY_DIR "/src/tessarolune";

namespace {

int xdo(const XvfbServer& x, const std::string& args, std::string* out = nullptr) {
    return run_command("DISPLAY=" + x.display + " xdotool " + args + " 2>/dev/null", out);
}

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The program's window once it is drawn (the ribbon's logo square at its place).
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
    std::filesystem::path png = test_output_dir() / "black_box_start.png";
    std::optional<Image> last;
    bool drawn = false;
    for (int i = 0; i < 600; i++) {
        std::optional<Image> now;
        if (x_screenshot(x, png) && (now = read_png(png))) {
            drawn = drawn || count_pixels_near(*now, s.pos[0] + 10, s.pos[1] + 11, s.pos[0] + 28, s.pos[1] + 29,
                                               {0x0F, 0x76, 0x6E}, 8) > 150;
            // Drawn, and the first frames' layout settled: two pictures alike.
            if (drawn && last && last->rgba == now->rgba) return true;
            last = std::move(now);
        }
        pause_ms(300);
    }
    return false;
}

// The rig running the program's frame on the same file, in a window of the same size.
struct Layout {
    std::unique_ptr<App> app;
    GuiRig rig{[this](GuiHost& h) { update_app_frame(*app, h); }, 1100, 700};
    explicit Layout(const std::filesystem::path& file) {
        StartupOptions o;
        o.file_args = {file.string()};
        app = create_app(rig.host, std::move(o));
        rig.frame(6);
    }
    Workbook& wb() { return *app->workbooks[0]; }
    // The nth widget so labelled ("+" is the status bar's zoom, then the tab bar's).
    GuiRect rect(const char* label, int nth = 0) {
        const GuiRecordedWidget* w = rig.find(label, nth);
        EXPECT_TRUE(w) << label;
        return w ? w->rect : GuiRect{};
    }
    void right_click(const char* label) {
        GuiRect r = rect(label);
        ImGui::SetCurrentContext(rig.host.imgui);
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(cx(r), cy(r));
        io.MouseDown[1] = true;
        rig.frame();
        io.MouseDown[1] = false;
        rig.frame(3);
    }
    static int cx(const GuiRect& r) { return (int)((r.x0 + r.x1) / 2); }
    static int cy(const GuiRect& r) { return (int)((r.y0 + r.y1) / 2); }
};

bool click_at(const XvfbServer& x, const std::string& window, const GuiRect& r, int button = 1) {
    return xdo(x, "mousemove --window " + window + " " + std::to_string(Layout::cx(r)) + " " +
                      std::to_string(Layout::cy(r)) + " sleep 0.3 click " + std::to_string(button)) == 0;
}

std::optional<Image> shot(const XvfbServer& x, const char* name) {
    std::filesystem::path png = test_output_dir() / (std::string("black_box_") + name + ".png");
    if (!x_screenshot(x, png)) return std::nullopt;
    return read_png(png);
}

// Text strokes inside a widget's rectangle on the screen.
int strokes(const Image& img, const Started& s, const GuiRect& r, int level = 140) {
    return count_dark_pixels(img, s.pos[0] + (int)r.x0, s.pos[1] + (int)r.y0, s.pos[0] + (int)r.x1,
                             s.pos[1] + (int)r.y1, level);
}

// Polls until `command` prints `want` (the program saves on its own time).
std::string poll_output(const std::string& command, const std::string& want) {
    std::string out;
    for (int i = 0; i < 300; i++) {
        out.clear();
        run_command(command, &out);
        if (out == want) break;
        pause_ms(200);
    }
    return out;
}

// xclip takes CLIPBOARD with `text`; its background child serves it.
bool xclip_set(const XvfbServer& x, const std::filesystem::path& dir, const std::string& text) {
    write_file_text(dir / "clip.txt", text);
    return run_command("DISPLAY=" + x.display + " xclip -selection clipboard -i '" + (dir / "clip.txt").string() +
                       "' </dev/null >/dev/null 2>&1") == 0;
}

constexpr int COL_WIDTH = 130;

}  // namespace

// A tab-separated block set by xclip: Ctrl+V pastes it at A1, "📋  Paste" the same at D1,
// and Ctrl+S writes both into the .csv. "Copy" over A1:B2 puts tab-separated text on the
// clipboard that `xclip -o` reads back.
TEST(BlackBoxPeers, ClipboardThroughXclip) {
    if (!have_x_test_tools() || !have_program("xclip")) GTEST_SKIP() << "Xvfb, xdotool, ImageMagick or xclip missing";
    XvfbServer x;
    ASSERT_TRUE(x.start()) << "Xvfb did not start";
    TempDir dir;
    write_file_text(dir.path / "data.csv", "a,b\n1,2\n");
    Layout layout(dir.path / "data.csv");
    GuiRect central = gui_panel_rect(layout.rig.host, "##central_panel");
    int a1_x = (int)central.x0 + 8 + 56 + 60, a1_y = (int)central.y0 + 8 + 24 + 10;
    GuiRect paste = layout.rect("📋  Paste"), copy = layout.rect("Copy");
    Started s;
    ASSERT_TRUE(start_on(x, s, dir.path, "data.csv"));

    ASSERT_TRUE(xclip_set(x, dir.path, "7\t8\n9\t10\n"));
    pause_ms(500);
    ASSERT_TRUE(x_click(x, s.window, a1_x, a1_y));
    pause_ms(400);
    ASSERT_EQ(xdo(x, "key ctrl+v"), 0);
    pause_ms(800);
    ASSERT_TRUE(x_click(x, s.window, a1_x + 3 * COL_WIDTH, a1_y));  // D1
    pause_ms(400);
    ASSERT_TRUE(click_at(x, s.window, paste));
    pause_ms(800);
    shot(x, "pasted");
    ASSERT_EQ(xdo(x, "key ctrl+s"), 0);
    std::string csv = poll_output("cat '" + (dir.path / "data.csv").string() + "'", "7,8,,7,8\n9,10,,9,10\n");
    EXPECT_EQ(csv, "7,8,,7,8\n9,10,,9,10\n");

    // A1:B2 selected with the keyboard, then "Copy": xclip reads what we put there.
    ASSERT_TRUE(x_click(x, s.window, a1_x, a1_y));
    pause_ms(400);
    ASSERT_EQ(xdo(x, "key shift+Right shift+Down"), 0);
    pause_ms(400);
    ASSERT_TRUE(click_at(x, s.window, copy));
    pause_ms(800);
    std::string text = poll_output("DISPLAY=" + x.display + " timeout 10 xclip -o -selection clipboard", "7\t8\n9\t10");
    EXPECT_EQ(text, "7\t8\n9\t10");
    shot(x, "copied");
}

// The tab bar right above the status bar; a right click shows the menu's seven entries;
// "Tab Color" opens the grid, whose red swatch gives the active tab its 3-px bar; "+"
// adds Sheet1, and the coloured tab, now inactive, takes the mixed fill; "Rename" opens
// "Rename sheet" with the field's hint; the typed name and the colour reach the saved
// .xlsx, which openpyxl reads.
TEST(BlackBoxPeers, SheetTabBarMenuColourPlusAndRename) {
    if (!have_x_test_tools()) GTEST_SKIP() << "Xvfb, xdotool or ImageMagick missing";
    if (run_command("python3 -c 'import openpyxl' 2>/dev/null") != 0) GTEST_SKIP() << "openpyxl missing";
    XvfbServer x;
    ASSERT_TRUE(x.start()) << "Xvfb did not start";
    TempDir dir;
    std::filesystem::path book = dir.path / "book.xlsx";
    ASSERT_EQ(run_command("python3 -c \"import openpyxl; wb = openpyxl.Workbook(); ws = wb.active; ws.title = 'Data'; "
                          "ws['A1'] = 3; wb.save('" + book.string() + "')\""),
              0);

    // Where everything will be, from the rig walking the same steps.
    Layout layout(book);
    GuiRect tabs = gui_panel_rect(layout.rig.host, "##sheet_tabs"), status = gui_panel_rect(layout.rig.host, "##status_bar");
    GuiRect data_tab = layout.rect("Data"), plus = layout.rect("+", 1);
    ASSERT_LE(plus.y1, status.y0) << "the tab bar's +";
    layout.right_click("Data");
    const char* const ENTRIES[] = {"Insert…", "Delete", "Rename", "Move or Copy…", "Tab Color", "Hide", "Unhide…"};
    std::vector<GuiRect> entries;
    for (const char* e : ENTRIES) entries.push_back(layout.rect(e));
    layout.rig.mouse_move(Layout::cx(entries[4]), Layout::cy(entries[4]));
    layout.rig.frame(4);
    // The Home tab's standard row has a #FF0000 of its own; the menu's is drawn last.
    int menu_red = layout.rig.count("#FF0000") - 1;
    GuiRect red = layout.rect("#FF0000", menu_red), purple = layout.rect("#6E56CF");
    ASSERT_TRUE(layout.rig.click("#FF0000", menu_red));
    layout.rig.frame(2);
    ASSERT_TRUE(layout.rig.click("+", 1));
    layout.rig.mouse_move(5, 300);
    layout.rig.frame(3);
    ASSERT_EQ(layout.wb().sheets.size(), 2u);
    GuiRect sheet1_tab = layout.rect("Sheet1");
    ImU32 mixed = 0;
    for (const GuiRecordedPaint& p : layout.rig.recorder.paints)
        if (p.kind == GuiPaintKind::FilledRect && p.rect.x0 == data_tab.x0 && p.rect.y0 == data_tab.y0) mixed = p.colour;
    layout.right_click("Sheet1");
    GuiRect rename = layout.rect("Rename");
    ASSERT_TRUE(layout.rig.click("Rename"));
    layout.rig.frame(3);
    GuiRect hint = layout.rect("Sheet name");

    Started s;
    ASSERT_TRUE(start_on(x, s, dir.path, "book.xlsx"));
    EXPECT_EQ(tabs.y1, status.y0) << "the bar sits directly above the status bar";
    // The first frames lay the panels out; wait until the tab shows where the rig put it.
    std::optional<Image> bar;
    for (int i = 0; i < 100 && !(bar && strokes(*bar, s, data_tab) > 10); i++) {
        pause_ms(200);
        bar = shot(x, "tabs");
    }
    ASSERT_TRUE(bar);
    EXPECT_GT(strokes(*bar, s, data_tab), 10) << "the tab's name";
    EXPECT_GT(strokes(*bar, s, plus), 5) << "the + button";

    ASSERT_TRUE(click_at(x, s.window, data_tab, 3));
    pause_ms(800);
    std::optional<Image> menu = shot(x, "tab_menu");
    ASSERT_TRUE(menu);
    for (size_t i = 0; i < entries.size(); i++)
        EXPECT_GT(strokes(*menu, s, entries[i], 200), 8) << ENTRIES[i] << " in the menu";
    EXPECT_NEAR(entries[0].width(), 168 - 2 * 8, 24) << "the menu's entries span its width";

    ASSERT_EQ(xdo(x, "mousemove --window " + s.window + " " + std::to_string(Layout::cx(entries[4])) + " " +
                         std::to_string(Layout::cy(entries[4]))),
              0);
    pause_ms(1000);
    std::optional<Image> grid = shot(x, "tab_colour_grid");
    ASSERT_TRUE(grid);
    EXPECT_EQ(pixel_rgb(*grid, s.pos[0] + Layout::cx(red), s.pos[1] + Layout::cy(red)), rgb_of_hex("#FF0000"));
    EXPECT_EQ(pixel_rgb(*grid, s.pos[0] + Layout::cx(purple), s.pos[1] + Layout::cy(purple)), rgb_of_hex("#6E56CF"));
    ASSERT_TRUE(click_at(x, s.window, red));
    pause_ms(800);
    std::optional<Image> coloured = shot(x, "active_tab_bar");
    ASSERT_TRUE(coloured);
    EXPECT_EQ(pixel_rgb(*coloured, s.pos[0] + Layout::cx(data_tab), s.pos[1] + data_tab.y1 - 2), rgb_of_hex("#FF0000"))
        << "the 3-px bar on the active tab";
    EXPECT_NE(pixel_rgb(*coloured, s.pos[0] + Layout::cx(data_tab), s.pos[1] + data_tab.y1 - 5), rgb_of_hex("#FF0000"));

    ASSERT_TRUE(click_at(x, s.window, plus));
    xdo(x, "mousemove --window " + s.window + " 5 300");
    pause_ms(800);
    std::optional<Image> added = shot(x, "plus");
    ASSERT_TRUE(added);
    EXPECT_GT(strokes(*added, s, sheet1_tab), 10) << "a new tab";
    Rgb fill{(uint8_t)(mixed & 0xFF), (uint8_t)((mixed >> 8) & 0xFF), (uint8_t)((mixed >> 16) & 0xFF)};
    EXPECT_EQ(pixel_rgb(*added, s.pos[0] + data_tab.x0 + 4, s.pos[1] + data_tab.y1 - 4), fill)
        << "the inactive tab's colour mixed into its fill";

    ASSERT_TRUE(click_at(x, s.window, sheet1_tab, 3));
    pause_ms(800);
    ASSERT_TRUE(click_at(x, s.window, rename));
    pause_ms(800);
    ASSERT_EQ(xdo(x, "key ctrl+a BackSpace"), 0);
    pause_ms(800);
    std::optional<Image> window = shot(x, "rename_window");
    ASSERT_TRUE(window);
    int hint_grey = count_pixels_near(*window, s.pos[0] + (int)hint.x0, s.pos[1] + (int)hint.y0,
                                      s.pos[0] + (int)hint.x1, s.pos[1] + (int)hint.y1, {0x99, 0x99, 0x99}, 50);
    EXPECT_GT(hint_grey, 10) << "the hint in the empty field";
    ASSERT_EQ(xdo(x, "type --delay 80 Totals"), 0);
    ASSERT_EQ(xdo(x, "key Return"), 0);
    pause_ms(800);
    ASSERT_EQ(xdo(x, "key ctrl+s"), 0);
    std::string want = "Data\tFF0000\t3\nTotals\t-\tNone\n";
    std::string read = poll_output(
        "python3 -c \"import openpyxl\nfor ws in openpyxl.load_workbook('" + book.string() +
            "').worksheets:\n c = ws.sheet_properties.tabColor\n print(ws.title, c.rgb[-6:] if c is not None else '-', "
            "ws['A1'].value, sep='\\t')\" 2>/dev/null",
        want);
    EXPECT_EQ(read, want);
    shot(x, "renamed");
}
