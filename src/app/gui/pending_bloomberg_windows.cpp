// pending_bloomberg_windows.cpp: stand-ins until the field search and the
// function builder windows are built. Delete this file when they land.
#include "app/gui/frame_steps.h"
#include "platform/stand_in_log.h"

void field_search_window(Workbook&, GuiHost&) { note_stand_in_call("field_search_window"); }
void function_builder_window(Workbook&, GuiHost&) { note_stand_in_call("function_builder_window"); }
