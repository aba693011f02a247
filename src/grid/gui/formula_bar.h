// formula_bar.h: the formula bar, inside the frame's second top panel.
#pragma once
#include "model/workbook.h"
#include "platform/gui/gui_host.h"

// The frame's second top panel: name box, "fx" and the editor of the cursor cell;
// sets the workbook's formula-bar editing flag while its editor has focus or was changed.
void formula_bar(Workbook& wb, GuiHost& host);
