#include "grid/frozen_geometry.h"

#include <algorithm>
#include <cmath>

#include "grid/grid_geometry.h"
#include "model/worksheet_limits.h"

static uint64_t stored_rows(const Sheet& s) { return s.grid.size(); }
static uint64_t stored_cols(const Sheet& s) { return std::max<uint64_t>(sheet_column_count(s), 0); }

void frozen_layout(const Sheet& sheet, float area_w, float area_h, FrozenLayout& out) {
    float space_w = std::max(0.0f, area_w - grid_row_header_width(sheet)), space_h = std::max(0.0f, area_h - grid_header_height(sheet));
    // Frozen columns and rows as far as they fit.
    out.x_offsets.assign(1, 0.0f);
    float x = 0;
    uint64_t g = 0;
    for (; g < sheet.frozen_cols && x < space_w; g++) out.x_offsets.push_back(x += grid_column_width(sheet, g));
    out.g = g;
    out.y_offsets.assign(1, 0.0f);
    float y = 0;
    uint64_t f = 0;
    for (; f < sheet.frozen_rows && y < space_h; f++) out.y_offsets.push_back(y += grid_row_height(sheet, f));
    out.f = f;
    out.fw = std::min(x, space_w);
    out.fh = std::min(y, space_h);
    out.full_fw = grid_column_span(sheet, 0, sheet.frozen_cols);
    out.full_fh = grid_row_span(sheet, sheet.frozen_rows);
    out.region_x0 = grid_row_header_width(sheet) + out.fw;
    out.region_y0 = grid_header_height(sheet) + out.fh;
    out.visible_w = std::max(1.0f, area_w - out.region_x0);
    out.visible_h = std::max(1.0f, area_h - out.region_y0);
    // The scrolling content starts at the first unfrozen row and column.
    uint64_t sc = stored_cols(sheet), sr = stored_rows(sheet);
    double cw = sc > sheet.frozen_cols ? grid_column_span(sheet, sheet.frozen_cols, sc) : 0;
    double ch = sr > sheet.frozen_rows ? grid_row_span(sheet, sr) - out.full_fh : 0;
    // The content reaches every chart, so the scrollbars and the wheel do.
    double chart_right = 0, chart_bottom = 0;
    grid_chart_extent(sheet, chart_right, chart_bottom);
    double chart_w = chart_right > 0 ? std::min(chart_right, grid_column_span(sheet, 0, WORKSHEET_COLUMNS)) - out.full_fw : 0;
    double chart_h = chart_bottom > 0 ? grid_row_span(sheet, grid_rows_to_reach(sheet, chart_bottom)) - out.full_fh : 0;
    out.content_w = std::max<double>({out.visible_w, cw, chart_w});
    out.content_h = std::max<double>({out.visible_h, ch, chart_h});
    // Display counts: the stored ones, one past the frozen, or as many as fill the content.
    uint64_t n = 0;
    double w = 0;
    while (w < out.content_w && n < FROZEN_EXTRA_COLUMNS_CAP) w += grid_column_width(sheet, sheet.frozen_cols + n++);
    out.display_cols = std::max({sc, sheet.frozen_cols + 1, sheet.frozen_cols + n});
    n = 0;
    double h = 0;
    // Past the stored rows every row has one height: no walk is needed there.
    uint64_t from = sheet.frozen_rows;
    if (from < sr) {
        n = sr - from;
        h = ch;
    }
    if (h < out.content_h) {
        float pitch = std::max(1.0f, grid_row_height(sheet, std::max(sr, from)));
        n += uint64_t(std::ceil((out.content_h - h) / pitch));
    }
    n = std::min(n, FROZEN_EXTRA_ROWS_CAP);
    out.display_rows = std::max({sr, sheet.frozen_rows + 1, sheet.frozen_rows + n});
    // Page size by row 0's height; a hidden row 0 takes the table's pitch.
    float row0 = grid_row_height(sheet, 0);
    if (row0 <= 0)
        row0 = std::max(GRID_MIN_ROW_PITCH, sheet.default_row_height > 0 ? float(sheet.default_row_height) : 22.0f) *
               sheet_zoom_scale(sheet);
    out.rows_per_page = std::max<uint64_t>(1, uint64_t(std::floor(out.visible_h / row0)));
}
