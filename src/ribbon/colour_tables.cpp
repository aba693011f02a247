/*
 * Turns colours into hex text and derives tints and shades from the tables in the header. Working
 * shades are mixed in linear light, so each channel goes from sRGB to linear, is blended and is
 * converted back. Classic palette shades skip that and scale the stored channel values directly.
 * When no current colour is given, the armed colour is looked up in the workbook.
 */
#include "ribbon/colour_tables.h"

#include <cmath>

#include "ribbon/colour_pick.h"

void colour_hex_text(Rgba c, char out[8]) {
    static const char digits[] = "0123456789ABCDEF";
    out[0] = '#';
    uint8_t v[3] = {c.r, c.g, c.b};
    for (int i = 0; i < 3; i++) {
        // The high four bits come first, then the low four: 0xED gives E, then D.
        out[1 + 2 * i] = digits[v[i] >> 4];
        out[2 + 2 * i] = digits[v[i] & 15];
    }
    out[7] = 0;
}

float srgb_to_linear(uint8_t v) {
    float f = (float)v;
    if (f <= 10.0f) return f / 3294.6f;
    return std::pow((f + 14.025f) / 269.025f, 2.4f);
}

uint8_t linear_to_srgb(float l) {
    // Written as a negation so that NaN, which fails every comparison, also returns 0.
    if (!(l > 0.0f)) return 0;
    if (l > 1.0f) return 255;
    float v = l <= 0.0031308f ? 3294.6f * l : 269.025f * std::pow(l, 1.0f / 2.4f) - 14.025f;
    // Adding a half makes the truncating cast below round to the nearest value.
    v += 0.5f;
    if (v < 0.0f) v = 0.0f;
    if (v > 255.0f) v = 255.0f;
    return (uint8_t)v;
}

static uint8_t mix_channel(uint8_t a, uint8_t b, float t) {
    return linear_to_srgb(srgb_to_linear(b) * t + srgb_to_linear(a) * (1.0f - t));
}

Rgba mix_colours_linear(Rgba a, Rgba b, float t) {
    return Rgba{mix_channel(a.r, b.r, t), mix_channel(a.g, b.g, t), mix_channel(a.b, b.b, t), 255};
}

Rgba working_shade(Rgba w, int index) {
    // The index is not checked, so callers must keep it within 0 to 9.
    const WorkingShade& s = WORKING_SHADES[index];
    return mix_colours_linear(w, s.towards_white ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 0, 255}, s.t);
}

Rgba working_colour(const Workbook& wb, std::optional<Rgba> current) {
    if (current) return *current;
    if (std::optional<Rgba> armed = armed_colour(wb)) return *armed;
    return DEFAULT_WORKING_COLOUR;
}

// Rows 1 to 3 lift a channel towards 255 and leave 255 itself there; the others darken it. For 68,
// row 1 gives 12.24 + 209.1 = 221.34, so 221, and row 4 gives 48.96, so 49.
static uint8_t shade_channel(uint8_t v, int row) {
    float c = (float)v, out = c;
    switch (row) {
    case 1: out = c * 0.18f + 209.1f; break;
    case 2: out = c * 0.36f + 163.2f; break;
    case 3: out = c * 0.58f + 107.1f; break;
    case 4: out = c * 0.72f; break;
    default: out = c * 0.48f; break;
    }
    out = std::round(out);  // halves away from zero
    if (out < 0.0f) out = 0.0f;
    if (out > 255.0f) out = 255.0f;
    return (uint8_t)out;
}

Rgba classic_palette_shade(int row, int column) {
    Rgba base = CLASSIC_BASE_COLOURS[column < 0 ? 0 : column > 9 ? 9 : column];
    if (row <= 0) return base;
    if (row > 5) row = 5;
    return Rgba{shade_channel(base.r, row), shade_channel(base.g, row), shade_channel(base.b, row), 255};
}
