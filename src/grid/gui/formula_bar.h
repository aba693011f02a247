// formula_bar.h: the formula bar, inside the frame's second top panel.
#pragma once
#include "model/workbook.h"
#include "platform/gui/gui_host.h"

// Sets the workbook's formula-bar editing flag while its editor has focus.
void formula_bar(Workbook& wb, GuiHost& host);
