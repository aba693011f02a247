// view_groups.h: the View tab's looks and memory menu outside the group
// contents (ribbon_groups.h has those): installing a tab's canvas style into the
// window's visuals, and the pieces of the memory/speed menu.
#pragma once
#include <optional>

#include "model/workbook.h"
#include "platform/gui/gui_host.h"

// Builds the window's visuals from the workbook's canvas style when it differs
// from the one last installed for it (toolkit dark or light base, window and panel
// fill = background, the stripe colour as the faint fill); otherwise does nothing.
void apply_canvas_style(GuiHost& host, Workbook& wb);

// The menu's four blocks and footnote; `chosen` is set when an entry is clicked.
void perf_profile_menu(GuiHost& host, PerfProfile current, std::optional<PerfProfile>& chosen);
// "Speed" and "RAM saved" meters of one profile, side by side.
void perf_profile_meters(GuiHost& host, PerfProfile profile);
// A small label and five 9 x 9 segments in a 55 x 9 area; `colour` is 0xRRGGBB.
void draw_level_meter(GuiHost& host, const char* label, int level, uint32_t colour);
