/*
 * Clears a frame's cell edit or undo entry when the sheet index it relies on is past the
 * workbook's sheets.
 */
#include "app/central_panel.h"

#include "model/workbook.h"

void drop_stale_central_reports(const Workbook& wb, CentralPanelReport& report) {
    bool sheet_ok = wb.active_sheet < wb.sheets.size();
    if (!sheet_ok) report.edited_cell.reset();
    if (report.pending_undo && report.pending_undo->sheet >= wb.sheets.size()) report.pending_undo.reset();
}
