// fonts.h: installing the program's fonts into the GUI context.
#pragma once
#include <cstdint>
#include <vector>

struct GuiHost;

// Builds the font definitions for the ids (with the defaults and the symbol
// fallback) and installs them; runs between frames, where the atlas may change.
void register_fonts(GuiHost& host, const std::vector<uint16_t>& font_ids);
