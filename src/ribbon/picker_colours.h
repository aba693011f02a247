// picker_colours.h: the Excel-style dropdown's colour tables, which the keyboard
// colour popup shows too, and the popup's rules.
//
// Index:
//   PICKER_THEME_GRID, PICKER_STANDARD_COLOURS, picker_colour_at   70 swatches by index
//   picker_automatic_colour
//   open_colour_popup (colour_pick.h), ColourPopupKeys, ColourPopupAction, colour_popup_keys
#pragma once
#include <cstdint>

#include "model/rgba.h"
#include "model/state/ribbon_state.h"

struct Workbook;

#define QX_RGB(v) Rgba{(uint8_t)((v) >> 16), (uint8_t)((v) >> 8), (uint8_t)(v), 255}
inline constexpr Rgba PICKER_THEME_GRID[6][10] = {
    {QX_RGB(0xFFFFFF), QX_RGB(0x000000), QX_RGB(0xE8E8E8), QX_RGB(0x0E2841), QX_RGB(0x156082),
     QX_RGB(0xE97132), QX_RGB(0x196B24), QX_RGB(0x0F9ED5), QX_RGB(0xA02B93), QX_RGB(0x4EA72E)},
    {QX_RGB(0xF2F2F2), QX_RGB(0x7F7F7F), QX_RGB(0xD0D0D0), QX_RGB(0xDBE9F7), QX_RGB(0xC1E4F5),
     QX_RGB(0xFAE2D6), QX_RGB(0xC1F0C8), QX_RGB(0xCAEDFB), QX_RGB(0xF1CEEE), QX_RGB(0xD9F2D0)},
    {QX_RGB(0xD8D8D8), QX_RGB(0x595959), QX_RGB(0xAEAEAE), QX_RGB(0xA6C9EB), QX_RGB(0x83CAEB),
     QX_RGB(0xF6C6AC), QX_RGB(0x84E291), QX_RGB(0x95DCF7), QX_RGB(0xE49EDD), QX_RGB(0xB3E5A1)},
    {QX_RGB(0xBFBFBF), QX_RGB(0x3F3F3F), QX_RGB(0x747474), QX_RGB(0x4D94D8), QX_RGB(0x45B0E1),
     QX_RGB(0xF1A984), QX_RGB(0x47D45A), QX_RGB(0x60CBF3), QX_RGB(0xD76DCC), QX_RGB(0x8ED873)},
    {QX_RGB(0xA5A5A5), QX_RGB(0x262626), QX_RGB(0x3A3A3A), QX_RGB(0x215E99), QX_RGB(0x0F4861),
     QX_RGB(0xBF4F14), QX_RGB(0x12501B), QX_RGB(0x0B769F), QX_RGB(0x78206E), QX_RGB(0x3A7D22)},
    {QX_RGB(0x7F7F7F), QX_RGB(0x0C0C0C), QX_RGB(0x171717), QX_RGB(0x153D64), QX_RGB(0x0A3041),
     QX_RGB(0x7F340D), QX_RGB(0x0C3512), QX_RGB(0x074F6A), QX_RGB(0x501549), QX_RGB(0x265316)},
};
// Not the classic standard row: this one starts with #C00000.
inline constexpr Rgba PICKER_STANDARD_COLOURS[10] = {
    QX_RGB(0xC00000), QX_RGB(0xFF0000), QX_RGB(0xFFC000), QX_RGB(0xFFFF00), QX_RGB(0x92D050),
    QX_RGB(0x00B050), QX_RGB(0x00B0F0), QX_RGB(0x0070C0), QX_RGB(0x002060), QX_RGB(0x7030A0),
};
#undef QX_RGB

inline constexpr uint32_t COLOUR_POPUP_SWATCHES = 70;
// 0 to 59 the theme grid row by row, 60 to 69 the standard colours; above 69 as 69.
Rgba picker_colour_at(uint32_t index);
// Black for text, white for fill.
Rgba picker_automatic_colour(ColourTarget target);

// This frame's keys for the popup, each counted once.
struct ColourPopupKeys {
    bool escape = false, enter = false, remove = false;  // remove: Delete or Backspace
    bool up = false, down = false, left = false, right = false;
};
struct ColourPopupAction {
    enum class Kind : uint8_t { None, Apply, Remove, Close } kind = Kind::None;
    Rgba colour{0, 0, 0, 255};
};
// Escape first; then the cursor moves without wrap-around; then Delete or
// Backspace before Enter. The cursor is stored in the workbook.
ColourPopupAction colour_popup_keys(Workbook& wb, const ColourPopupKeys& keys);
