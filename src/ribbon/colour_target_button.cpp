/*
 * Chooses the colour for a target's button and formats its hover text. The armed colour comes
 * before the cursor cell's, and a fixed fallback per target ensures there is a colour to show.
 */
#include "ribbon/colour_target_button.h"

#include <cstdio>

#include "model/format/cell_style.h"
#include "model/workbook.h"

Rgba target_button_colour(const Workbook& wb, ColourTarget target) {
    std::optional<Rgba> armed = target == ColourTarget::Text ? wb.armed_text_colour : wb.armed_fill_colour;
    std::optional<Rgba> colour = armed ? armed : cursor_cell_colour(wb, target);
    Rgba shown = colour ? *colour : target == ColourTarget::Text ? TEXT_TARGET_FALLBACK : FILL_TARGET_FALLBACK;
    shown.a = 255;
    return shown;
}

// Text longer than size is cut off by snprintf; the dash takes three bytes of that room.
void target_button_hover(ColourTarget target, Rgba shown, char* out, size_t size) {
    std::snprintf(out, size,
                  "Apply %s to the selection (#%02X%02X%02X) \xE2\x80\x94 chips and palettes land on the armed target",
                  target == ColourTarget::Text ? "text colour" : "fill", shown.r, shown.g, shown.b);
}
