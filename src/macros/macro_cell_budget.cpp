// macro_cell_budget.cpp: the workbook cell budget as the macro writers see it.
#include "macros/macro_cell_budget.h"

#include "platform/physical_memory.h"

uint64_t macro_cell_budget() {
    constexpr uint64_t CELL_BYTES = 16;
    constexpr uint64_t FALLBACK_BYTES = uint64_t(8) << 30;
    uint64_t bytes = physical_memory_bytes().value_or(FALLBACK_BYTES);
    return bytes / 8 / CELL_BYTES;
}

std::string cell_budget_message(uint64_t cells, uint64_t limit) {
    return "workbook too large: " + std::to_string(cells) + " cells (limit " + std::to_string(limit) + ")";
}
