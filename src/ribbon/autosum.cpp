// autosum.cpp: AutoSum's formula and its one-cell undoable write; the calculation mode.
#include "ribbon/autosum.h"

#include <algorithm>

#include "formula/calc/recalc.h"
#include "formula/calc/recalc_edits.h"
#include "model/workbook.h"
#include "model/worksheet_limits.h"

static void append_a1(std::string& out, const Sheet& sheet, uint64_t row, uint64_t col) {
    append_column_label(out, col + sheet.origin_col);
    out += std::to_string(row + sheet.origin_row + 1);
}

std::string autosum_formula(const Sheet& sheet, const Selection& s, std::string_view function) {
    std::string f = "=";
    f += function;
    f += '(';
    append_a1(f, sheet, std::min(s.anchor_row, s.cursor_row), std::min(s.anchor_col, s.cursor_col));
    f += ':';
    append_a1(f, sheet, std::max(s.anchor_row, s.cursor_row), std::max(s.anchor_col, s.cursor_col));
    f += ')';
    return f;
}

void insert_autosum(Workbook& wb, std::string_view function) {
    if (!wb.selection || wb.active_sheet >= wb.sheets.size()) return;
    Selection before = *wb.selection;
    const Sheet& sheet = wb.sheets[wb.active_sheet];
    uint64_t row = std::max(before.anchor_row, before.cursor_row) + 1;
    uint64_t col = std::min(before.anchor_col, before.cursor_col);
    // Below the worksheet's last row there is no cell to write.
    if (row + sheet.origin_row >= WORKSHEET_ROWS) return;
    Selection target{row, col, row, col};
    // Through the undoable edit, whose snapshot records a spilled cell as empty: an undo
    // then lets the spill come back instead of writing its value over it.
    set_cell_value_undoable(wb, CellRange{row, col, row, col}, before, target, autosum_formula(sheet, before, function),
                            row, col);
    wb.selection = target;
    wb.request_scroll_to_cursor = true;
}

void recalculate_workbook(Workbook& wb) { recalc_all_sheets(wb); }

void set_calculation_mode(Workbook& wb, bool manual) {
    bool was_manual = wb.manual_calculation;
    wb.manual_calculation = manual;
    if (was_manual && !manual && wb.recalculation_pending) recalculate_workbook(wb);
}
