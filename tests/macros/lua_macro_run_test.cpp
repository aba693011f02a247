// Lua macros run on the open workbook: status lines, one undo for the whole
// run, macro files, re-runs, hot reload on real files, the dialogs through a
// scripted fake, and the embedded macro through a save and a reopen.
#include <gtest/gtest.h>

#include "charts/chart_ops.h"
#include "files/load/open_file.h"
#include "files/save/save_workbook.h"
#include "formula/calc/recalc_edits.h"
#include "macros/lua_macro_run.h"
#include "macros/python_macro_file.h"
#include "macros/program_run.h"
#include "model/format/display_text.h"
#include "model/undo.h"
#include "model/workbook.h"
#include "platform/private_files.h"

namespace fs = std::filesystem;

// Runs Lua scripts against a workbook record in memory and checks what is left on it: status_line,
// error_notice, last_macro_path, the undo stack, cells and charts. Scripts reach the host as text
// through run_lua_macro_with_undo, as a file through run_lua_macro_file, or indirectly through a
// re-run, a hot reload poll or a dialog. Several tests carry one workbook from step to step, so
// the order of their calls matters. The bytes below are the UTF-8 form of the dash that status and
// notice texts contain.
static const std::string DASH = "\xE2\x80\x94";

// new_workbook_record alone gives a record that run_lua_macro_file refuses as not open, so
// new_workbook has to follow. Its first sheet is then swapped for one of known size, which the
// undo limit test depends on.
static Workbook open_workbook(uint64_t rows = 100, uint64_t cols = 26) {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    wb.sheets[0] = new_sheet("Sheet1", rows, cols);
    return wb;
}

// Checks the text builder by itself first, then the same line as a real file run puts it together
// from the cell count, the chart count and the last printed line.
TEST(LuaMacroRun, StatusLines) {
    // Of the two printed lines just the last is shown. The chart part appears because its count is
    // above zero; the next call, with no charts, leaves it out.
    EXPECT_EQ(lua_macro_status_line("m.zzz", 1, 1, {"first", "done"}, "  (Ctrl+Z to undo)"),
              "Macro m.zzz: 1 cell(s) changed, 1 chart(s) " + DASH + " done  (Ctrl+Z to undo)");
    EXPECT_EQ(lua_macro_status_line("m.zzz", 0, 0, {}, ""), "Macro m.zzz: 0 cell(s) changed");
    // An empty last line still brings the dash. The three spaces after it are the one that follows
    // the dash and the two that begin the undo hint.
    EXPECT_EQ(lua_macro_status_line("t", 3, 0, {""}, "  (too large to undo)"),
              "Macro t: 3 cell(s) changed " + DASH + "   (too large to undo)");

    TempDir dir;
    Workbook wb = open_workbook();
    write_file_text(dir.path / "m.zzz", "set(1, 1, 5) add_chart('line', 'A1:B3') print('done')");
    run_lua_macro_file(wb, dir.path / "m.zzz");
    EXPECT_EQ(wb.status_line, "Macro m.zzz: 1 cell(s) changed, 1 chart(s) " + DASH + " done  (Ctrl+Z to undo)");
    EXPECT_EQ(wb.undo_stack.size(), 2u) << "the cell and the chart, one group";
    ASSERT_EQ(wb.sheets[0].charts.size(), 1u);
    EXPECT_EQ(wb.sheets[0].charts[0].kind, ChartKind::Line);

    // Reads 5 and 100, so x is 105, but nothing is printed or written: the status has neither dash
    // nor undo hint.
    write_file_text(dir.path / "read.zzz", "local x = get(1, 1) + rows()");
    run_lua_macro_file(wb, dir.path / "read.zzz");
    EXPECT_EQ(wb.status_line, "Macro read.zzz: 0 cell(s) changed");
    EXPECT_EQ(wb.undo_stack.size(), 2u) << "a run that changes nothing records nothing";
    EXPECT_EQ(wb.last_macro_path, dir.path / "read.zzz");
}

// The range's first row supplies the series names and its first column the category labels, so
// A1:C4 gives two series of three points, not three series of four.
TEST(LuaMacroRun, AddChartMakesAChartBesideItsRange) {
    TempDir dir;
    Workbook wb = open_workbook(10, 5);
    write_file_text(dir.path / "c.zzz",
                    "set(1, 1, 'Month') set(1, 2, 'Sales') set(1, 3, 'Cost')\n"
                    "for r = 2, 4 do set(r, 1, 'M' .. r) set(r, 2, r * 10) set(r, 3, r) end\n"
                    "add_chart('column', 'A1:C4')");
    run_lua_macro_file(wb, dir.path / "c.zzz");
    ASSERT_TRUE(wb.status_line);
    EXPECT_NE(wb.status_line->find(", 1 chart(s)"), std::string::npos) << *wb.status_line;
    ASSERT_EQ(wb.sheets[0].charts.size(), 1u);
    const Chart& c = wb.sheets[0].charts[0];
    EXPECT_EQ(c.kind, ChartKind::Column);
    ASSERT_EQ(c.series.size(), 2u);
    EXPECT_EQ(c.series[0].name, "Sales");
    EXPECT_EQ(c.series[1].values, (std::vector<double>{2, 3, 4}));
    EXPECT_EQ(c.category_labels, (std::vector<std::string>{"M2", "M3", "M4"}));
    // The whole rectangle is compared, so a change to the default size or placement of a macro's
    // chart shows up here.
    EXPECT_EQ(c.rect, (ChartRect{414, 8, 894, 308}));
}

// Undoing a run takes away the charts it made with its cells, and only those; redo
// brings them back. A run that only adds a chart is undoable too.
TEST(LuaMacroRun, UndoRemovesTheChartsItAdded) {
    TempDir dir;
    Workbook wb = open_workbook(10, 5);
    wb.sheets.push_back(new_sheet("Two", 6, 3));
    // Fills B1:B4 on the second sheet directly, so the bar chart has data and the run changes that
    // sheet by a chart alone.
    for (uint64_t r = 0; r < 4; ++r) wb.sheets[1].grid[r][1] = Cell::make_number(double(r + 1));
    // A chart that was there before the run. Undo must leave it in place, which it could not do by
    // clearing the sheet's chart list.
    Chart mine = new_chart(ChartKind::Pie);
    mine.title = "the user's";
    wb.sheets[0].charts.push_back(mine);
    // Lies outside column A, where the script writes, so an undo that jumped to the changed cells
    // would be noticed.
    wb.selection = Selection{2, 2, 2, 2};
    write_file_text(dir.path / "c.zzz",
                    "for r = 1, 4 do set(r, 1, r) end\n"
                    "add_chart('column', 'A1:A4') add_chart('line', 'A1:A4') select_sheet('Two') add_chart('bar', 'B1:B4')");
    run_lua_macro_file(wb, dir.path / "c.zzz");
    ASSERT_TRUE(wb.status_line);
    EXPECT_NE(wb.status_line->find("3 chart(s)"), std::string::npos) << *wb.status_line;
    ASSERT_EQ(wb.sheets[0].charts.size(), 3u);
    ASSERT_EQ(wb.sheets[1].charts.size(), 1u);
    // One undo has to cover four cells and three charts on two sheets.
    undo_last_action(wb);
    EXPECT_EQ(cell_input_text(wb.sheets[0], 0, 0), "");
    ASSERT_EQ(wb.sheets[0].charts.size(), 1u);
    EXPECT_EQ(wb.sheets[0].charts[0].title, std::optional<std::string>("the user's"));
    EXPECT_TRUE(wb.sheets[1].charts.empty());
    EXPECT_EQ(wb.selection, (Selection{2, 2, 2, 2}));
    redo_last_action(wb);
    EXPECT_EQ(cell_input_text(wb.sheets[0], 0, 0), "1");
    ASSERT_EQ(wb.sheets[0].charts.size(), 3u);
    // Redo puts the charts back after the user's own, in the order the script made them: column at
    // index 1, line at index 2.
    EXPECT_EQ(wb.sheets[0].charts[1].kind, ChartKind::Column);
    EXPECT_EQ(wb.sheets[0].charts[2].kind, ChartKind::Line);
    ASSERT_EQ(wb.sheets[1].charts.size(), 1u);
    EXPECT_EQ(wb.sheets[1].charts[0].kind, ChartKind::Bar);

    // No cell changes here, so the chart alone must earn the undo hint. The pie lands on the first
    // sheet: the earlier script's select_sheet('Two') does not carry over into this run.
    write_file_text(dir.path / "only.zzz", "add_chart('pie', 'A1:A4')");
    run_lua_macro_file(wb, dir.path / "only.zzz");
    ASSERT_TRUE(wb.status_line);
    EXPECT_NE(wb.status_line->find("(Ctrl+Z to undo)"), std::string::npos) << *wb.status_line;
    ASSERT_EQ(wb.sheets[0].charts.size(), 4u);
    undo_last_action(wb);
    EXPECT_EQ(wb.sheets[0].charts.size(), 3u);
    EXPECT_EQ(cell_input_text(wb.sheets[0], 0, 0), "1") << "the earlier run's cells stay";
}

// The limit goes by the size of the sheet, not by how much a script writes: the writing scripts
// set a single cell, and the larger sheets still get no undo.
TEST(LuaMacroRun, UndoLimitByProfile) {
    struct Case {
        PerfProfile profile;
        uint64_t rows, cols;
        const char* script;
        std::string status;
        size_t undo_entries;
    };
    // Balanced still offers undo at 1000 x 1000 = 1,000,000 cells and drops it at 1000 x 1001 =
    // 1,001,000. MinMemory offers it at 100,000 cells and drops it at 100,100. The script that
    // just prints gets no hint even on a sheet over the limit, since there is nothing to undo.
    const Case cases[] = {
        {PerfProfile::Balanced, 1000, 1000, "set(1, 1, 5)", "Macro t: 1 cell(s) changed  (Ctrl+Z to undo)", 1},
        {PerfProfile::Balanced, 1000, 1001, "set(1, 1, 5)", "Macro t: 1 cell(s) changed  (too large to undo)", 0},
        {PerfProfile::Balanced, 1000, 1001, "print('only reads')", "Macro t: 0 cell(s) changed " + DASH + " only reads", 0},
        {PerfProfile::MinMemory, 100, 1000, "set(1, 1, 5)", "Macro t: 1 cell(s) changed  (Ctrl+Z to undo)", 1},
        {PerfProfile::MinMemory, 100, 1001, "set(1, 1, 5)", "Macro t: 1 cell(s) changed  (too large to undo)", 0},
    };
    for (const Case& c : cases) {
        Workbook wb = open_workbook(c.rows, c.cols);
        wb.perf_profile = c.profile;
        run_lua_macro_with_undo(wb, "t", c.script);
        EXPECT_EQ(wb.status_line, c.status) << c.rows << "x" << c.cols;
        EXPECT_EQ(wb.undo_stack.size(), c.undo_entries) << c.rows << "x" << c.cols;
        // The write stands even where no undo entry was kept. In the printing case the cell is
        // empty and its number is 0.
        EXPECT_EQ(wb.sheets[0].grid[0][0].number, std::string(c.script) == "set(1, 1, 5)" ? 5 : 0);
    }
}

// A good run first gives the history one entry, and a marker text goes into the status, so that a
// failed run touching either is seen.
TEST(LuaMacroRun, FailuresLeaveStatusAndHistoryAlone) {
    Workbook wb = open_workbook();
    run_lua_macro_with_undo(wb, "first", "set(1, 1, 1)");
    wb.status_line = "before";
    // set(1, 1, 2) is valid by itself, but the whole script is compiled before it starts, so the
    // bad token further on keeps A1 at 1. The notice names the chunk zzz, not the macro name
    // passed in.
    run_lua_macro_with_undo(wb, "bad", "set(1, 1, 2) x = = 1");
    EXPECT_EQ(wb.error_notice, "Macro error: zzz:1: unexpected symbol near '='");
    EXPECT_EQ(wb.status_line, "before");
    EXPECT_EQ(wb.undo_stack.size(), 1u);
    EXPECT_EQ(wb.sheets[0].grid[0][0].number, 1) << "a syntax error runs nothing";
    // A runtime error keeps the writes before it, without undo and without recalculation.
    set_cell_from_input(wb.sheets[0], 0, 1, "=A1*10");
    run_lua_macro_with_undo(wb, "boom", "set(1, 1, 7) error('boom')");
    // Compares just the beginning, because the text of a runtime error goes on with a stack
    // traceback.
    EXPECT_EQ(wb.error_notice->rfind("Macro error: zzz:1: boom", 0), 0u) << *wb.error_notice;
    EXPECT_EQ(wb.sheets[0].grid[0][0].number, 7);
    EXPECT_TRUE(wb.sheets[0].grid[0][1].is_empty()) << "nothing recalculated";
    EXPECT_EQ(wb.undo_stack.size(), 1u);
    // The next successful run clears the notice.
    run_lua_macro_with_undo(wb, "ok", "");
    EXPECT_FALSE(wb.error_notice);

    // This record never went through new_workbook, so the run is refused before the path is
    // remembered.
    Workbook empty = new_workbook_record();
    TempDir dir;
    write_file_text(dir.path / "m.zzz", "set(1, 1, 1)");
    run_lua_macro_file(empty, dir.path / "m.zzz");
    EXPECT_EQ(empty.error_notice,
              "Open a workbook before running a .zzz macro " + DASH + " macros edit the open file.");
    EXPECT_FALSE(empty.last_macro_path);
    // The earlier runs on wb passed script text, not a file, so last_macro_path is still unset
    // here and must stay so after the failed read.
    run_lua_macro_file(wb, dir.path / "missing.zzz");
    EXPECT_EQ(wb.error_notice, "Couldn't read macro " + (dir.path / "missing.zzz").string() + ": No such file or directory");
    EXPECT_FALSE(wb.last_macro_path) << "only a file that was read becomes the last macro";
    // This script can be read but fails when run. Its path is kept all the same, so a re-run finds
    // it once the file has been corrected.
    write_file_text(dir.path / "fails.zzz", "error('x')");
    run_lua_macro_file(wb, dir.path / "fails.zzz");
    EXPECT_EQ(wb.last_macro_path, dir.path / "fails.zzz") << "set before the run";
}

// Entries hold what the script wrote, as it stood before recalculation. Formula results are worked
// out again after the run and after the undo.
TEST(LuaMacroRun, OneUndoRestoresEveryWriteButNoResult) {
    Workbook wb = open_workbook();
    Sheet& s = wb.sheets[0];
    s.grid[0][0] = Cell::make_number(1);
    set_cell_from_input(s, 0, 2, "=A1+1");  // C1 depends on A1
    // The formula alone leaves C1 without a result, so the 2 that a recalculation would give (1 +
    // 1) is put in by hand.
    s.grid[0][2] = Cell::make_number(2);
    wb.selection = Selection{3, 3, 4, 4};
    wb.sheets.push_back(new_sheet("Two", 5, 5));
    // A value, a formula and a style on the first sheet, then a text on the second;
    // select_sheet(2) counts sheets from 1.
    run_lua_macro_with_undo(wb, "m", "set(1, 1, 2) set(2, 1, '=A1*10') style(3, 1, {bold=true}) "
                                     "select_sheet(2) set(1, 1, 'other sheet')");
    EXPECT_EQ(wb.sheets[0].grid[1][0].number, 20) << "recalculated after the run";
    // A1 is now 2, so C1 becomes 2 + 1 = 3 although the script did not write it.
    EXPECT_EQ(wb.sheets[0].grid[0][2].number, 3);
    ASSERT_EQ(wb.undo_stack.size(), 2u) << "one entry per changed sheet, one group";
    // With one shared, nonzero group number, the single undo_last_action below takes back both
    // entries.
    EXPECT_EQ(wb.undo_stack[0].group, wb.undo_stack[1].group);
    EXPECT_NE(wb.undo_stack[0].group, 0u);
    for (const UndoEntry& e : wb.undo_stack) {
        EXPECT_EQ(e.selection_before, (std::optional<Selection>(Selection{3, 3, 4, 4})));
        // A macro does not move the selection, so the entry holds the same one on both sides.
        EXPECT_EQ(e.selection_after, e.selection_before);
        for (const CellChange& ch : e.changes) {
            EXPECT_FALSE(e.sheet == 0 && ch.row == 0 && ch.col == 2) << "C1 changed only by recalculation";
            if (e.sheet == 0 && ch.row == 1 && ch.col == 0) EXPECT_TRUE(ch.after.cell.is_empty()) << "the formula, not its result";
        }
    }
    undo_last_action(wb);
    EXPECT_TRUE(wb.undo_stack.empty());
    const Sheet& back = wb.sheets[0];
    EXPECT_EQ(back.grid[0][0].number, 1);
    EXPECT_TRUE(back.grid[1][0].is_empty());
    EXPECT_FALSE(back.formulas.count(CellKey{1, 0}));
    EXPECT_FALSE(back.styles.count(CellKey{2, 0}));
    // C1 is in no entry, so its return from 3 to 2 shows that undo recalculates too: A1 is 1 again
    // and 1 + 1 = 2.
    EXPECT_EQ(back.grid[0][2].number, 2);
    EXPECT_TRUE(wb.sheets[1].grid[0][0].is_empty());
}

// The last extension picks the runner, whatever its letter case: count.py.zzz is Lua in spite of
// the .py inside, and tool.PY is Python.
TEST(LuaMacroRun, RerunPicksTheRunner) {
    TempDir dir;
    Workbook wb = open_workbook();
    // A1 counts the runs. get gives nil for the empty cell the first time, so "or 0" starts the
    // sum at 0.
    write_file_text(dir.path / "count.py.zzz", "set(1, 1, (get(1, 1) or 0) + 1)");
    write_file_text(dir.path / "tool.PY", "print('hi')");
    rerun_last_macro(wb);
    EXPECT_FALSE(wb.status_line) << "no last macro: nothing";
    run_lua_macro_file(wb, dir.path / "count.py.zzz");
    EXPECT_EQ(wb.sheets[0].grid[0][0].number, 1);
    rerun_last_macro(wb);
    EXPECT_EQ(wb.sheets[0].grid[0][0].number, 2);
    EXPECT_EQ(wb.status_line, "Macro count.py.zzz: 1 cell(s) changed  (Ctrl+Z to undo)");
    // python_runner_calls gives access to a shared table. This copy is put back at the end,
    // otherwise later tests in the same process would get the fake.
    PythonRunnerCalls saved = python_runner_calls();
    python_runner_calls().run_process = [](const PythonRunRequest& request, const std::atomic<bool>&) {
        remove_tree(request.run_dir);
        return PythonMacroOutcome{};
    };
    wb.last_macro_path = dir.path / "tool.PY";
    rerun_last_macro(wb);
    EXPECT_TRUE(wb.python_run) << "a .py macro goes to the Python runner";
    EXPECT_EQ(wb.status_line, "Running Python tool.PY");
    // Receives the outcome before the table is restored, so the run has finished with the fake by
    // then.
    if (wb.python_run) channel_receive(wb.python_run->outcome);
    python_runner_calls() = saved;
    EXPECT_TRUE(is_lua_macro_path(dir.path / "UP.ZZZ"));
    EXPECT_TRUE(is_lua_macro_path("m.py.zzz"));
    // The standard library sees no extension in a name whose only dot comes first, so .zzz alone
    // is not a macro file.
    EXPECT_FALSE(is_lua_macro_path(dir.path / ".zzz"));
    EXPECT_FALSE(is_lua_macro_path("m.zzz.csv"));
}

// Takes one workbook through the states of the poll. Without a recorded time, a poll just records
// the file's time; with a recorded time that differs from the file's, it runs the macro once. A
// file that has gone missing also clears the recorded time.
TEST(LuaMacroRun, HotReloadOnARealFile) {
    TempDir dir;
    const fs::path macro = dir.path / "m.zzz";
    write_file_text(macro, "set(1, 1, (get(1, 1) or 0) + 1)");
    Workbook wb = open_workbook();
    int repaints = 0;
    // While hot reload is on, a poll asks for another frame in half a second, so counting the
    // requests counts the active polls.
    auto repaint_after = [&](double seconds) {
        EXPECT_EQ(seconds, 0.5);
        ++repaints;
    };
    auto runs = [&] { return wb.sheets[0].grid[0][0].is_empty() ? 0 : (int)wb.sheets[0].grid[0][0].number; };
    // Moves the file's time by a set number of seconds, so the change does not depend on how fast
    // the test runs.
    auto touch = [&](int seconds) { fs::last_write_time(macro, fs::last_write_time(macro) + std::chrono::seconds(seconds)); };

    poll_macro_hot_reload(wb, repaint_after);
    EXPECT_EQ(repaints, 0) << "off: no frames asked for";
    set_macro_hot_reload(wb, true);  // no last macro yet: nothing recorded
    EXPECT_FALSE(wb.macro_modified_time);
    poll_macro_hot_reload(wb, repaint_after);
    EXPECT_EQ(repaints, 1);
    wb.last_macro_path = macro;
    poll_macro_hot_reload(wb, repaint_after);
    EXPECT_EQ(runs(), 0) << "the first sighting only records";
    EXPECT_TRUE(wb.macro_modified_time);
    poll_macro_hot_reload(wb, repaint_after);
    EXPECT_EQ(runs(), 0);
    touch(2);
    poll_macro_hot_reload(wb, repaint_after);
    EXPECT_EQ(runs(), 1) << "a changed time re-runs";
    poll_macro_hot_reload(wb, repaint_after);
    EXPECT_EQ(runs(), 1) << "once";
    // Going missing while a time is recorded counts as a change, so the macro is run and the read
    // fails. With the time then cleared, the next poll has nothing to compare and stays silent.
    fs::rename(macro, dir.path / "away.zzz");
    poll_macro_hot_reload(wb, repaint_after);
    EXPECT_EQ(wb.error_notice->rfind("Couldn't read macro", 0), 0u) << "an unreadable file re-runs once";
    EXPECT_FALSE(wb.macro_modified_time);
    wb.error_notice.reset();
    poll_macro_hot_reload(wb, repaint_after);
    EXPECT_FALSE(wb.error_notice);
    fs::rename(dir.path / "away.zzz", macro);
    poll_macro_hot_reload(wb, repaint_after);
    EXPECT_EQ(runs(), 1) << "a file that comes back is only recorded";
    // Eight polls since switching on, eight requests, whether or not the macro ran.
    EXPECT_EQ(repaints, 8);

    // Switching on records the current time: it never runs the macro.
    set_macro_hot_reload(wb, false);
    EXPECT_FALSE(wb.macro_modified_time);
    // The file changes while hot reload is off. Switching on takes the new time as its starting
    // point, so the poll after it sees no difference and A1 stays at 1.
    touch(2);
    set_macro_hot_reload(wb, true);
    poll_macro_hot_reload(wb, repaint_after);
    EXPECT_EQ(runs(), 1);
    // The recorded time belongs to the workbook: another last macro is compared with it.
    write_file_text(dir.path / "other.zzz", "set(2, 1, 'other')");
    wb.last_macro_path = dir.path / "other.zzz";
    // Thirty seconds before the recorded time: a run starts because the time is different, not
    // because it is newer. Setting it also rules out two files with equal times.
    fs::last_write_time(dir.path / "other.zzz", fs::last_write_time(macro) - std::chrono::seconds(30));
    poll_macro_hot_reload(wb, repaint_after);
    EXPECT_EQ(wb.sheets[0].grid[1][0].text(), "other");
}

TEST(LuaMacroRun, DialogsThroughAScriptedFake) {
    TempDir dir;
    write_file_text(dir.path / "m.zzz", "set(1, 1, 'from the dialog')");
    // Answers in the order they are asked for: run cancelled, run m.zzz, embed cancelled, embed
    // m.zzz, embed a file that does not exist.
    std::vector<std::optional<fs::path>> answers = {std::nullopt, dir.path / "m.zzz", std::nullopt,
                                                    dir.path / "m.zzz", dir.path / "gone.zzz"};
    size_t asked = 0;
    // The filters are checked at each call, and at() throws if a dialog is opened a sixth time.
    OpenFileDialog dialog = [&](const std::vector<FileDialogFilter>& filters) {
        EXPECT_EQ(filters.size(), 2u);
        EXPECT_EQ(filters[0].name, "Lua macro (*.zzz)");
        EXPECT_EQ(filters[0].extensions, std::vector<std::string>{"zzz"});
        EXPECT_EQ(filters[1].name, "All files");
        EXPECT_TRUE(filters[1].extensions.empty());
        return answers.at(asked++);
    };
    Workbook wb = open_workbook();
    run_lua_macro_dialog(wb, dialog);
    EXPECT_FALSE(wb.status_line) << "cancelled";
    run_lua_macro_dialog(wb, dialog);
    EXPECT_EQ(wb.sheets[0].grid[0][0].text(), "from the dialog");
    // Clears the text left by the run, so that a status written by the cancelled embed would show.
    wb.status_line.reset();
    embed_lua_macro(wb, dialog);
    EXPECT_FALSE(wb.embedded_macro);
    EXPECT_FALSE(wb.status_line);
    embed_lua_macro(wb, dialog);
    ASSERT_TRUE(wb.embedded_macro);
    EXPECT_EQ(wb.embedded_macro->name, "m.zzz");
    EXPECT_EQ(wb.embedded_macro->text, "set(1, 1, 'from the dialog')");
    EXPECT_EQ(wb.status_line, "Embedded m.zzz in the workbook " + DASH + " it saves with the file (Ctrl+S).");
    EXPECT_EQ(wb.undo_stack.size(), 1u) << "embedding runs nothing and records nothing";
    embed_lua_macro(wb, dialog);
    EXPECT_EQ(wb.error_notice->rfind("Couldn't read macro ", 0), 0u);
    EXPECT_EQ(wb.embedded_macro->name, "m.zzz") << "a failed read keeps the earlier macro";
}

TEST(LuaMacroRun, EmbeddedMacroTravelsWithTheFile) {
    TempDir dir;
    // Holds a two-byte UTF-8 character and both kinds of line end, so a change of encoding or
    // newlines on the way through the file breaks the comparison.
    const std::string text = "-- caf\xC3\xA9\r\nset(1, 1, 99)\n";
    write_file_text(dir.path / "m.zzz", text);
    Workbook wb = open_workbook();
    embed_lua_macro(wb, [&](const std::vector<FileDialogFilter>&) { return std::optional<fs::path>(dir.path / "m.zzz"); });
    ASSERT_EQ(save_xlsx(wb, dir.path / "Model.xlsx"), std::nullopt);
    Workbook plain = open_workbook();
    ASSERT_EQ(save_xlsx(plain, dir.path / "Plain.xlsx"), std::nullopt);

    Workbook back = new_workbook_record();
    open_file(back, dir.path / "Model.xlsx");
    ASSERT_TRUE(back.embedded_macro);
    // After loading, the macro goes by the workbook's file name; the name m.zzz from the embedding
    // is not kept.
    EXPECT_EQ(back.embedded_macro->name, "Model.xlsx");
    EXPECT_EQ(back.embedded_macro->text, text);
    EXPECT_EQ(back.status_line, "This workbook has a Lua macro " + DASH + " Formulas \xE2\x96\xB8 Macros \xE2\x96\xB8 Run embedded");
    EXPECT_TRUE(cell_at(back.sheets[0], 0, 0).is_empty()) << "opening never runs it";
    // Opening a second file into the same record must drop the first file's macro, or it would be
    // offered with the wrong workbook.
    open_file(back, dir.path / "Plain.xlsx");
    EXPECT_FALSE(back.embedded_macro);

    // Inspects the saved packages with Python's zipfile instead of the program's own loader, so a
    // mistake shared by saving and loading cannot hide. The macro must be a part with its content
    // type declared, and the plain workbook must have neither.
    write_file_text(dir.path / "check.py", R"PY(
import sys, zipfile
z = zipfile.ZipFile("Model.xlsx")
assert z.read("xl/lua/macro.lua") == open("m.zzz", "rb").read()
types = z.read("[Content_Types].xml").decode()
assert '<Default Extension="lua" ContentType="application/x-lua"/>' in types, types
p = zipfile.ZipFile("Plain.xlsx")
assert "xl/lua/macro.lua" not in p.namelist(), p.namelist()
assert 'Extension="lua"' not in p.read("[Content_Types].xml").decode()
)PY");
    std::string out;
    // The script opens its files by relative name, hence the cd. 2>&1 brings the text of a failed
    // assert into out.
    EXPECT_EQ(run_command("cd " + dir.path.string() + " && python3 check.py 2>&1", &out), 0) << out;

    // --run never runs an embedded macro, and saves it again byte for byte.
    write_file_text(dir.path / "p.zzz", "print(get(1, 1))");
    ProgramRun r = run_program_in(dir.path, {"--run", "p.zzz", "Model.xlsx", "--save", "o.xlsx"});
    EXPECT_EQ(r.out, "nil\n");
    EXPECT_EQ(r.code, 0) << r.err;
    Workbook again = new_workbook_record();
    open_file(again, dir.path / "o.xlsx");
    ASSERT_TRUE(again.embedded_macro);
    EXPECT_EQ(again.embedded_macro->text, text);
}
