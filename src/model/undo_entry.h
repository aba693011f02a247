// undo_entry.h: the records of undo history.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "model/cell.h"
#include "model/chart.h"

struct CellChange {
    CellState before;
    uint64_t row = 0, col = 0;
    CellState after;
};

struct UndoEntry {
    std::optional<Selection> selection_before, selection_after;
    std::vector<CellChange> changes;
    uint64_t sheet = 0;          // index in the workbook's sheet list
    uint64_t size_bytes = 0;     // estimate, recomputed on every push
    uint32_t group = 0;  // 0 alone; equal non-zero ids form one action
    // Charts the action appended to the end of the sheet's list (a macro's); undo takes
    // them off and keeps them here, redo puts them back.
    uint64_t charts_added = 0;
    std::vector<Chart> charts_undone;
    // The sheet's stored column widths before and after, when the action changed them.
    std::optional<std::vector<float>> widths_before, widths_after;
};
