/*
 * Turns glyph coverage bytes into white RGBA texels, working out the gamma curve once per byte
 * value instead of once per pixel.
 */
#include "platform/font_gamma.h"

#include <cmath>

uint8_t gamma_texel(float coverage, float gamma) {
    // Written as a negation so that a NaN coverage also gives 0.
    if (!(coverage > 0)) return 0;
    float v = std::floor(std::pow(std::fmin(coverage, 1.0f), gamma) * 255.0f + 0.5f);
    return (uint8_t)std::fmax(0.0f, std::fmin(v, 255.0f));
}

void coverage_to_rgba(const uint8_t* coverage, size_t count, float gamma, std::vector<uint8_t>& rgba) {
    uint8_t table[256];
    for (int i = 0; i < 256; i++) table[i] = gamma_texel(float(i) / 255.0f, gamma);
    rgba.resize(count * 4);
    for (size_t i = 0; i < count; i++) {
        uint8_t* t = &rgba[i * 4];
        t[0] = t[1] = t[2] = 255;
        t[3] = table[coverage[i]];
    }
}
