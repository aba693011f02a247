// colour_swatches.h: the swatches and colour rows the colour tools share.
//
// Index:
//   colour_swatch_button    one square swatch with its outline and "#RRGGBB" hover
//   standard_colour_row     the ten standard colours, picked on click
//   working_colour_shades   ten tints and shades of the working colour
//   colour_mixer            the toolkit's colour edit, "Apply" and the working colour
//   theme_colour_grid       the classic 10 x 6 grid
#pragma once
#include <optional>

#include "model/rgba.h"
#include "model/workbook.h"
#include "platform/gui/gui_host.h"

struct SwatchResponse {
    bool clicked = false, hovered = false;
};
// `extra_hover` is a second line under the colour's "#RRGGBB".
SwatchResponse colour_swatch_button(GuiHost& host, Rgba colour, float size, bool selected,
                                    const char* extra_hover = nullptr);

void standard_colour_row(Workbook& wb, GuiHost& host, float swatch_size);
std::optional<Rgba> working_colour_shades(GuiHost& host, Rgba working);
void colour_mixer(GuiHost& host, Workbook& wb, Rgba working);
void theme_colour_grid(Workbook& wb, GuiHost& host, float swatch_size);
