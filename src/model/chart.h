// chart.h: a chart kept in its sheet's list, as the model holds it.
//
// Index:
//   ChartRange, ChartRect, ChartPoint      grid rectangles, sheet pixels, fractions
//   ChartAnchorMarker, ChartAnchor         where a drawing placed an imported chart
//   ChartVertex, ChartMesh, ChartRenderData, ChartRenderCache, lock_chart_render_cache
//   ChartKind, ChartGrouping, ChartDataLabels, LegendPosition, ComboSeriesKind, ChartPart
//   ChartSeries
//   Chart
//
// A chart holds copies of the cells it shows (categories, series values, names)
// and links back to those cells, which the overlay re-reads whenever the sheet's
// generation (or that of a sheet it links to) moves on. Every link is a rectangle
// in grid indexes of the chart's own sheet or of the sheet it names. Charts are read and
// changed on the GUI thread only; the render cache is the one thing behind a lock.
//
// Field defaults below are the values of a new chart, except `data_labels`, which
// starts at Percentage for Pie and Doughnut (new_chart in charts/chart_ops.h sets it).
// The chart part reader fills every field by its own rules.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/rgba.h"

// Rows and columns are 0-based grid indexes, bounds inclusive, of the chart's own
// sheet, or of the sheet named by `sheet` when a chart link lies on another one.
struct ChartRange {
    uint32_t row_min = 0, col_min = 0, row_max = 0, col_max = 0;
    std::string sheet;  // empty: the chart's own sheet
    ChartRange() = default;
    // Corners first, as a rectangle is written; the sheet only when it is another one.
    ChartRange(uint32_t r0, uint32_t c0, uint32_t r1, uint32_t c1, std::string on = {})
        : row_min(r0), col_min(c0), row_max(r1), col_max(c1), sheet(std::move(on)) {}
    friend bool operator==(const ChartRange&, const ChartRange&) = default;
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
// offsets and extent in EMU (9525 to a sheet pixel).
struct ChartAnchorMarker {
    uint64_t col = 0, row = 0;
    int64_t col_offset = 0, row_offset = 0;
    friend bool operator==(const ChartAnchorMarker&, const ChartAnchorMarker&) = default;
};
struct ChartAnchor {
    ChartAnchorMarker from;
    std::optional<ChartAnchorMarker> to;                // two-cell anchors
    std::optional<std::pair<int64_t, int64_t>> extent;  // width, height, when the anchor has its own "ext"
    friend bool operator==(const ChartAnchor&, const ChartAnchor&) = default;
};

// ---- render cache ---------------------------------------------------------------------------

// Position and texture coordinate in screen pixels, then RGBA bytes: the memory
// layout of the GUI toolkit's own vertex, so a mesh copies over in one block.
struct ChartVertex {
    float x = 0, y = 0, u = 0, v = 0;
    Rgba colour;
};
struct ChartMesh {
    std::vector<ChartVertex> vertices;
    std::vector<uint32_t> indices;  // triangles
    uint64_t texture_id = 0;        // the texture the vertices sample (the font atlas)
};

// The last tessellated picture of a chart and what it was built for.
struct ChartRenderData {
    ChartMesh mesh;
    uint64_t content_hash = 0;             // everything that shapes the picture
    float size[2] = {0, 0};                // on-screen width and height
    uint64_t font_atlas_size[2] = {0, 0};  // the font atlas's width and height
    float position[2] = {0, 0};            // on-screen top-left corner
};

// Mutex-guarded; copying a chart starts it with an empty cache. A holder sets
// `poisoned` while it changes `data` and clears it when done, so a holder that
// failed half-way is found by the next lock.
struct ChartRenderCache {
    std::mutex mutex;
    std::optional<ChartRenderData> data;
    bool poisoned = false;
    ChartRenderCache() = default;
    ChartRenderCache(const ChartRenderCache&) {}
    ChartRenderCache& operator=(const ChartRenderCache&) {
        std::lock_guard<std::mutex> lock(mutex);
        data.reset();
        poisoned = false;
        return *this;
    }
};

// Takes the cache lock; a lock that cannot be taken, or a cache left poisoned by an
// earlier holder, ends the process.
inline std::unique_lock<std::mutex> lock_chart_render_cache(ChartRenderCache& cache) {
    std::unique_lock<std::mutex> lock(cache.mutex, std::defer_lock);
    try {
        lock.lock();
    } catch (...) {
        std::abort();
    }
    if (cache.poisoned) std::abort();
    return lock;
}
// Empties the cache under its lock, releasing the mesh.
inline void clear_chart_render_cache(ChartRenderCache& cache) {
    std::unique_lock<std::mutex> lock = lock_chart_render_cache(cache);
    cache.data.reset();
}

// ---- enumerations ---------------------------------------------------------------------------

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
constexpr uint8_t CHART_KIND_COUNT = 11;

// How several series share a category.
enum class ChartGrouping : uint8_t { Clustered = 0, Stacked = 1, PercentStacked = 2 };
// What is written on the points.
enum class ChartDataLabels : uint8_t { None = 0, Value = 1, Percentage = 2, Category = 3 };
// Side of the automatic legend.
enum LegendPosition : uint8_t { LEGEND_RIGHT = 0, LEGEND_LEFT = 1, LEGEND_TOP = 2, LEGEND_BOTTOM = 3 };
// How a series is drawn inside a Combo chart; outside one every series has Chart.
enum class ComboSeriesKind : uint8_t { Column = 0, Line = 1, Area = 2, Chart = 3 };
// The selected part of the selected chart (Workbook::selected_chart_part).
enum ChartPart : uint8_t { CHART_PART_TITLE = 0, CHART_PART_LEGEND = 1, CHART_PART_PLOT_AREA = 2, CHART_PART_WHOLE = 3 };

// ---- records --------------------------------------------------------------------------------

// The lengths of values, x_values, bubble_sizes and the chart's categories are
// independent: painters take the longest they use and treat a missing value as blank.
struct ChartSeries {
    std::string name;                           // legend text
    std::vector<double> values;                 // NaN: blank or not a number
    std::vector<double> x_values;               // Scatter, Bubble
    std::vector<double> bubble_sizes;           // Bubble
    std::optional<ChartRange> values_range;     // cells `values` are re-read from
    std::optional<ChartRange> name_link;        // cell whose text becomes `name`
    std::optional<ChartRange> x_values_range;
    std::optional<ChartRange> bubble_sizes_range;
    std::optional<Rgba> colour;                 // none: the palette colour of its position
    bool secondary_axis = false;                // against the secondary value axis
    ComboSeriesKind combo_kind = ComboSeriesKind::Chart;
    bool no_markers = false;                    // the file gives its markers the symbol "none": lines draw none
    bool no_line = false;                       // the file draws its line with no fill: a scatter joins no points
};

struct Chart {
    ChartKind kind = ChartKind::Column;
    std::optional<std::string> title;            // none: no title drawn
    std::vector<std::string> category_labels;    // one per point position
    std::vector<ChartSeries> series;             // drawing and legend order
    std::optional<std::string> x_axis_title;     // the category axis (at the left, turned, in Bar)
    std::optional<std::string> y_axis_title;     // the value axis
    std::optional<std::string> y2_axis_title;    // drawn only when some series has secondary_axis
    std::optional<std::string> value_number_format;  // tick label format code as typed; none: automatic
    std::optional<double> value_axis_min, value_axis_max;
    std::optional<ChartAnchor> anchor;  // imported charts only; the load turns it into rect, never saved
    // Sheet pixels from the top-left corner of the sheet's first grid cell.
    ChartRect rect;
    std::optional<ChartRange> category_range;   // cells the category labels are re-read from
    uint64_t data_generation = 0;               // sheet generation (mixed with linked sheets') of the last re-read
    ChartRenderCache render_cache;
    // Title and legend corners and the plot rectangle as fractions of the inner
    // rectangle (the chart's on-screen rectangle shrunk by 8 px on every side).
    std::optional<ChartPoint> title_offset, legend_offset;
    std::optional<ChartRect> plot_area;
    std::optional<ChartRange> title_link, x_axis_title_link, y_axis_title_link, y2_axis_title_link;
    float title_scale = 1.0f;   // times 14 px; the overlay keeps it within 0.4 to 4.0
    float legend_scale = 1.0f;  // times 11 px text and 18 px rows
    uint16_t gap_width = 150;   // between category groups, percent of one bar
    bool smooth = false;
    bool scatter_lines = false;  // Scatter: each series' points joined by a line (a line style of the file)
    bool show_legend = true;
    bool radar_filled = false;
    bool show_markers = false;
    bool value_gridlines = true;
    ChartGrouping grouping = ChartGrouping::Clustered;
    ChartDataLabels data_labels = ChartDataLabels::None;
    LegendPosition legend_position = LEGEND_RIGHT;
    uint8_t doughnut_hole = 75;  // percent of the outer radius
};

// What chart detection finds in a rectangle of cells (charts/chart_ops.h).
struct DetectedChartData {
    std::vector<std::string> category_labels;
    std::optional<ChartRange> category_range;  // none when the labels were generated
    std::vector<ChartSeries> series;
};

// The last detection of a sheet and the sheet generation and rectangle it was made
// for (charts/chart_recommend.h). It lives in the Sheet, so a sheet loaded, inserted
// or moved into another index never meets a result made from other cells; a copied
// sheet starts without one.
struct ChartDetectionMemo {
    std::shared_ptr<const DetectedChartData> data;  // none: nothing remembered
    uint64_t generation = 0;
    ChartRange rect;
    ChartDetectionMemo() = default;
    ChartDetectionMemo(const ChartDetectionMemo&) {}
    ChartDetectionMemo(ChartDetectionMemo&&) noexcept = default;
    ChartDetectionMemo& operator=(const ChartDetectionMemo&) {
        data.reset();
        return *this;
    }
    ChartDetectionMemo& operator=(ChartDetectionMemo&&) noexcept = default;
};
