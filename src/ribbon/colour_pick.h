// colour_pick.h: applying a colour chosen with the colour tools.
#pragma once
#include "model/rgba.h"
#include "model/state/ribbon_state.h"

struct Workbook;

// Arms the target, puts the colour first in the recent colours and sets it on
// the selection with undo.
void pick_colour(Workbook& wb, ColourTarget target, Rgba colour);

// Arms the target and shows the keyboard colour popup (Workbook::colour_popup_target)
// with its cursor on the cursor cell's colour.
void open_colour_popup(Workbook& wb, ColourTarget target);
