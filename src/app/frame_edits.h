// frame_edits.h: the edits the per-workbook frame applies itself, and when it
// recalculates.
//
// Index:
//   commit_frame_edit        the central panel's edited cell (step 29)
//   run_auto_calc_frame      the auto-calc frames after a load (step 30)
//   insert_bloomberg_formula a formula from the market-data windows
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/cell.h"

struct Workbook;

struct EditedCell {
    uint64_t row = 0, col = 0;
};

// Manual calculation only marks the workbook pending; otherwise the cell and
// its dependents are recalculated. A cell outside the active sheet is ignored.
void commit_frame_edit(Workbook& wb, const EditedCell& cell);
// While frames remain and there are sheets: one fewer, every sheet
// recalculated (traced); true when the frame should ask for the next one.
bool run_auto_calc_frame(Workbook& wb);

// At the cursor (A1 without a selection) of the active sheet: the text typed
// into the cell, the sheet recalculated in full even under manual calculation,
// one undo entry, the selection on the cell and the scroll request set.
void insert_bloomberg_formula(Workbook& wb, const std::string& formula);
