// pending_frame_panels.cpp: stand-ins until the frame's panels and windows
// (canvas visuals, zoom, start tab) are built.
// Delete this file when they land.
#include "app/gui/frame_steps.h"
#include "platform/stand_in_log.h"

void apply_canvas_visuals(Workbook&, GuiHost&) { note_stand_in_call("apply_canvas_visuals"); }
void sync_gui_zoom(Workbook&, GuiHost&) { note_stand_in_call("sync_gui_zoom"); }
void read_start_ribbon_tab(Workbook&) { note_stand_in_call("read_start_ribbon_tab"); }
