/*
 * Draws the application icon in code as a rounded table grid with a header band, each pixel's
 * colour depending on its coordinates alone.
 */
#include "app/app_icon.h"

struct IconColour {
    uint8_t r, g, b, a;
};

static constexpr IconColour ICON_FRAME = {110, 86, 207, 255};
static constexpr IconColour ICON_HEADER = {74, 57, 158, 255};
static constexpr IconColour ICON_WHITE = {255, 255, 255, 255};
static constexpr IconColour ICON_CLEAR = {0, 0, 0, 0};

// The limits mirror each other around a 64-pixel square (10 and 53, 5 and 58), so they must change
// together with the icon size.
static IconColour icon_pixel(int x, int y) {
    // Rounded corners: outside the radius-10 arc of each corner square.
    bool left = x < 10, right = x >= 54, top = y < 10, bottom = y >= 54;
    if ((left || right) && (top || bottom)) {
        int cx = left ? 10 : 53, cy = top ? 10 : 53;
        int dx = x - cx, dy = y - cy;
        // Pixel (3, 3) gives 49 + 49 = 98 and stays; (2, 2) gives 128 and is transparent.
        if (dx * dx + dy * dy > 100) return ICON_CLEAR;
    }
    if (x < 5 || x > 58 || y < 5 || y > 58) return ICON_FRAME;
    if (y < 16) return ICON_HEADER;
    // Below the header, lines fall on rows 16, 27, 38 and 49.
    if ((y - 5) % 11 == 0 || (x - 5) % 11 == 0) return ICON_FRAME;
    return ICON_WHITE;
}

AppIcon make_app_icon() {
    AppIcon icon;
    icon.rgba.resize((size_t)APP_ICON_SIZE * APP_ICON_SIZE * 4);
    uint8_t* p = icon.rgba.data();
    for (int y = 0; y < APP_ICON_SIZE; y++)
        for (int x = 0; x < APP_ICON_SIZE; x++) {
            IconColour c = icon_pixel(x, y);
            *p++ = c.r;
            *p++ = c.g;
            *p++ = c.b;
            *p++ = c.a;
        }
    return icon;
}
