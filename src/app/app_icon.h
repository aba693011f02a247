// app_icon.h: the window icon, drawn in code.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr int APP_ICON_SIZE = 64;

struct AppIcon {
    int width = APP_ICON_SIZE, height = APP_ICON_SIZE;
    std::vector<uint8_t> rgba;  // rows top to bottom, R G B A per pixel
};

// A rounded purple square showing a small sheet: a dark header band over white
// cells with purple grid lines.
AppIcon make_app_icon();
