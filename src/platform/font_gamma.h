// font_gamma.h: glyph coverage under the text gamma, as the font texture is uploaded.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// v = floor(coverage^gamma * 255 + 0.5), clamped to 0..255.
uint8_t gamma_texel(float coverage, float gamma);
// Each coverage byte becomes white with the gamma-corrected alpha (255, 255, 255, v):
// under straight-alpha blending it looks as the premultiplied (v, v, v, v).
void coverage_to_rgba(const uint8_t* coverage, size_t count, float gamma, std::vector<uint8_t>& rgba);
