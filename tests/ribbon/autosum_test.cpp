// AutoSum's formula, target and undo record, the calculation modes, and the sums as
// LibreOffice computes them from the saved file.
#include <gtest/gtest.h>

#include "files/save/save_workbook.h"
#include "formula/calc/recalc.h"
#include "formula/calc/recalc_edits.h"
#include "model/format/display_text.h"
#include "model/undo.h"
#include "model/workbook.h"
#include "model/worksheet_limits.h"
#include "ribbon/autosum.h"
#include "support/test_support.h"

namespace {

// Drives AutoSum on small workbooks in memory and checks the formula it writes, the cell it
// chooses, its undo entry and the moment its value is computed. The tests set a selection, call
// insert_autosum and read the sheet back: the formula goes under the selection's left column, and
// the selection moves to it. In manual mode the value waits until a recalculation. The last test
// saves a book and compares the displayed sums with those LibreOffice computes from the same
// formulas.
Workbook numbers(uint64_t rows = 6, uint64_t cols = 5) {
    Workbook wb = new_workbook_record();
    wb.sheets.push_back(new_sheet("Sheet1", rows, cols));
    return wb;
}

}  // namespace

TEST(Autosum, FormulaAndTarget) {
    struct Case {
        const char* what;
        // Anchor row and column, then cursor row and column, counted from zero. {3, 3, 1, 1} is
        // the block {1, 1, 3, 3} dragged the other way and must give the same formula and target.
        Selection sel;
        // Where the grid's first cell lies in the worksheet. It shifts the references in the
        // formula but not the grid target: with origin 2, 1 the grid block {0, 0, 1, 1} is written
        // as B3:C4, while the formula still goes to grid row 2, column 0.
        uint32_t origin_row, origin_col;
        const char* function;
        const char* formula;
        uint64_t row, col;  // grid target
    } cases[] = {
        {"B2:D4", {1, 1, 3, 3}, 0, 0, "AVERAGE", "=AVERAGE(B2:D4)", 4, 1},
        {"anchor at D4", {3, 3, 1, 1}, 0, 0, "AVERAGE", "=AVERAGE(B2:D4)", 4, 1},
        {"one cell", {4, 2, 4, 2}, 0, 0, "SUM", "=SUM(C5:C5)", 5, 2},
        {"with an origin", {0, 0, 1, 1}, 2, 1, "SUM", "=SUM(B3:C4)", 2, 0},
    };
    for (const Case& c : cases) {
        Workbook wb = numbers();
        wb.sheets[0].origin_row = c.origin_row;
        wb.sheets[0].origin_col = c.origin_col;
        wb.selection = c.sel;
        insert_autosum(wb, c.function);
        EXPECT_EQ(cell_input_text(wb.sheets[0], c.row, c.col), c.formula) << c.what;
        EXPECT_EQ(*wb.selection, (Selection{c.row, c.col, c.row, c.col})) << c.what;
        EXPECT_TRUE(wb.request_scroll_to_cursor) << c.what;
        EXPECT_EQ(wb.sheets[0].formulas.size(), 1u) << c.what << ": one cell only";
    }
    // A left column of index 26.
    Workbook wide = numbers(3, 30);
    // Indexes 0 to 25 are A to Z, so 26 and 27 are the first names with two letters, AA and AB.
    wide.selection = Selection{0, 26, 1, 27};
    EXPECT_EQ(autosum_formula(wide.sheets[0], *wide.selection, "MAX"), "=MAX(AA1:AB2)");
    // Under the last row the sheet grows by one row.
    Workbook low = numbers(3, 2);
    // All three rows are selected, so the target is row 3, which the grid does not have yet.
    low.selection = Selection{0, 0, 2, 0};
    insert_autosum(low, "COUNT");
    EXPECT_EQ(sheet_row_count(low.sheets[0]), 4u);
    EXPECT_EQ(cell_input_text(low.sheets[0], 3, 0), "=COUNT(A1:A3)");
    // On the worksheet's last row nothing is written.
    Workbook edge = numbers(3, 2);
    // Grid row 2 is now worksheet row WORKSHEET_ROWS - 1 counted from zero, the last one. The
    // target would fall outside, so rows, formulas and selection must all stay as they are.
    edge.sheets[0].origin_row = (uint32_t)(WORKSHEET_ROWS - 3);
    edge.selection = Selection{0, 0, 2, 0};
    insert_autosum(edge, "SUM");
    EXPECT_EQ(sheet_row_count(edge.sheets[0]), 3u);
    EXPECT_TRUE(edge.sheets[0].formulas.empty());
    EXPECT_EQ(*edge.selection, (Selection{0, 0, 2, 0}));
    // Without a selection nothing happens.
    Workbook none = numbers();
    insert_autosum(none, "SUM");
    EXPECT_TRUE(none.sheets[0].formulas.empty());
}

TEST(Autosum, UndoRecordAndRepeat) {
    Workbook wb = numbers();
    // These inputs leave no undo entry, so the one counted below is the AutoSum's.
    for (uint64_t r = 0; r < 3; r++) set_cell_from_input(wb.sheets[0], r, 0, std::to_string(r + 1));
    Selection sel{0, 0, 2, 0};
    wb.selection = sel;
    insert_autosum(wb, "SUM");
    EXPECT_EQ(wb.sheets[0].grid[3][0].number, 6);
    ASSERT_EQ(wb.undo_stack.size(), 1u);
    EXPECT_EQ(wb.undo_stack[0].selection_before, std::optional<Selection>(sel));
    EXPECT_EQ(wb.undo_stack[0].changes.size(), 1u);
    // The same AutoSum again changes nothing and pushes nothing.
    wb.selection = sel;
    // The first call moved the selection to the target, so the block had to be selected again to
    // aim at the same cell.
    insert_autosum(wb, "SUM");
    EXPECT_EQ(wb.undo_stack.size(), 1u);
    // One undo takes back the value, the formula and the move of the selection together.
    undo_last_action(wb);
    EXPECT_TRUE(wb.sheets[0].grid[3][0].is_empty());
    EXPECT_FALSE(wb.sheets[0].formulas.contains(CellKey{3, 0}));
    EXPECT_EQ(*wb.selection, sel);
}

TEST(Autosum, ManualModeAndCalculate) {
    Workbook wb = numbers();
    set_cell_from_input(wb.sheets[0], 0, 1, "4");
    set_cell_from_input(wb.sheets[0], 1, 1, "5");
    recalc_all_sheets(wb);
    set_calculation_mode(wb, true);
    wb.selection = Selection{0, 1, 1, 1};
    insert_autosum(wb, "SUM");
    EXPECT_TRUE(wb.sheets[0].grid[2][1].is_empty()) << "Manual: the value waits";
    EXPECT_TRUE(wb.recalculation_pending);
    recalculate_workbook(wb);
    EXPECT_EQ(wb.sheets[0].grid[2][1].number, 9);
    EXPECT_FALSE(wb.recalculation_pending);
    // Manual to Automatic recalculates only with an edit pending.
    set_cell_from_input(wb.sheets[0], 0, 1, "10");
    // set_cell_from_input does not mark a recalculation as pending, so the sum stays 4 + 5
    // although the first input is now 10.
    set_calculation_mode(wb, false);
    EXPECT_EQ(wb.sheets[0].grid[2][1].number, 9) << "nothing pending: no recalculation";
    set_calculation_mode(wb, true);
    // The undoable edit does set the mark, so the switch back to Automatic recalculates: 20 + 5 =
    // 25.
    set_cell_value_undoable(wb, CellRange{0, 1, 0, 1}, std::nullopt, std::nullopt, "20", 0, 1);
    EXPECT_TRUE(wb.recalculation_pending);
    set_calculation_mode(wb, false);
    EXPECT_EQ(wb.sheets[0].grid[2][1].number, 25);
    EXPECT_FALSE(wb.recalculation_pending);
}

// The five AutoSums under a block, saved and computed by LibreOffice from the formulas.
TEST(Autosum, LibreOfficeAgrees) {
    if (!have_program("soffice")) GTEST_SKIP() << "soffice missing";
    if (run_command("python3 -c 'import openpyxl' 2>/dev/null") != 0) GTEST_SKIP() << "openpyxl missing";
    TempDir dir;
    Workbook wb = numbers(4, 5);
    // Each column goes to the function at the same index below. The "x" and the blank test what is
    // skipped: AVERAGE of 1.5, 2.5 and "x" is 2, and MIN of 10, blank and 3 is 3, not 0.
    const char* block[3][5] = {{"3", "1.5", "-2", "10", "7"}, {"4", "2.5", "8", "", "1"}, {"5", "x", "0.25", "3", "9"}};
    for (uint64_t r = 0; r < 3; r++)
        for (uint64_t c = 0; c < 5; c++) set_cell_from_input(wb.sheets[0], r, c, block[r][c]);
    recalc_all_sheets(wb);
    const char* functions[] = {"SUM", "AVERAGE", "COUNT", "MIN", "MAX"};
    for (uint64_t c = 0; c < 5; c++) {
        wb.selection = Selection{0, c, 2, c};
        insert_autosum(wb, functions[c]);
    }
    std::vector<std::string> ours;
    for (uint64_t c = 0; c < 5; c++) ours.push_back(cell_display_text(wb.sheets[0].grid[3][c]));
    ASSERT_FALSE(save_workbook(wb, dir.path / "sums.xlsx"));
    // openpyxl writes the formulas back without our cached results, so LibreOffice computes them.
    write_file_text(dir.path / "strip.py",
                    "import openpyxl\nwb = openpyxl.load_workbook('sums.xlsx')\nwb.save('stripped.xlsx')\n");
    ASSERT_EQ(run_command("cd " + dir.path.string() + " && python3 strip.py"), 0);
    // A profile inside the temporary directory keeps this run apart from the user's settings and
    // from a LibreOffice that is already open.
    std::string cmd = "cd " + dir.path.string() + " && soffice -env:UserInstallation=file://" + dir.path.string() +
                      "/profile --headless --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false'"
                      " --outdir out stripped.xlsx >/dev/null 2>&1";
    ASSERT_EQ(run_command(cmd), 0);
    std::vector<std::vector<std::string>> rows = read_csv(read_file_text(dir.path / "out" / "stripped.csv"));
    ASSERT_GE(rows.size(), 4u);
    // Brings the row of sums to the five columns compared, whatever number of fields the CSV line
    // has.
    rows[3].resize(5);
    EXPECT_EQ(rows[3], ours);
    // Agreement alone would also pass if both sides were wrong in the same way, so the values are
    // fixed too.
    EXPECT_EQ(ours, (std::vector<std::string>{"12", "2", "3", "3", "9"}));
}
