// colour_target_button.h: what the Colours tab's Fill and Text buttons show and
// say, apart from drawing.
#pragma once
#include <cstddef>

#include "model/rgba.h"
#include "model/state/ribbon_state.h"

struct Workbook;

// Used when the target has neither an armed colour nor a cursor-cell colour.
inline constexpr Rgba TEXT_TARGET_FALLBACK{0xC0, 0x00, 0x00, 255};
inline constexpr Rgba FILL_TARGET_FALLBACK{0xFF, 0xFF, 0x00, 255};

// The colour a click on the target's button applies: the target's armed colour,
// else the cursor cell's colour for it, else the fallback; opaque.
Rgba target_button_colour(const Workbook& wb, ColourTarget target);
// "Apply fill to the selection (#FFFF00) — chips and palettes land on the armed target".
void target_button_hover(ColourTarget target, Rgba shown, char* out, size_t size);
