// cell_budget.h: the one budget of grid cells a workbook may hold.
//
// A dense grid costs a Cell for every position up to each row's last cell, so a small
// file can ask for a huge grid: a cell in column A and one in column XFD on each of
// 50,000 rows is 819 million cells from 250 KB. Every path that grows a grid asks the
// budget first and, refused, changes nothing: loads before they build a sheet, writers
// before they write.
//
// Index:
//   workbook_cell_limit_for_memory, workbook_cell_limit
//   sheet_grid_cells, workbook_grid_cells, workbook_rectangle_cells
//   cell_budget_refusal          the check and its message
//   CellBudget, take_cells       one budget drawn on by several loader threads
//   grid_cells_added_to_cover, check_workbook_growth, check_cell_write_growth   for writers
#pragma once
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct Sheet;
struct Workbook;

// A quarter of the physical memory in cells: a 24 GiB machine holds 402,653,184.
uint64_t workbook_cell_limit_for_memory(uint64_t physical_bytes);
// The limit for this machine, read once; 8 GiB is assumed when the system will not say.
uint64_t workbook_cell_limit();

// Cells the grid holds: the sum of its row lengths.
uint64_t sheet_grid_cells(const Sheet& sheet);
uint64_t workbook_grid_cells(const std::vector<Sheet>& sheets);
// Each sheet's rows times its columns, summed (what a snapshot of the sheets copies);
// UINT64_MAX when that overflows.
uint64_t workbook_rectangle_cells(const std::vector<Sheet>& sheets);

// None while `cells` fits `limit`; otherwise "workbook too large: {} cells (limit {})".
std::optional<std::string> cell_budget_refusal(uint64_t cells, uint64_t limit);

// A budget several threads take from at once; `granted` counts what was taken.
struct CellBudget {
    uint64_t limit = 0;
    std::atomic<uint64_t> granted{0};
    explicit CellBudget(uint64_t l) : limit(l) {}
};
// Takes `cells`, or takes nothing and gives the refusal for the total it would have made.
std::optional<std::string> take_cells(CellBudget& budget, uint64_t cells);

// Cells the grid gains when it grows to cover rows row_min..row_max up to column col_max
// as typing and the style commands grow it: new rows of column-count cells, new columns
// on every row, the covered rows lengthened. Saturates at UINT64_MAX.
uint64_t grid_cells_added_to_cover(const Sheet& sheet, uint64_t row_min, uint64_t row_max, uint64_t col_max);

// The check every writer that grows a grid makes first: none when the workbook's grids
// may gain `added` cells, otherwise the refusal. Free when nothing is added.
std::optional<std::string> check_workbook_growth(const Workbook& wb, uint64_t added);
// The same check for typing one cell, which grows the grid as set_cell_from_input does.
std::optional<std::string> check_cell_write_growth(const Workbook& wb, uint64_t sheet, uint64_t row, uint64_t col);
