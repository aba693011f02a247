// chart.h: a chart kept in its sheet's list.
// The fields here are the ones the model and the engine touch; the chart
// subsystem adds kinds, series, titles and placement.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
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

struct Chart {
    std::vector<std::string> category_labels;
    std::optional<ChartRange> category_range;
    ChartRenderCache render_cache;
};
