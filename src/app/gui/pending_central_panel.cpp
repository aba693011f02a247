// pending_central_panel.cpp: the central panel draws the grid of the active sheet;
// the welcome screen (a workbook without sheets) is a stand-in that only shows a
// failed open's notice. Delete the stand-ins when the welcome screen lands.
#include "app/gui/frame_steps.h"
#include "grid/gui/sheet_grid.h"
#include "grid/trace_arrows.h"
#include "platform/gui/ui_kit.h"
#include "platform/stand_in_log.h"

CentralPanelReport central_panel(Workbook& wb, GuiHost& host) {
    CentralPanelReport report;
    drop_stale_trace_state(wb);  // arrows of another sheet or of changed formulas
    if (wb.active_sheet < wb.sheets.size()) {
        GridEditOutputs out;
        draw_sheet_grid(host, wb, wb.sheets[wb.active_sheet], wb.trace_arrows.get(), out);
        if (out.edited_cell) report.edited_cell = EditedCell{out.edited_cell->row, out.edited_cell->col};
        report.pending_undo = std::move(out.pending_undo);
        return report;
    }
    note_stand_in_call("central_panel");
    if (wb.error_notice) ui_label(host, *wb.error_notice, IM_COL32(180, 35, 24, 255));
    return report;
}

void apply_welcome_actions(Workbook&, GuiHost&, const WelcomeRequests&) { note_stand_in_call("apply_welcome_actions"); }
