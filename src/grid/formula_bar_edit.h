// formula_bar_edit.h: what the formula bar shows and what its Enter writes.
//
// Index:
//   cursor_address, formula_bar_refresh, commit_formula_bar
#pragma once
#include <string>

#include "model/workbook.h"

// The cursor cell's A1 address (grid + the sheet's origin), empty without a selection.
std::string cursor_address(const Workbook& wb);
// While not editing: the text of the open cell edit, else the cursor cell's input text,
// empty without a selection.
void formula_bar_refresh(Workbook& wb);
// Writes the bar's text into the cursor cell with undo and empties the bar; the cursor
// moves one row down unless it is on the last row (the bar never adds one).
void commit_formula_bar(Workbook& wb);
