// Working in the real window as a user does, black-box: the built program under a
// private X server, keys typed through xdotool, the saved workbook read back by
// openpyxl. Screenshots stay in test-output/. First, the same typing through the
// whole per-workbook frame in the rig, in the frames the window hands it.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "app/app.h"
#include "app/gui/app_frame.h"
#include "app/gui/workbook_frame.h"
#include "formula/calc/recalc.h"
#include "model/format/display_text.h"
#include "files/xlsx_reader_fixture.h"
#include "support/gui/gui_rig.h"
#include "support/gui/xvfb_kit.h"
#include "support/test_support.h"

static const std::string PROGRAM = QX_BINARY_DIR "/src/tessarolune";

namespace {

int xdo(const XvfbServer& x, const std::string& args, std::string* out = nullptr) {
    return run_command("DISPLAY=" + x.display + " xdotool " + args + " 2>/dev/null", out);
}

bool have_openpyxl() { return run_command("python3 -c 'import openpyxl' 2>/dev/null") == 0; }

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

bool start_on(const XvfbServer& x, Started& s, const std::filesystem::path& dir, const std::string& file,
              const std::string& shot) {
    if (!s.program.start(x, PROGRAM, {"--windowed", file}, dir)) return false;
    std::optional<std::string> w = x_find_window(x, "Tessarolune");
    if (!w) return false;
    s.window = *w;
    std::optional<std::array<int, 2>> p = x_window_position(x, *w);
    if (!p) return false;
    s.pos = *p;
    return wait_drawn(x, s.pos, test_output_dir() / shot);
}

// The central panel of a 1100 x 700 window on the file, laid out by the rig as the
// program lays it out.
GuiRect predicted_central(const std::filesystem::path& file) {
    std::unique_ptr<App> app;
    GuiRig rig([&](GuiHost& h) { update_app_frame(*app, h); }, 1100, 700);
    StartupOptions o;
    o.file_args = {file.string()};
    app = create_app(rig.host, std::move(o));
    rig.frame(6);
    return gui_panel_rect(rig.host, "##central_panel");
}

// The middle of cell A1 inside the window: the panel's margin, the headers.
std::array<int, 2> a1_spot(const GuiRect& central) { return {(int)central.x0 + 8 + 56 + 60, (int)central.y0 + 8 + 24 + 10}; }

// Single quotes for the shell.
std::string sh_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs a Python program; its exit code, and what it printed.
int python_run(const std::string& code, std::string* out = nullptr) {
    return run_command("python3 -c " + sh_quote(code), out);
}

std::filesystem::file_time_type mtime(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::last_write_time(p, ec);
}

// Ctrl+S, then waits until the file was written again (at most `polls` times 200 ms).
bool save_and_wait(const XvfbServer& x, const std::filesystem::path& file, int polls = 300) {
    std::filesystem::file_time_type before = mtime(file);
    if (xdo(x, "key ctrl+s") != 0) return false;
    for (int i = 0; i < polls; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (mtime(file) != before) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            return true;
        }
    }
    return false;
}

// The million-cell workbook of the load benchmarks: ten sheets of 10,000 rows by ten
// columns, numbers in A to I (A of row r holding r * 10) and in J a formula doubling A
// with its cached value, so every edit of column A recalculates a dependent.
FixtureBook million_cell_book(int sheets = 10, int row_count = 10000) {
    FixtureBook b;
    for (int s = 0; s < sheets; s++) {
        std::string rows;
        rows.reserve((size_t)row_count * 330);
        for (int r = 1; r <= row_count; r++) {
            const std::string n = std::to_string(r);
            rows += "<row r=\"" + n + "\">";
            for (char c = 'A'; c <= 'I'; c++)
                rows += std::string("<c r=\"") + c + n + "\"><v>" + std::to_string(r * 10 + (c - 'A')) + "</v></c>";
            rows += "<c r=\"J" + n + "\"><f>A" + n + "*2</f><v>" + std::to_string(r * 20) + "</v></c></row>";
        }
        b.sheets.push_back({"Sheet" + std::to_string(s + 1), std::move(rows)});
    }
    return b;
}

// Polls screenshots until the sheet shows (the cursor's purple headers in the central
// area): a large book's load runs on after the window is drawn.
bool wait_sheet_shown(const XvfbServer& x, const std::array<int, 2>& pos, const std::filesystem::path& png) {
    for (int i = 0; i < 900; i++) {
        std::optional<Image> shot;
        if (x_screenshot(x, png) && (shot = read_png(png)) &&
            count_pixels_near(*shot, pos[0], pos[1] + 100, pos[0] + 1100, pos[1] + 640, {0x6E, 0x56, 0xCF}, 10) > 300)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

}  // namespace

// ---- the frame in the rig ---------------------------------------------------------------

// Under load the window hands each formula's characters to one frame and the key that
// ends it to the next (input trickling): the editor opened by the characters takes
// ImGui's focus in the very frame the key commits it. The next formula's characters,
// in the frame right after, start the next cell's editor; none is lost, whichever key
// ended the one before.
TEST(TypeAheadFrame, CharactersRightAfterACommitInTheFocusFrameStartTheNextCell) {
    struct Case {
        const char* what;
        GuiKey key;
        uint64_t step_row, step_col;  // where the cursor goes after each entry
    } cases[] = {
        {"Enter", GuiKey::Enter, 1, 0},
        {"Tab", GuiKey::Tab, 0, 1},
        {"keypad Enter", GuiKey::KeypadEnter, 1, 0},
        {"Escape, then Enter", GuiKey::Escape, 0, 0},
    };
    for (const Case& c : cases) {
        Workbook wb = new_workbook_record();
        wb.sheets.push_back(new_sheet("Sheet1", 12, 8));
        // A total that every commit recalculates.
        set_cell_from_input(wb.sheets[0], 11, 7, "=SUM(A1:G11)");
        recalc_all_sheets(wb);
        wb.selection = Selection{0, 0, 0, 0};
        GuiRig rig([&wb](GuiHost& h) { update_workbook_frame(wb, h); });
        rig.frame(3);
        std::vector<std::string> typed;
        for (int i = 1; i <= 5; i++) {
            typed.push_back("=" + std::to_string(i) + "+" + std::to_string(i * 7));
            rig.text(typed.back());
            rig.frame();
            rig.key(c.key);
            rig.frame();
        }
        // Escape kept nothing: what is typed next still opens the cursor cell's editor.
        if (c.key == GuiKey::Escape) {
            rig.text("=6+42");
            rig.frame();
            rig.key(GuiKey::Enter);
            rig.frame();
        }
        rig.frame(2);
        if (c.key == GuiKey::Escape) {
            EXPECT_EQ(cell_input_text(wb.sheets[0], 0, 0), "=6+42") << c.what;
            EXPECT_EQ(wb.selection->cursor_row, 1u) << c.what;
            continue;
        }
        for (int i = 0; i < 5; i++) {
            uint64_t r = c.step_row * (uint64_t)i, col = c.step_col * (uint64_t)i;
            EXPECT_EQ(cell_input_text(wb.sheets[0], r, col), typed[(size_t)i]) << c.what << ", entry " << i + 1;
        }
        EXPECT_FALSE(wb.open_edit) << c.what;
        ASSERT_TRUE(wb.selection) << c.what;
        EXPECT_EQ(wb.selection->cursor_row, c.step_row * 5) << c.what;
        EXPECT_EQ(wb.selection->cursor_col, c.step_col * 5) << c.what;
    }
}

// The whole program's frame on a book read on a thread, as the window opens it: once its
// sheet is handed over, entries typed in uneven frames (a few characters to a frame,
// now and then a frame with no input, each Return in a frame of its own, as a loaded
// window hands them) all land whole, each in its own row, whatever the split.
TEST(TypeAheadFrame, EntriesSplitOverUnevenFramesAfterABackgroundOpenAllLand) {
    TempDir dir;
    std::filesystem::path file = write_fixture(dir, "rows.xlsx", million_cell_book(1, 2000));
    for (unsigned seed = 1; seed <= 6; seed++) {
        std::mt19937 rng(seed);
        std::unique_ptr<App> app;
        GuiRig rig([&](GuiHost& h) { update_app_frame(*app, h); }, 1100, 700);
        StartupOptions o;
        o.file_args = {file.string()};
        o.open_files_on_thread = true;
        app = create_app(rig.host, std::move(o));
        for (int f = 0; f < 60000 && app->workbooks[0]->sheets.empty(); f++) {
            rig.frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_FALSE(app->workbooks[0]->sheets.empty()) << "the book was not handed over";
        rig.frame((int)(rng() % 3));  // typing starts in the hand-over frame or soon after
        std::vector<std::string> entries;
        for (int i = 1; i <= 12; i++) entries.push_back("=" + std::to_string(i) + "+" + std::to_string(i * 7));
        for (const std::string& e : entries) {
            for (size_t at = 0; at < e.size();) {
                size_t n = 1 + rng() % 4;
                rig.text(e.substr(at, n));
                at += n;
                rig.frame(1 + (int)(rng() % 3 == 0));
            }
            rig.key(GuiKey::Enter);
            rig.frame(1 + (int)(rng() % 3 == 0));
        }
        rig.frame(3);
        const Workbook& wb = *app->workbooks[0];
        for (size_t i = 0; i < entries.size(); i++)
            EXPECT_EQ(cell_input_text(wb.sheets[0], i, 0), entries[i]) << "split " << seed << ", row " << i + 1;
        EXPECT_EQ(cell_input_text(wb.sheets[0], entries.size(), 0), "130") << "split " << seed;
    }
}

// 30 formulas typed at 20 ms a key, each ended by Return, with a total that every commit
// recalculates: openpyxl finds every one stored as the formula typed, in its own row
// (the book's cells start at A1, so the grid's first cell is A1).
TEST(TypeAheadWindowBlackBox, ThirtyFormulasAtTwentyMillisecondsAKeyAreAllFormulas) {
    if (!have_x_test_tools()) GTEST_SKIP() << "Xvfb, xdotool or ImageMagick missing";
    if (!have_openpyxl()) GTEST_SKIP() << "openpyxl missing";
    XvfbServer x;
    ASSERT_TRUE(x.start()) << "Xvfb did not start";
    TempDir dir;
    std::filesystem::path book = dir.path / "typed.xlsx";
    ASSERT_EQ(python_run("import openpyxl\nwb = openpyxl.Workbook()\nws = wb.active\nws['B1'] = '=SUM(A1:A40)'\nws['A40'] = 0\n"
                         "wb.save(" + py_string(book.string()) + ")\n"),
              0);
    std::array<int, 2> a1 = a1_spot(predicted_central(book));
    Started s;
    ASSERT_TRUE(start_on(x, s, dir.path, "typed.xlsx", "type_ahead_start.png"));
    ASSERT_TRUE(x_click(x, s.window, a1[0], a1[1]));
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    // One xdotool run: each formula's keys, then Return, 20 ms a key throughout.
    std::string keys = "key --delay 20";
    for (int i = 1; i <= 30; i++) {
        std::string formula = std::to_string(i) + "+" + std::to_string(i * 7);
        keys += " equal";
        for (char c : formula) keys += c == '+' ? std::string(" plus") : std::string(" ") + c;
        keys += " Return";
    }
    ASSERT_EQ(xdo(x, keys), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    x_screenshot(x, test_output_dir() / "type_ahead_typed.png");
    ASSERT_TRUE(save_and_wait(x, book));
    std::string cells;
    python_run("import openpyxl\nws = openpyxl.load_workbook(" + py_string(book.string()) +
                   ").active\nfor r in range(1, 32): print(ws.cell(r, 1).value)\n",
               &cells);
    std::string want;
    for (int i = 1; i <= 30; i++) want += "=" + std::to_string(i) + "+" + std::to_string(i * 7) + "\n";
    want += "None\n";
    EXPECT_EQ(cells, want);
}

// The cursor is there from the start: a book saved with its second sheet active and the
// cursor on C5 takes typing there before any click.
TEST(TypeAheadWindowBlackBox, TypingBeforeAnyClickLandsOnTheSavedCursor) {
    if (!have_x_test_tools()) GTEST_SKIP() << "Xvfb, xdotool or ImageMagick missing";
    if (!have_openpyxl()) GTEST_SKIP() << "openpyxl missing";
    XvfbServer x;
    ASSERT_TRUE(x.start()) << "Xvfb did not start";
    TempDir dir;
    std::filesystem::path book = dir.path / "placed.xlsx";
    std::filesystem::copy_file(std::filesystem::path(QX_SOURCE_DIR) / "tests/app/gui/places/active_c5_on_second.xlsx",
                               book);
    Started s;
    ASSERT_TRUE(start_on(x, s, dir.path, "placed.xlsx", "type_ahead_placed_start.png"));
    ASSERT_EQ(xdo(x, "windowfocus " + s.window), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(xdo(x, "key --delay 40 7 7 Return"), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    x_screenshot(x, test_output_dir() / "type_ahead_placed_typed.png");
    ASSERT_TRUE(save_and_wait(x, book));
    std::string cells;
    python_run("import openpyxl\nwb = openpyxl.load_workbook(" + py_string(book.string()) +
                   ")\nprint(wb['Two']['C5'].value, wb['One']['C5'].value, wb['One']['A1'].value)\n",
               &cells);
    EXPECT_EQ(cells, "77 None 1\n");
}

// Clicks and keys that reach the window while the native open dialog is shown are dropped
// when it closes: they neither move the cursor nor type into a cell.
TEST(TypeAheadWindowBlackBox, InputDuringTheOpenDialogIsDropped) {
    if (!have_x_test_tools()) GTEST_SKIP() << "Xvfb, xdotool or ImageMagick missing";
    if (!have_program("zenity")) GTEST_SKIP() << "zenity missing";
    XvfbServer x;
    ASSERT_TRUE(x.start()) << "Xvfb did not start";
    TempDir dir;
    std::filesystem::path csv = dir.path / "modal.csv";
    write_file_text(csv, "a,b,c\n1,2,3\n4,5,6\n");
    GuiRect central = predicted_central(csv);
    std::array<int, 2> a1 = a1_spot(central);
    Started s;
    ASSERT_TRUE(start_on(x, s, dir.path, "modal.csv", "type_ahead_modal_start.png"));
    ASSERT_TRUE(x_click(x, s.window, a1[0], a1[1]));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(xdo(x, "key ctrl+o"), 0);
    std::string dialog;
    for (int i = 0; i < 300 && dialog.empty(); i++) {
        xdo(x, "search --onlyvisible --class zenity", &dialog);
        if (dialog.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_FALSE(dialog.empty()) << "no open dialog";
    dialog = dialog.substr(0, dialog.find('\n'));
    // The dialog covers the window (no window manager places it): moved aside, below the
    // window, so that the click lands on the grid.
    ASSERT_EQ(xdo(x, "windowmove --sync " + dialog + " 0 " + std::to_string(s.pos[1] + 720)), 0);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // C3 clicked and typed into while the dialog is up.
    ASSERT_TRUE(x_click(x, s.window, a1[0] + 2 * 130, a1[1] + 2 * 22));
    ASSERT_EQ(xdo(x, "type --delay 40 zz"), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_screenshot(x, test_output_dir() / "type_ahead_modal_dialog.png");
    ASSERT_EQ(xdo(x, "windowfocus " + dialog), 0);
    ASSERT_EQ(xdo(x, "key Escape"), 0);
    for (int i = 0; i < 100; i++) {
        std::string still;
        xdo(x, "search --onlyvisible --class zenity", &still);
        if (still.empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    ASSERT_EQ(xdo(x, "windowfocus " + s.window), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(xdo(x, "key --delay 40 9 Return"), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    x_screenshot(x, test_output_dir() / "type_ahead_modal_after.png");
    ASSERT_TRUE(save_and_wait(x, csv));
    EXPECT_EQ(read_file_text(csv), "9,b,c\n1,2,3\n4,5,6\n") << "the cursor stayed on A1 and nothing else was typed";
}

// The same on the million-cell workbook, over column A of its first sheet, where each
// commit recalculates the formula beside it and frames are slow: every formula typed
// right after the Return before it is stored whole, as a formula, in its own row, and
// the row after them keeps its number.
TEST(TypeAheadWindowBlackBox, ThirtyFormulasOnTheMillionCellWorkbookAreAllFormulas) {
    if (!have_x_test_tools()) GTEST_SKIP() << "Xvfb, xdotool or ImageMagick missing";
    if (!have_openpyxl()) GTEST_SKIP() << "openpyxl missing";
    XvfbServer x;
    ASSERT_TRUE(x.start()) << "Xvfb did not start";
    TempDir dir;
    std::filesystem::path book = write_fixture(dir, "million.xlsx", million_cell_book());
    Started s;
    ASSERT_TRUE(start_on(x, s, dir.path, "million.xlsx", "type_ahead_million_start.png"));
    ASSERT_TRUE(wait_sheet_shown(x, s.pos, test_output_dir() / "type_ahead_million_shown.png")) << "the sheet never showed";
    // The cursor is on A1 from the start: no click is needed.
    ASSERT_EQ(xdo(x, "windowfocus " + s.window), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    std::string keys = "key --delay 20";
    for (int i = 1; i <= 30; i++) {
        std::string formula = std::to_string(i) + "+" + std::to_string(i * 7);
        keys += " equal";
        for (char c : formula) keys += c == '+' ? std::string(" plus") : std::string(" ") + c;
        keys += " Return";
    }
    ASSERT_EQ(xdo(x, keys), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    x_screenshot(x, test_output_dir() / "type_ahead_million_typed.png");
    ASSERT_TRUE(save_and_wait(x, book, 1500)) << "the save did not end";
    std::string cells;
    python_run("import openpyxl\nwb = openpyxl.load_workbook(" + py_string(book.string()) +
                   ", read_only=True)\nfor row in wb['Sheet1'].iter_rows(min_row=1, max_row=31, max_col=1, values_only=True):"
                   " print(row[0])\n",
               &cells);
    std::string want;
    for (int i = 1; i <= 30; i++) want += "=" + std::to_string(i) + "+" + std::to_string(i * 7) + "\n";
    want += "310\n";
    EXPECT_EQ(cells, want);
}
