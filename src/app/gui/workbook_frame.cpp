// workbook_frame.cpp: the active workbook's frame. Until the per-workbook
// frame is built, the central panel names the active sheet.
#include "app/gui/workbook_frame.h"

#include "platform/gui/ui_kit.h"

void update_workbook_frame(Workbook& wb, GuiHost& host) {
    GuiPanelFrame frame;
    frame.fill = IM_COL32(255, 255, 255, 255);
    gui_begin_central_panel(host, frame);
    if (wb.active_sheet < wb.sheets.size()) ui_label(host, wb.sheets[wb.active_sheet].name);
    if (wb.error_notice) ui_label(host, *wb.error_notice, IM_COL32(180, 35, 24, 255));
    gui_end_panel(host);
}
