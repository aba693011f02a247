// pending_colour_popup.cpp: stand-in until the keyboard colour popup's opening is
// built. Delete this file when the real open_colour_popup lands.
#include "platform/stand_in_log.h"
#include "ribbon/colour_pick.h"

void open_colour_popup(Workbook&, ColourTarget) { note_stand_in_call("open_colour_popup"); }
