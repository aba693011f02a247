// pending_fonts.cpp: stand-in until the font registration is built; the host's
// own font serves meanwhile. Delete this file when the real register_fonts lands.
#include "grid/gui/fonts.h"

#include "platform/stand_in_log.h"

void register_fonts(GuiHost&, const std::vector<uint16_t>&) { note_stand_in_call("register_fonts"); }
