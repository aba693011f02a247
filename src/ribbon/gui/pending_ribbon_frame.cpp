// pending_ribbon_frame.cpp: stand-ins until the colour popup is built; it draws
// nothing.
// Delete each when its real one lands.
#include "platform/stand_in_log.h"
#include "ribbon/gui/ribbon_frame.h"

ColourPopupReport keyboard_colour_popup(Workbook&, ColourTarget, GuiHost&) {
    note_stand_in_call("keyboard_colour_popup");
    return ColourPopupReport{};
}
