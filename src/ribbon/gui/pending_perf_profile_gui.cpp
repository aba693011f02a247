// pending_perf_profile_gui.cpp: stand-in until the memory menu's effects on the
// GUI are built. Delete this file when the real apply_perf_profile_to_gui lands.
#include "ribbon/gui/perf_profile_gui.h"

#include "platform/stand_in_log.h"

void apply_perf_profile_to_gui(PerfProfile, GuiHost&) { note_stand_in_call("apply_perf_profile_to_gui"); }
