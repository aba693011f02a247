// grid_colours.h: the colours of one grid frame, from the workbook scheme (a sheet
// with an imported style table: a fixed light look) or the canvas scheme (the
// interface theme's headers and the canvas style's grid colour).
//
// Index:
//   UiThemeInfo, UI_THEMES, ui_theme_info
//   canvas_stripe_colour
//   GridColours, grid_colours
#pragma once
#include <cstdint>

#include "model/rgba.h"
#include "model/sheet.h"
#include "model/state/ribbon_state.h"

struct UiThemeInfo {
    const char* name;
    bool dark_base;  // built on the toolkit's stock dark visuals
    Rgba background, grid, header_fill, header_text, header_line;
    Rgba text;  // the base visuals' ordinary text colour
    // The frame's bars (formula bar, status bar, sheet tabs): their fill, the fill of
    // text fields and of the active tab, inactive and hovered tabs, weak texts, the
    // accent and notice texts. On the dark bases every text has 4.5:1 on the fills it
    // is drawn on; the light ones keep the stock weak text and the status colours.
    Rgba panel, field, tab, hover, weak_text, accent_text, notice_text;
};
extern const UiThemeInfo UI_THEMES[4];
// An unknown theme value reads as Light.
const UiThemeInfo& ui_theme_info(UiTheme theme);

// The faint fill of striped rows: the background's channels raised by 10 (capped)
// on a dark base, lowered by 8 on a light one; the background's opacity.
Rgba canvas_stripe_colour(const CanvasStyle& style);

enum : uint8_t { GRID_SCHEME_CANVAS = 1, GRID_SCHEME_WORKBOOK = 2 };

struct GridColours {
    uint8_t scheme = GRID_SCHEME_CANVAS;
    Rgba header_fill, header_text, header_line;
    Rgba selected_header_fill, selected_header_text;
    Rgba grid_line;
    Rgba default_text;
    bool paint_background = false;  // white behind the whole grid (workbook scheme)
    bool striped = false;           // striped rows (canvas scheme, when the style asks)
    Rgba stripe;
};
GridColours grid_colours(const Sheet& sheet, const CanvasStyle& style);

inline constexpr Rgba GRID_SELECTION_COLOUR{0x6E, 0x56, 0xCF, 255};
inline constexpr Rgba GRID_SELECTION_FILL{0x6E, 0x56, 0xCF, 55};
