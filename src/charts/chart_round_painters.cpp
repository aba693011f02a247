// chart_round_painters.cpp: Pie, Doughnut and Radar charts.
//
// Angles run clockwise on screen from twelve o'clock (-pi/2). Filled shapes stay
// convex (slices over pi are split, radar fills are triangles) so a painter can
// fill each one as a fan.
#include <algorithm>
#include <cmath>
#include <vector>

#include "charts/chart_axes.h"
#include "charts/chart_kind_painters.h"
#include "charts/chart_layout.h"
#include "charts/chart_ops.h"
#include "charts/chart_paint_helpers.h"

// Draws pie, doughnut and radar charts into a plot rectangle through the ChartPainter interface.
// Pie and doughnut give each value a share of the full turn by its magnitude, and carry the end
// angle of one slice over as the start of the next. The radar gives each point a spoke and
// measures all series against one shared scale. Slices, ring pieces and radar fills are built from
// points that at_angle computes, in buffers reused between painter calls, so a painter must use or
// copy the points before it returns.
static constexpr double PI = 3.14159265358979323846;
static constexpr double ARC_STEP = 0.15;  // radians between arc samples, at most

// Since y points down, a growing angle turns clockwise: 0 lies to the right of c and -pi/2
// straight above it.
static ChartPoint at_angle(ChartPoint c, double radius, double angle) {
    return ChartPoint{float(c.x + radius * std::cos(angle)), float(c.y + radius * std::sin(angle))};
}

// |v| when finite, else 0.
static double magnitude(double v) { return std::isfinite(v) ? std::fabs(v) : 0.0; }

// Rounding up keeps each step within ARC_STEP, and the minimum of 1 keeps the callers from
// dividing by zero. A quarter turn (1.571) gives 10.47, so 11 segments.
static uint64_t arc_segments(double sweep) { return std::max<uint64_t>(uint64_t(std::ceil(sweep / ARC_STEP)), 1); }

// Needs a sweep of at most pi, beyond which the polygon of centre and arc points is no longer
// convex. poly is the caller's scratch buffer and is overwritten.
static void fill_pie_piece(ChartPainter& p, ChartPoint c, double r, double a0, double a1, Rgba colour,
                           std::vector<ChartPoint>& poly) {
    uint64_t n = arc_segments(a1 - a0);
    poly.clear();
    poly.push_back(c);
    // The bound is inclusive, so the last point falls at a1, where the next slice begins.
    for (uint64_t k = 0; k <= n; ++k) poly.push_back(at_angle(c, r, a0 + double(k) * (a1 - a0) / double(n)));
    p.fill_convex(poly.data(), poly.size(), colour);
}

void paint_pie_chart(const Chart& chart, ChartPainter& p, ChartRect plot) {
    if (chart.series.empty() || chart.series[0].values.empty()) return;
    const std::vector<double>& values = chart.series[0].values;
    double sum = 0;
    // Negative values take space by their size: -30 beside 70 fills 30% of the pie.
    for (double v : values) sum += magnitude(v);
    // Finite values can still add up to infinity, which would make every share zero.
    if (!(sum > 0) || !std::isfinite(sum)) return;
    ChartPoint c{(plot.x0 + plot.x1) / 2, (plot.y0 + plot.y1) / 2};
    // Leaves a margin of 4 pixels, so a 200 by 100 plot gets radius 46; the floor of 4 keeps the
    // radius positive in a tiny plot.
    double r = std::max(std::min(plot.x1 - plot.x0, plot.y1 - plot.y0) / 2.0 - 4, 4.0);
    Rgba white = chart_colour(0xFFFFFF);
    std::vector<ChartPoint> poly;
    double a0 = -PI / 2;
    for (uint64_t i = 0; i < values.size(); ++i) {
        double m = magnitude(values[i]);
        // Blanks and zeros are skipped but i still advances, so colours and category texts stay
        // tied to the value's position.
        if (m == 0) continue;
        double share = m / sum;
        double a1 = a0 + share * 2 * PI;
        Rgba colour = chart_palette_colour(i);
        // A 75% slice sweeps 1.5 pi and is filled as two pieces of 0.75 pi; its label still uses
        // the middle of the whole slice.
        if (a1 - a0 > PI) {
            double mid = (a0 + a1) / 2;
            fill_pie_piece(p, c, r, a0, mid, colour, poly);
            fill_pie_piece(p, c, r, mid, a1, colour, poly);
        } else {
            fill_pie_piece(p, c, r, a0, a1, colour, poly);
        }
        if (share > 0.04) {
            std::string t;
            switch (chart.data_labels) {
            case ChartDataLabels::Percentage:
                // The share comes from the magnitude, so the sign is put back here: -30 beside 70
                // reads "-30%".
                t = (values[i] < 0 ? "-" : "") + chart_fixed_text(share * 100, 0) + "%";
                break;
            case ChartDataLabels::Value: t = compact_number_text(values[i]); break;
            case ChartDataLabels::Category: t = chart_category_text(chart, i); break;
            default: break;
            }
            if (!t.empty())
                p.text(at_angle(c, 0.6 * r, (a0 + a1) / 2), CHART_CENTRE, CHART_MIDDLE, CHART_TICK_SIZE, white, t);
        }
        a0 = a1;
    }
    p.stroke_circle(c, float(r), white, 1);
}

void paint_doughnut_chart(const Chart& chart, ChartPainter& p, ChartRect plot) {
    if (chart.series.empty()) return;
    ChartPoint c{(plot.x0 + plot.x1) / 2, (plot.y0 + plot.y1) / 2};
    double R = std::max(std::min(plot.x1 - plot.x0, plot.y1 - plot.y0) / 2.0 - 4, 4.0);
    double h = std::min(std::max(chart.doughnut_hole / 100.0, 0.1), 0.9);
    double hole = h * R;
    size_t rings = chart.series.size();
    // The band between hole and rim is split evenly, first series innermost. With R 100, a hole of
    // 50 and two series, the rings span 50 to 75 and 75 to 100.
    double w = (R - hole) / double(rings);
    Rgba white = chart_colour(0xFFFFFF);
    ChartPoint quad[4];
    for (size_t k = 0; k < rings; ++k) {
        const std::vector<double>& values = chart.series[k].values;
        double sum = 0;
        for (double v : values) sum += magnitude(v);
        // A ring without a usable sum leaves its band empty; the other rings keep their places.
        if (!(sum > 0) || !std::isfinite(sum)) continue;
        double inner = hole + double(k) * w, outer = inner + w;
        bool outermost = k + 1 == rings;
        double a0 = -PI / 2;
        for (uint64_t i = 0; i < values.size(); ++i) {
            double m = magnitude(values[i]);
            if (m == 0) continue;
            double share = m / sum, sweep = share * 2 * PI, a1 = a0 + sweep;
            Rgba colour = chart_palette_colour(i);
            uint64_t n = arc_segments(sweep);
            for (uint64_t j = 0; j < n; ++j) {
                double aj = a0 + double(j) * sweep / double(n);
                // Each piece but the last runs 0.02 radians into the next, covering the seam
                // between them. The last ends exactly at a1 so that it does not spill into the
                // next slice.
                double bj = a0 + double(j + 1) * sweep / double(n) + (j + 1 < n ? 0.02 : 0.0);
                quad[0] = at_angle(c, inner, aj);
                quad[1] = at_angle(c, outer, aj);
                quad[2] = at_angle(c, outer, bj);
                quad[3] = at_angle(c, inner, bj);
                p.fill_convex(quad, 4, colour);
            }
            if (outermost && share > 0.05) {
                std::string t;
                switch (chart.data_labels) {
                case ChartDataLabels::Percentage: t = chart_fixed_text(share * 100, 0) + "%"; break;
                case ChartDataLabels::Value: t = compact_number_text(m); break;
                case ChartDataLabels::Category: t = chart_category_text(chart, i); break;
                default: break;
                }
                if (!t.empty())
                    p.text(at_angle(c, (inner + outer) / 2, (a0 + a1) / 2), CHART_CENTRE, CHART_MIDDLE, CHART_TICK_SIZE,
                           white, t);
            }
            a0 = a1;
        }
    }
}

void paint_radar_chart(const Chart& chart, ChartPainter& p, ChartRect plot) {
    uint64_t n = chart_point_count(chart);
    if (n < 2) return;
    double f = 0;
    for (const ChartSeries& s : chart.series)
        for (double v : s.values)
            if (!std::isnan(v)) f = std::max(f, v);
    // A tiny positive floor keeps the step above zero when the data is all zero, negative or
    // blank.
    f = std::max(f, std::ldexp(1.0, -52));
    ChartAxisScale levels;
    // An infinite maximum has no usable step, so a fixed scale from 0 to 1 takes over.
    if (std::isinf(f)) {
        levels = ChartAxisScale{0, 1, 0.5};
    } else {
        double step = chart_nice_step(f / 5);
        // The top is rounded up to a whole step: with a step of 20, a maximum of 87 gives 100.
        levels = chart_bounded_scale(ChartAxisScale{0, step * std::ceil(f / step), step});
    }
    double T = levels.max > 0 ? levels.max : 1;
    ChartPoint c{(plot.x0 + plot.x1) / 2, (plot.y0 + plot.y1) / 2};
    // The 18 pixel margin leaves room for the category texts, centred 10 pixels beyond the rim.
    double R = std::max(std::min(plot.x1 - plot.x0, plot.y1 - plot.y0) / 2.0 - 18, 8.0);
    auto spoke = [n](uint64_t k) { return double(k) * 2 * PI / double(n) - PI / 2; };
    Rgba web = chart_colour(CHART_GRID_COLOUR), label = chart_colour(CHART_TEXT_COLOUR);
    // The extra slot repeats the first point: it closes the open polylines and keeps pts[k + 1]
    // valid for the last triangle.
    std::vector<ChartPoint> pts(n + 1);
    uint64_t level_count = chart_tick_count(levels);
    // Starts at 1 because level 0 would be a web ring of no radius.
    for (uint64_t L = 1; L < level_count; ++L) {
        double radius = chart_tick_value(levels, L) / T * R;
        for (uint64_t k = 0; k < n; ++k) pts[k] = at_angle(c, radius, spoke(k));
        pts[n] = pts[0];
        p.polyline(pts.data(), n + 1, false, web, 1);
    }
    for (uint64_t k = 0; k < n; ++k) {
        p.line(c, at_angle(c, R, spoke(k)), web, 1);
        p.text(at_angle(c, R + 10, spoke(k)), CHART_CENTRE, CHART_MIDDLE, CHART_TICK_SIZE, label,
               chart_category_or_number(chart, k));
    }
    ChartPoint tri[3];
    for (size_t s = 0; s < chart.series.size(); ++s) {
        Rgba colour = chart_series_colour(chart, s);
        for (uint64_t k = 0; k < n; ++k) {
            double v = chart_value_at(chart.series[s], k);
            // Blanks, and infinities that chart_value_at turned into NaN, fall on the centre, so
            // the outline stays unbroken.
            if (std::isnan(v)) v = 0;
            pts[k] = at_angle(c, v / T * R, spoke(k));
        }
        pts[n] = pts[0];
        if (chart.radar_filled) {
            Rgba tint = chart_faded(colour, 0.35f);
            // A radar outline can be concave, so it is filled as triangles from the centre.
            for (uint64_t k = 0; k < n; ++k) {
                tri[0] = c;
                tri[1] = pts[k];
                tri[2] = pts[k + 1];
                p.fill_convex(tri, 3, tint);
            }
        }
        p.polyline(pts.data(), n + 1, false, colour, 2);
        for (uint64_t k = 0; k < n; ++k) p.fill_circle(pts[k], 2.5f, colour);
    }
}
