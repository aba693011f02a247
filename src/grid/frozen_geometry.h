// frozen_geometry.h: the layout numbers of a sheet with frozen panes: the frozen
// columns' and rows' offsets (only as many as fit the grid area, so a freeze at
// row 1,000,000 walks no million rows), the scrolling region, its content size,
// the display counts with their caps, and the page size.
#pragma once
#include <cstdint>
#include <vector>

#include "model/sheet.h"

inline constexpr uint64_t FROZEN_EXTRA_COLUMNS_CAP = 10000;
inline constexpr uint64_t FROZEN_EXTRA_ROWS_CAP = 200000;

struct FrozenLayout {
    uint64_t f = 0, g = 0;                // frozen rows and columns laid out (those that fit)
    std::vector<float> x_offsets, y_offsets;  // frozen columns 0..g and rows 0..f, from 0
    float fw = 0, fh = 0;                 // painted frozen width and height (capped at the area)
    double full_fw = 0, full_fh = 0;      // of all frozen columns and rows, as charts count them
    float region_x0 = 0, region_y0 = 0;   // the scrolling region's top-left, relative to the area
    float visible_w = 1, visible_h = 1;
    double content_w = 0, content_h = 0;  // the scrolling content
    uint64_t display_cols = 0, display_rows = 0;
    uint64_t rows_per_page = 1;
};

// `area_w` and `area_h`: the grid area's size. Buffers of `out` are reused.
void frozen_layout(const Sheet& sheet, float area_w, float area_h, FrozenLayout& out);
