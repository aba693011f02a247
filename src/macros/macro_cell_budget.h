// macro_cell_budget.h: how many cells a workbook's dense grids may hold, and
// the message of a write past it.
#pragma once
#include <cstdint>
#include <string>

// From the machine's physical memory: an eighth of it in 16-byte cells.
uint64_t macro_cell_budget();
// "workbook too large: {} cells (limit {})"
std::string cell_budget_message(uint64_t cells, uint64_t limit);
