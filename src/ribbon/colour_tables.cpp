// colour_tables.cpp: the theme grid's shades and the standard colours.
#include "ribbon/colour_tables.h"

#include <algorithm>
#include <cmath>

#define C(hex) Rgba{(uint8_t)((hex >> 16) & 0xFF), (uint8_t)((hex >> 8) & 0xFF), (uint8_t)(hex & 0xFF), 255}
const Rgba CLASSIC_BASE_COLOURS[10] = {C(0xED7D31), C(0xFFC000), C(0x70AD47), C(0x5B9BD5), C(0x4472C4),
                                       C(0xA5A5A5), C(0x44546A), C(0xE7E6E6), C(0xFFFFFF), C(0x000000)};
const Rgba STANDARD_COLOURS[10] = {C(0xFF0000), C(0xC00000), C(0xFFC000), C(0xFFFF00), C(0x92D050),
                                   C(0x00B050), C(0x00B0F0), C(0x0070C0), C(0x002060), C(0x7030A0)};
#undef C

Rgba classic_palette_shade(int row, int column) {
    Rgba base = CLASSIC_BASE_COLOURS[std::clamp(column, 0, 9)];
    if (row <= 0) return base;
    // Rows 1..3 mix towards white (255 x 0.82, 0.64, 0.42 added), 4 and 5 towards black.
    static const float SCALE[5] = {0.18f, 0.36f, 0.58f, 0.72f, 0.48f};
    static const float ADD[5] = {209.1f, 163.2f, 107.1f, 0.0f, 0.0f};
    int k = std::min(row, 5) - 1;
    auto channel = [&](uint8_t c) {
        float v = std::round((float)c * SCALE[k] + ADD[k]);
        return (uint8_t)std::clamp(v, 0.0f, 255.0f);
    };
    return Rgba{channel(base.r), channel(base.g), channel(base.b), 255};
}
