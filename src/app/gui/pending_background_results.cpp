// pending_background_results.cpp: stand-in until the assistant's step is
// built. Delete this file when it lands.
#include "app/gui/frame_steps.h"
#include "platform/stand_in_log.h"

void assistant_step(Workbook&, GuiHost&) { note_stand_in_call("assistant_step"); }
