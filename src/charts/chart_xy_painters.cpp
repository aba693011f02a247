// chart_xy_painters.cpp: Scatter, Bubble, Stock and Combo charts.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "charts/chart_axes.h"
#include "charts/chart_kind_painters.h"
#include "charts/chart_layout.h"
#include "charts/chart_ops.h"
#include "charts/chart_paint_helpers.h"

// Turns chart series into painter calls for four chart kinds. Each painter finds the value range,
// builds its axes from that range, and only then maps values to pixels with chart_axis_pos.
// Scatter and bubble place points on two numeric axes and thin long series through point_stride,
// while stock and combo cut the plot width into n equal slots and share paint_slot_labels. Later
// calls cover earlier ones, so the order of the painter calls is the layering: grid first, then
// fills, then lines and marks. No state outlives a call.
static constexpr double INF = std::numeric_limits<double>::infinity();

// Every (n div 3000)-th point, so a series never draws 6000 marks or more.
static uint64_t point_stride(uint64_t n) { return std::max<uint64_t>(n / 3000, 1); }

// ---- scatter and bubble ---------------------------------------------------------------------

void paint_scatter_chart(const Chart& chart, ChartPainter& p, ChartRect plot) {
    double x_lo = INF, x_hi = -INF, y_lo = INF, y_hi = -INF;
    // A point without an x value uses its 0-based index, so a series with no x_values at all
    // spreads over 0, 1, 2 and so on. The bubble painter counts from 1 instead.
    auto x_of = [](const ChartSeries& s, uint64_t i) { return i < s.x_values.size() ? s.x_values[i] : double(i); };
    for (const ChartSeries& s : chart.series)
        for (uint64_t i = 0; i < s.values.size(); ++i) {
            double x = x_of(s, i), y = s.values[i];
            // The pair counts only when both halves are finite, the same test the drawing loops
            // use. A point with a blank y therefore can't stretch the x axis.
            if (!std::isfinite(x) || !std::isfinite(y)) continue;
            x_lo = std::min(x_lo, x);
            x_hi = std::max(x_hi, x);
            y_lo = std::min(y_lo, y);
            y_hi = std::max(y_hi, y);
        }
    // x_lo is still infinite when no series had a usable pair. Nothing is painted then, not even
    // the axes.
    if (!std::isfinite(x_lo)) return;
    ChartXyAxes ax = paint_xy_axes(chart, p, plot, x_lo, x_hi, y_lo, y_hi);
    std::vector<ChartPoint> run;  // a line's points up to a skipped one
    for (size_t si = 0; si < chart.series.size(); ++si) {
        const ChartSeries& s = chart.series[si];
        Rgba colour = chart_series_colour(chart, si);
        // The range above was taken from all points, so thinning changes the marks but not the
        // axes. For example, 10000 points give a stride of 3 and at most 3334 marks.
        uint64_t stride = point_stride(s.values.size());
        // With a line style the sampled points are joined in their order, 2 px, under the marks.
        if (chart.scatter_lines && !s.no_line) {
            run.clear();
            // Ends the current run and empties it for the next one. A run of one point draws no
            // line; that point still gets its circle in the loop below.
            auto flush = [&]() {
                if (run.size() >= 2) p.polyline(run.data(), run.size(), false, colour, 2);
                run.clear();
            };
            for (uint64_t i = 0; i < s.values.size(); i += stride) {
                double x = x_of(s, i), y = s.values[i];
                if (!std::isfinite(x) || !std::isfinite(y)) {
                    flush();  // a point left out breaks the line
                    continue;
                }
                // The y mapping gets y1 before y0 because pixel y grows downwards: the axis
                // minimum belongs on the bottom edge.
                run.push_back(ChartPoint{chart_axis_pos(x, ax.x_min, ax.x_max, ax.plot.x0, ax.plot.x1),
                                         chart_axis_pos(y, ax.y_min, ax.y_max, ax.plot.y1, ax.plot.y0)});
            }
            flush();
        }
        // The marks take a second pass with the same stride, so each one sits on a vertex of the
        // line and covers it.
        for (uint64_t i = 0; i < s.values.size(); i += stride) {
            double x = x_of(s, i), y = s.values[i];
            if (!std::isfinite(x) || !std::isfinite(y)) continue;
            p.fill_circle(ChartPoint{chart_axis_pos(x, ax.x_min, ax.x_max, ax.plot.x0, ax.plot.x1),
                                     chart_axis_pos(y, ax.y_min, ax.y_max, ax.plot.y1, ax.plot.y0)},
                          3, colour);
        }
    }
}

void paint_bubble_chart(const Chart& chart, ChartPainter& p, ChartRect plot) {
    double x_lo = INF, x_hi = -INF, y_lo = INF, y_hi = -INF, biggest = -INF;
    auto x_of = [](const ChartSeries& s, uint64_t i) { return i < s.x_values.size() ? s.x_values[i] : double(i + 1); };
    auto size_of = [](const ChartSeries& s, uint64_t i) {
        // The size is taken without its sign, and a missing size counts 1, so a series without
        // sizes gets equal bubbles.
        return i < s.bubble_sizes.size() ? std::fabs(s.bubble_sizes[i]) : 1.0;
    };
    for (const ChartSeries& s : chart.series)
        for (uint64_t i = 0; i < s.values.size(); ++i) {
            double x = x_of(s, i), y = s.values[i], z = size_of(s, i);
            // Unlike in the scatter painter, x, y and size enter their ranges separately, so a
            // point with a blank y still widens the x axis although it is not drawn.
            if (!std::isnan(x)) x_lo = std::min(x_lo, x), x_hi = std::max(x_hi, x);
            if (!std::isnan(y)) y_lo = std::min(y_lo, y), y_hi = std::max(y_hi, y);
            if (!std::isnan(z)) biggest = std::max(biggest, z);
        }
    if (!std::isfinite(x_lo) || !std::isfinite(y_lo)) return;
    // This covers sizes that are all zero, and sizes that are all NaN, where biggest is still
    // -INF. Without it the radius below would divide by zero or by a negative infinity.
    if (!(biggest > 0)) biggest = 1;
    ChartXyAxes ax = paint_xy_axes(chart, p, plot, x_lo, x_hi, y_lo, y_hi);
    // Radius in pixels of the largest bubble: 9% of the plot's shorter side, at least 4. A 400 by
    // 300 plot gives 27.
    double A = std::max(std::min(ax.plot.x1 - ax.plot.x0, ax.plot.y1 - ax.plot.y0) * 0.09, 4.0);
    for (size_t si = 0; si < chart.series.size(); ++si) {
        const ChartSeries& s = chart.series[si];
        Rgba colour = chart_series_colour(chart, si), fill = chart_faded(colour, 0.55f);
        uint64_t stride = point_stride(s.values.size());
        for (uint64_t i = 0; i < s.values.size(); i += stride) {
            double x = x_of(s, i), y = s.values[i];
            if (!std::isfinite(x) || !std::isfinite(y)) continue;
            // The square root makes the bubble's area, not its radius, follow the size. With A =
            // 27, a quarter of the biggest size gives sqrt(0.25) * 27 = 13.5 px. Small results are
            // raised to 2 px so that the point stays visible.
            double r = std::sqrt(size_of(s, i) / biggest) * A;
            if (!(r >= 2)) r = 2;  // NaN too
            ChartPoint at{chart_axis_pos(x, ax.x_min, ax.x_max, ax.plot.x0, ax.plot.x1),
                          chart_axis_pos(y, ax.y_min, ax.y_max, ax.plot.y1, ax.plot.y0)};
            p.fill_circle(at, float(r), fill);
            p.stroke_circle(at, float(r), colour, 1);
        }
    }
}

// ---- shared by stock and combo --------------------------------------------------------------

// Category labels every ceil(n / k)-th point, k = the labels that fit at 42 px each.
static void paint_slot_labels(const Chart& chart, ChartPainter& p, ChartRect in, uint64_t n) {
    // Callers return before this when n is 0, so the slot width F has a real divisor.
    float W = in.x1 - in.x0, F = W / float(n);
    // A plot narrower than 42 px, or one with negative width, still counts as room for one label.
    // That keeps the division below valid.
    uint64_t fit = std::max<uint64_t>(uint64_t(std::max(std::floor(W / 42), 0.0f)), 1);
    // Rounds n / fit up. With 420 px and 30 points, fit is 10 and K is (30 + 9) / 10 = 3, so
    // points 0, 3, 6 up to 27 are labelled.
    uint64_t K = std::max<uint64_t>((n + fit - 1) / fit, 1);
    for (uint64_t j = 0; j < n; j += K)
        p.text(ChartPoint{in.x0 + (float(j) + 0.5f) * F, in.y1 + 2}, CHART_CENTRE, CHART_TOP, CHART_TICK_SIZE,
               chart_colour(CHART_TEXT_COLOUR), chart_category_or_number(chart, j));
}

// ---- stock ----------------------------------------------------------------------------------

void paint_stock_chart(const Chart& chart, ChartPainter& p, ChartRect plot) {
    uint64_t n = chart_point_count(chart);
    Rgba label = chart_colour(CHART_TEXT_COLOUR);
    if (chart.series.size() < 2 || n == 0) {
        p.text(ChartPoint{(plot.x0 + plot.x1) / 2, (plot.y0 + plot.y1) / 2}, CHART_CENTRE, CHART_MIDDLE, 11, label,
               "Stock chart needs \u22652 series (high, low, \u2026)");
        return;
    }
    double lo = INF, hi = -INF;
    for (const ChartSeries& s : chart.series)
        for (double v : s.values)
            if (std::isfinite(v)) lo = std::min(lo, v), hi = std::max(hi, v);
    // Enough series but no finite value: there is no range to scale, so the plot stays empty.
    if (!std::isfinite(lo)) return;
    ChartAxisScale sc = value_axis_scale(chart, lo, hi);
    // The margins hold the tick texts on the left and the category labels below. Everything after
    // this is placed relative to the inner rectangle.
    ChartRect in{plot.x0 + 46, plot.y0 + 4, plot.x1 - 6, plot.y1 - 18};
    auto Y = [&](double v) { return chart_axis_pos(v, sc.min, sc.max, in.y1, in.y0); };
    Rgba grid = chart_colour(CHART_GRID_COLOUR), axis = chart_colour(CHART_AXIS_COLOUR);
    uint64_t ticks = chart_tick_count(sc);
    for (uint64_t k = 0; k < ticks; ++k) {
        double v = chart_tick_value(sc, k);
        p.line(ChartPoint{in.x0, Y(v)}, ChartPoint{in.x1, Y(v)}, grid, 1);
        p.text(ChartPoint{in.x0 - 5, Y(v)}, CHART_RIGHT, CHART_MIDDLE, CHART_TICK_SIZE, label, value_tick_text(chart, v));
    }
    p.line(ChartPoint{in.x0, in.y0}, ChartPoint{in.x0, in.y1}, axis, 1);
    p.line(ChartPoint{in.x0, in.y1}, ChartPoint{in.x1, in.y1}, axis, 1);

    size_t count = chart.series.size();
    // The roles come from the series order: four or more mean open, high, low, close; three mean
    // high, low, close; two mean high, low. A role that is absent is -1 and must be tested before
    // it is passed to value(), which uses it as an index.
    int open = count >= 4 ? 0 : -1, high = count >= 4 ? 1 : 0, low = count >= 4 ? 2 : 1,
        close = count >= 4 ? 3 : count == 3 ? 2 : -1;
    auto value = [&](int role, uint64_t j) {
        double v = chart_value_at(chart.series[size_t(role)], j);
        return std::isnan(v) ? 0.0 : v;
    };
    float F = (in.x1 - in.x0) / float(n);
    Rgba wick = chart_colour(0x444444), up = chart_colour(0x2E7D32), down = chart_colour(0xC62828);
    for (uint64_t j = 0; j < n; ++j) {
        float x = in.x0 + (float(j) + 0.5f) * F;
        p.line(ChartPoint{x, Y(value(high, j))}, ChartPoint{x, Y(value(low, j))}, wick, 1.5f);
        if (open >= 0) {
            double o = value(open, j), c = value(close, j);
            // The candle body is 40% of a slot, held between 2 and 14 px, and then halved to reach
            // both sides of the centre. A 20 px slot gives 8 px, so half is 4; a 50 px slot would
            // give 20 and is cut to 14.
            float half = std::min(std::max(0.4f * F, 2.0f), 14.0f) / 2;
            float ya = Y(o), yb = Y(c);
            // An equal open and close takes the rising colour. The higher value has the smaller
            // pixel y, so min and max put the rectangle's edges in order whichever way the price
            // went.
            p.fill_rect(ChartRect{x - half, std::min(ya, yb), x + half, std::max(ya, yb)}, c >= o ? up : down, 0);
        } else if (close >= 0) {
            // With three series there is no open and so no body. The close is a short tick to the
            // right of the wick, 30% of a slot between 2 and 8 px.
            float y = Y(value(close, j));
            p.line(ChartPoint{x, y}, ChartPoint{x + std::min(std::max(0.3f * F, 2.0f), 8.0f), y}, wick, 1.5f);
        }
    }
    paint_slot_labels(chart, p, in, n);
}

// ---- combo ----------------------------------------------------------------------------------

// A range that always holds 0, rounded out to its nice step; no margin.
static ChartAxisScale combo_scale(double lo, double hi) {
    // The range scan in paint_combo_chart skips NaN but not infinity, so one infinite value ends
    // up here and gives its axis the default scale.
    if (!std::isfinite(lo) || !std::isfinite(hi)) return ChartAxisScale{};
    // Both ends are 0 when the axis has no values, or only zeros; the range then becomes 0 to 1
    // before it is stepped.
    if (lo == hi) hi = lo + 1;
    return chart_step_scale(lo, hi);
}

void paint_combo_chart(const Chart& chart, ChartPainter& p, ChartRect P) {
    uint64_t n = chart_point_count(chart);
    if (n == 0) return;
    bool any_primary = false, any_secondary = false;
    for (const ChartSeries& s : chart.series) (s.secondary_axis ? any_secondary : any_primary) = true;
    // Both ranges start at 0 rather than at infinity, so they hold the baseline that columns and
    // areas grow from.
    double plo = 0, phi = 0, slo = 0, shi = 0;
    for (const ChartSeries& s : chart.series) {
        // When all series are on the secondary axis, their values also set the primary range. The
        // left axis and the gridlines then show those values instead of an empty 0 to 1 scale.
        bool primary_range = !s.secondary_axis || !any_primary;
        for (double v : s.values) {
            if (std::isnan(v)) continue;
            if (primary_range) plo = std::min(plo, v), phi = std::max(phi, v);
            if (s.secondary_axis) slo = std::min(slo, v), shi = std::max(shi, v);
        }
    }
    ChartAxisScale ps = combo_scale(plo, phi);
    if (chart.value_axis_min || chart.value_axis_max) {
        if (chart.value_axis_min) ps.min = *chart.value_axis_min;
        if (chart.value_axis_max) ps.max = *chart.value_axis_max;
        // One fixed bound can pass the computed other one. A minimum of 80 over a computed maximum
        // of 60 becomes 80 to 81, so the range keeps a positive length.
        if (!(ps.min < ps.max)) ps.max = ps.min + 1;
        // Only the step is taken from the new scale. Its rounded ends are dropped, since they
        // could move the bounds the chart asks for.
        ps.step = chart_step_scale(ps.min, ps.max).step;
        ps = chart_bounded_scale(ps);
    }
    ChartAxisScale ss = combo_scale(slo, shi);

    // Each side grows when it has a title to hold. The right side needs the wide margin only when
    // some series uses the secondary axis.
    ChartRect in{P.x0 + (chart.y_axis_title ? 62.0f : 46.0f), P.y0 + 4,
                 P.x1 - (any_secondary ? (chart.y2_axis_title ? 60.0f : 46.0f) : 6.0f),
                 P.y1 - (chart.x_axis_title ? 34.0f : 18.0f)};
    // Both axes map into the same rectangle with their own scales. Each later step must pick Yp or
    // Ys by the series' secondary_axis, for its zero line as well as for its values.
    auto Yp = [&](double v) { return chart_axis_pos(v, ps.min, ps.max, in.y1, in.y0); };
    auto Ys = [&](double v) { return chart_axis_pos(v, ss.min, ss.max, in.y1, in.y0); };
    Rgba grid = chart_colour(CHART_GRID_COLOUR), axis = chart_colour(CHART_AXIS_COLOUR),
         label = chart_colour(CHART_TEXT_COLOUR);
    uint64_t ticks = chart_tick_count(ps);
    for (uint64_t k = 0; k < ticks; ++k) {
        double v = chart_tick_value(ps, k);
        p.line(ChartPoint{in.x0, Yp(v)}, ChartPoint{in.x1, Yp(v)}, grid, 1);
        p.text(ChartPoint{in.x0 - 5, Yp(v)}, CHART_RIGHT, CHART_MIDDLE, CHART_TICK_SIZE, label, value_tick_text(chart, v));
    }
    if (any_secondary) {
        uint64_t sticks = chart_tick_count(ss);
        for (uint64_t k = 0; k < sticks; ++k) {
            double v = chart_tick_value(ss, k);
            // Secondary ticks get texts without gridlines; the grid belongs to the primary scale,
            // and the two sets of ticks need not line up.
            p.text(ChartPoint{in.x1 + 4, Ys(v)}, CHART_LEFT, CHART_MIDDLE, CHART_TICK_SIZE, label, compact_number_text(v));
        }
    }
    p.line(ChartPoint{in.x0, Yp(0)}, ChartPoint{in.x1, Yp(0)}, axis, 1);
    p.line(ChartPoint{in.x0, in.y0}, ChartPoint{in.x0, in.y1}, axis, 1);
    if (any_secondary) p.line(ChartPoint{in.x1, in.y0}, ChartPoint{in.x1, in.y1}, axis, 1);
    paint_slot_labels(chart, p, in, n);

    float F = (in.x1 - in.x0) / float(n);
    auto slot_x = [&](uint64_t j) { return in.x0 + (float(j) + 0.5f) * F; };
    // Beyond the series' end a value counts 0; a blank stays blank and leaves a gap.
    auto value = [&](const ChartSeries& s, uint64_t j) {
        if (j >= s.values.size()) return 0.0;
        double v = s.values[j];
        // An infinite value becomes a gap too, so callers test just for NaN.
        return std::isfinite(v) ? v : NAN;
    };
    auto label_text = [&](uint64_t j, double v) -> std::string {
        // A combo has no whole to take shares of, so Percentage prints the plain value. An empty
        // result tells the callers to draw no label.
        switch (chart.data_labels) {
        case ChartDataLabels::Value:
        case ChartDataLabels::Percentage: return compact_number_text(v);
        case ChartDataLabels::Category: return chart_category_text(chart, j);
        default: return std::string();
        }
    };
    std::vector<ChartPoint> seg;
    // Draws one series as separate lines between its gaps. Values 3, 5, blank, 4 give one line
    // through the first two points, and none for the lone 4.
    auto stroke_runs = [&](const ChartSeries& s, bool secondary, Rgba colour, float width) {
        seg.clear();
        for (uint64_t j = 0; j < n; ++j) {
            double v = value(s, j);
            if (std::isnan(v)) {
                if (seg.size() >= 2) p.polyline(seg.data(), seg.size(), false, colour, width);
                seg.clear();
                continue;
            }
            seg.push_back(ChartPoint{slot_x(j), secondary ? Ys(v) : Yp(v)});
        }
        if (seg.size() >= 2) p.polyline(seg.data(), seg.size(), false, colour, width);
    };

    // Areas first, then columns, then lines, each in series order.
    ChartPoint quad[4];
    for (size_t si = 0; si < chart.series.size(); ++si) {
        const ChartSeries& s = chart.series[si];
        if (s.combo_kind != ComboSeriesKind::Area) continue;
        Rgba colour = chart_series_colour(chart, si), fill = chart_faded(colour, 0.45f);
        float zero = s.secondary_axis ? Ys(0) : Yp(0);
        for (uint64_t j = 0; n > 1 && j + 1 < n; ++j) {
            double a = value(s, j), b = value(s, j + 1);
            // The area is filled piece by piece between neighbouring slots, so one blank value
            // removes the pieces on both sides of it.
            if (std::isnan(a) || std::isnan(b)) continue;
            float ya = s.secondary_axis ? Ys(a) : Yp(a), yb = s.secondary_axis ? Ys(b) : Yp(b);
            quad[0] = ChartPoint{slot_x(j), ya};
            quad[1] = ChartPoint{slot_x(j + 1), yb};
            quad[2] = ChartPoint{slot_x(j + 1), zero};
            quad[3] = ChartPoint{slot_x(j), zero};
            p.fill_convex(quad, 4, fill);
        }
        stroke_runs(s, s.secondary_axis, colour, 1.5f);
    }
    uint64_t columns = 0;
    for (const ChartSeries& s : chart.series)
        if (s.combo_kind != ComboSeriesKind::Line && s.combo_kind != ComboSeriesKind::Area) ++columns;
    // The columns of one slot share 70% of its width. A series of kind Chart is counted as a
    // column, and the drawing loop below must skip the same kinds as the count.
    float w = columns ? 0.7f * F / float(columns) : 0;
    uint64_t col_k = 0;
    for (size_t si = 0; si < chart.series.size(); ++si) {
        const ChartSeries& s = chart.series[si];
        if (s.combo_kind == ComboSeriesKind::Line || s.combo_kind == ComboSeriesKind::Area) continue;
        Rgba colour = chart_series_colour(chart, si);
        float zero = s.secondary_axis ? Ys(0) : Yp(0);
        for (uint64_t j = 0; j < n; ++j) {
            double v = value(s, j);
            if (std::isnan(v)) continue;
            // The group is centred in its slot. With F = 100 and two column series, w is 35: in
            // slot 0 the first runs from 15 to 50 and the second from 50 to 85. Half a pixel is
            // then cut from each side, which leaves a 1 px gap.
            float b = in.x0 + (float(j) + 0.5f) * F - 0.35f * F + float(col_k) * w;
            float yv = s.secondary_axis ? Ys(v) : Yp(v);
            p.fill_rect(ChartRect{b + 0.5f, std::min(yv, zero), b + w - 0.5f, std::max(yv, zero)}, colour, 0);
            std::string t = label_text(j, v);
            if (!t.empty())
                p.text(ChartPoint{b + w / 2, yv - 2}, CHART_CENTRE, CHART_BOTTOM, CHART_DATA_LABEL_SIZE, label, t);
        }
        // Advances for column series only, so lines and areas between them in the series list
        // leave no empty place in the group.
        ++col_k;
    }
    for (size_t si = 0; si < chart.series.size(); ++si) {
        const ChartSeries& s = chart.series[si];
        if (s.combo_kind != ComboSeriesKind::Line) continue;
        Rgba colour = chart_series_colour(chart, si);
        stroke_runs(s, s.secondary_axis, colour, 2);
        for (uint64_t j = 0; j < n; ++j) {
            double v = value(s, j);
            if (std::isnan(v)) continue;
            ChartPoint pt{slot_x(j), s.secondary_axis ? Ys(v) : Yp(v)};
            // Crowded charts lose detail in two steps: above 40 points the labels go, above 60 the
            // markers too. At 50 points there are markers without labels.
            if (n <= 60 && !s.no_markers) p.fill_circle(pt, 2.5f, colour);
            if (n <= 40) {
                std::string t = label_text(j, v);
                if (!t.empty())
                    p.text(ChartPoint{pt.x, pt.y - 4}, CHART_CENTRE, CHART_BOTTOM, CHART_DATA_LABEL_SIZE, label, t);
            }
        }
    }
    paint_axis_titles(chart, p, in, P, any_secondary);
}
