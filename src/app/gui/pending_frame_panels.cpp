// pending_frame_panels.cpp: stand-in until the chart editor window is built.
// Delete this file when it lands.
#include "app/gui/frame_steps.h"
#include "platform/stand_in_log.h"

void chart_editor_window(Workbook&, GuiHost&) { note_stand_in_call("chart_editor_window"); }
