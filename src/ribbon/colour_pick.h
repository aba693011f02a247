// colour_pick.h: applying a colour chosen with the colour tools.
#pragma once
#include <optional>

#include "model/rgba.h"
#include "model/state/ribbon_state.h"

struct Workbook;

inline constexpr int RECENT_COLOUR_LIMIT = 10;

// Opaque, first in the recent colours, armed for the armed target, then set on
// the selection with undo. Recording and arming happen without a selection too.
void pick_colour(Workbook& wb, Rgba colour);
// Arms `target` first, then picks (the frame's colour popup picks for its own target).
void pick_colour(Workbook& wb, ColourTarget target, Rgba colour);
// Most recent first, at most ten, no two equal; the colour is already opaque.
void push_recent_colour(Workbook& wb, Rgba colour);

// The armed target's armed colour, if any.
std::optional<Rgba> armed_colour(const Workbook& wb);
void set_armed_colour(Workbook& wb, Rgba colour);

// Arms the target and shows the keyboard colour popup (Workbook::colour_popup_target)
// with its cursor on the cursor cell's colour.
void open_colour_popup(Workbook& wb, ColourTarget target);
