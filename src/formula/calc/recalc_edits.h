// recalc_edits.h: the edits that end in a recalculation. They sit above the model's undo
// history (model/undo.h) because they run the engine once the cells are written.
//
// Index:
//   undo_last_action, redo_last_action
//   commit_pending_range_edit
//   clear_range_contents        plain clear of a rectangle, then recalculation
//   clear_selection_undoable    Delete, Backspace, Cut
//   set_cell_value_undoable     typed text from the formula bar
//   MacroApplied, MacroRunRecord, run_macro_with_undo   the one way a macro's changes land
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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

// What a macro's apply step reports: whether it succeeded and, when it knows,
// how many cells it wrote. A bare bool leaves the count unknown, taken as some.
struct MacroApplied {
    bool ok = false;
    std::optional<uint64_t> cells_set;
    MacroApplied(bool succeeded) : ok(succeeded) {}
    MacroApplied(bool succeeded, uint64_t cells) : ok(succeeded), cells_set(cells) {}
};

struct MacroRunRecord {
    bool applied = false;          // the macro's changes succeeded
    bool snapshot_taken = false;   // the workbook was within the macro-run limit
    bool recorded = false;         // at least one undo entry was pushed
    bool without_history = false;  // cells were written that no undo entry can record
    uint64_t changed_cells = 0;    // cells the diff found changed
};

// Every macro run on an open workbook (a Lua macro, a Python run's results, the
// assistant's run_lua) lands through this: a whole-workbook snapshot within the
// profile's macro_cells, the changes (`apply` fails with false and may list, per
// sheet, the cells it wrote), the diff taken before every sheet is recalculated,
// the pending flag cleared, one undo group. A run without a snapshot, or one that
// changed the sheet list other than by appending, goes unrecorded and, when it
// wrote cells, counts as an edit without history.
// `finish`, when given, runs after the recalculation and before the group is pushed, with
// the entries (none when the run goes unrecorded) and the selection before the run: what
// it appends (the charts a macro asked for) is undone with the cells.
using MacroApply = std::function<MacroApplied(Workbook&, std::vector<CellKeySet>& written)>;
using MacroFinish = std::function<void(Workbook&, std::vector<UndoEntry>* undo, std::optional<Selection> selection_before)>;
MacroRunRecord run_macro_with_undo(Workbook& wb, const MacroApply& apply, const MacroFinish& finish = nullptr);
