// The one way a macro's changes land: snapshot, apply, diff, recalculation of
// every sheet, one undo group; unrecorded over the limit or when the sheet list
// changed.
#include <gtest/gtest.h>

#include "formula/calc/recalc.h"
#include "formula/calc/recalc_edits.h"
#include "model/undo.h"
#include "model/workbook.h"

static Workbook sheet_with_formula() {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    set_cell_from_input(wb.sheets[0], 0, 0, "2");
    set_cell_from_input(wb.sheets[0], 0, 1, "=A1*10");
    recalc_all_sheets(wb);
    return wb;
}

static double number_at(const Workbook& wb, uint64_t row, uint64_t col, uint64_t sheet = 0) {
    const Cell& c = wb.sheets[sheet].grid[row][col];
    return c.kind == CellKind::Number ? c.number : -1;
}

TEST(MacroRun, MacroRunPattern) {
    Workbook wb = sheet_with_formula();
    wb.recalculation_pending = true;
    MacroRunRecord r = run_macro_with_undo(wb, [](Workbook& w, std::vector<CellKeySet>&) {
        set_cell_from_input(w.sheets[0], 0, 0, "6");
        set_cell_from_input(w.sheets[0], 5, 5, "x");
        return true;
    });
    EXPECT_TRUE(r.applied && r.snapshot_taken && r.recorded);
    EXPECT_EQ(r.changed_cells, 2u) << "A1 and F6: the diff comes before the recalculation";
    EXPECT_EQ(number_at(wb, 0, 1), 60) << "every sheet recalculated";
    EXPECT_FALSE(wb.recalculation_pending);
    undo_last_action(wb);
    EXPECT_EQ(number_at(wb, 0, 0), 2);

    // A failed run records nothing.
    size_t entries = wb.undo_stack.size();
    r = run_macro_with_undo(wb, [](Workbook&, std::vector<CellKeySet>&) { return false; });
    EXPECT_FALSE(r.applied);
    EXPECT_EQ(wb.undo_stack.size(), entries);

    // A sheet removed by the run: the snapshot no longer pairs with the sheets.
    Workbook two = sheet_with_formula();
    two.sheets.push_back(new_sheet("Sheet2", 3, 3));
    r = run_macro_with_undo(two, [](Workbook& w, std::vector<CellKeySet>&) {
        w.sheets.erase(w.sheets.begin());
        set_cell_from_input(w.sheets[0], 0, 0, "1");
        return true;
    });
    EXPECT_TRUE(r.applied);
    EXPECT_FALSE(r.recorded) << "unrecorded";
    EXPECT_TRUE(two.undo_stack.empty());

    // Over the macro-run limit (Min memory: 100,000 cells): no snapshot, no history.
    Workbook big = sheet_with_formula();
    big.perf_profile = PerfProfile::MinMemory;
    big.sheets.push_back(new_sheet("Big", 400, 300));
    r = run_macro_with_undo(big, [](Workbook& w, std::vector<CellKeySet>&) {
        set_cell_from_input(w.sheets[0], 0, 0, "9");
        return true;
    });
    EXPECT_TRUE(r.applied);
    EXPECT_FALSE(r.snapshot_taken);
    EXPECT_FALSE(r.recorded);
    EXPECT_EQ(number_at(big, 0, 1), 90) << "recalculated all the same";
}
