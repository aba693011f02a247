/*
 * Keeps the recent-colour list and the two armed colours, and passes a picked colour through both
 * before it reaches the selection. A pick is made opaque, recorded, armed for the armed target and
 * then set with undo. The overload with a target switches the armed target first, so the later
 * steps use it.
 */
#include "ribbon/colour_pick.h"

#include <algorithm>

#include "model/range_edit.h"
#include "model/workbook.h"

void push_recent_colour(Workbook& wb, Rgba colour) {
    std::vector<Rgba>& list = wb.recent_colours;
    // Dropping the old entry first keeps the list free of duplicates: picking B in A, B, C gives
    // B, A, C.
    list.erase(std::remove(list.begin(), list.end(), colour), list.end());
    list.insert(list.begin(), colour);
    if (list.size() > (size_t)RECENT_COLOUR_LIMIT) list.resize(RECENT_COLOUR_LIMIT);
}

std::optional<Rgba> armed_colour(const Workbook& wb) {
    return wb.armed_colour_target == ColourTarget::Text ? wb.armed_text_colour : wb.armed_fill_colour;
}

void set_armed_colour(Workbook& wb, Rgba colour) {
    colour.a = 255;
    if (wb.armed_colour_target == ColourTarget::Text) wb.armed_text_colour = colour;
    else wb.armed_fill_colour = colour;
}

void pick_colour(Workbook& wb, Rgba colour) {
    colour.a = 255;
    push_recent_colour(wb, colour);
    set_armed_colour(wb, colour);
    set_selection_colour_undoable(wb, wb.armed_colour_target, colour);
}

void pick_colour(Workbook& wb, ColourTarget target, Rgba colour) {
    wb.armed_colour_target = target;
    pick_colour(wb, colour);
}
