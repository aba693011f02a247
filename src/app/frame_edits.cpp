/*
 * Applies cell edits to the active sheet and decides how much to recalculate: one cell's
 * dependents, every sheet, or one sheet in full. Each function checks that the sheet it needs
 * exists before it touches the workbook.
 */
#include "app/frame_edits.h"

#include "formula/calc/recalc.h"
#include "model/cell_budget.h"
#include "model/undo.h"
#include "model/workbook.h"

void commit_frame_edit(Workbook& wb, const EditedCell& cell) {
    // CellKey holds 32-bit coordinates; without the range check the casts below would wrap and
    // recalculate a different cell.
    if (wb.active_sheet >= wb.sheets.size() || cell.row > UINT32_MAX || cell.col > UINT32_MAX) return;
    if (wb.manual_calculation) {
        wb.recalculation_pending = true;
        return;
    }
    recalc_incremental(wb, wb.active_sheet, {CellKey{(uint32_t)cell.row, (uint32_t)cell.col}});
}

bool run_auto_calc_frame(Workbook& wb) {
    if (wb.auto_calc_frames == 0 || wb.sheets.empty()) return false;
    wb.auto_calc_frames--;
    recalc_all_traced(wb);
    return true;
}

void insert_bloomberg_formula(Workbook& wb, const std::string& formula) {
    if (wb.active_sheet >= wb.sheets.size()) return;
    uint64_t row = wb.selection ? wb.selection->cursor_row : 0;
    uint64_t col = wb.selection ? wb.selection->cursor_col : 0;
    uint64_t sheet = wb.active_sheet;
    // The growth check comes before any change, so a refusal leaves only a status message behind.
    if (std::optional<std::string> refusal = check_cell_write_growth(wb, sheet, row, col)) {
        wb.status_line = std::move(*refusal);
        return;
    }
    std::optional<Selection> before = wb.selection;
    // The snapshot must precede the write, since the diff against it supplies the undo entry. When
    // nothing differs no entry is pushed, yet the selection still moves.
    RangeSnapshot snapshot = snapshot_range(wb.sheets[sheet], row, col, row, col);
    set_cell_from_input(wb.sheets[sheet], row, col, formula);
    recalc_sheet_full(wb, sheet);
    Selection on_cell{row, col, row, col};
    std::vector<CellChange> changes = diff_range_snapshot(std::move(snapshot), wb.sheets[sheet]);
    if (!changes.empty()) {
        UndoEntry entry;
        entry.selection_before = before;
        entry.selection_after = on_cell;
        entry.changes = std::move(changes);
        entry.sheet = sheet;
        push_undo_entry(wb, std::move(entry));
    }
    wb.selection = on_cell;
    wb.request_scroll_to_cursor = true;
}
