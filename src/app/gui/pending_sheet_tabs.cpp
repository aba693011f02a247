// pending_sheet_tabs.cpp: stand-in until the sheet tab bar and its commands are
// built. Delete this file when they land.
#include "app/gui/frame_steps.h"
#include "platform/stand_in_log.h"

void sheet_tab_step(Workbook&, GuiHost&) { note_stand_in_call("sheet_tab_step"); }
