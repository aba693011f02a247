// colour_pick.h: applying a colour chosen with the colour tools.
#pragma once
#include "model/rgba.h"
#include "model/state/ribbon_state.h"

struct Workbook;

// Arms the target, puts the colour first in the recent colours and sets it on
// the selection with undo.
void pick_colour(Workbook& wb, ColourTarget target, Rgba colour);
