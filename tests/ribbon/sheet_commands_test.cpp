// The sheet commands: free names, insert, copy, delete and hide with the active
// sheet's rules, the rename check and its rewrite of formulas, the tab colour mix,
// undo entries that follow their sheet, and the refusals.
#include <gtest/gtest.h>

#include "files/save/save_workbook.h"
#include "formula/calc/recalc.h"
#include "formula/calc/recalc_edits.h"
#include "model/sheet.h"
#include "model/undo.h"
#include "model/workbook.h"
#include "ribbon/sheet_commands.h"
#include "support/test_support.h"

namespace {

// Starts from a normal new workbook and then drops its sheets, so only the named ones remain, each
// 10 rows by 4 columns. `active` is stored as given, with no check against the number of names.
Workbook book(std::initializer_list<const char*> names, uint64_t active = 0) {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    wb.sheets.clear();
    for (const char* n : names) wb.sheets.push_back(new_sheet(n, 10, 4));
    wb.active_sheet = active;
    return wb;
}

std::vector<std::string> names(const Workbook& wb) {
    std::vector<std::string> out;
    for (const Sheet& s : wb.sheets) out.push_back(s.name);
    return out;
}

SheetTabRequests req() { return SheetTabRequests{}; }

// Types through the undoable path, so the edit leaves an undo entry and dependent formulas are
// brought up to date; set_cell_from_input, used elsewhere here, is followed by recalc_all_sheets
// where computed values matter. The edit call takes no sheet index, so the target must be made
// active first, and it stays active afterwards.
void type_at(Workbook& wb, uint64_t sheet, uint64_t row, uint64_t col, const char* text) {
    wb.active_sheet = sheet;
    CellRange r{row, col, row, col};
    set_cell_value_undoable(wb, r, wb.selection, wb.selection, text, row, col);
}

using Names = std::vector<std::string>;

}  // namespace

TEST(SheetCommands, AddAndInsertTakeTheFirstFreeName) {
    // The gap at 2 tells the lowest free number apart from a count: two sheets plus one would give
    // "Sheet3", which is taken.
    Workbook wb = book({"Sheet1", "Sheet3"});
    // Starts away from A1, otherwise the cursor check below would hold without a reset.
    wb.selection = Selection{1, 1, 1, 1};
    SheetTabRequests r = req();
    r.add = true;
    apply_sheet_tab_requests(wb, r);
    // Add puts the sheet at the end whatever its number, so "Sheet2" stands after "Sheet3".
    EXPECT_EQ(names(wb), (Names{"Sheet1", "Sheet3", "Sheet2"}));
    EXPECT_EQ(wb.active_sheet, 2u);
    EXPECT_EQ(wb.selection, (Selection{0, 0, 0, 0})) << "a switch puts the cursor on A1";
    // A sheet made by the command is 100 rows by 26 columns, not the 10 by 4 that book() uses.
    EXPECT_EQ(wb.sheets[2].grid.size(), 100u);
    EXPECT_EQ(sheet_column_count(wb.sheets[2]), 26u);

    // No two names differ only in case.
    Workbook lower = book({"sheet1"});
    // `r` still asks for an add. "Sheet1" clashes with "sheet1" once case is ignored, so the
    // search goes on to 2.
    apply_sheet_tab_requests(lower, r);
    EXPECT_EQ(names(lower), (Names{"sheet1", "Sheet2"}));

    // Insert before the clicked tab; past the end appends.
    Workbook ins = book({"A", "B"}, 1);
    SheetTabRequests i = req();
    i.insert = 0;
    // Neither "A" nor "B" uses a number, so the new sheet is "Sheet1". It takes index 0 and
    // becomes active, although B was active before.
    apply_sheet_tab_requests(ins, i);
    EXPECT_EQ(names(ins), (Names{"Sheet1", "A", "B"}));
    EXPECT_EQ(ins.active_sheet, 0u);
    // There are three sheets by now, so 99 lands at index 3, and "Sheet1" from the step before
    // pushes the name on to "Sheet2".
    i.insert = 99;
    apply_sheet_tab_requests(ins, i);
    EXPECT_EQ(names(ins), (Names{"Sheet1", "A", "B", "Sheet2"}));
    EXPECT_EQ(ins.active_sheet, 3u);
}

TEST(SheetCommands, CopyNamesAndPlacesTheCopy) {
    // "Data (2)" is already in use, which forces the suffix up to 3. The copy still goes directly
    // after its source and not after the last copy, so the numbers need not run in order along the
    // bar.
    Workbook wb = book({"Data", "Data (2)", "Other"});
    wb.sheets[0].tab_colour = Rgba{1, 2, 3, 255};
    // The text is parsed as if typed, so the cell holds the number 42, which is what the copy is
    // compared with below.
    set_cell_from_input(wb.sheets[0], 0, 0, "42");
    wb.sheets[0].hidden = false;
    SheetTabRequests r = req();
    r.copy = 0;
    apply_sheet_tab_requests(wb, r);
    EXPECT_EQ(names(wb), (Names{"Data", "Data (3)", "Data (2)", "Other"}));
    EXPECT_EQ(wb.active_sheet, 1u);
    EXPECT_EQ(wb.sheets[1].tab_colour, (Rgba{1, 2, 3, 255}));
    EXPECT_EQ(wb.sheets[1].grid[0][0].number, 42);
    // A long name is cut, counted in characters, so the copy's stays within 31.
    std::string long_name;
    for (int k = 0; k < 31; k++) long_name += "é";
    // The suffix " (2)" takes 4 of the 31 characters and leaves 27 for the name. Each "é" is two
    // bytes in UTF-8, hence substr(0, 54); a cut counted in bytes would keep far fewer letters.
    EXPECT_EQ(copy_sheet_name(wb.sheets, long_name), long_name.substr(0, 27 * 2) + " (2)");
    // Copy names too are free ignoring case.
    EXPECT_EQ(copy_sheet_name(book({"a", "A (2)"}).sheets, "a"), "a (3)");
    // Past the end: ignored.
    r.copy = 9;
    // Four sheets exist, so index 9 names none of them: no copy is made and the count stays at 4.
    apply_sheet_tab_requests(wb, r);
    EXPECT_EQ(wb.sheets.size(), 4u);
}

TEST(SheetCommands, DeleteKeepsOrMovesTheActiveSheet) {
    // `active` and `removed` are indices before the delete, `active_after` is one after it.
    // Removing a sheet to the left lowers the active index by one (2 becomes 1). Removing the
    // active sheet keeps the index, so the right neighbour takes over, unless it was the last:
    // with A and B left, 2 becomes 1.
    struct Case {
        uint64_t active, removed;
        Names left;
        uint64_t active_after;
    } cases[] = {
        {2, 0, {"B", "C"}, 1},  // C stays active
        {0, 0, {"B", "C"}, 0},  // B
        {2, 2, {"A", "B"}, 1},  // B
        {0, 1, {"A", "C"}, 0},
    };
    for (const Case& c : cases) {
        Workbook wb = book({"A", "B", "C"}, c.active);
        SheetTabRequests r = req();
        r.remove = c.removed;
        // These sheets hold no cells, so the request deletes at once instead of returning an index
        // to ask about.
        apply_sheet_tab_requests(wb, r);
        EXPECT_EQ(names(wb), c.left) << c.active << " " << c.removed;
        EXPECT_EQ(wb.active_sheet, c.active_after) << c.active << " " << c.removed;
    }
    // The rule lands on a hidden sheet: the nearest visible one, rightwards first.
    Workbook wb = book({"A", "B", "C", "D"}, 2);
    // Once C is gone, index 2 belongs to the hidden D. Nothing visible lies to its right, so the
    // search turns left and finds B at 1.
    wb.sheets[3].hidden = true;
    SheetTabRequests r = req();
    r.remove = 2;
    apply_sheet_tab_requests(wb, r);
    EXPECT_EQ(names(wb), (Names{"A", "B", "D"}));
    EXPECT_EQ(wb.active_sheet, 1u);
    // Never the last sheet nor the last visible one.
    Workbook one = book({"Only"});
    r.remove = 0;
    // Refusing is silent for the caller here: the sheet list is simply unchanged, so a test has to
    // look at the sheets to notice it.
    apply_sheet_tab_requests(one, r);
    EXPECT_EQ(one.sheets.size(), 1u);
    Workbook last_visible = book({"A", "B"});
    last_visible.sheets[1].hidden = true;
    apply_sheet_tab_requests(last_visible, r);
    EXPECT_EQ(last_visible.sheets.size(), 2u);
    // Goes on with the same workbook. Deleting hidden B still leaves A visible, so the rule that
    // protected A does not apply.
    r.remove = 1;  // the hidden one may go
    apply_sheet_tab_requests(last_visible, r);
    EXPECT_EQ(names(last_visible), (Names{"A"}));
}

TEST(SheetCommands, HideAndUnhide) {
    Workbook wb = book({"A", "B", "C"}, 1);
    SheetTabRequests r = req();
    r.hide = 1;
    apply_sheet_tab_requests(wb, r);
    EXPECT_TRUE(wb.sheets[1].hidden);
    // Both A and C are visible at this point. The choice goes to the first visible sheet from the
    // left, index 0, and not to the right neighbour as after a delete.
    EXPECT_EQ(wb.active_sheet, 0u) << "the first visible sheet";
    // B is hidden already, so with A hidden as well only C at index 2 can become active.
    r.hide = 0;
    apply_sheet_tab_requests(wb, r);
    EXPECT_EQ(wb.active_sheet, 2u);
    r.hide = 2;
    apply_sheet_tab_requests(wb, r);
    EXPECT_FALSE(wb.sheets[2].hidden) << "the last visible sheet stays";
    // A fresh request, because `r` still carries its hide index and fields are not cleared by
    // applying them.
    SheetTabRequests u = req();
    u.unhide = 1;
    apply_sheet_tab_requests(wb, u);
    EXPECT_FALSE(wb.sheets[1].hidden);
    // Unhiding also switches to the sheet: C was active until now.
    EXPECT_EQ(wb.active_sheet, 1u);
}

TEST(SheetCommands, NameCheck) {
    Workbook wb = book({"Sheet1", "Sheet2"});
    // A null `message` means that no text is expected, which is so for valid names but also for a
    // blank one: that is invalid without an explanation. A null `stored` skips the check of the
    // cleaned name.
    struct Case {
        const char* text;
        bool valid;
        const char* message;
        const char* stored;
    } cases[] = {
        {" sheet1 ", false, k_sheet_name_taken, nullptr},
        {"  Q1  ", true, nullptr, "Q1"},
        {"Sheet2", true, nullptr, "Sheet2"},  // its own name
        {"a:b", false, k_sheet_name_refused, nullptr},
        {"x[1]", false, k_sheet_name_refused, nullptr},
        {"'quoted'", false, k_sheet_name_refused, nullptr},
        {"tab\there", false, k_sheet_name_refused, nullptr},
        {"O'Brien", true, nullptr, "O'Brien"},
        {"   ", false, nullptr, nullptr},
        {"abcdefghijklmnopqrstuvwxyz01234", true, nullptr, "abcdefghijklmnopqrstuvwxyz01234"},
        {"abcdefghijklmnopqrstuvwxyz012345", false, k_sheet_name_refused, nullptr},
        {"ééééééééééééééééééééééééééééééé", true, nullptr, "ééééééééééééééééééééééééééééééé"},  // 31 characters
    };
    for (const Case& c : cases) {
        // Index 1 is the sheet being renamed and is left out of the clash test. So "Sheet2" may
        // keep its own name, while " sheet1 " is trimmed, compared ignoring case and found taken
        // by index 0.
        SheetNameCheck check = check_sheet_name(wb.sheets, 1, c.text);
        EXPECT_EQ(check.valid, c.valid) << c.text;
        // A std::string must not be built from a null pointer, so both sides turn null into "".
        // This compares the texts, not the addresses of the constants.
        EXPECT_EQ(std::string(check.message ? check.message : ""), std::string(c.message ? c.message : "")) << c.text;
        if (c.stored) EXPECT_EQ(check.name, c.stored) << c.text;
    }
    // The commit applies the check itself: a taken name returns false, and for an accepted one the
    // trimmed form is stored, "Q1" without its spaces.
    EXPECT_FALSE(commit_sheet_rename(wb, 1, " sheet1 "));
    EXPECT_TRUE(commit_sheet_rename(wb, 1, "  Q1  "));
    EXPECT_EQ(wb.sheets[1].name, "Q1");
    EXPECT_FALSE(commit_sheet_rename(wb, 5, "Z")) << "an index past the sheets";
}

TEST(SheetCommands, RenameRewritesTheFormulasThatNameTheSheet) {
    Workbook wb = book({"Data", "Calc"});
    // Data gets A1 = 2 and B1:B3 = 1, 2, 3, so the first formula on Calc gives 2 + 6 = 8 and the
    // second 2 * 10 = 20.
    set_cell_from_input(wb.sheets[0], 0, 0, "2");
    for (int r = 0; r < 3; r++) set_cell_from_input(wb.sheets[0], r, 1, std::to_string(r + 1));
    set_cell_from_input(wb.sheets[1], 0, 0, "=Data!A1+SUM('Data'!B1:B3)");
    set_cell_from_input(wb.sheets[1], 1, 0, "=data!A1*10");
    // No sheet has this name. The formula must come through the rename letter for letter, as only
    // references to the renamed sheet are touched.
    set_cell_from_input(wb.sheets[1], 2, 0, "=Other!A1");
    recalc_all_sheets(wb);
    ASSERT_EQ(wb.sheets[1].grid[0][0].number, 8);
    // Taken before the rename, because rewriting formula text has to raise the revision of the
    // sheet that holds the formulas, not just change the renamed one.
    uint64_t revision = wb.sheets[1].formula_revision;
    ASSERT_TRUE(commit_sheet_rename(wb, 0, "Q1"));
    const Sheet& calc = wb.sheets[1];
    // Plain and quoted references are both rewritten. "Q1" reads like a cell address, so the new
    // name has to be quoted even though it has no space.
    EXPECT_EQ(*calc.formulas.at(CellKey{0, 0}), "='Q1'!A1+SUM('Q1'!B1:B3)");
    EXPECT_EQ(*calc.formulas.at(CellKey{1, 0}), "='Q1'!A1*10") << "matched ignoring case";
    EXPECT_EQ(*calc.formulas.at(CellKey{2, 0}), "=Other!A1") << "untouched";
    EXPECT_GT(calc.formula_revision, revision);
    // The same results as before the rename: the rewritten references still reach the same cells.
    EXPECT_EQ(calc.grid[0][0].number, 8);
    EXPECT_EQ(calc.grid[1][0].number, 20);
    // A name with an apostrophe inside is quoted with the apostrophe doubled.
    ASSERT_TRUE(commit_sheet_rename(wb, 0, "O'Brien"));
    // This second rename starts from the quoted 'Q1' that the first one wrote, so the rewrite must
    // be able to read its own output.
    EXPECT_EQ(*wb.sheets[1].formulas.at(CellKey{1, 0}), "='O''Brien'!A1*10");
    EXPECT_EQ(wb.sheets[1].grid[1][0].number, 20);
}

// A chart whose series lie on the renamed sheet keeps following them under the new name;
// links to its own sheet and to other sheets are left as they were.
TEST(SheetCommands, RenameKeepsChartLinksToTheSheet) {
    Workbook wb = book({"Data", "Report"});
    Chart c;
    ChartSeries s;
    s.values_range = ChartRange{0, 1, 2, 1, "Data"};
    // No sheet name is given, which means the chart's own sheet. The rename must leave it that way
    // and not fill in a name.
    s.name_link = ChartRange{0, 0, 0, 0};
    s.x_values_range = ChartRange{0, 0, 2, 0, "Other"};
    c.series.push_back(s);
    c.category_range = ChartRange{0, 0, 2, 0, "Data"};
    wb.sheets[1].charts.push_back(c);
    ASSERT_TRUE(commit_sheet_rename(wb, 0, "Sales data"));
    const Chart& after = wb.sheets[1].charts[0];
    // A chart link stores the bare name. The quotes that formula text needs for a name with a
    // space do not belong here.
    EXPECT_EQ(after.series[0].values_range, (ChartRange{0, 1, 2, 1, "Sales data"}));
    EXPECT_EQ(after.category_range, (ChartRange{0, 0, 2, 0, "Sales data"}));
    EXPECT_EQ(after.series[0].name_link, (ChartRange{0, 0, 0, 0}));
    EXPECT_EQ(after.series[0].x_values_range, (ChartRange{0, 0, 2, 0, "Other"}));
}

TEST(SheetCommands, UndoEntriesFollowTheirSheet) {
    // Edit A!A1 and B!A1, delete A (it holds a cell: the request only asks), answer
    // Delete: undo right after says it cannot bring A back and leaves B!A1 as it is.
    Workbook wb = book({"A", "B"});
    // Leaves two undo entries, one for each sheet, with B's on top.
    type_at(wb, 0, 0, 0, "1");
    type_at(wb, 1, 0, 0, "5");
    SheetTabRequests r = req();
    r.remove = 0;
    // The returned index tells the caller which sheet to ask about; nothing has been removed yet.
    EXPECT_EQ(apply_sheet_tab_requests(wb, r), std::optional<uint64_t>(0));
    ASSERT_EQ(names(wb), (Names{"A", "B"})) << "asked, not deleted";
    // This is the step behind the "Delete" answer. It does not ask again, so the caller must have
    // the confirmation already.
    ASSERT_TRUE(delete_sheet_now(wb, 0));
    ASSERT_EQ(names(wb), (Names{"B"}));
    // B's entry is still on the stack, but undoing it here would surprise someone who wants A
    // back. The undo only writes the status line, and it does so without using up the entry.
    undo_last_action(wb);
    EXPECT_EQ(wb.status_line, std::string("Nothing to undo for the deleted sheet"));
    EXPECT_EQ(wb.sheets[0].grid[0][0].number, 5) << "no unrelated edit undone";
    undo_last_action(wb);
    EXPECT_EQ(wb.sheets[0].grid[0][0].number, 5) << "not on a second try either";
    // The next recorded edit takes the stop away: its undo, then B's earlier one, run.
    type_at(wb, 0, 1, 0, "7");
    // Takes the 7 out of B!A2. The next undo clears the 5 in B!A1, an entry made when B had index
    // 1 and which now has to act on index 0.
    undo_last_action(wb);
    EXPECT_TRUE(wb.sheets[0].grid[1][0].is_empty());
    undo_last_action(wb);
    EXPECT_TRUE(wb.sheets[0].grid[0][0].is_empty());
    EXPECT_TRUE(wb.undo_stack.empty()) << "A's entry left with A";
    EXPECT_EQ(wb.sheets.size(), 1u);
    // A sheet without cells goes at once.
    Workbook bare = book({"A", "B"});
    // `r` still asks to remove index 0. An empty result means that there is nothing to ask and the
    // sheet is gone.
    EXPECT_EQ(apply_sheet_tab_requests(bare, r), std::nullopt);
    EXPECT_EQ(names(bare), (Names{"B"}));

    // Insert before B, undo: the edit is undone on B.
    Workbook ins = book({"A", "B"});
    // Recorded against index 1. The insert below gives that index to "Sheet1" and moves B to 2, so
    // the entry has to move along or the undo would act on the new sheet.
    type_at(ins, 1, 0, 0, "5");
    SheetTabRequests i = req();
    i.insert = 1;
    apply_sheet_tab_requests(ins, i);
    ASSERT_EQ(names(ins), (Names{"A", "Sheet1", "B"}));
    undo_last_action(ins);
    EXPECT_TRUE(ins.sheets[2].grid[0][0].is_empty());
    EXPECT_TRUE(ins.sheets[1].grid[0][0].is_empty());
    EXPECT_TRUE(ins.undo_stack.empty());
}

TEST(SheetCommands, ShiftsDropStateThatNamesSheetsByIndex) {
    Workbook wb = book({"A", "B"});
    // Makes a non-null pointer without building a TraceArrowState: the shared_ptr owns a small
    // int, while the address it hands out is only good for a null test. It must not be
    // dereferenced; letting go of it frees the int.
    wb.trace_arrows = std::shared_ptr<TraceArrowState>(std::shared_ptr<int>(std::make_shared<int>(0)),
                                                       reinterpret_cast<TraceArrowState*>(&wb));
    SheetTabRequests r = req();
    // Opens the rename for index 1, filled with the sheet's present name.
    r.rename = 1;
    apply_sheet_tab_requests(wb, r);
    ASSERT_TRUE(wb.rename_sheet_state);
    EXPECT_EQ(wb.rename_sheet_state->name, "B");
    r = req();
    r.add = true;  // appends: no index moves
    apply_sheet_tab_requests(wb, r);
    EXPECT_TRUE(wb.rename_sheet_state);
    EXPECT_TRUE(wb.trace_arrows);
    r = req();
    // An insert at the front moves every sheet, so index 1 would now mean A instead of B. Both
    // pieces of state are dropped, not adjusted.
    r.insert = 0;
    apply_sheet_tab_requests(wb, r);
    EXPECT_FALSE(wb.rename_sheet_state) << "the rename would act on the sheet that took the index";
    EXPECT_FALSE(wb.trace_arrows);
    // Sheet commands record nothing.
    EXPECT_TRUE(wb.undo_stack.empty());
}

TEST(SheetCommands, RefusedWhileAPythonMacroRuns) {
    Workbook wb = book({"A", "B"});
    // Only its address is used, as a non-null mark that a macro is running. As with the trace
    // arrows above, the pointer owns an int and must not be followed.
    static char running;
    wb.python_run = std::shared_ptr<PythonRunState>(std::shared_ptr<int>(std::make_shared<int>(0)),
                                                    reinterpret_cast<PythonRunState*>(&running));
    // One command per pass: insert, copy, delete. Each builds its own request, so no refusal can
    // be due to another field.
    for (int k = 0; k < 3; k++) {
        SheetTabRequests r = req();
        if (k == 0) r.insert = 0;
        if (k == 1) r.copy = 0;
        if (k == 2) r.remove = 0;
        // Cleared each time so that the message must come from this pass and not from the one
        // before.
        wb.status_line.reset();
        apply_sheet_tab_requests(wb, r);
        EXPECT_EQ(names(wb), (Names{"A", "B"})) << k;
        EXPECT_EQ(wb.status_line, std::string(k_sheet_python_running_status)) << k;
    }
    wb.python_run.reset();
}

TEST(SheetCommands, TabColourMix) {
    // The numbers fit 45% of the tab colour and 55% of the second colour: red is 0.45 * 255 + 0.55
    // * 240 = 246.75, rounded to 0xF7, and green and blue are 0.55 * 240 = 132, or 0x84.
    EXPECT_EQ(mix_tab_colour(Rgba{0xFF, 0, 0, 255}, Rgba{0xF0, 0xF0, 0xF0, 255}), (Rgba{0xF7, 0x84, 0x84, 255}));
    Workbook wb = book({"A", "B"});
    SheetTabRequests r = req();
    r.tab_colour = {1, Rgba{9, 8, 7, 100}};
    apply_sheet_tab_requests(wb, r);
    EXPECT_EQ(wb.sheets[1].tab_colour, (Rgba{9, 8, 7, 255})) << "made opaque";
    // An index with an empty colour is a request to clear the tab, which differs from leaving the
    // whole field unset.
    r.tab_colour = {1, std::nullopt};
    apply_sheet_tab_requests(wb, r);
    EXPECT_FALSE(wb.sheets[1].tab_colour);
}

// What the commands leave, saved and read back by openpyxl: the names in the bar's
// order, the hidden state, the tab colours and the renamed formulas.
TEST(SheetCommands, SavedWorkbookReadsBackInOpenpyxl) {
    if (!have_program("python3")) GTEST_SKIP() << "python3 missing";
    Workbook wb = book({"Data", "Calc"});
    set_cell_from_input(wb.sheets[0], 0, 0, "4");
    set_cell_from_input(wb.sheets[1], 0, 0, "=Data!A1*2");
    recalc_all_sheets(wb);
    SheetTabRequests r = req();
    r.insert = 0;
    apply_sheet_tab_requests(wb, r);  // Sheet1, Data, Calc
    r = req();
    r.copy = 1;
    // Colour and copy travel in one request, and both tabs end up red, so the colour has to be
    // applied before the copy is taken. Index 1 means Data either way, since the copy lands to its
    // right.
    r.tab_colour = {1, Rgba{0xFF, 0, 0, 255}};
    apply_sheet_tab_requests(wb, r);  // Sheet1, Data, Data (2), Calc
    ASSERT_TRUE(commit_sheet_rename(wb, 1, "Q1"));
    r = req();
    r.hide = 0;
    apply_sheet_tab_requests(wb, r);
    ASSERT_EQ(names(wb), (Names{"Sheet1", "Q1", "Data (2)", "Calc"}));
    TempDir dir;
    // The result converts to false on success, hence ASSERT_FALSE.
    ASSERT_FALSE(save_workbook(wb, dir.path / "tabs.xlsx"));
    std::string script =
        "import openpyxl\n"
        "wb = openpyxl.load_workbook(" + py_string((dir.path / "tabs.xlsx").string()) + ")\n"
        "for ws in wb.worksheets:\n"
        "    c = ws.sheet_properties.tabColor\n"
        "    print(ws.title, ws.sheet_state, c.rgb if c is not None else '-', ws['A1'].value, sep='\\t')\n";
    write_file_text(dir.path / "read.py", script);
    std::string out;
    ASSERT_EQ(run_command("python3 '" + (dir.path / "read.py").string() + "'", &out), 0) << out;
    std::vector<std::vector<std::string>> rows = read_tab_records(out);
    ASSERT_EQ(rows.size(), 4u) << out;
    // "None" is how Python prints the value of an empty cell; "-" is the script's own mark for a
    // tab without colour.
    EXPECT_EQ(rows[0], (std::vector<std::string>{"Sheet1", "hidden", "-", "None"}));
    EXPECT_EQ(rows[1][0], "Q1");
    EXPECT_EQ(rows[1][1], "visible");
    // openpyxl gives the colour as alpha followed by red, green and blue, so only the last six
    // digits are compared.
    EXPECT_EQ(rows[1][2].substr(rows[1][2].size() - 6), "FF0000");
    EXPECT_EQ(rows[2][0], "Data (2)");
    EXPECT_EQ(rows[2][2].substr(rows[2][2].size() - 6), "FF0000") << "the copy keeps the colour";
    // Loaded without data_only, openpyxl returns a formula cell's text and not its result, so this
    // shows the rewritten reference as saved.
    EXPECT_EQ(rows[3], (std::vector<std::string>{"Calc", "visible", "-", "='Q1'!A1*2"}));
}

// After insert, copy, two renames (a cell-like name and one with an apostrophe) and a
// hide, LibreOffice opens the saved workbook, recalculates every formula itself (a
// private profile set to recalculate on load) and writes it back: openpyxl reads the
// sheets in the bar's order, the hidden one hidden, the tab colour, and LibreOffice's
// values equal to ours.
TEST(SheetCommands, SavedWorkbookEvaluatesInLibreOffice) {
    if (!have_program("soffice") || !have_program("python3")) GTEST_SKIP() << "soffice or python3 missing";
    // python3 can be installed without the module, so the import is tried on its own before any
    // work is done.
    if (run_command("python3 -c 'import openpyxl' 2>/dev/null") != 0) GTEST_SKIP() << "openpyxl missing";
    Workbook wb = book({"Data", "Calc"});
    // This reference and `calc` are for use before the insert only: it shifts the sheets, so later
    // steps go through wb.sheets by index.
    Sheet& data = wb.sheets[0];
    set_cell_from_input(data, 0, 0, "4");
    for (int r = 0; r < 3; r++) set_cell_from_input(data, r, 1, std::to_string(r + 1));
    // 4 + 3 = 7. The references name no sheet, so in a copy they read the copy's cells.
    set_cell_from_input(data, 0, 2, "=A1+B3");
    Sheet& calc = wb.sheets[1];
    set_cell_from_input(calc, 0, 0, "=Data!A1*2");
    // 1 + 2 + 3 plus Data!C1 gives 13; the line below gives B2 * 100 = 200.
    set_cell_from_input(calc, 1, 0, "=SUM('Data'!B1:B3)+Data!C1");
    set_cell_from_input(calc, 2, 0, "=data!B2*100");
    recalc_all_sheets(wb);
    SheetTabRequests r = req();
    r.insert = 0;
    apply_sheet_tab_requests(wb, r);  // Sheet1, Data, Calc
    // Index 0 is now the inserted sheet. The formula names both sheets that are renamed later, so
    // one cell has to survive two rewrites: 13 + 4 = 17.
    set_cell_from_input(wb.sheets[0], 0, 0, "=Calc!A2+Data!A1");
    r = req();
    r.copy = 1;
    r.tab_colour = {1, Rgba{0x1C, 0x7E, 0xD6, 255}};
    apply_sheet_tab_requests(wb, r);  // Sheet1, Data, Data (2), Calc
    // The copy's C1 becomes 10 + 3 = 13 while the original stays at 7, so the two can be told
    // apart in the results.
    set_cell_from_input(wb.sheets[2], 0, 0, "10");  // the copy's own A1 feeds its own C1
    recalc_all_sheets(wb);
    ASSERT_TRUE(commit_sheet_rename(wb, 1, "Q1"));
    ASSERT_TRUE(commit_sheet_rename(wb, 3, "O'Brien"));
    r = req();
    r.hide = 0;
    apply_sheet_tab_requests(wb, r);
    ASSERT_EQ(names(wb), (Names{"Sheet1", "Q1", "Data (2)", "O'Brien"}));
    ASSERT_EQ(*wb.sheets[0].formulas.at(CellKey{0, 0}), "='O''Brien'!A2+'Q1'!A1");

    TempDir dir;
    ASSERT_FALSE(save_workbook(wb, dir.path / "tabs.xlsx"));
    // Recalculate on load, whatever values the file carries.
    std::filesystem::create_directories(dir.path / "profile" / "user");
    // Has to be in place before soffice starts, as the command below points it at this profile
    // directory.
    write_file_text(dir.path / "profile" / "user" / "registrymodifications.xcu",
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
                    "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
                    "<item oor:path=\"/org.openoffice.Office.Calc/Formula/Load\"><prop oor:name=\"OOXMLRecalcMode\" "
                    "oor:op=\"fuse\"><value>0</value></prop></item>\n"
                    "</oor:items>\n");
    // Changing directory first lets the file names be relative. The result goes to "out" because
    // it has the same file name as the input.
    std::string cmd = "cd '" + dir.path.string() + "' && soffice -env:UserInstallation=file://" + dir.path.string() +
                      "/profile --headless --convert-to xlsx --outdir out tabs.xlsx >/dev/null 2>&1";
    ASSERT_EQ(run_command(cmd), 0);
    // An exit code of 0 does not prove that a file was written, so that is checked separately.
    ASSERT_TRUE(std::filesystem::exists(dir.path / "out" / "tabs.xlsx"));
    // data_only makes openpyxl return the stored results, here those LibreOffice wrote. Each line
    // holds title, state, colour and then A1 to C3 row by row, with empty cells as empty fields.
    std::string script =
        "import openpyxl\n"
        "wb = openpyxl.load_workbook(" + py_string((dir.path / "out" / "tabs.xlsx").string()) + ", data_only=True)\n"
        "for ws in wb.worksheets:\n"
        "    c = ws.sheet_properties.tabColor\n"
        "    vals = [ws.cell(row=i, column=j).value for i in range(1, 4) for j in range(1, 4)]\n"
        "    print(ws.title, ws.sheet_state, c.rgb[-6:] if c is not None and c.rgb else '-',\n"
        "          *['' if v is None else repr(v) for v in vals], sep='\\t')\n";
    write_file_text(dir.path / "read.py", script);
    std::string out;
    ASSERT_EQ(run_command("python3 '" + (dir.path / "read.py").string() + "'", &out), 0) << out;
    std::vector<std::vector<std::string>> rows = read_tab_records(out);
    ASSERT_EQ(rows.size(), 4u) << out;
    const char* const states[] = {"hidden", "visible", "visible", "visible"};
    const char* const colours[] = {"-", "1C7ED6", "1C7ED6", "-"};
    for (size_t i = 0; i < 4; i++) {
        // Three fields about the sheet plus nine cells. Checked first, as the loop below indexes
        // up to 3 + 8.
        ASSERT_EQ(rows[i].size(), 12u) << out;
        EXPECT_EQ(rows[i][0], wb.sheets[i].name);
        EXPECT_EQ(rows[i][1], states[i]) << rows[i][0];
        EXPECT_EQ(rows[i][2], colours[i]) << rows[i][0];
        // Every number we show, LibreOffice computed alike (formula cells included).
        for (uint64_t k = 0; k < 9; k++) {
            // Follows the script's order: k = 5 is row 1, column 2 counted from 0, that is C2, in
            // field 8.
            const Cell& ours = cell_at(wb.sheets[i], k / 3, k % 3);
            const std::string& peer = rows[i][3 + k];
            // The sheets hold only numbers and empty cells, so whatever is not a number must come
            // back empty.
            if (ours.kind != CellKind::Number) {
                EXPECT_EQ(peer, "") << rows[i][0] << " cell " << k;
                continue;
            }
            EXPECT_NEAR(std::stod(peer), ours.number, 1e-9) << rows[i][0] << " cell " << k;
        }
    }
    // The values themselves, so a formula that failed on both sides cannot pass.
    EXPECT_EQ(rows[0][3], "17") << "O'Brien!A2 (6 + 7) + Q1!A1 (4)";
    // Field 5 is cell 2, that is C1; in the same way field 9 further down is cell 6, A3.
    EXPECT_EQ(rows[1][5], "7");
    EXPECT_EQ(rows[2][5], "13") << "the copy's formula reads the copy";
    EXPECT_EQ(rows[3][3], "8");
    EXPECT_EQ(rows[3][9], "200");
}

// References naming a sheet follow it coming and going.
TEST(SheetCommands, FormulasNamingSheetsFollowInsertCopyAndDelete) {
    Workbook wb = book({"Data"});
    type_at(wb, 0, 0, 0, "5");
    type_at(wb, 0, 0, 1, "=Sheet1!A1+1");
    type_at(wb, 0, 0, 2, "=Data!A1*2");
    EXPECT_EQ(wb.sheets[0].grid[0][1].text(), "#REF!");  // no such sheet yet
    SheetTabRequests r = req();
    r.add = true;
    apply_sheet_tab_requests(wb, r);  // "Sheet1"
    ASSERT_EQ(names(wb), (Names{"Data", "Sheet1"}));
    // The waiting formula picks up the new sheet without being typed again. Its A1 is empty and
    // counts as 0, so 0 + 1 = 1.
    EXPECT_EQ(wb.sheets[0].grid[0][1].number, 1);
    type_at(wb, 1, 0, 0, "=Data!A1+10");
    // Sheet1!A1 is 5 + 10 = 15 and Data!B1 adds 1: an edit on one sheet updates a formula on
    // another.
    EXPECT_EQ(wb.sheets[0].grid[0][1].number, 16);
    SheetTabRequests c = req();
    c.copy = 1;
    apply_sheet_tab_requests(wb, c);
    ASSERT_EQ(wb.sheets.size(), 3u);
    // The copied formula names Data, so it still reads Data!A1 and gives 15 as the source does.
    EXPECT_EQ(wb.sheets[2].grid[0][0].number, 15);
    SheetTabRequests d = req();
    d.remove = 1;
    EXPECT_EQ(apply_sheet_tab_requests(wb, d), std::optional<uint64_t>(1)) << "it holds a cell: asked first";
    ASSERT_TRUE(delete_sheet_now(wb, 1));
    ASSERT_EQ(wb.sheets.size(), 2u);
    // The copy is still there, but under another name, so it does not stand in for Sheet1.
    EXPECT_EQ(wb.sheets[0].grid[0][1].text(), "#REF!");  // the sheet it read is gone
}
