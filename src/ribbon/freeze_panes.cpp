/*
 * Derives the freeze menu's texts and flags from the active sheet's frozen counts and the cursor,
 * and writes a chosen request back to the sheet. The state is a snapshot, so it has to be built
 * again after a request is applied.
 */
#include "ribbon/freeze_panes.h"

static const char* plural(uint64_t n) { return n == 1 ? "" : "s"; }

FreezeMenuState freeze_menu_state(const Workbook& wb) {
    FreezeMenuState s;
    s.has_sheet = wb.active_sheet < wb.sheets.size();
    // Without an active sheet both counts stay 0 and the status reads "Nothing frozen".
    if (s.has_sheet) {
        s.frozen_rows = wb.sheets[wb.active_sheet].frozen_rows;
        s.frozen_cols = wb.sheets[wb.active_sheet].frozen_cols;
    }
    s.something_frozen = s.has_sheet && (s.frozen_rows != 0 || s.frozen_cols != 0);
    if (wb.selection) {
        s.cursor_row = wb.selection->cursor_row;
        s.cursor_col = wb.selection->cursor_col;
    }
    // The zero-based cursor position equals the number of rows above and columns to the left. Cell
    // C3 therefore pins 2 and 2, while A1 would pin nothing and is excluded.
    s.can_freeze_at_cursor = s.has_sheet && wb.selection && (s.cursor_row != 0 || s.cursor_col != 0);
    if (s.something_frozen)
        s.status = "Frozen: " + std::to_string(s.frozen_rows) + " row" + plural(s.frozen_rows) + " \xC3\x97 " +
                   std::to_string(s.frozen_cols) + " col" + plural(s.frozen_cols);
    else
        s.status = "Nothing frozen";
    if (s.can_freeze_at_cursor)
        s.freeze_at_hover = "Pin " + std::to_string(s.cursor_row) + " row" + plural(s.cursor_row) + " and " +
                            std::to_string(s.cursor_col) + " column" + plural(s.cursor_col) +
                            " (above and left of the active cell)";
    else
        s.freeze_at_hover = "Select a cell below and/or right of where the split should be";
    // The other count must be 0, so one frozen row together with one frozen column marks neither
    // entry.
    s.top_row_marked = s.frozen_rows == 1 && s.frozen_cols == 0;
    s.first_column_marked = s.frozen_rows == 0 && s.frozen_cols == 1;
    return s;
}

void apply_freeze_request(Workbook& wb, const FreezeRequest& request) {
    // An empty request changes nothing; a request of 0 and 0 does hold a value and unfreezes the
    // sheet.
    if (!request || wb.active_sheet >= wb.sheets.size()) return;
    Sheet& sheet = wb.sheets[wb.active_sheet];
    sheet.frozen_rows = request->first;
    sheet.frozen_cols = request->second;
    sheet.pane_split.reset();  // freezing or unfreezing ends a split the file gave
}
