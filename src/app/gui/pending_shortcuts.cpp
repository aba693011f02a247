// pending_shortcuts.cpp: stand-ins until the frame's keyboard shortcuts are
// built. Delete this file when they land.
#include "app/gui/frame_steps.h"
#include "platform/stand_in_log.h"

void file_shortcuts(Workbook&, GuiHost&) { note_stand_in_call("file_shortcuts"); }
bool selected_chart_keys(Workbook&, GuiHost&) {
    note_stand_in_call("selected_chart_keys");
    return false;
}
void editing_shortcuts(Workbook&, GuiHost&) { note_stand_in_call("editing_shortcuts"); }
void ribbon_collapse_key(Workbook&, GuiHost&) { note_stand_in_call("ribbon_collapse_key"); }
