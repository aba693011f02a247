// paste_common.cpp: target clipping, the budget check and the undoable paste edit.
#include "files/clipboard/paste_common.h"

#include <algorithm>
#include <optional>
#include <string>

#include "model/cell_budget.h"
#include "model/sheet.h"
#include "model/undo.h"
#include "model/workbook.h"
#include "model/worksheet_limits.h"

// Works out where a paste lands and carries it out as one undoable edit. Callers first get an
// inclusive rectangle from paste_target, then hand it to run_paste_edit with a callback that
// writes the cells. The second step relies on the first having returned true, since it indexes the
// active sheet without checking it.
bool paste_target(const Workbook& wb, uint64_t rows, uint64_t cols, PasteTarget& out) {
    if (rows == 0 || cols == 0 || wb.active_sheet >= wb.sheets.size()) return false;
    const Sheet& s = wb.sheets[wb.active_sheet];
    out.top = wb.selection ? wb.selection->cursor_row : 0;
    out.left = wb.selection ? wb.selection->cursor_col : 0;
    // Capacity left below and right of the cursor in A1 terms.
    const uint64_t a1_row = std::min<uint64_t>(uint64_t(s.origin_row) + std::min(out.top, WORKSHEET_ROWS), WORKSHEET_ROWS);
    const uint64_t a1_col = std::min<uint64_t>(uint64_t(s.origin_col) + std::min(out.left, WORKSHEET_COLUMNS), WORKSHEET_COLUMNS);
    const uint64_t rows_left = WORKSHEET_ROWS - a1_row, cols_left = WORKSHEET_COLUMNS - a1_col;
    if (rows_left == 0 || cols_left == 0) return false;
    // Neither operand of the min is zero here, so the subtraction cannot wrap. Ten rows pasted at
    // row index 20 with three left give 20 + 3 - 1 = 22.
    out.last_row = out.top + std::min(rows, rows_left) - 1;
    out.last_col = out.left + std::min(cols, cols_left) - 1;
    return true;
}

void run_paste_edit(Workbook& wb, const PasteTarget& t, const std::function<void(Workbook&)>& apply) {
    const Sheet& s = wb.sheets[wb.active_sheet];
    if (std::optional<std::string> refusal =
            check_workbook_growth(wb, grid_cells_added_to_cover(s, t.top, t.last_row, t.last_col))) {
        wb.status_line = std::move(*refusal);
        return;
    }
    const Selection block{t.top, t.left, t.last_row, t.last_col};
    run_undoable_edit(wb, CellRange{t.top, t.left, t.last_row, t.last_col}, wb.selection, block,
                      [&](Workbook& w, const CellRange&) { apply(w); });
    wb.selection = block;
}
