// recalc_edits.h: the edits that end in a recalculation. They sit above the model's undo
// history (model/undo.h) because they run the engine once the cells are written.
//
// Index:
//   undo_last_action, redo_last_action
//   commit_pending_range_edit
//   clear_range_contents        plain clear of a rectangle, then recalculation
//   clear_selection_undoable    Delete, Backspace, Cut
//   set_cell_value_undoable     typed text from the formula bar
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "model/undo.h"

struct Workbook;

// Move the top group to the other stack, writing its states back and
// recalculating; nothing when the stack is empty.
void undo_last_action(Workbook& wb);
void redo_last_action(Workbook& wb);

// Closes the open cell edit, committing its text with undo.
void commit_pending_range_edit(Workbook& wb);

// Removes formulas and empties stored cells inside the grid (styles stay,
// the grid never grows), then recalculates the rectangle.
void clear_range_contents(Workbook& wb, uint64_t row_min, uint64_t col_min, uint64_t row_max, uint64_t col_max);
void clear_selection_undoable(Workbook& wb);

// Types `text` into (row, col) and records the cells of `range` that changed.
void set_cell_value_undoable(Workbook& wb, const CellRange& range, std::optional<Selection> selection_before,
                             std::optional<Selection> selection_after, std::string text, uint64_t row, uint64_t col);
