// cell_budget.cpp: the workbook's budget of grid cells.
#include "model/cell_budget.h"

#include <algorithm>

#include "model/sheet.h"
#include "model/workbook.h"
#include "platform/physical_memory.h"

// Caps a workbook's cells at a quarter of physical memory: at 16 bytes a cell, 8 GiB allows
// 134,217,728. Callers total the cells present and about to be added, and one comparison turns a
// total above the limit into refusal text; no value means accepted. Growth sums stick at the
// 64-bit maximum, so a huge request cannot wrap into a small total.
uint64_t workbook_cell_limit_for_memory(uint64_t physical_bytes) { return physical_bytes / 4 / sizeof(Cell); }

uint64_t workbook_cell_limit() {
    // Measured once per process, with 8 GiB assumed when the memory size is not available.
    static const uint64_t limit = workbook_cell_limit_for_memory(physical_memory_bytes().value_or(uint64_t(8) << 30));
    return limit;
}

uint64_t sheet_grid_cells(const Sheet& sheet) {
    uint64_t n = 0;
    for (const std::vector<Cell>& row : sheet.grid) n += row.size();
    return n;
}

uint64_t workbook_grid_cells(const std::vector<Sheet>& sheets) {
    uint64_t n = 0;
    for (const Sheet& s : sheets) n += sheet_grid_cells(s);
    return n;
}

// Counts rows times columns, so a row stored shorter than the sheet's width weighs as a full one.
uint64_t workbook_rectangle_cells(const std::vector<Sheet>& sheets) {
    uint64_t total = 0;
    for (const Sheet& s : sheets) {
        uint64_t cells = 0;
        if (__builtin_mul_overflow(sheet_row_count(s), sheet_column_count(s), &cells) ||
            __builtin_add_overflow(total, cells, &total))
            return UINT64_MAX;
    }
    return total;
}

std::optional<std::string> cell_budget_refusal(uint64_t cells, uint64_t limit) {
    if (cells <= limit) return std::nullopt;
    return "workbook too large: " + std::to_string(cells) + " cells (limit " + std::to_string(limit) + ")";
}

static uint64_t saturating_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

static uint64_t saturating_mul(uint64_t a, uint64_t b) {
    uint64_t r;
    return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}

std::optional<std::string> take_cells(CellBudget& budget, uint64_t cells) {
    uint64_t granted = budget.granted.load(std::memory_order_relaxed);
    // A failed exchange reloads granted, so the limit is checked again with what other threads
    // took; a refusal leaves the budget unchanged.
    for (;;) {
        uint64_t total = saturating_add(granted, cells);
        if (std::optional<std::string> refusal = cell_budget_refusal(total, budget.limit)) return refusal;
        if (budget.granted.compare_exchange_weak(granted, total, std::memory_order_relaxed)) return std::nullopt;
    }
}

uint64_t grid_cells_added_to_cover(const Sheet& sheet, uint64_t row_min, uint64_t row_max, uint64_t col_max) {
    const uint64_t rows = sheet_row_count(sheet), cols = sheet_column_count(sheet);
    const uint64_t rows_after = row_max < UINT64_MAX ? std::max(rows, row_max + 1) : UINT64_MAX;
    const uint64_t width = col_max < UINT64_MAX ? col_max + 1 : UINT64_MAX;
    const uint64_t new_columns = width > cols ? width - cols : 0;
    // On 10 rows by 5 columns, covering 0-based row 11 and column 6 adds 2 * 5 + 2 * 12 = 34
    // cells.
    uint64_t added = saturating_add(saturating_mul(rows_after - rows, cols), saturating_mul(new_columns, rows_after));
    // New rows reach the width already; existing covered rows may still be short of it.
    for (uint64_t r = row_min; r <= row_max && r < rows; ++r) {
        // In that example a 3-cell row grows to 5 with the new columns and needs 2 more to reach
        // width 7.
        uint64_t length = sheet.grid[r].size() + new_columns;
        if (length < width) added = saturating_add(added, width - length);
    }
    return added;
}

std::optional<std::string> check_workbook_growth(const Workbook& wb, uint64_t added) {
    // Zero growth passes even when the workbook is already above its limit.
    if (added == 0) return std::nullopt;
    return cell_budget_refusal(saturating_add(workbook_grid_cells(wb.sheets), added), wb.cell_limit);
}

std::optional<std::string> check_cell_write_growth(const Workbook& wb, uint64_t sheet, uint64_t row, uint64_t col) {
    if (sheet >= wb.sheets.size()) return std::nullopt;
    return check_workbook_growth(wb, grid_cells_added_to_cover(wb.sheets[sheet], row, row, col));
}
