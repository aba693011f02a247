// perf_profile_gui.h: what the performance profile changes in the GUI context.
#pragma once
#include "model/perf_limits.h"

struct GuiHost;

// Animations, and under Min memory edge smoothing, by the profile.
void apply_perf_profile_to_gui(PerfProfile profile, GuiHost& host);
