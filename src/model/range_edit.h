// range_edit.h: undoable edits of the selection or of one cell.
//
// Index:
//   clear_range_contents        plain clear of a rectangle, then recalculation
//   clear_selection_undoable    Delete, Backspace, Cut
//   set_cell_value_undoable     typed text from the formula bar
//   undoable style commands     colour, remove colour, bold, italic, alignment
//
// All act on the active sheet and follow the undoable-edit pattern of
// model/undo.h; the selection commands do nothing without a selection.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "model/cell.h"
#include "model/undo.h"

struct Workbook;
enum class ColourTarget : uint8_t;

// Removes formulas and empties stored cells inside the grid (styles stay,
// the grid never grows), then recalculates the rectangle.
void clear_range_contents(Workbook& wb, uint64_t row_min, uint64_t col_min, uint64_t row_max, uint64_t col_max);
void clear_selection_undoable(Workbook& wb);

// Types `text` into (row, col) and records the cells of `range` that changed.
void set_cell_value_undoable(Workbook& wb, const CellRange& range, std::optional<Selection> selection_before,
                             std::optional<Selection> selection_after, std::string text, uint64_t row, uint64_t col);

// The colour is stored opaque.
void set_selection_colour_undoable(Workbook& wb, ColourTarget target, Rgba colour);
// Removes the colour of the workbook's armed target.
void remove_selection_colour_undoable(Workbook& wb);
void set_selection_bold_undoable(Workbook& wb, bool bold);
void set_selection_italic_undoable(Workbook& wb, bool italic);
void set_selection_alignment_undoable(Workbook& wb, uint8_t align);
