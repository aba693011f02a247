// undo.h: undo and redo history of a workbook, and the pieces every
// undoable action is built from.
//
// Index:
//   CellRange, selection_range, range_cell_count
//   cell_states_equal, undo_entry_size
//   push_undo_entry, count_edit_without_history, push_undo_group, trim_undo_stack, trim_undo_history
//   (undo_last_action, redo_last_action recalculate: formula/calc/recalc_edits.h)
//   RangeSnapshot, snapshot_range, diff_range_snapshot
//   WorkbookSnapshot, snapshot_workbook_cells, sheet_list_kept, diff_workbook_snapshot
//   run_undoable_edit, run_undoable_selection_edit   the undoable-edit pattern
//   undo_follow_sheet_list_change                    entries follow their sheet
//
// History is cell-level: grid growth, the sheet list and charts are not
// recorded, except the column widths and the charts a macro run changes. Non-anchor cells of a current spill area are recorded as
// Empty (formula and style kept), so undo and redo never turn spilled
// values into typed ones; recalculation spills them again.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/cell.h"
#include "model/undo_entry.h"

struct Sheet;
struct Workbook;

inline constexpr const char* k_edit_too_large_status = "Edit too large to undo — applied without history";

// An inclusive rectangle of grid cells; empty when a minimum exceeds its maximum.
struct CellRange {
    uint64_t row_min = 0, col_min = 0, row_max = 0, col_max = 0;
};

// Rows and columns from the smaller to the larger of anchor and cursor.
CellRange selection_range(const Selection& sel);
// Rows times columns (0 for an empty range); absent when it overflows 64 bits.
std::optional<uint64_t> range_cell_count(const CellRange& range);

// Cells by kind and value (numbers as numbers: NaN never equal, 0 == -0),
// formula texts by bytes, styles part by part; no style differs from an
// empty style.
bool cell_states_equal(const CellState& a, const CellState& b);
bool cell_styles_equal(const CellStyle& a, const CellStyle& b);

// 176 bytes per change plus the bytes of its texts and formula texts.
uint64_t undo_entry_size(const UndoEntry& entry);

// Records one action; empties redo, raises the edit counter and trims both
// stacks to the profile.
void push_undo_entry(Workbook& wb, UndoEntry entry);
// Raises the edit counter for an edit applied without an undo entry.
void count_edit_without_history(Workbook& wb);
// Records several entries as one action under a fresh group id.
void push_undo_group(Workbook& wb, std::vector<UndoEntry> entries);
// Drops whole groups from the bottom until the stack is within the limits;
// the newest group always stays. running_total counts both stacks.
void trim_undo_stack(std::vector<UndoEntry>& stack, uint64_t entry_limit, uint64_t byte_limit, uint64_t& running_total);
// Both stacks to the workbook's current profile (after a profile change),
// undo first, and their storage shrunk to their length.
void trim_undo_history(Workbook& wb);

struct RangeSnapshotCell {
    uint64_t row = 0, col = 0;
    CellState state;
};

// One state per cell of the rectangle, row-major.
struct RangeSnapshot {
    CellRange range;
    std::vector<RangeSnapshotCell> cells;
};

RangeSnapshot snapshot_range(const Sheet& sheet, uint64_t row_min, uint64_t col_min, uint64_t row_max, uint64_t col_max);
// The cells whose state now differs from the snapshot, in snapshot order.
// Consumes the snapshot: its states become the changes' before states.
std::vector<CellChange> diff_range_snapshot(RangeSnapshot snapshot, const Sheet& sheet);

struct SheetSnapshot {
    std::string name;
    std::vector<CellState> states;  // rows x cols, row-major
    uint64_t rows = 0, cols = 0;
    std::vector<float> column_widths;  // a macro's col_width is undone with its cells
};

struct WorkbookSnapshot {
    std::vector<SheetSnapshot> sheets;
};

WorkbookSnapshot snapshot_workbook_cells(const std::vector<Sheet>& sheets);
// Whether every snapshot sheet is still at its index under its name (sheets
// may only have been appended). When not, the snapshot cannot be paired with
// the sheets and the action must go unrecorded.
bool sheet_list_kept(const Workbook& wb, const WorkbookSnapshot& snapshot);
// One entry per changed sheet, in sheet order; none when the sheet list was
// changed other than by appending (see sheet_list_kept).
std::vector<UndoEntry> diff_workbook_snapshot(const Workbook& wb, const WorkbookSnapshot& snapshot,
                                              std::optional<Selection> selection);

// The undoable-edit pattern over a rectangle of the active sheet: above the
// profile's edit_cells the edit is applied without history (status line
// set, redo emptied, undo kept); otherwise snapshot, apply, diff and push
// one entry when something changed.
void run_undoable_edit(Workbook& wb, const CellRange& range, std::optional<Selection> selection_before,
                       std::optional<Selection> selection_after, const std::function<void(Workbook&, const CellRange&)>& apply);
// The same over the normalised selection, recorded with the selection as it
// is; nothing without a selection.
void run_undoable_selection_edit(Workbook& wb, const std::function<void(Workbook&, const CellRange&)>& apply);

// Sheet list edits: an inserted (or copied) sheet at `index` raises the
// entries of the sheets from it on; a deleted sheet drops its entries from
// both stacks, with every group holding one, and lowers the ones above.
enum class SheetListChange : uint8_t { Inserted, Deleted };
void undo_follow_sheet_list_change(Workbook& wb, SheetListChange change, uint64_t index);
