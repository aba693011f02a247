// pending_background_results.cpp: stand-ins until hot reload, Python results
// and the assistant's step are built. Delete this file when they land.
#include "app/gui/frame_steps.h"
#include "platform/stand_in_log.h"

void poll_hot_reload(Workbook&) { note_stand_in_call("poll_hot_reload"); }
bool poll_python_run(Workbook&) {
    note_stand_in_call("poll_python_run");
    return false;
}
void assistant_step(Workbook&, GuiHost&) { note_stand_in_call("assistant_step"); }
