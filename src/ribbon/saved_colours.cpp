/*
 * Maintains the workbook's list of saved colours, newest first: the colour comes from the cursor
 * cell or, failing that, the armed colour, and is then moved or inserted at the front.
 */
#include "ribbon/saved_colours.h"

#include <algorithm>

#include "model/format/cell_style.h"
#include "model/workbook.h"
#include "ribbon/colour_pick.h"

void push_saved_colour(std::vector<Rgba>& list, Rgba colour) {
    // Set before the search, so colours differing only in alpha count as one entry.
    colour.a = 255;
    auto same = std::find(list.begin(), list.end(), colour);
    if (same != list.end()) list.erase(same);
    list.insert(list.begin(), colour);
    if (list.size() > (size_t)SAVED_COLOUR_LIMIT) list.resize(SAVED_COLOUR_LIMIT);
}

std::optional<Rgba> colour_to_save(const Workbook& wb) {
    std::optional<Rgba> colour = cursor_cell_colour(wb, wb.armed_colour_target);
    if (!colour) colour = armed_colour(wb);
    if (colour) colour->a = 255;
    return colour;
}

bool can_save_colour(const Workbook& wb) { return wb.selection && colour_to_save(wb); }

void save_colour(Workbook& wb) {
    if (!wb.selection) return;
    if (std::optional<Rgba> colour = colour_to_save(wb)) push_saved_colour(wb.saved_colours, *colour);
}

void clear_saved_colours(Workbook& wb) { wb.saved_colours.clear(); }
