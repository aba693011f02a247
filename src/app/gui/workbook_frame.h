// workbook_frame.h: everything one frame does for the active workbook.
#pragma once
#include "model/workbook.h"
#include "platform/gui/gui_host.h"

void update_workbook_frame(Workbook& wb, GuiHost& host);
