// paste_common.h: what the paste paths share: the target block clipped to the worksheet,
// the budget check and the undoable edit around an apply step.
#pragma once
#include <cstdint>
#include <functional>

struct Workbook;

// The target rectangle of a block of rows x cols at the cursor cell (A1 when there is no
// selection), clipped where the sheet's A1 addresses end. False when no cell of it lies
// inside the worksheet.
struct PasteTarget {
    uint64_t top = 0, left = 0, last_row = 0, last_col = 0;
};
bool paste_target(const Workbook& wb, uint64_t rows, uint64_t cols, PasteTarget& out);

// Asks the cell budget for the growth, then runs `apply` as one undoable edit of the
// target and puts the selection on it. Refused, the status line holds the refusal and
// nothing changes.
void run_paste_edit(Workbook& wb, const PasteTarget& t, const std::function<void(Workbook&)>& apply);
