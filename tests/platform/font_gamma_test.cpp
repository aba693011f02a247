// Glyph coverage under the text gamma, as the font texture is uploaded.
#include "platform/font_gamma.h"

#include <gtest/gtest.h>

// Raises coverage to the power of gamma, scales it to 0-255 and rounds, then expands a coverage
// row into white RGBA texels that carry the result in alpha.
TEST(FontGamma, TexelValues) {
    EXPECT_EQ(gamma_texel(0.5f, 0.8f), 146);  // 0.574 * 255 = 146.4
    EXPECT_EQ(gamma_texel(0.5f, 1.0f), 128);  // 127.5 + 0.5
    EXPECT_EQ(gamma_texel(0.0f, 0.8f), 0);
    EXPECT_EQ(gamma_texel(1.0f, 0.3f), 255);
    EXPECT_EQ(gamma_texel(2.0f, 1.0f), 255) << "clamped";
    std::vector<uint8_t> rgba;
    const uint8_t coverage[] = {0, 255, 128};
    coverage_to_rgba(coverage, 3, 1.0f, rgba);
    EXPECT_EQ(rgba, (std::vector<uint8_t>{255, 255, 255, 0, 255, 255, 255, 255, 255, 255, 255, 128}));
    coverage_to_rgba(coverage, 3, 0.8f, rgba);
    // Byte 11 is the alpha of the third texel, 2 * 4 + 3, whose coverage was 128.
    EXPECT_GT(rgba[11], 128) << "a gamma below 1 thickens the edges";
}
