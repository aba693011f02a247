// frame_edits.h: the edits the per-workbook frame applies itself, and when it
// recalculates.
//
// Index:
//   commit_frame_edit        the central panel's edited cell (step 29)
//   run_auto_calc_frame      the auto-calc frames after a load (step 30)
//   insert_bloomberg_formula a formula from the market-data windows
//   run_macro_with_undo      the macro-run pattern (Python results, AI tool runs)
#pragma once
#include <cstdint>
#include <functional>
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

struct MacroRunRecord {
    bool applied = false;          // the macro's changes succeeded
    bool snapshot_taken = false;   // the workbook was within the macro-run limit
    bool recorded = false;         // at least one undo entry was pushed
    uint64_t changed_cells = 0;    // cells the diff found changed
};

// The macro's changes inside the macro-run pattern: a whole-workbook snapshot
// within the profile's macro_cells, the changes (`apply` returns false on
// failure and may list, per sheet, the cells it wrote), every sheet
// recalculated, the pending flag cleared, one undo group. A run that changed
// the sheet list other than by appending goes unrecorded.
MacroRunRecord run_macro_with_undo(Workbook& wb,
                                   const std::function<bool(Workbook&, std::vector<CellKeySet>& written)>& apply);
