// Pictographs above U+FFFF handed to ImGui as private-use stand-ins.
#include "platform/gui/gui_glyphs.h"

#include <gtest/gtest.h>

#include <string>

TEST(GuiGlyphs, StandInsReplaceFourByteSequences) {
    const char* plain = "New";
    EXPECT_EQ(gui_glyph_text(plain), plain) << "a text without pictographs is handed over as it is";
    const char* bmp = "\xE2\x97\x86 \xE2\x96\xBE";  // ◆ ▾ stay: the symbol font has them
    EXPECT_EQ(gui_glyph_text(bmp), bmp);
    EXPECT_STREQ(gui_glyph_text("\xF0\x9F\x93\x84  New"), "\xEE\x80\x80  New");  // 📄 → U+E000
    EXPECT_STREQ(gui_glyph_text("\xF0\x9F\x92\xBE  Save"), "\xEE\x80\x81  Save");
    // An unknown pictograph becomes the box; a variation selector after one goes.
    EXPECT_STREQ(gui_glyph_text("\xF0\x9F\x98\x80\xEF\xB8\x8F!"), "\xEE\x80\x8F!");
    // A sequence cut at the end is left for ImGui to replace.
    EXPECT_STREQ(gui_glyph_text("a\xF0\x9F\x93"), "a\xF0\x9F\x93");
    // Two results at once stay apart.
    const char* a = gui_glyph_text("\xF0\x9F\xA4\x96 a");
    const char* b = gui_glyph_text("\xF0\x9F\x94\x8D b");
    EXPECT_STREQ(a, "\xEE\x80\x82 a");
    EXPECT_STREQ(b, "\xEE\x80\x83 b");
    EXPECT_EQ(gui_glyph_text(std::string_view("x\xF0\x9F\x93\x8C")), "x\xEE\x80\x88");
    for (int i = 0; i + 1 < GUI_PICTOGRAPH_COUNT; i++)
        EXPECT_EQ(gui_pictograph_stand_in(GUI_PICTOGRAPHS[i].code_point), GUI_PICTOGRAPHS[i].stand_in);
}
