// range_edit.cpp: undoable style edits of the selection.
#include "model/range_edit.h"

#include <algorithm>

#include "model/format/cell_style.h"
#include "model/workbook.h"

void set_selection_colour_undoable(Workbook& wb, ColourTarget target, Rgba colour) {
    // Rebuilds the colour with alpha 255, so {10, 20, 30, 0} is passed on as {10, 20, 30, 255}.
    Rgba opaque{colour.r, colour.g, colour.b, 255};
    // The lambda holds target and opaque by reference, so it may be called only until this
    // function returns. It edits through the workbook and rectangle it is handed.
    run_undoable_selection_edit(wb, [&](Workbook& w, const CellRange& r) {
        set_selection_colour(w, r.row_min, r.col_min, r.row_max, r.col_max, target, opaque);
    });
}

void remove_selection_colour_undoable(Workbook& wb) {
    // Copied before the edit starts, so the whole edit uses one target even if the armed one
    // changes meanwhile.
    ColourTarget target = wb.armed_colour_target;
    run_undoable_selection_edit(wb, [&](Workbook& w, const CellRange& r) {
        remove_selection_colour(w, r.row_min, r.col_min, r.row_max, r.col_max, target);
    });
}

// Sets the given state and does not toggle; a caller wanting a toggle has to work out the new
// value first.
void set_selection_bold_undoable(Workbook& wb, bool bold) {
    run_undoable_selection_edit(wb, [&](Workbook& w, const CellRange& r) {
        set_selection_bold(w, r.row_min, r.col_min, r.row_max, r.col_max, bold);
    });
}

void set_selection_italic_undoable(Workbook& wb, bool italic) {
    run_undoable_selection_edit(wb, [&](Workbook& w, const CellRange& r) {
        set_selection_italic(w, r.row_min, r.col_min, r.row_max, r.col_max, italic);
    });
}

void set_selection_alignment_undoable(Workbook& wb, uint8_t align) {
    run_undoable_selection_edit(wb, [&](Workbook& w, const CellRange& r) {
        set_selection_alignment(w, r.row_min, r.col_min, r.row_max, r.col_max, align);
    });
}

void set_selection_font_undoable(Workbook& wb, uint16_t font_id) {
    run_undoable_selection_edit(wb, [&](Workbook& w, const CellRange& r) {
        set_selection_font(w, r.row_min, r.col_min, r.row_max, r.col_max, font_id);
    });
}

void set_selection_font_size_undoable(Workbook& wb, float pixels) {
    run_undoable_selection_edit(wb, [&](Workbook& w, const CellRange& r) {
        set_selection_font_size(w, r.row_min, r.col_min, r.row_max, r.col_max, pixels);
    });
}

void clear_selection_formatting_undoable(Workbook& wb) {
    // Captures nothing, since clearing needs only the workbook and the rectangle.
    run_undoable_selection_edit(wb, [](Workbook& w, const CellRange& r) {
        clear_selection_formatting(w, r.row_min, r.col_min, r.row_max, r.col_max);
    });
}
