// formula_bar_edit.cpp: the formula bar's refresh and commit.
#include "grid/formula_bar_edit.h"

#include "formula/calc/recalc_edits.h"
#include "model/format/display_text.h"

std::string cursor_address(const Workbook& wb) {
    std::string out;
    if (!wb.selection || wb.active_sheet >= wb.sheets.size()) return out;
    const Sheet& sheet = wb.sheets[wb.active_sheet];
    append_column_label(out, wb.selection->cursor_col + sheet.origin_col);
    // Rows count from 0 inside and from 1 in the address: cursor row 4 with origin row 10 gives
    // 15.
    out += std::to_string(wb.selection->cursor_row + sheet.origin_row + 1);
    return out;
}

void formula_bar_refresh(Workbook& wb) {
    // A refresh during editing would overwrite what is being typed.
    if (wb.formula_bar_editing) return;
    // The in-cell editor's text, as it changes.
    if (wb.open_edit) {
        // Comparing first saves the copy when nothing has changed.
        if (wb.formula_bar_text != wb.edit_text) wb.formula_bar_text = wb.edit_text;
        return;
    }
    if (!wb.selection || wb.active_sheet >= wb.sheets.size()) {
        wb.formula_bar_text.clear();
        return;
    }
    assign_cell_input_text(wb.sheets[wb.active_sheet], wb.selection->cursor_row, wb.selection->cursor_col,
                           wb.formula_bar_text);
}

void commit_formula_bar(Workbook& wb) {
    if (!wb.selection || wb.active_sheet >= wb.sheets.size()) return;
    std::string text = std::move(wb.formula_bar_text);
    // A moved-from string has no specified content, so it is cleared explicitly.
    wb.formula_bar_text.clear();
    wb.formula_bar_dirty = false;
    uint64_t r = wb.selection->cursor_row, c = wb.selection->cursor_col;
    Selection here{r, c, r, c};
    CellRange cell{r, c, r, c};
    // With 100 rows, a commit in row 98 moves the cursor to 99; a commit in row 99 leaves it there
    // and requests no scroll.
    if (r + 1 < sheet_row_count(wb.sheets[wb.active_sheet])) {
        Selection below{r + 1, c, r + 1, c};
        set_cell_value_undoable(wb, cell, here, below, std::move(text), r, c);
        wb.selection = below;
        wb.request_scroll_to_cursor = true;
    } else {
        set_cell_value_undoable(wb, cell, here, here, std::move(text), r, c);
    }
}
