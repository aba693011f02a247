// colour_tables.h: the fixed colours the colour tools and the tab colour menu
// share, and the arithmetic behind their tints and shades.
//
// Index:
//   colour_hex_text                 "#RRGGBB", upper case
//   STANDARD_COLOURS                the standard row, #FF0000 first
//   srgb_to_linear, linear_to_srgb, mix_colours_linear
//   WORKING_SHADES, working_colour, DEFAULT_WORKING_COLOUR
//   PaletteTheme, PALETTE_THEMES
//   CLASSIC_BASE_COLOURS, classic_palette_shade
#pragma once
#include <cstdint>
#include <optional>

#include "model/rgba.h"

struct Workbook;

// Writes "#RRGGBB" and a terminating zero into out[8].
void colour_hex_text(Rgba colour, char out[8]);

inline constexpr Rgba STANDARD_COLOURS[10] = {
    {0xFF, 0x00, 0x00, 255}, {0xC0, 0x00, 0x00, 255}, {0xFF, 0xC0, 0x00, 255}, {0xFF, 0xFF, 0x00, 255},
    {0x92, 0xD0, 0x50, 255}, {0x00, 0xB0, 0x50, 255}, {0x00, 0xB0, 0xF0, 255}, {0x00, 0x70, 0xC0, 255},
    {0x00, 0x20, 0x60, 255}, {0x70, 0x30, 0xA0, 255},
};

// sRGB channel value to linear light and back, in f32; exact inverses on 0..255.
float srgb_to_linear(uint8_t v);
uint8_t linear_to_srgb(float l);
// a × (1 − t) + b × t per channel in linear light; opaque.
Rgba mix_colours_linear(Rgba a, Rgba b, float t);

struct WorkingShade {
    bool towards_white;
    float t;
};
// Four shades towards black, the colour itself, five tints towards white.
inline constexpr WorkingShade WORKING_SHADES[10] = {
    {false, 0.60f}, {false, 0.45f}, {false, 0.30f}, {false, 0.15f}, {true, 0.0f},
    {true, 0.16f},  {true, 0.32f},  {true, 0.48f},  {true, 0.64f},  {true, 0.80f},
};
Rgba working_shade(Rgba working, int index);

inline constexpr Rgba DEFAULT_WORKING_COLOUR{0x0F, 0x76, 0x6E, 255};
// The current colour, else the armed target's armed colour, else #0F766E.
Rgba working_colour(const Workbook& wb, std::optional<Rgba> current);

struct PaletteTheme {
    const char* name;
    Rgba colours[6];
};
inline constexpr PaletteTheme PALETTE_THEMES[6] = {
    {"Office", {{0x44, 0x72, 0xC4, 255}, {0xED, 0x7D, 0x31, 255}, {0xFF, 0xC0, 0x00, 255},
                {0x70, 0xAD, 0x47, 255}, {0x5B, 0x9B, 0xD5, 255}, {0xA5, 0xA5, 0xA5, 255}}},
    {"Vivid", {{0xF9, 0x41, 0x44, 255}, {0xF3, 0x72, 0x2C, 255}, {0xF8, 0x96, 0x1E, 255},
               {0xF9, 0xC7, 0x4F, 255}, {0x90, 0xBE, 0x6D, 255}, {0x57, 0x75, 0x90, 255}}},
    {"Pastel", {{0xFF, 0xAD, 0xAD, 255}, {0xFF, 0xD6, 0xA5, 255}, {0xFD, 0xFF, 0xB6, 255},
                {0xCA, 0xFF, 0xBF, 255}, {0x9B, 0xF6, 0xFF, 255}, {0xBD, 0xB2, 0xFF, 255}}},
    {"Ocean", {{0x03, 0x04, 0x5E, 255}, {0x00, 0x77, 0xB6, 255}, {0x00, 0xB4, 0xD8, 255},
               {0x48, 0xCA, 0xE4, 255}, {0x90, 0xE0, 0xEF, 255}, {0xCA, 0xF0, 0xF8, 255}}},
    {"Forest", {{0x2D, 0x6A, 0x4F, 255}, {0x40, 0x91, 0x6C, 255}, {0x52, 0xB7, 0x88, 255},
                {0x74, 0xC6, 0x9D, 255}, {0x95, 0xD5, 0xB2, 255}, {0xD8, 0xF3, 0xDC, 255}}},
    {"Berry", {{0x59, 0x0D, 0x22, 255}, {0x80, 0x0F, 0x2F, 255}, {0xA4, 0x13, 0x3C, 255},
               {0xC9, 0x18, 0x4A, 255}, {0xFF, 0x4D, 0x6D, 255}, {0xFF, 0x8F, 0xA3, 255}}},
};

inline constexpr Rgba CLASSIC_BASE_COLOURS[10] = {
    {0xED, 0x7D, 0x31, 255}, {0xFF, 0xC0, 0x00, 255}, {0x70, 0xAD, 0x47, 255}, {0x5B, 0x9B, 0xD5, 255},
    {0x44, 0x72, 0xC4, 255}, {0xA5, 0xA5, 0xA5, 255}, {0x44, 0x54, 0x6A, 255}, {0xE7, 0xE6, 0xE6, 255},
    {0xFF, 0xFF, 0xFF, 255}, {0x00, 0x00, 0x00, 255},
};
inline constexpr int CLASSIC_GRID_ROWS = 6, CLASSIC_GRID_COLUMNS = 10;
// Row 0 the base, rows 1 to 3 tints, 4 and 5 shades; rows above 5 as 5; the
// column is clamped to 0..9.
Rgba classic_palette_shade(int row, int column);
