// range_edit.h: undoable style edits of the selection.
//
// Index:
//   undoable style commands     colour, remove colour, bold, italic, alignment, font,
//                               size, clear formatting
//
// All act on the active sheet and follow the undoable-edit pattern of
// model/undo.h; they do nothing without a selection. The edits that change
// values (clears, typed text) recalculate: formula/calc/recalc_edits.h.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "model/cell.h"
#include "model/undo.h"

struct Workbook;
enum class ColourTarget : uint8_t;

// The colour is stored opaque.
void set_selection_colour_undoable(Workbook& wb, ColourTarget target, Rgba colour);
// Removes the colour of the workbook's armed target.
void remove_selection_colour_undoable(Workbook& wb);
void set_selection_bold_undoable(Workbook& wb, bool bold);
void set_selection_italic_undoable(Workbook& wb, bool italic);
void set_selection_alignment_undoable(Workbook& wb, uint8_t align);
void set_selection_font_undoable(Workbook& wb, uint16_t font_id);
void set_selection_font_size_undoable(Workbook& wb, float pixels);
// Drops the cells' own styles; imported formats stay.
void clear_selection_formatting_undoable(Workbook& wb);
