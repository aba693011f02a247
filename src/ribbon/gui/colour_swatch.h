// colour_swatch.h: the square swatch every colour strip of the ribbon draws.
#pragma once
#include "model/rgba.h"
#include "platform/gui/gui_host.h"

// A size x size area: the colour 1 px inside with radius 2, outlined 2.0 px #115E59
// when selected, 1.5 px #115E59 when hovered, else 1.0 px #D9DEE7; pointing hand;
// hover text "#RRGGBB". True when clicked.
bool colour_swatch_button(GuiHost& host, Rgba colour, float size, bool selected);
