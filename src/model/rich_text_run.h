// rich_text_run.h: one run of a rich shared string, as read from a workbook and drawn by the grid.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "model/rgba.h"

struct RichTextRun {
    std::string text;
    std::optional<float> font_size;  // pixels
    std::optional<uint16_t> font_id;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    std::optional<Rgba> colour;
    std::optional<bool> bold;  // unset, false or true
};
