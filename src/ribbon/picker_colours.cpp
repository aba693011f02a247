/*
 * Maps one running swatch number to a colour and moves the colour popup's cursor over those
 * numbers. Numbers 0 to 59 are the theme grid, ten to a row, and the standard colours follow from
 * 60. Opening the popup puts the cursor on the first swatch equal to the cell's colour, or on 0.
 * Key presses then move it and yield an action for the caller to carry out.
 */
#include "ribbon/picker_colours.h"

#include <algorithm>

#include "model/format/cell_style.h"
#include "model/workbook.h"
#include "ribbon/colour_pick.h"

Rgba picker_colour_at(uint32_t index) {
    index = std::min(index, COLOUR_POPUP_SWATCHES - 1);
    // 23 is row 2, column 3; 60 is the first standard colour.
    if (index < 60) return PICKER_THEME_GRID[index / 10][index % 10];
    return PICKER_STANDARD_COLOURS[index - 60];
}

Rgba picker_automatic_colour(ColourTarget target) {
    return target == ColourTarget::Text ? Rgba{0, 0, 0, 255} : Rgba{255, 255, 255, 255};
}

void open_colour_popup(Workbook& wb, ColourTarget target) {
    wb.armed_colour_target = target;
    wb.colour_popup_cursor = 0;
    if (std::optional<Rgba> c = cursor_cell_colour(wb, target))
        for (uint32_t i = 0; i < COLOUR_POPUP_SWATCHES; i++)
            if (picker_colour_at(i) == *c) {
                wb.colour_popup_cursor = i;
                break;
            }
    wb.colour_popup_target = target;
}

ColourPopupAction colour_popup_keys(Workbook& wb, const ColourPopupKeys& keys) {
    ColourPopupAction action;
    if (keys.escape) {
        action.kind = ColourPopupAction::Kind::Close;
        return action;
    }
    uint32_t c0 = wb.colour_popup_cursor;
    uint32_t c = std::min(c0, COLOUR_POPUP_SWATCHES - 1);
    // Moves stop at the edges: Up from 7 stays, Down from 57 gives 67, Left from 20 stays.
    if (keys.up && c0 >= 10) c -= 10;
    if (keys.down && c < 60) c += 10;
    if (keys.left && c % 10 != 0) c -= 1;
    if (keys.right && c % 10 != 9) c += 1;
    wb.colour_popup_cursor = c;
    // Remove wins over Enter when both are pressed.
    if (keys.remove) action.kind = ColourPopupAction::Kind::Remove;
    else if (keys.enter) {
        action.kind = ColourPopupAction::Kind::Apply;
        action.colour = picker_colour_at(c);
    }
    return action;
}
