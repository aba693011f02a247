// The workbook's budget of grid cells: its size, its message, and the growth writers ask for.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "model/cell_budget.h"
#include "model/format/cell_style.h"
#include "model/workbook.h"

TEST(CellBudget, LimitFollowsMemoryAndCellSize) {
    const uint64_t gib = uint64_t(1) << 30;
    // A 24 GiB machine opens a 100-million-cell workbook and refuses 819,200,000 cells
    // (one cell in A and one in XFD on each of 50,000 rows).
    const uint64_t limit = workbook_cell_limit_for_memory(24 * gib);
    EXPECT_EQ(limit, 402653184u);
    EXPECT_GE(limit, 100000000u);
    EXPECT_LT(limit, 819200000u);
    EXPECT_EQ(workbook_cell_limit_for_memory(4 * gib), 67108864u);
    EXPECT_GT(workbook_cell_limit(), 0u);
    EXPECT_EQ(Workbook{}.cell_limit, workbook_cell_limit());
}

TEST(CellBudget, RefusalNamesTheCellsAndTheLimit) {
    EXPECT_EQ(cell_budget_refusal(10, 10), std::nullopt);
    EXPECT_EQ(cell_budget_refusal(819200000, 402653184), "workbook too large: 819200000 cells (limit 402653184)");

    CellBudget budget(10);
    EXPECT_EQ(take_cells(budget, 6), std::nullopt);
    EXPECT_EQ(take_cells(budget, 5), "workbook too large: 11 cells (limit 10)");
    EXPECT_EQ(budget.granted.load(), 6u);  // a refusal takes nothing
    EXPECT_EQ(take_cells(budget, 4), std::nullopt);
    EXPECT_EQ(take_cells(budget, UINT64_MAX), "workbook too large: 18446744073709551615 cells (limit 10)");

    // Threads taking at once never grant past the limit together.
    CellBudget shared(1000);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&shared] {
            for (int i = 0; i < 1000; ++i) (void)take_cells(shared, 1);
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(shared.granted.load(), 1000u);
}

// The predicted growth against what typing and a style command really add to the grid.
TEST(CellBudget, GrowthToCoverMatchesTheWriters) {
    Sheet base = new_sheet("S", 3, 2);
    base.grid[1].resize(5);  // a ragged row, as loaded sheets have
    base.grid.emplace_back();  // and an empty one
    struct Case { uint64_t row_min, row_max, col_max; };
    for (Case c : {Case{0, 0, 0}, Case{0, 0, 1}, Case{2, 2, 3}, Case{1, 1, 3}, Case{6, 6, 0}, Case{3, 3, 2},
                   Case{0, 5, 7}, Case{4, 9, 1}}) {
        SCOPED_TRACE(testing::Message() << c.row_min << ".." << c.row_max << " to column " << c.col_max);
        const uint64_t predicted = grid_cells_added_to_cover(base, c.row_min, c.row_max, c.col_max);
        if (c.row_min == c.row_max) {
            Sheet typed = base;
            set_cell_from_input(typed, c.row_min, c.col_max, "1");
            EXPECT_EQ(sheet_grid_cells(typed) - sheet_grid_cells(base), predicted);
        }
        Workbook wb;
        wb.sheets.push_back(base);
        set_selection_bold(wb, c.row_min, 0, c.row_max, c.col_max, true);
        EXPECT_EQ(sheet_grid_cells(wb.sheets[0]) - sheet_grid_cells(base), predicted);
    }
    EXPECT_EQ(grid_cells_added_to_cover(base, 0, UINT64_MAX - 1, UINT64_MAX - 1), UINT64_MAX);
}

// A style command past the budget says so and leaves the sheet as it was.
TEST(CellBudget, StyleCommandPastTheBudgetChangesNothing) {
    Workbook wb;
    wb.sheets.push_back(new_sheet("S", 10, 10));
    wb.sheets.push_back(new_sheet("T", 5, 4));
    wb.cell_limit = 150;  // 120 held
    set_selection_italic(wb, 0, 0, 9, 12, true);  // 30 more: fits exactly
    EXPECT_FALSE(wb.status_line);
    EXPECT_EQ(workbook_grid_cells(wb.sheets), 150u);
    const size_t styled = wb.sheets[0].styles.size();
    set_selection_bold(wb, 0, 0, 10, 0, true);  // one row of 13 more
    EXPECT_EQ(wb.status_line, "workbook too large: 163 cells (limit 150)");
    EXPECT_EQ(workbook_grid_cells(wb.sheets), 150u);
    EXPECT_EQ(wb.sheets[0].grid.size(), 10u);
    EXPECT_EQ(wb.sheets[0].styles.size(), styled);
    EXPECT_FALSE(wb.sheets[0].styles.at(CellKey{0, 0}).bold);
    // Inside the grid nothing grows, so the budget does not stand in the way.
    wb.status_line.reset();
    set_selection_bold(wb, 0, 0, 9, 12, true);
    EXPECT_FALSE(wb.status_line);
    EXPECT_TRUE(wb.sheets[0].styles.at(CellKey{0, 0}).bold);
    // A whole-sheet selection of a workbook is refused before anything is allocated.
    set_selection_bold(wb, 0, 0, 1048575, 16383, true);
    EXPECT_EQ(wb.status_line, "workbook too large: 17179869204 cells (limit 150)");  // with the other sheet's 20
}
