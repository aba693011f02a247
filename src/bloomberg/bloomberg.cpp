#include "bloomberg/bloomberg.h"

#include "formula/recalc.h"
#include "model/workbook.h"

void bbg_ensure_client(Workbook& wb, const RepaintHandle& repaint) {
    if (!wb.bloomberg_client) wb.bloomberg_client = start_bbg_worker(repaint);
}

bool bbg_take_answers(Workbook& wb) {
    if (!wb.bloomberg_client || !wb.bloomberg_client->changed->exchange(false)) return false;
    if (wb.active_sheet < wb.sheets.size()) recalc_sheet_full(wb, wb.active_sheet);
    return true;
}
