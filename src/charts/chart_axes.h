// chart_axes.h: value scales, tick texts and the numeric axes the chart painters share.
//
// Index:
//   ChartAxisScale, chart_nice_step, chart_step_scale, chart_bounded_scale
//   chart_tick_count, chart_tick_value   the one tick loop every axis and web uses
//   value_axis_scale                     a value axis from a data range and the chart's bounds
//   value_tick_text, compact_number_text
//   ChartXyAxes, paint_xy_axes           both axes of Scatter and Bubble
//
// Ticks are min + k x step for k = 0..n, n = floor((max - min) / step + 0.5). A
// scale whose bounds, step or n are not finite, or whose n passes CHART_MAX_TICKS,
// falls back to 0..1 by 0.5, so no axis built from imported or typed bounds loops
// for ever or draws millions of lines.
#pragma once
#include <cstdint>
#include <string>

#include "model/chart.h"
#include "charts/chart_painter.h"

struct ChartAxisScale {
    double min = 0, max = 1, step = 0.5;
};

constexpr uint64_t CHART_MAX_TICKS = 1000;

// The 1-2-5-10 step for a raw step: magnitude 10^floor(log10 |raw|), times 1, 2, 5
// or 10 as raw / magnitude is at most 1.5, 3, 7 or more.
double chart_nice_step(double raw);
// The scale over lo..hi by fifths of the range, bounds rounded out to the step; a
// range under 2^-52 is widened first (0..1 by 0.25 when hi is near 0 too), non-finite
// bounds give 0..1 by 0.5.
ChartAxisScale chart_step_scale(double lo, double hi);
// The scale itself when its ticks are bounded, else 0..1 by 0.5.
ChartAxisScale chart_bounded_scale(ChartAxisScale s);
// Number of ticks of a bounded scale (at least 1) and the k-th tick.
uint64_t chart_tick_count(const ChartAxisScale& s);
inline double chart_tick_value(const ChartAxisScale& s, uint64_t k) { return s.min + double(k) * s.step; }

// The value axis over the data range lo..hi, widened down to 0 when lo is above it:
// 5 % padding away from zero, the nice step, then the chart's fixed bounds kept
// exactly when set.
ChartAxisScale value_axis_scale(const Chart& chart, double lo, double hi);

// A tick in the chart's number format, or compact_number_text without one.
std::string value_tick_text(const Chart& chart, double v);
// "1.5k", "2k", "1.2M", "42", "0.12", "-0", "NaN".
std::string compact_number_text(double v);
// v written with `decimals` digits after the point, halves to even.
std::string chart_fixed_text(double v, int decimals);

struct ChartXyAxes {
    ChartRect plot;  // the inner plot where points go
    double x_min = 0, x_max = 1, y_min = 0, y_max = 1;
};
// Draws the grid, tick labels, axis lines and axis titles of a Scatter or Bubble
// chart over the outer plot rectangle; returns where and on which ranges to place points.
ChartXyAxes paint_xy_axes(const Chart& chart, ChartPainter& p, ChartRect outer, double x_lo, double x_hi, double y_lo,
                          double y_hi);
