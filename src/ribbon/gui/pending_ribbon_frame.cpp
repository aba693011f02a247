// pending_ribbon_frame.cpp: stand-ins until the status bar and the colour popup
// are built; they draw nothing.
// Delete each when its real one lands.
#include "platform/stand_in_log.h"
#include "ribbon/gui/ribbon_frame.h"

void status_bar(Workbook&, GuiHost&) { note_stand_in_call("status_bar"); }
ColourPopupReport keyboard_colour_popup(Workbook&, ColourTarget, GuiHost&) {
    note_stand_in_call("keyboard_colour_popup");
    return ColourPopupReport{};
}
