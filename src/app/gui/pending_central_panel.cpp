// pending_central_panel.cpp: stand-ins until the grid and the welcome screen
// are built: the central panel only names the active sheet (and a failed
// open's notice). Delete this file when they land.
#include "app/gui/frame_steps.h"
#include "platform/gui/ui_kit.h"
#include "platform/stand_in_log.h"

CentralPanelReport central_panel(Workbook& wb, GuiHost& host) {
    note_stand_in_call("central_panel");
    if (wb.active_sheet < wb.sheets.size()) ui_label(host, wb.sheets[wb.active_sheet].name);
    if (wb.error_notice) ui_label(host, *wb.error_notice, IM_COL32(180, 35, 24, 255));
    return CentralPanelReport{};
}

void apply_welcome_actions(Workbook&, GuiHost&, const WelcomeRequests&) { note_stand_in_call("apply_welcome_actions"); }
