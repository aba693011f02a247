#include "platform/gui/gui_glyphs.h"

#include <cstring>
#include <string>

const GuiPictograph GUI_PICTOGRAPHS[] = {
    {0x1F4C4, 0xE000},  // page
    {0x1F4BE, 0xE001},  // floppy disk
    {0x1F916, 0xE002},  // robot
    {0x1F50D, 0xE003},  // magnifier
    {0x1F501, 0xE004},  // repeat
    {0x1F4CB, 0xE005},  // clipboard
    {0x1F4C2, 0xE006},  // open folder
    {0x1F40D, 0xE007},  // snake
    {0x1F4CC, 0xE008},  // pushpin
    {0x1F3A8, 0xE009},  // palette
    {0x1F5D1, 0xE00A},  // wastebasket
    {0x1F4C1, 0xE00B},  // folder
    {0, 0xE00F},        // any other: a box
};
const int GUI_PICTOGRAPH_COUNT = int(sizeof(GUI_PICTOGRAPHS) / sizeof(GUI_PICTOGRAPHS[0]));

uint16_t gui_pictograph_stand_in(uint32_t cp) {
    for (int i = 0; i + 1 < GUI_PICTOGRAPH_COUNT; i++)
        if (GUI_PICTOGRAPHS[i].code_point == cp) return GUI_PICTOGRAPHS[i].stand_in;
    return GUI_PICTOGRAPHS[GUI_PICTOGRAPH_COUNT - 1].stand_in;
}

static bool has_four_byte_sequence(std::string_view t) {
    for (unsigned char c : t)
        if (c >= 0xF0) return true;
    return false;
}

// A few buffers in turn, so that a label and its preview can be rewritten for one call.
static std::string& next_buffer() {
    thread_local std::string buffers[4];
    thread_local int next = 0;
    std::string& b = buffers[next];
    next = (next + 1) % 4;
    return b;
}

static void rewrite(std::string_view t, std::string& out) {
    out.clear();
    for (size_t i = 0; i < t.size();) {
        unsigned char c = (unsigned char)t[i];
        if (c >= 0xF0 && c <= 0xF4 && i + 4 <= t.size()) {
            uint32_t cp = (uint32_t(c & 0x07) << 18) | (uint32_t(t[i + 1] & 0x3F) << 12) |
                          (uint32_t(t[i + 2] & 0x3F) << 6) | uint32_t(t[i + 3] & 0x3F);
            uint16_t s = gui_pictograph_stand_in(cp);
            out += char(0xE0 | (s >> 12));
            out += char(0x80 | ((s >> 6) & 0x3F));
            out += char(0x80 | (s & 0x3F));
            i += 4;
            // A variation selector after a pictograph has nothing to select here.
            if (i + 3 <= t.size() && (unsigned char)t[i] == 0xEF && (unsigned char)t[i + 1] == 0xB8 &&
                (unsigned char)t[i + 2] == 0x8F)
                i += 3;
            continue;
        }
        out += t[i++];
    }
}

const char* gui_glyph_text(const char* text) {
    if (!text || !has_four_byte_sequence(text)) return text;
    std::string& b = next_buffer();
    rewrite(text, b);
    return b.c_str();
}

std::string_view gui_glyph_text(std::string_view text) {
    if (!has_four_byte_sequence(text)) return text;
    std::string& b = next_buffer();
    rewrite(text, b);
    return b;
}
