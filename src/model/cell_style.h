// cell_style.h: what the user set on a cell inside the application.
#pragma once
#include <cstdint>
#include <optional>

#include "model/number_format.h"
#include "model/rgba.h"

struct CellStyle {
    std::optional<float> font_size;
    std::optional<uint16_t> font_id;
    std::optional<NumberFormat> number_format;
    bool bold = false;
    bool italic = false;
    std::optional<Rgba> text_colour;
    std::optional<Rgba> fill_colour;
    std::optional<uint8_t> align;  // 0 left, 1 center, 2 right
};
