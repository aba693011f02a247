// workbook_frame.h: everything one frame does for the active workbook.
#pragma once
#include "model/workbook.h"
#include "platform/gui/gui_host.h"

// The active tab's frame: fonts, background results, shortcuts, windows, the
// panels, the central panel's reports, recalculation, undo, a dropped file and
// the frame meter, in that order.
void update_workbook_frame(Workbook& wb, GuiHost& host);
