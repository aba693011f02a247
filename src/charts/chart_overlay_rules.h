// chart_overlay_rules.h: what the chart overlay decides, without a window.
//
// Index:
//   refresh_chart_data        linked values, names, categories and titles re-read
//   chart_screen_rect, chart_rect_visible
//   chart_content_hash        everything that shapes the cached picture
//   chart_fraction            a screen point as a fraction of the inner rectangle
//   pick_chart_part           which part a click chose
//   ChartResizeHandle, CHART_RESIZE_HANDLES, chart_handle_centre
//   apply_chart_move, apply_chart_resize, apply_part_drag, apply_plot_resize, scaled_chart_text
//   ChartOverlaySelection, finish_chart_selection   the end-of-frame selection rules
//
// The overlay's window code (charts/gui/chart_overlay.h) draws, senses the pointer
// and calls these. None of them records anything for undo.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "model/chart.h"
#include "charts/chart_layout.h"

struct Sheet;

// Re-reads every link of the chart when its data generation differs from the sheet's
// (mixed with those of the sheets of `workbook` it links to by name), then stamps it;
// false when nothing was stale. A link to a sheet not in `workbook` keeps its values.
bool refresh_chart_data(Chart& chart, const Sheet& sheet, std::span<const Sheet> workbook);
// The same for a chart whose links all lie on its own sheet.
bool refresh_chart_data(Chart& chart, const Sheet& sheet);

inline ChartRect chart_screen_rect(ChartPoint origin, const ChartRect& r) {
    return ChartRect{origin.x + r.x0, origin.y + r.y0, origin.x + r.x1, origin.y + r.y1};
}
// Overlap with the clip, edges included.
inline bool chart_rect_visible(const ChartRect& r, const ChartRect& clip) {
    return clip.y1 >= r.y0 && clip.x1 >= r.x0 && clip.x0 <= r.x1 && clip.y0 <= r.y1;
}

// What the cache's picture depends on besides the chart: the pixels-per-point, the
// edge smoothing (on, and its width), and the font atlas's texture and generation
// (a rebuilt atlas of the same size moves its glyphs).
struct ChartPaintSettings {
    float pixels_per_point = 1;
    bool smooth_edges = true;
    float smoothing_width = 1;
    uint64_t font_texture = 0;
    uint64_t font_generation = 0;
};
uint64_t chart_content_hash(const Chart& chart, const ChartPaintSettings& settings);

// (p - inner min) / max(inner size, 1), per axis.
ChartPoint chart_fraction(ChartPoint p, const ChartRect& inner);

// Title (grown by 3), Legend (grown by 3), PlotArea (edges included), else WholeChart.
ChartPart pick_chart_part(const ChartLayout& layout, std::optional<ChartPoint> at);

struct ChartResizeHandle {
    const char* id;
    float fx, fy;  // centre as fractions of the chart rectangle (0, 0.5, 1)
    bool left, top, right, bottom;
};
extern const ChartResizeHandle CHART_RESIZE_HANDLES[8];
ChartPoint chart_handle_centre(const ChartResizeHandle& h, const ChartRect& screen);

constexpr float CHART_MIN_WIDTH = 120, CHART_MIN_HEIGHT = 80;
constexpr float CHART_MIN_PLOT_WIDTH = 60, CHART_MIN_PLOT_HEIGHT = 40;

inline void apply_chart_move(Chart& chart, ChartPoint d) {
    chart.rect = ChartRect{chart.rect.x0 + d.x, chart.rect.y0 + d.y, chart.rect.x1 + d.x, chart.rect.y1 + d.y};
}
// Edge movements summed over the handles dragged this frame; which edges moved.
struct ChartEdgeMoves {
    float left = 0, top = 0, right = 0, bottom = 0;
    bool moves_left = false, moves_top = false;
    bool any() const { return left != 0 || top != 0 || right != 0 || bottom != 0; }
};
void apply_chart_resize(Chart& chart, const ChartEdgeMoves& moves);
// A body drag of the selected part by d; `inner` is the frame-start inner rectangle.
void apply_part_drag(Chart& chart, ChartPart part, const ChartLayout& layout, const ChartRect& inner, ChartPoint d);
void apply_plot_resize(Chart& chart, const ChartLayout& layout, const ChartRect& inner, ChartPoint p);
// old x (1 + dx / max(width, 20)), within 0.4 .. 4.0.
float scaled_chart_text(float scale, float dx, float width);

// One frame's clicks, gathered chart by chart, then applied at the end.
struct ChartOverlaySelection {
    std::optional<uint64_t> clicked;   // the last chart clicked or dragged this frame
    std::optional<ChartPart> chosen;   // a part chosen by a click on the selected chart
};
// `press`: a primary press this frame with its position inside the clip, over no
// floating layer; `screen_rects`: every chart's on-screen rectangle this frame.
void finish_chart_selection(const ChartOverlaySelection& frame, std::optional<ChartPoint> press,
                            const std::vector<ChartRect>& screen_rects, std::optional<uint64_t>& selected_chart,
                            uint8_t& selected_part);
