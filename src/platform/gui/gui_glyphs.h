// gui_glyphs.h: pictographs above U+FFFF in labels. ImGui 1.86's 16-bit ImWchar
// cannot name them, so each one the program shows is drawn as a private-use code
// point whose glyph the font registration adds to the atlas; labels keep their
// texts and only what is handed to ImGui is rewritten.
#pragma once
#include <cstdint>
#include <string_view>

struct GuiPictograph {
    uint32_t code_point;  // the label's own
    uint16_t stand_in;    // private-use code point in the atlas
};

// The pictographs with glyphs of their own; any other code point above U+FFFF
// draws as the last entry's stand-in (a plain box).
extern const GuiPictograph GUI_PICTOGRAPHS[];
extern const int GUI_PICTOGRAPH_COUNT;  // the box included
uint16_t gui_pictograph_stand_in(uint32_t code_point);

// `text` with every four-byte UTF-8 sequence replaced by its stand-in; the text
// itself when it has none. The result lasts until the fourth call after this one.
const char* gui_glyph_text(const char* text);
std::string_view gui_glyph_text(std::string_view text);
