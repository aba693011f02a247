// chart.h: a chart kept in its sheet's list.
// The fields here are the ones the model and the engine touch; the chart
// subsystem adds kinds, series, titles and placement.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct ChartRange {
    uint32_t row_min = 0, col_min = 0, row_max = 0, col_max = 0;  // grid indexes
    friend bool operator==(const ChartRange&, const ChartRange&) = default;
};

// What a chart drew last, kept between frames.
struct ChartRenderData {
    std::vector<float> points;
    std::vector<uint32_t> colours;
};

// Mutex-guarded; copying a chart starts it with an empty cache.
struct ChartRenderCache {
    std::mutex mutex;
    std::optional<ChartRenderData> data;
    ChartRenderCache() = default;
    ChartRenderCache(const ChartRenderCache&) {}
    ChartRenderCache& operator=(const ChartRenderCache&) { return *this; }
};

// Four f32 corners, x0 < x1 and y0 < y1 in a kept chart.
struct ChartRect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    friend bool operator==(const ChartRect&, const ChartRect&) = default;
};

struct ChartPoint {
    float x = 0, y = 0;
    friend bool operator==(const ChartPoint&, const ChartPoint&) = default;
};

// Where a drawing placed an imported chart: cells in the file's own coordinates,
// offsets and extent in EMU.
struct ChartAnchorMarker {
    uint64_t col = 0, row = 0;
    int64_t col_offset = 0, row_offset = 0;
    friend bool operator==(const ChartAnchorMarker&, const ChartAnchorMarker&) = default;
};
struct ChartAnchor {
    ChartAnchorMarker from;
    std::optional<ChartAnchorMarker> to;
    std::optional<std::pair<int64_t, int64_t>> extent;  // width, height
    friend bool operator==(const ChartAnchor&, const ChartAnchor&) = default;
};

// Codes as stored and written; a macro may ask for Column to Scatter only.
enum class ChartKind : uint8_t {
    Column = 0,
    Bar = 1,
    Line = 2,
    Pie = 3,
    Area = 4,
    Scatter = 5,
    Doughnut = 6,
    Radar = 7,
    Bubble = 8,
    Stock = 9,
    Combo = 10,
};

enum : uint8_t { LEGEND_RIGHT = 0, LEGEND_LEFT = 1, LEGEND_TOP = 2, LEGEND_BOTTOM = 3 };

struct Chart {
    std::optional<std::string> title;
    std::vector<std::string> category_labels;
    // Sheet pixels from the top-left corner of the sheet's first grid cell.
    ChartRect rect;
    std::optional<ChartAnchor> anchor;  // imported charts only; the load turns it into rect
    std::optional<ChartRange> category_range;
    ChartRenderCache render_cache;
    // Title, legend and plot positions as fractions of the inner rectangle.
    std::optional<ChartPoint> title_offset, legend_offset;
    std::optional<ChartRect> plot_area;
    std::optional<ChartRange> title_link;
    float title_scale = 1.0f, legend_scale = 1.0f;
    bool show_legend = true;
    uint8_t legend_position = LEGEND_RIGHT;
};
