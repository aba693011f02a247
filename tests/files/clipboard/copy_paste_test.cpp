// Copy, paste and Paste Special, headless: the copied text and buffer, the plain-text
// path, our own blocks with shifted formulas and styles, the modes, the edges and limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/clipboard/copy_selection.h"
#include "files/clipboard/paste.h"
#include "formula/calc/recalc.h"
#include "formula/calc/recalc_edits.h"
#include "model/cell_budget.h"
#include "model/undo.h"
#include "model/workbook.h"
#include "model/worksheet_limits.h"
#include "platform/clipboard_formats.h"

namespace {

// Drives copy and paste on workbooks held in memory and checks the cells, formulas, styles,
// selection and history they leave. A test fills the grid, recalculates where formulas matter,
// sets the selection and copies, which leaves a CopyBuffer on the workbook. A later
// paste_from_clipboard works from that buffer when its text argument equals the buffer's text, and
// otherwise from an offered HTML table or the split text; paste_block_with_undo takes the buffer
// directly. Selection, buffer, undo and redo stacks, edit counter and status line carry over
// between the steps of a test, so their order matters.
Workbook fresh_workbook(size_t sheets = 1) {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    for (size_t i = 1; i < sheets; ++i) wb.sheets.push_back(new_sheet("Sheet" + std::to_string(i + 1), 100, 26));
    return wb;
}

// Both corners are zero-based grid indexes and belong to the selection: (0, 0, 999, 999) is 1000 x
// 1000 cells. The corners are stored as given, without sorting them.
void select(Workbook& wb, uint64_t r0, uint64_t c0, uint64_t r1, uint64_t c1) { wb.selection = Selection{r0, c0, r1, c1}; }

// Also the way the tests fill wb.copy_buffer, so some callers ignore the returned text. A refused
// copy fails the test but does not stop it.
std::string copy_text(Workbook& wb) {
    std::string text;
    EXPECT_TRUE(copy_selection_text(wb, text));
    return text;
}

std::string formula_at(const Sheet& s, uint64_t r, uint64_t c) {
    auto it = s.formulas.find(CellKey{uint32_t(r), uint32_t(c)});
    return it == s.formulas.end() ? std::string("<none>") : *it->second;
}

CellStyle bold() {
    CellStyle st;
    st.bold = 1;
    return st;
}

// ---------------------------------------------------------------- copy

TEST(CopySelection, TextOfTheRectangle) {
    Workbook wb = fresh_workbook();
    Sheet& s = wb.sheets[0];
    s.grid[0][0] = Cell::make_number(3);
    s.grid[1][0] = Cell::make_bool(true);
    s.grid[1][1] = Cell::make_bool(false);
    // The fraction is the time of day: 0.6041666667 x 24 = 14.5 hours, hence 14:30.
    s.grid[1][2] = Cell::make_datetime(45352.6041666667);  // 2024-03-01 14:30
    // The tab and line feed inside this text are copied bare, without quotes, so in the copied
    // text they look just like separators.
    s.grid[2][0] = Cell::make_text("a\tb\nc");
    s.grid[2][1] = Cell::make_number(0.125);
    // The input only becomes a value through the recalculation below; the copied text holds the
    // result 2, not "=1+1".
    set_cell_from_input(s, 2, 2, "=1+1");
    recalc_all_sheets(wb);
    struct Case { Selection sel; const char* text; };
    // Tabs stand between columns and line feeds between rows, with none after the last row: 2 x 3
    // empty cells give two tabs, a line feed and two tabs. Rows 98 to 101 of one column are four
    // rows, so three line feeds.
    const std::vector<Case> cases = {
        {{0, 0, 0, 0}, "3"},
        {{5, 5, 6, 7}, "\t\t\n\t\t"},                       // 2 x 3 empty cells
        {{1, 0, 2, 2}, "TRUE\tFALSE\t2024-03-01 14:30\na\tb\nc\t0.125\t2"},
        {{2, 2, 1, 0}, "TRUE\tFALSE\t2024-03-01 14:30\na\tb\nc\t0.125\t2"},  // from the other corner
        {{98, 0, 101, 0}, "\n\n\n"},                        // rows past the grid: separators only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        wb.selection = c.sel;
        EXPECT_EQ(copy_text(wb), c.text);
        // Stops the test here if there is no buffer, since the next line dereferences it.
        ASSERT_TRUE(wb.copy_buffer);
        EXPECT_EQ(wb.copy_buffer->text, c.text);
    }
    // Without a selection nothing is copied and the buffer stays.
    wb.selection.reset();
    std::string none;
    EXPECT_FALSE(copy_selection_text(wb, none));
    // This is the text of the last case in the table, so adding or reordering cases changes what
    // is expected here.
    EXPECT_EQ(wb.copy_buffer->text, "\n\n\n");
}

TEST(CopySelection, BufferKeepsOnlyTheStoredPart) {
    Workbook wb = fresh_workbook();
    Sheet& s = wb.sheets[0];
    // Moves the grid's first cell to C5. The buffer must report this origin separately, while its
    // source row and column stay grid indexes.
    s.origin_row = 4;
    s.origin_col = 2;
    // The last cell of the 100 x 26 grid. The selection below starts one row and one column before
    // it, so just 2 x 2 of its cells exist in the grid.
    s.grid[99][25] = Cell::make_number(1);
    s.styles[CellKey{99, 25}] = bold();
    // Both ends count: 1000 - 98 + 1 = 903 rows and 999 - 24 + 1 = 976 columns.
    select(wb, 98, 24, 1000, 999);  // far past the grid: 903 x 976 cells
    std::string text = copy_text(wb);
    const CopyBuffer& b = *wb.copy_buffer;
    EXPECT_EQ(b.rows, 903u);
    EXPECT_EQ(b.cols, 976u);
    EXPECT_EQ(b.source_row, 98u);
    EXPECT_EQ(b.source_col, 24u);
    EXPECT_EQ(b.source_origin_row, 4u);
    EXPECT_EQ(b.source_origin_col, 2u);
    EXPECT_EQ(b.stored_rows, 2u);
    EXPECT_EQ(b.stored_cols, 2u);
    EXPECT_EQ(b.cells.size(), 4u);
    // Offsets count from the top left of the copied rectangle, so (1, 1) is grid cell (99, 25).
    ASSERT_TRUE(copy_buffer_cell(b, 1, 1));
    EXPECT_EQ(copy_buffer_cell(b, 1, 1)->cell.number, 1);
    EXPECT_TRUE(copy_buffer_cell(b, 1, 1)->style);
    // Inside the 903 x 976 rectangle but outside the stored 2 x 2 part, so there is no cell to
    // point to.
    EXPECT_FALSE(copy_buffer_cell(b, 500, 3));
    // Each of the 903 rows has 975 tabs, and 902 line feeds join the rows: 881,328 bytes with the
    // digit.
    EXPECT_EQ(text.size(), 903u * 975u + 902u + 1u);  // separators and the one "1"

    // A second copy replaces the first, even with the same text.
    s.grid[0][0] = Cell::make_number(1);
    select(wb, 0, 0, 0, 0);
    EXPECT_EQ(copy_text(wb), "1");
    EXPECT_EQ(wb.copy_buffer->source_row, 0u);
}

TEST(CopySelection, PastTheCopyLimitIsRefused) {
    Workbook wb = fresh_workbook();
    wb.perf_profile = PerfProfile::MinMemory;  // 1,000,000 cells
    // Exactly 1,000,000 cells, which is still allowed; the text is 999 tabs for each of 1000 rows
    // plus 999 line feeds.
    select(wb, 0, 0, 999, 999);
    EXPECT_EQ(copy_text(wb).size(), 1000u * 999u + 999u);
    // A marker in the buffer and another in the output string show that a refused copy writes to
    // neither.
    wb.copy_buffer->text = "kept";
    // One row more makes 1001 x 1000 = 1,001,000 cells, the count named in the status line.
    select(wb, 0, 0, 1000, 999);
    std::string text = "untouched";
    EXPECT_FALSE(copy_selection_text(wb, text));
    EXPECT_EQ(text, "untouched");
    EXPECT_EQ(wb.status_line, "Selection too large to copy: 1001000 cells (limit 1000000)");
    EXPECT_EQ(wb.copy_buffer->text, "kept");
    select(wb, 0, 0, WORKSHEET_ROWS - 1, WORKSHEET_COLUMNS - 1);
    EXPECT_FALSE(copy_selection_text(wb, text));
}

// ---------------------------------------------------------------- plain text

TEST(PasteText, LinesFieldsAndKinds) {
    Workbook wb = fresh_workbook();
    Sheet& s = wb.sheets[0];
    s.grid[1][1] = Cell::make_text("kept");
    select(wb, 0, 0, 0, 0);
    // CR LF ends a line like a bare line feed, and the line breaks at the end add no rows. That
    // leaves two lines, the longer with two fields, so the selection becomes 2 x 2 although cell
    // (1, 1) is not written.
    paste_from_clipboard(wb, "a\tb\r\nc\r\n\r\n");
    EXPECT_EQ(s.grid[0][0].text(), "a");
    EXPECT_EQ(s.grid[0][1].text(), "b");
    EXPECT_EQ(s.grid[1][0].text(), "c");
    EXPECT_EQ(s.grid[1][1].text(), "kept") << "columns past a short line keep their content";
    EXPECT_EQ(wb.selection, (Selection{0, 0, 1, 1}));

    // Fields as typed, never a formula; quotes are kept since tabs and line feeds split.
    select(wb, 3, 0, 3, 0);
    // The first line splits at its six tabs into seven fields, columns 0 to 6. The blank line
    // still takes up row 4, so "last" lands in row 5. Only " 12 " turns into a number, with its
    // spaces dropped; "1,234" and "nan" stay text.
    paste_from_clipboard(wb, "=A1+1\t 12 \t1,234\t\"x\ty\"\tnan\t\n\nlast");
    EXPECT_EQ(s.grid[3][0].text(), "=A1+1");
    EXPECT_EQ(formula_at(s, 3, 0), "<none>");
    EXPECT_EQ(s.grid[3][1].kind, CellKind::Number);
    EXPECT_EQ(s.grid[3][1].number, 12);
    EXPECT_EQ(s.grid[3][2].text(), "1,234");
    EXPECT_EQ(s.grid[3][3].text(), "\"x");
    EXPECT_EQ(s.grid[3][4].text(), "y\"");
    EXPECT_EQ(s.grid[3][5].text(), "nan");
    EXPECT_TRUE(s.grid[3][6].is_empty()) << "a line ending in a tab has one more, empty field";
    EXPECT_TRUE(s.grid[4][0].is_empty());
    EXPECT_EQ(s.grid[5][0].text(), "last");
    EXPECT_EQ(wb.selection, (Selection{3, 0, 5, 6}));
}

TEST(PasteText, OnlyLineBreaksEmptyTheCursorCellKeepingItsStyle) {
    Workbook wb = fresh_workbook();
    Sheet& s = wb.sheets[0];
    set_cell_from_input(s, 2, 2, "=1+2");
    s.styles[CellKey{2, 2}] = bold();
    recalc_all_sheets(wb);
    select(wb, 2, 2, 2, 2);
    // Text made of nothing but line breaks counts as one empty field, so it clears one cell rather
    // than doing nothing.
    paste_from_clipboard(wb, "\r\n\n");
    EXPECT_TRUE(s.grid[2][2].is_empty());
    EXPECT_EQ(formula_at(s, 2, 2), "<none>");
    EXPECT_TRUE(s.styles.count(CellKey{2, 2}));
    // Undo brings the formula back.
    ASSERT_EQ(wb.undo_stack.size(), 1u);
    // The result 3 is expected back together with the formula, without the test recalculating.
    undo_last_action(wb);
    EXPECT_EQ(formula_at(s, 2, 2), "=1+2");
    EXPECT_EQ(s.grid[2][2].number, 3);
}

TEST(PasteText, WithoutSelectionLandsAtA1AndSamePastePushesNothing) {
    Workbook wb = fresh_workbook();
    wb.selection.reset();
    paste_from_clipboard(wb, "5");
    EXPECT_EQ(wb.sheets[0].grid[0][0].number, 5);
    EXPECT_EQ(wb.selection, (Selection{0, 0, 0, 0}));
    EXPECT_EQ(wb.undo_stack.size(), 1u);
    // The first paste left the selection on A1, so this one writes 5 over 5.
    paste_from_clipboard(wb, "5");
    EXPECT_EQ(wb.undo_stack.size(), 1u) << "nothing changed, nothing recorded";
}

TEST(PasteText, GrowsTheGridAndRecalculatesDependents) {
    Workbook wb = fresh_workbook();
    Sheet& s = wb.sheets[0];
    // The sum refers to cells the grid does not hold yet; the paste has to create them and then
    // refresh this result.
    set_cell_from_input(s, 0, 0, "=SUM(AB150:AC151)");
    recalc_all_sheets(wb);
    select(wb, 149, 27, 149, 27);  // AB150, past the 100 x 26 grid
    paste_from_clipboard(wb, "1\t2\n3\t4");
    // The 2 x 2 block starts at row 149, column 27, and so ends at row 150, column 28: 151 rows
    // and 29 columns. The labels must grow with the grid, and the sum becomes 1 + 2 + 3 + 4 = 10.
    EXPECT_EQ(sheet_row_count(s), 151u);
    EXPECT_EQ(sheet_column_count(s), 29u);
    EXPECT_EQ(s.column_labels[28], "AC");
    EXPECT_EQ(s.grid[150][28].number, 4);
    EXPECT_EQ(s.grid[0][0].number, 10);
}

// A value pasted into a spill area stays and blocks the spill.
TEST(PasteText, ValueInASpillAreaBlocksIt) {
    Workbook wb = fresh_workbook();
    Sheet& s = wb.sheets[0];
    set_cell_from_input(s, 0, 0, "=SEQUENCE(3)");
    recalc_all_sheets(wb);
    // Makes sure the formula really spilled into rows 1 and 2 before one of those cells is
    // overwritten.
    ASSERT_EQ(s.grid[2][0].number, 3);
    select(wb, 1, 0, 1, 0);
    paste_from_clipboard(wb, "x");
    EXPECT_EQ(s.grid[1][0].text(), "x");
    EXPECT_EQ(s.grid[0][0].text(), "#SPILL!");
}

// ---------------------------------------------------------------- limits

TEST(PasteLimits, AboveTheUndoLimitAppliesWithoutHistory) {
    Workbook wb = fresh_workbook();
    wb.perf_profile = PerfProfile::MinMemory;  // 100,000 cells per undoable edit
    // Lifts the cell budget, since the grid grows to 50,001 rows of 26 columns and this test is
    // about the undo limit alone.
    wb.cell_limit = UINT64_MAX;
    Sheet& s = wb.sheets[0];
    select(wb, 0, 0, 0, 0);
    // Puts an entry on the undo stack, so that the check after the large paste would notice it
    // being dropped.
    paste_from_clipboard(wb, "1");
    const size_t undo = wb.undo_stack.size();
    // A placeholder entry, added after the small paste, to show that an edit without history still
    // clears redo.
    wb.redo_stack.push_back(UndoEntry{});
    const uint64_t edits = wb.edit_counter;
    std::string lines;
    for (int i = 0; i < 50001; ++i) lines += "1\t2\n";  // 100,002 cells
    paste_from_clipboard(wb, lines);
    EXPECT_EQ(wb.status_line, k_edit_too_large_status);
    EXPECT_EQ(wb.undo_stack.size(), undo);
    EXPECT_TRUE(wb.redo_stack.empty());
    // The edit counts although it cannot be undone.
    EXPECT_EQ(wb.edit_counter, edits + 1);
    EXPECT_EQ(s.grid[50000][1].number, 2);
    EXPECT_EQ(wb.selection, (Selection{0, 0, 50000, 1}));

    // 100,000 cells keep history.
    wb.status_line.reset();
    lines.clear();
    for (int i = 0; i < 50000; ++i) lines += "3\t4\n";
    // The selection from the large paste still starts at A1, so this covers the same rows with new
    // values. Each of the 100,000 cells changes, which is why the entry holds that many changes;
    // the limit itself is still within history.
    paste_from_clipboard(wb, lines);
    EXPECT_FALSE(wb.status_line);
    ASSERT_FALSE(wb.undo_stack.empty());
    EXPECT_EQ(wb.undo_stack.back().changes.size(), 100000u);  // older entries may be trimmed to the byte limit
    EXPECT_EQ(wb.edit_counter, edits + 2);
}

TEST(PasteLimits, CellsPastTheWorksheetEdgeAreNotWritten) {
    Workbook wb = fresh_workbook();
    wb.cell_limit = UINT64_MAX;
    Sheet& s = wb.sheets[0];
    // A grid that starts near the worksheet's far corner, so its edge is close by.
    s.origin_row = uint32_t(WORKSHEET_ROWS - 150);
    // With these origins, grid row 149 and column 39 are the worksheet's last. The 100 x 26 grid
    // has to grow by 50 rows and 14 columns to reach them, and no further.
    s.origin_col = uint32_t(WORKSHEET_COLUMNS - 40);
    const uint64_t last_row = 149, last_col = 39;  // grid indexes of the last row and column
    // One cell before the corner on both axes, so of the 3 x 3 text only a, b, d and e fit. The
    // new selection covers just those four cells.
    select(wb, last_row - 1, last_col - 1, last_row - 1, last_col - 1);
    paste_from_clipboard(wb, "a\tb\tc\nd\te\tf\ng\th\ti");
    EXPECT_EQ(sheet_row_count(s), last_row + 1);
    EXPECT_EQ(sheet_column_count(s), last_col + 1);
    EXPECT_EQ(s.grid[last_row][last_col].text(), "e");
    EXPECT_EQ(wb.selection, (Selection{last_row - 1, last_col - 1, last_row, last_col}));
    // The same for our own block, and nothing at all from a cursor on the last cell's far side.
    wb.sheets[0].grid[0][0] = Cell::make_number(1);
    wb.sheets[0].grid[0][1] = Cell::make_number(2);
    select(wb, 0, 0, 0, 1);
    copy_text(wb);
    // Only the first cell of the 1 x 2 block fits here; the 2 would fall past the last column and
    // is dropped.
    select(wb, last_row, last_col, last_row, last_col);
    paste_block_with_undo(wb, PasteMode::All);
    EXPECT_EQ(s.grid[last_row][last_col].number, 1);
    EXPECT_EQ(wb.selection, (Selection{last_row, last_col, last_row, last_col}));
    EXPECT_EQ(sheet_column_count(s), last_col + 1);
}

TEST(PasteLimits, GrowthPastTheCellBudgetChangesNothing) {
    Workbook wb = fresh_workbook();
    const uint64_t held = workbook_grid_cells(wb.sheets);  // 2,600
    // Room for 10 more cells, while one more row takes 26: 2,626 against a limit of 2,610.
    wb.cell_limit = held + 10;
    Sheet& s = wb.sheets[0];
    s.grid[0][0] = Cell::make_number(1);
    select(wb, 0, 0, 0, 0);
    // Fills the buffer for the block paste further down, so both kinds of paste are tried against
    // the budget.
    copy_text(wb);
    select(wb, 100, 0, 100, 0);  // one new row of 26 cells
    const Selection before = *wb.selection;
    paste_from_clipboard(wb, "x");
    EXPECT_EQ(wb.status_line, "workbook too large: " + std::to_string(held + 26) + " cells (limit " + std::to_string(held + 10) + ")");
    EXPECT_EQ(workbook_grid_cells(wb.sheets), held);
    EXPECT_EQ(wb.selection, before);
    EXPECT_TRUE(wb.undo_stack.empty());
    // Cleared so that the second refusal has to set a message of its own. The refused paste left
    // the cursor on row 100, so the block paste needs the same growth.
    wb.status_line.reset();
    paste_block_with_undo(wb, PasteMode::All);
    EXPECT_TRUE(wb.status_line);
    EXPECT_EQ(workbook_grid_cells(wb.sheets), held);
    EXPECT_TRUE(wb.undo_stack.empty());
    // Inside the grid nothing grows.
    wb.status_line.reset();
    select(wb, 5, 5, 5, 5);
    paste_from_clipboard(wb, "x");
    EXPECT_FALSE(wb.status_line);
    EXPECT_EQ(s.grid[5][5].text(), "x");
}

// ---------------------------------------------------------------- our own blocks

// A1 of Sheet1 holds 10; B2 refers to it relatively and absolutely.
Workbook block_workbook() {
    Workbook wb = fresh_workbook(2);
    Sheet& a = wb.sheets[0];
    a.grid[0][0] = Cell::make_number(10);
    // 10 + 10 gives the 20 in the copied text. One relative and one absolute reference let the
    // tests see which of the two moves.
    set_cell_from_input(a, 1, 1, "=A1+$A$1");
    a.styles[CellKey{1, 1}] = bold();
    a.grid[1][2] = Cell::make_text("label");
    // Needed before the copy, which takes stored results.
    recalc_all_sheets(wb);
    select(wb, 1, 1, 1, 2);
    EXPECT_EQ(copy_text(wb), "20\tlabel");
    return wb;
}

TEST(PasteBlock, FormulasMoveByTheDistanceInA1Terms) {
    Workbook wb = block_workbook();
    // Between sheets whose grids start at other cells: Sheet2's grid (0, 0) is C5.
    Sheet& b = wb.sheets[1];
    b.origin_row = 4;
    b.origin_col = 2;
    wb.active_sheet = 1;
    // The corners are given bottom right first, and the block still lands at the top left cell (0,
    // 0). Of the 6 x 6 selection only 1 x 2 cells are written.
    wb.selection = Selection{5, 5, 0, 0};  // the block lands at the cursor, at its own size
    // The same text as in the buffer, which is what selects the block with its formula and style.
    paste_from_clipboard(wb, "20\tlabel");
    // The distance includes each sheet's origin: source (1, 1) with origin 0, target (0, 0) plus
    // (4, 2), so 3 rows and 1 column.
    EXPECT_EQ(formula_at(b, 0, 0), "=B4+$A$1");  // B2 -> C5: three rows down, one column right
    EXPECT_TRUE(b.styles.count(CellKey{0, 0}));
    EXPECT_EQ(b.grid[0][1].text(), "label");
    EXPECT_TRUE(b.grid[1][1].is_empty()) << "a larger selection is not filled by repeating";
    EXPECT_EQ(wb.selection, (Selection{0, 0, 0, 1}));

    // One row lower on the same sheet; the text differs by a byte, so the plain path runs.
    wb.active_sheet = 0;
    Sheet& a = wb.sheets[0];
    select(wb, 2, 1, 2, 1);
    paste_from_clipboard(wb, "20\tlabel");
    EXPECT_EQ(formula_at(a, 2, 1), "=A2+$A$1");
    EXPECT_EQ(a.grid[2][1].number, 10) << "recalculated at the new place (A2 is empty)";
    select(wb, 4, 1, 4, 1);
    paste_from_clipboard(wb, "20\tlabel ");
    EXPECT_EQ(formula_at(a, 4, 1), "<none>");
    EXPECT_EQ(a.grid[4][2].text(), "label ");

    // Back onto the cells it came from: texts as they were, and no undo entry.
    const size_t undo = wb.undo_stack.size();
    // The distance is zero and the cells end up as they were, so no entry is recorded.
    select(wb, 1, 1, 1, 1);
    paste_block_with_undo(wb, PasteMode::All);
    EXPECT_EQ(formula_at(a, 1, 1), "=A1+$A$1");
    EXPECT_EQ(wb.undo_stack.size(), undo);

    // References that would move above row 1 stop there.
    select(wb, 0, 1, 0, 1);
    paste_block_with_undo(wb, PasteMode::All);
    EXPECT_EQ(formula_at(a, 0, 1), "=A1+$A$1");
}

TEST(PasteBlock, SpecialModes) {
    Workbook wb = block_workbook();
    Sheet& a = wb.sheets[0];
    // Targets: D5 a formula with its own style, E5 a plain value.
    auto reset_targets = [&] {
        // Each mode starts from the same targets, whatever the mode before it left behind.
        set_cell_from_input(a, 4, 3, "=1+1");
        CellStyle italic;
        italic.italic = 1;
        a.styles[CellKey{4, 3}] = italic;
        a.styles.erase(CellKey{4, 4});
        a.grid[4][4] = Cell::make_number(7);
        recalc_all_sheets(wb);
    };
    // A null right marks the mode that leaves the neighbour's content alone, so its 7 must
    // survive.
    struct Case { PasteMode mode; const char* formula; double value; bool bold, italic; const char* right; };
    // From B2 to D5 is three rows down and two columns right, so A1 becomes C4. C4 is empty, which
    // makes the pasted formula 0 + 10 = 10, while Values brings the stored 20. Values and Formulas
    // leave the target italic; All and Formatting replace its style with bold.
    const Case cases[] = {
        {PasteMode::All, "=C4+$A$1", 10, true, false, "label"},
        {PasteMode::Values, "<none>", 20, false, true, "label"},
        {PasteMode::Formulas, "=C4+$A$1", 10, false, true, "label"},
        {PasteMode::Formatting, "=1+1", 2, true, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        reset_targets();
        select(wb, 4, 3, 4, 3);
        paste_block_with_undo(wb, c.mode);
        EXPECT_EQ(formula_at(a, 4, 3), c.formula);
        EXPECT_EQ(a.grid[4][3].number, c.value);
        auto st = a.styles.find(CellKey{4, 3});
        EXPECT_EQ(st != a.styles.end() && st->second.bold, c.bold);
        EXPECT_EQ(st != a.styles.end() && st->second.italic, c.italic);
        if (c.right) EXPECT_EQ(a.grid[4][4].text(), c.right) << "constants travel in every mode but Formatting";
        else EXPECT_EQ(a.grid[4][4].number, 7);
        if (c.mode == PasteMode::Formatting) EXPECT_FALSE(a.styles.count(CellKey{4, 4})) << "an unstyled copy removes the style";
        EXPECT_EQ(wb.selection, (Selection{4, 3, 4, 4}));
        // One undo restores the targets.
        undo_last_action(wb);
        EXPECT_EQ(formula_at(a, 4, 3), "=1+1");
        EXPECT_EQ(a.grid[4][4].number, 7);
    }
    EXPECT_EQ(wb.copy_buffer->text, "20\tlabel") << "pasting never changes the copy";
}

TEST(PasteBlock, NothingWithoutACopyAndAboveTheLimitWithoutHistory) {
    Workbook wb = fresh_workbook();
    select(wb, 3, 3, 3, 3);
    paste_block_with_undo(wb, PasteMode::Values);
    EXPECT_EQ(wb.selection, (Selection{3, 3, 3, 3}));
    EXPECT_TRUE(wb.undo_stack.empty());

    wb.perf_profile = PerfProfile::MinMemory;
    wb.cell_limit = UINT64_MAX;
    // 401 x 251 cells: few enough to copy under the 1,000,000 limit, too many to paste with
    // history.
    select(wb, 0, 0, 400, 250);  // 100,651 cells, past 100,000
    copy_text(wb);
    select(wb, 0, 0, 0, 0);
    // This text differs from the copied block's, so it goes in as plain text and leaves one undo
    // entry to compare against.
    paste_from_clipboard(wb, "1");
    const size_t undo = wb.undo_stack.size();
    const uint64_t edits = wb.edit_counter;
    wb.redo_stack.push_back(UndoEntry{});
    select(wb, 1, 0, 1, 0);
    paste_block_with_undo(wb, PasteMode::All);
    EXPECT_EQ(wb.status_line, k_edit_too_large_status);
    EXPECT_EQ(wb.undo_stack.size(), undo);
    EXPECT_TRUE(wb.redo_stack.empty());
    EXPECT_EQ(wb.edit_counter, edits + 1);
    EXPECT_EQ(wb.selection, (Selection{1, 0, 401, 250}));
    EXPECT_EQ(sheet_column_count(wb.sheets[0]), 251u) << "labels cover the pasted columns";
}

// ---------------------------------------------------------------- the source choice

std::optional<std::string> offered_html(std::string_view format) {
    if (format == k_html_clipboard_format) return std::string("<table><tr><td>h\xff</td></tr></table>");
    return std::nullopt;
}

TEST(PasteFromClipboard, FormatsAreReadThroughTheSwappableCall) {
    EXPECT_FALSE(read_clipboard_format_text(k_html_clipboard_format)) << "no reader installed: no format";
    // The reader is shared by the whole process and stays in place until the reset at the end. An
    // ASSERT in between could return early and leave it installed for later tests.
    clipboard_format_calls().read = offered_html;
    // The stray byte 0xFF comes back as EF BF BD, the UTF-8 form of the replacement character
    // U+FFFD.
    EXPECT_EQ(read_clipboard_format_text(k_html_clipboard_format), "<table><tr><td>h\xEF\xBF\xBD</td></tr></table>");
    EXPECT_FALSE(read_clipboard_format_text("XML Spreadsheet"));
    // The offered table is pasted rather than the plain text.
    Workbook wb = fresh_workbook();
    select(wb, 0, 0, 0, 0);
    paste_from_clipboard(wb, "plain");
    EXPECT_EQ(wb.sheets[0].grid[0][0].text(), "h\xEF\xBF\xBD");
    reset_clipboard_format_calls();
}

TEST(EditCounter, RaisedByRecordedEditsUndoAndRedo) {
    Workbook wb = fresh_workbook();
    select(wb, 0, 0, 0, 0);
    EXPECT_EQ(wb.edit_counter, 0u);
    paste_from_clipboard(wb, "1");
    EXPECT_EQ(wb.edit_counter, 1u);
    paste_from_clipboard(wb, "1");
    EXPECT_EQ(wb.edit_counter, 1u) << "an edit that changed nothing is no edit";
    undo_last_action(wb);
    // Undo raises the counter instead of taking it back, so the count goes 1, 2, 3, 4 through
    // paste, undo, redo and undo. The last call finds an empty stack and adds nothing.
    EXPECT_EQ(wb.edit_counter, 2u);
    redo_last_action(wb);
    EXPECT_EQ(wb.edit_counter, 3u);
    undo_last_action(wb);
    undo_last_action(wb);  // nothing left to undo
    EXPECT_EQ(wb.edit_counter, 4u);
}

}  // namespace
