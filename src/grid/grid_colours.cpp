// grid_colours.cpp: the theme table and the two colour schemes of the grid.
#include "grid/grid_colours.h"

#include <algorithm>

// Chooses the colours of a grid frame from one of two schemes. grid_colours returns a fixed light
// set when the sheet has a non-empty cell format table; otherwise it takes header and text colours
// from the theme row that ui_theme_info finds, the line colour from the canvas style and the
// stripe from canvas_stripe_colour. UI_THEMES is indexed directly by the theme value, so the order
// of its rows has to follow the UiTheme values.
static constexpr Rgba hex(uint32_t v) { return Rgba{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), 255}; }

// The stock visuals' text: white on the dark base, black on the light one.
const UiThemeInfo UI_THEMES[4] = {
    {"Dark", true, hex(0x1E1E1E), hex(0x3C3C3C), hex(0x33373B), hex(0xC8CCD0), hex(0x4A4F55), hex(0xFFFFFF),
     hex(0x2D2D30), hex(0x1E1E1E), hex(0x3A3D41), hex(0x45494E), hex(0xA0A7B4), hex(0xB7A8F5), hex(0xFF8A80)},
    {"Light", false, hex(0xFFFFFF), hex(0xD8DEE8), hex(0xF6F7F9), hex(0x4B5563), hex(0xCFD6E0), hex(0x000000),
     hex(0xF3F4F6), hex(0xFFFFFF), hex(0xE2E5EA), hex(0xD5DAE1), hex(0x999999), hex(0x6E56CF), hex(0xFF8080)},
    {"Midnight", true, hex(0x0F1420), hex(0x2A3348), hex(0x1A2030), hex(0xB6C0D4), hex(0x2C364C), hex(0xFFFFFF),
     hex(0x1A2030), hex(0x0F1420), hex(0x252D40), hex(0x303A52), hex(0x9AA6BF), hex(0xB7A8F5), hex(0xFF8A80)},
    {"Sepia", false, hex(0xF4ECD8), hex(0xD6C9A8), hex(0xE7DBBE), hex(0x5A4B32), hex(0xC9B892), hex(0x000000),
     hex(0xEFE5CC), hex(0xFBF6EA), hex(0xE0D3B0), hex(0xD6C7A0), hex(0x999999), hex(0x6E56CF), hex(0xFF8080)},
};

const UiThemeInfo& ui_theme_info(UiTheme theme) { return UI_THEMES[theme < 4 ? theme : UI_THEME_LIGHT]; }

Rgba canvas_stripe_colour(const CanvasStyle& style) {
    bool dark = ui_theme_info(style.theme).dark_base;
    // Limiting comes before the cast, so a channel can't wrap around: on a dark base 250 becomes
    // 245 + 10 = 255, on a light one 5 becomes 0 rather than 253.
    auto shift = [dark](uint8_t c) { return uint8_t(dark ? std::min<int>(c, 245) + 10 : std::max<int>(c - 8, 0)); };
    const Rgba& b = style.background;
    return Rgba{shift(b.r), shift(b.g), shift(b.b), b.a};
}

GridColours grid_colours(const Sheet& sheet, const CanvasStyle& style) {
    GridColours c;
    // This branch ignores the canvas style altogether, so striped stays false and a dark theme
    // can't put its light text on the white background.
    if (sheet.cell_formats && !sheet.cell_formats->empty()) {
        c.scheme = GRID_SCHEME_WORKBOOK;
        c.header_fill = hex(0xF0F0F0);
        c.header_text = hex(0x555A60);
        c.header_line = hex(0xBDBDBD);
        c.selected_header_fill = hex(0xDED7F7);
        c.selected_header_text = hex(0x4A399E);
        c.grid_line = hex(0xE2E2E2);
        c.default_text = hex(0x000000);
        c.paint_background = true;
        return c;
    }
    const UiThemeInfo& t = ui_theme_info(style.theme);
    c.scheme = GRID_SCHEME_CANVAS;
    c.header_fill = t.header_fill;
    c.header_text = t.header_text;
    c.header_line = t.header_line;
    // The selected header has the same violet as GRID_SELECTION_COLOUR in every theme, with white
    // text to match, so it doesn't come from the theme row.
    c.selected_header_fill = hex(0x6E56CF);
    c.selected_header_text = hex(0xFFFFFF);
    c.grid_line = style.grid;
    c.default_text = t.text;
    c.striped = style.striped_rows;
    c.stripe = canvas_stripe_colour(style);
    return c;
}
