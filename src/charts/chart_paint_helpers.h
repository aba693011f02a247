// chart_paint_helpers.h: small rules the kind painters share (points, blanks,
// category texts, the mapping of a value onto an axis).
#pragma once
#include <cmath>
#include <cstdint>
#include <string>

#include "model/chart.h"

// The larger of the longest series and the number of categories.
inline uint64_t chart_point_count(const Chart& chart) {
    uint64_t n = chart.category_labels.size();
    for (const ChartSeries& s : chart.series)
        if (s.values.size() > n) n = s.values.size();
    return n;
}
// Entry i of the series, NaN beyond the end or when not finite (a blank).
inline double chart_value_at(const ChartSeries& s, uint64_t i) {
    if (i >= s.values.size()) return NAN;
    double v = s.values[i];
    return std::isfinite(v) ? v : NAN;
}
// The category text of point i, or its 1-based number when empty or missing.
inline std::string chart_category_or_number(const Chart& chart, uint64_t i) {
    if (i < chart.category_labels.size() && !chart.category_labels[i].empty()) return chart.category_labels[i];
    return std::to_string(i + 1);
}
// The category text of point i; empty when missing.
inline const std::string& chart_category_text(const Chart& chart, uint64_t i) {
    static const std::string empty;
    return i < chart.category_labels.size() ? chart.category_labels[i] : empty;
}
// Where v falls between `from` (at axis minimum) and `to` (at axis maximum).
inline float chart_axis_pos(double v, double min, double max, float from, float to) {
    return float(from + (v - min) / (max - min) * (to - from));
}
