// The frame's own edits: the commit of the central panel's cell, auto-calc
// frames and the market-data formula insertion.
#include <gtest/gtest.h>

#include "app/frame_edits.h"
#include "formula/calc/recalc.h"
#include "formula/calc/recalc_edits.h"
#include "model/cell_budget.h"
#include "model/format/display_text.h"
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

TEST(FrameEdits, CommitRecalculatesOrMarksPending) {
    Workbook wb = sheet_with_formula();
    ASSERT_EQ(number_at(wb, 0, 1), 20);
    set_cell_from_input(wb.sheets[0], 0, 0, "3");
    commit_frame_edit(wb, EditedCell{0, 0});
    EXPECT_EQ(number_at(wb, 0, 1), 30) << "the dependent follows";

    // Manual calculation: a typed formula keeps its old result and the workbook is pending.
    wb.manual_calculation = true;
    set_cell_from_input(wb.sheets[0], 0, 0, "4");
    commit_frame_edit(wb, EditedCell{0, 0});
    EXPECT_EQ(number_at(wb, 0, 1), 30);
    EXPECT_TRUE(wb.recalculation_pending);
    recalc_all_traced(wb);  // F9
    EXPECT_EQ(number_at(wb, 0, 1), 40);
    EXPECT_FALSE(wb.recalculation_pending);

    // A cell report without a sheet is ignored.
    Workbook empty = new_workbook_record();
    commit_frame_edit(empty, EditedCell{0, 0});
    EXPECT_FALSE(empty.recalculation_pending);
}

TEST(FrameEdits, AutoCalcFramesCountDown) {
    Workbook wb = sheet_with_formula();
    wb.auto_calc_frames = 2;
    set_cell_from_input(wb.sheets[0], 0, 0, "5");  // no recalculation of its own
    EXPECT_TRUE(run_auto_calc_frame(wb));
    EXPECT_EQ(number_at(wb, 0, 1), 50);
    EXPECT_TRUE(run_auto_calc_frame(wb));
    EXPECT_FALSE(run_auto_calc_frame(wb)) << "none left: no repaint asked";
    EXPECT_EQ(wb.auto_calc_frames, 0u);
    Workbook sheetless = new_workbook_record();
    sheetless.auto_calc_frames = 3;
    EXPECT_FALSE(run_auto_calc_frame(sheetless));
    EXPECT_EQ(sheetless.auto_calc_frames, 3u) << "kept for when sheets exist";
}

// Inserted under manual calculation: the sheet recalculates at once; one undo
// restores the cell and the selection before.
TEST(FrameEdits, MarketDataFormulaInsertion) {
    Workbook wb = sheet_with_formula();
    wb.manual_calculation = true;
    Selection before{3, 2, 3, 2};
    wb.selection = before;
    insert_bloomberg_formula(wb, "=A1+1");
    EXPECT_EQ(number_at(wb, 3, 2), 3) << "recalculated although calculation is manual";
    EXPECT_EQ(wb.selection, (Selection{3, 2, 3, 2}));
    EXPECT_TRUE(wb.request_scroll_to_cursor);
    ASSERT_EQ(wb.undo_stack.size(), 1u);
    undo_last_action(wb);
    EXPECT_EQ(wb.sheets[0].grid[3][2].kind, CellKind::Empty);
    EXPECT_EQ(wb.sheets[0].formulas.count(CellKey{3, 2}), 0u);
    EXPECT_EQ(wb.selection, before);

    // Without a selection the target is A1, and the selection lands there.
    Workbook w2 = sheet_with_formula();
    insert_bloomberg_formula(w2, "7");
    EXPECT_EQ(number_at(w2, 0, 0), 7);
    EXPECT_EQ(w2.selection, (Selection{0, 0, 0, 0}));
    EXPECT_EQ(number_at(w2, 0, 1), 70);

    // A target past the cell budget is refused and nothing changes.
    Workbook w3 = sheet_with_formula();
    w3.cell_limit = workbook_grid_cells(w3.sheets);
    w3.selection = Selection{1048575, 16383, 1048575, 16383};
    insert_bloomberg_formula(w3, "=A1+1");
    ASSERT_TRUE(w3.status_line);
    EXPECT_EQ(w3.status_line->rfind("workbook too large: ", 0), 0u) << *w3.status_line;
    EXPECT_EQ(workbook_grid_cells(w3.sheets), w3.cell_limit);
    EXPECT_TRUE(w3.undo_stack.empty());
}
