// paste_block.cpp: the program's own copied block, in Paste Special's modes.
//
// Index:
//   apply_copied_block
//   paste_block_with_undo
#include <optional>
#include <string>

#include "files/clipboard/paste.h"
#include "files/clipboard/paste_common.h"
#include "formula/calc/recalc.h"
#include "formula/parse/ref_rewrite.h"
#include "model/sheet.h"
#include "model/workbook.h"

// ---------------------------------------------------------------- apply_copied_block

static SharedText shifted_formula(const SharedText& formula, int64_t row_offset, int64_t col_offset) {
    // A cell without a formula yields null, which clears any formula in the cell it lands on.
    if (!formula) return nullptr;
    if (row_offset == 0 && col_offset == 0) return formula;
    std::optional<std::string> moved = shift_formula_references(*formula, row_offset, col_offset);
    // When the shift yields no rewritten text, the formula is pasted as it was copied.
    return moved ? make_shared_text(std::move(*moved)) : formula;
}

// Reads each target cell, replaces the parts the mode selects and writes it back, so the other
// parts survive. It records no undo step itself: paste_block_with_undo reaches it through
// run_paste_edit. last_row and last_col are inclusive and may cut the copied block short.
void apply_copied_block(Workbook& wb, const CopyBuffer& copy, uint64_t top, uint64_t left, PasteMode mode,
                        int64_t row_offset, int64_t col_offset, uint64_t last_row, uint64_t last_col) {
    if (wb.active_sheet >= wb.sheets.size() || last_row < top || last_col < left) return;
    const uint64_t sheet_index = wb.active_sheet;
    Sheet& s = wb.sheets[sheet_index];
    // Labels grow with the rows, so every pasted cell is inside a labelled column.
    grow_grid_to_cover(s, top, last_row, last_col);
    const CellState empty;
    for (uint64_t r = 0; r < copy.rows && top + r <= last_row; ++r) {
        for (uint64_t c = 0; c < copy.cols && left + c <= last_col; ++c) {
            const CellState* copied = copy_buffer_cell(copy, r, c);
            // A position for which the copy buffer returns null pastes as an empty cell, so in All
            // mode it clears the target's value, formula and style.
            const CellState& from = copied ? *copied : empty;
            CellState next = read_cell_state(s, top + r, left + c);
            switch (mode) {
            case PasteMode::All:
                next.cell = from.cell;
                next.formula = shifted_formula(from.formula, row_offset, col_offset);
                next.style = from.style;
                break;
            case PasteMode::Values:
                next.cell = from.cell;
                // Drops the formula the target had, which would otherwise remain attached to the
                // pasted value.
                next.formula = nullptr;
                break;
            case PasteMode::Formulas:
                next.cell = from.cell;
                next.formula = shifted_formula(from.formula, row_offset, col_offset);
                break;
            case PasteMode::Formatting:
                next.style = from.style;
                break;
            }
            write_cell_state(s, top + r, left + c, next);
        }
    }
    recalc_edited_range(wb, sheet_index, top, left, last_row, last_col);
}

// ---------------------------------------------------------------- paste_block_with_undo

void paste_block_with_undo(Workbook& wb, PasteMode mode) {
    if (!wb.copy_buffer || wb.active_sheet >= wb.sheets.size()) return;
    const CopyBuffer& copy = *wb.copy_buffer;  // only read: the same copy pastes again
    PasteTarget t;
    if (!paste_target(wb, copy.rows, copy.cols, t)) return;
    // Offsets between A1 addresses, so blocks move right between sheets of other origins.
    const Sheet& s = wb.sheets[wb.active_sheet];
    // Both sides become signed before the subtraction, so a paste upwards gives a negative offset.
    // Source row 5 on a sheet with origin 2 is A1 index 7; landing at row 1 with origin 0 gives 1
    // - 7 = -6.
    const int64_t row_offset = int64_t(t.top + s.origin_row) - int64_t(copy.source_row + copy.source_origin_row);
    const int64_t col_offset = int64_t(t.left + s.origin_col) - int64_t(copy.source_col + copy.source_origin_col);
    // copy refers into wb.copy_buffer and is captured by reference, so the buffer must not be
    // replaced while the edit runs.
    run_paste_edit(wb, t, [&](Workbook& w) {
        apply_copied_block(w, copy, t.top, t.left, mode, row_offset, col_offset, t.last_row, t.last_col);
    });
}
