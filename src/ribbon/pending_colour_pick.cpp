// pending_colour_pick.cpp: stand-in until the colour tools are built.
// Delete this file when the real pick_colour lands.
#include "platform/stand_in_log.h"
#include "ribbon/colour_pick.h"

void pick_colour(Workbook&, ColourTarget, Rgba) { note_stand_in_call("pick_colour"); }
