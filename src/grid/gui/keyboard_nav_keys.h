// keyboard_nav_keys.h: the navigation and editing keys of the grid, read from the
// frame's events (grid/keyboard_nav.h does the moves).
#pragma once
#include <cstdint>

#include "grid/keyboard_nav.h"
#include "platform/gui/gui_host.h"

// This frame's presses of the navigation and editing keys, the command modifier as held.
NavKeys read_nav_keys(const GuiHost& host, bool shift);
// One move of the cursor cell by this frame's keys, else F2, Delete or typed text.
void navigate_grid_by_keys(GuiHost& host, Workbook& wb, uint64_t page_size, bool shift);
