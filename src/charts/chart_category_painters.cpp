// chart_category_painters.cpp: Column, Line, Area and Bar charts.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "charts/chart_axes.h"
#include "charts/chart_kind_painters.h"
#include "charts/chart_layout.h"
#include "charts/chart_ops.h"
#include "charts/chart_paint_helpers.h"

// 2^-52, the least width of a data range and the least divisor for percentages.
static constexpr double EPS = 2.220446049250313e-16;

// Gives the data range that category_value_scale passes on to value_axis_scale. It has to match
// how the painters stack, or bars and lines would leave the axis.
std::pair<double, double> value_data_range(const Chart& chart) {
    if (chart.grouping == ChartGrouping::PercentStacked) return {0, 1};
    uint64_t n = chart_point_count(chart);
    // Starting at 0 keeps the zero line in the range for columns, bars and areas, which are drawn
    // from it.
    double lo = 0, hi = 0;
    bool line_like = chart.kind == ChartKind::Line || chart.kind == ChartKind::Stock;
    if (chart.grouping == ChartGrouping::Stacked) {
        for (uint64_t i = 0; i < n; ++i) {
            // Positive and negative values pile up separately, as in the stacked painters: 5, -2
            // and 3 reach from -2 to 8. NaN fails both comparisons and adds nothing.
            double pos = 0, neg = 0;
            for (const ChartSeries& s : chart.series) {
                double v = chart_value_at(s, i);
                if (v >= 0) pos += v;
                else if (v < 0) neg += v;
            }
            lo = std::min(lo, neg);
            hi = std::max(hi, pos);
        }
    } else {
        if (line_like) {
            // The inverted infinities let the first finite value set both ends. If there is none,
            // they survive to the finite test below, which returns 0..1.
            lo = std::numeric_limits<double>::infinity();
            hi = -lo;
        }
        for (const ChartSeries& s : chart.series)
            for (double v : s.values)
                if (std::isfinite(v)) {
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
    }
    if (!std::isfinite(lo) || !std::isfinite(hi)) return {0, 1};
    if (line_like && chart.grouping == ChartGrouping::Clustered) {
        // The spread decides whether negative data keep the zero line. -100..-90 has a spread of
        // 10, under 100 / 6, so the range ends at -85; -100..-20 has 80 and ends at 0.
        double spread = hi - lo;
        // Positive data start at 0 in value_axis_scale; negative data far from zero end near them.
        if (hi < 0) hi = spread <= std::fabs(lo) / 6 ? std::min(hi + spread / 2, 0.0) : 0;
    }
    // Keeps the range from being empty: values that are all 7 give 7..8.
    if (std::fabs(hi - lo) < EPS) hi = lo + 1;
    return {lo, hi};
}

namespace {

// With `percent` set, the scale and the values are fractions of 1, and tick_text multiplies by
// 100.
struct CategoryAxis {
    ChartAxisScale scale;
    bool percent = false;
};

CategoryAxis category_value_scale(const Chart& chart) {
    CategoryAxis a;
    if (chart.grouping == ChartGrouping::PercentStacked) {
        // Six ticks from 0% to 100%. The chart's own axis bounds are not consulted on this path.
        a.scale = ChartAxisScale{0, 1, 0.2};
        a.percent = true;
    } else {
        auto [lo, hi] = value_data_range(chart);
        a.scale = value_axis_scale(chart, lo, hi);
    }
    return a;
}

std::string tick_text(const Chart& chart, const CategoryAxis& a, double v) {
    if (a.percent) return chart_fixed_text(v * 100, 0) + "%";
    return value_tick_text(chart, v);
}

// Sum of |values| at point i over all series, at least 2^-52.
double point_abs_total(const Chart& chart, uint64_t i) {
    // Absolute values keep opposite signs from cancelling: 30 and -10 total 40 and become 0.75 and
    // -0.25. The lower limit avoids a division by zero where a point is all blanks or zeros.
    double t = 0;
    for (const ChartSeries& s : chart.series) {
        double v = chart_value_at(s, i);
        if (!std::isnan(v)) t += std::fabs(v);
    }
    return t < EPS ? EPS : t;
}

std::string data_label_text(const Chart& chart, uint64_t i, double v) {
    if (chart.data_labels == ChartDataLabels::Category) return chart_category_text(chart, i);
    return compact_number_text(v);
}

// The points of a long series that a line keeps: each bucket's minimum and
// maximum, the last point, no repeated neighbours.
void thin_points(const std::vector<double>& drawn, uint64_t inner_width, std::vector<uint64_t>& out) {
    uint64_t n = drawn.size();
    out.clear();
    // About two points per pixel of width, and never fewer than 256. For 10000 points on 300
    // pixels T is 600, giving 300 buckets and at most 601 kept points.
    uint64_t T = std::max<uint64_t>(256, 2 * inner_width);
    if (n <= T) {
        for (uint64_t i = 0; i < n; ++i) out.push_back(i);
        return;
    }
    uint64_t B = T / 2;
    // Comparing with the last entry is enough to prevent repeats, because indexes arrive in
    // ascending order.
    auto keep = [&out](uint64_t i) {
        if (out.empty() || out.back() != i) out.push_back(i);
    };
    for (uint64_t b = 0; b < B; ++b) {
        uint64_t start = n * b / B;
        uint64_t end = std::min(std::max(n * (b + 1) / B, start + 1), n);
        if (start >= n) break;
        // A bucket that opens with a blank keeps just that blank, and the painter breaks the line
        // at it. It could not serve as the starting extreme either, since comparisons with NaN are
        // false.
        if (std::isnan(drawn[start])) {
            keep(start);
            continue;
        }
        uint64_t lo = start, hi = start;
        for (uint64_t i = start + 1; i < end; ++i) {
            if (drawn[i] < drawn[lo]) lo = i;
            if (drawn[i] > drawn[hi]) hi = i;
        }
        // The earlier of the two extremes goes first, so the line runs from left to right. In a
        // flat bucket both are the same index and it is kept once.
        keep(std::min(lo, hi));
        keep(std::max(lo, hi));
    }
    // Makes the line reach the last point even when that is no extreme of its bucket.
    keep(n - 1);
}

}  // namespace

void paint_column_line_area(const Chart& chart, ChartPainter& p, ChartRect P, ChartCategoryMode mode) {
    // The left and bottom margins hold the tick labels and grow by 16 pixels each when the axis on
    // that side has a title.
    ChartRect in{P.x0 + (chart.y_axis_title ? 62.0f : 46.0f), P.y0 + 4, P.x1 - 4,
                 P.y1 - (chart.x_axis_title ? 34.0f : 18.0f)};
    CategoryAxis axis = category_value_scale(chart);
    const ChartAxisScale& sc = axis.scale;
    // The bottom edge is passed for the minimum and the top edge for the maximum, because screen y
    // grows downward.
    auto Y = [&](double v) { return chart_axis_pos(v, sc.min, sc.max, in.y1, in.y0); };
    Rgba grid = chart_colour(CHART_GRID_COLOUR), axis_colour = chart_colour(CHART_AXIS_COLOUR),
         label = chart_colour(CHART_TEXT_COLOUR);

    uint64_t ticks = chart_tick_count(sc);
    for (uint64_t k = 0; k < ticks; ++k) {
        double v = chart_tick_value(sc, k);
        float y = Y(v);
        p.line(ChartPoint{in.x0, y}, ChartPoint{in.x1, y}, grid, 1);
        p.text(ChartPoint{in.x0 - 5, y}, CHART_RIGHT, CHART_MIDDLE, CHART_TICK_SIZE, label, tick_text(chart, axis, v));
    }
    // The zero line stays inside the plot: an axis that does not reach 0 has none.
    float y0 = Y(0);
    // The half pixel allows for rounding when 0 lies exactly on an edge of the plot. y0 is used
    // further on as the base of columns and areas, whether or not this line is drawn.
    if (y0 >= in.y0 - 0.5f && y0 <= in.y1 + 0.5f) p.line(ChartPoint{in.x0, y0}, ChartPoint{in.x1, y0}, axis_colour, 1);
    p.line(ChartPoint{in.x0, in.y0}, ChartPoint{in.x0, in.y1}, axis_colour, 1);

    uint64_t n = chart_point_count(chart);
    float W = in.x1 - in.x0;
    float slot = n ? W / float(n) : 0;
    if (n) {
        // Counts the labels that fit at 42 pixels each, then draws every K-th. At 420 pixels 10
        // fit, so 25 points give K = 3. The inner limit keeps a negative width out of the unsigned
        // conversion, the outer one prevents a division by zero.
        uint64_t fit = std::max<uint64_t>(uint64_t(std::max(std::floor(W / 42), 0.0f)), 1);
        uint64_t K = std::max<uint64_t>((n + fit - 1) / fit, 1);
        for (uint64_t i = 0; i < n; i += K)
            p.text(ChartPoint{in.x0 + (float(i) + 0.5f) * slot, in.y1 + 2}, CHART_CENTRE, CHART_TOP, CHART_TICK_SIZE, label,
                   chart_category_or_number(chart, i));
    }
    paint_axis_titles(chart, p, in, P, false);
    // Returns only after the grid, axes and titles, so a chart without points still shows its
    // frame.
    if (n == 0) return;

    uint64_t k = chart.series.size();
    bool stacked = chart.grouping != ChartGrouping::Clustered;
    bool percent = chart.grouping == ChartGrouping::PercentStacked;
    Rgba text_colour = chart_colour(CHART_TEXT_COLOUR);

    if (mode == ChartCategoryMode::Columns) {
        if (!stacked) {
            // The series share 80% of the slot: with a slot of 40 and two series each column is 16
            // wide, and the group reaches 16 to either side of the centre.
            float bw = 0.8f * slot / float(k);
            for (uint64_t s = 0; s < k; ++s) {
                Rgba colour = chart_series_colour(chart, s);
                for (uint64_t i = 0; i < n; ++i) {
                    double v = chart_value_at(chart.series[s], i);
                    if (std::isnan(v)) continue;
                    float base = in.x0 + (float(i) + 0.5f) * slot - 0.4f * slot + float(s) * bw;
                    float yv = Y(v);
                    // The min and max keep the corners in order for negative values, whose columns
                    // hang below y0. Half a pixel off each side leaves a gap between neighbours.
                    p.fill_rect(ChartRect{base + 0.5f, std::min(y0, yv), base + bw - 0.5f, std::max(y0, yv)}, colour, 0);
                    if (chart.data_labels == ChartDataLabels::None) continue;
                    std::string t = data_label_text(chart, i, v);
                    if (t.empty()) continue;
                    float cx = base + bw / 2;
                    if (v >= 0)
                        p.text(ChartPoint{cx, yv - 2}, CHART_CENTRE, CHART_BOTTOM, CHART_DATA_LABEL_SIZE, text_colour, t);
                    else
                        p.text(ChartPoint{cx, yv + 2}, CHART_CENTRE, CHART_TOP, CHART_DATA_LABEL_SIZE, text_colour, t);
                }
            }
            return;
        }
        // The totals stay at 1 unless the chart is in percent.
        std::vector<double> pos(n, 0.0), neg(n, 0.0), totals(n, 1.0);
        if (percent)
            for (uint64_t i = 0; i < n; ++i) totals[i] = point_abs_total(chart, i);
        for (uint64_t s = 0; s < k; ++s) {
            Rgba colour = chart_series_colour(chart, s);
            for (uint64_t i = 0; i < n; ++i) {
                double v = chart_value_at(chart.series[s], i);
                if (std::isnan(v)) continue;
                if (percent) v /= totals[i];
                // A reference to the stack this value belongs to, so adding to it moves the start
                // of the next series. Values 3, -2 and 4 are drawn as 0..3, 0..-2 and 3..7.
                double& run = v >= 0 ? pos[i] : neg[i];
                double before = run;
                run += v;
                float cx = in.x0 + (float(i) + 0.5f) * slot;
                float ya = Y(before), yb = Y(run);
                p.fill_rect(ChartRect{cx - 0.4f * slot, std::min(ya, yb), cx + 0.4f * slot, std::max(ya, yb)}, colour, 0);
            }
        }
        return;
    }

    // Lines and areas.
    std::vector<double> baseline(n, 0.0), totals(n, 1.0), drawn(n);
    if (percent)
        for (uint64_t i = 0; i < n; ++i) totals[i] = point_abs_total(chart, i);
    std::vector<uint64_t> kept;
    // seg and seg_index run in parallel: the second holds the data index of each screen point,
    // which thinning would otherwise lose.
    std::vector<ChartPoint> seg, quad(4);
    std::vector<uint64_t> seg_index;
    uint64_t inner_width = uint64_t(std::max(std::floor(W), 0.0f));
    bool areas = mode == ChartCategoryMode::Areas;
    for (uint64_t s = 0; s < k; ++s) {
        const ChartSeries& ser = chart.series[s];
        Rgba colour = chart_series_colour(chart, s);
        // Without stacking a blank stays NaN and becomes a gap. In a stack it counts as 0 and lies
        // on the baseline, so the series above still have an edge to stand on.
        for (uint64_t i = 0; i < n; ++i) {
            double v = chart_value_at(ser, i);
            if (!stacked) drawn[i] = v;
            else drawn[i] = (std::isnan(v) ? 0.0 : v / totals[i]) + baseline[i];
        }
        // Thinning works on the stacked values, so the extremes it keeps are those of the curve as
        // drawn.
        thin_points(drawn, inner_width, kept);
        // Draws the unbroken run collected so far and empties it; an empty run, as between two
        // blanks, draws nothing.
        auto flush = [&]() {
            if (seg.empty()) return;
            if (areas) {
                Rgba fill = chart_faded(colour, stacked ? 0.85f : 0.45f);
                // One quad per pair of neighbours, because the whole area under a curve is in
                // general not convex and fill_convex takes convex shapes. The corners run along
                // the top edge and back along the base.
                for (size_t j = 0; j + 1 < seg.size(); ++j) {
                    uint64_t a = seg_index[j], b = seg_index[j + 1];
                    float ba = stacked ? Y(baseline[a]) : y0, bb = stacked ? Y(baseline[b]) : y0;
                    quad[0] = seg[j];
                    quad[1] = seg[j + 1];
                    quad[2] = ChartPoint{seg[j + 1].x, bb};
                    quad[3] = ChartPoint{seg[j].x, ba};
                    p.fill_convex(quad.data(), 4, fill);
                }
            }
            if (areas && stacked) {
                // A run of one point has no line. Outside stacked areas, its marker can still show
                // it.
                if (seg.size() >= 2) p.polyline(seg.data(), seg.size(), false, colour, 1);
            } else {
                if (seg.size() >= 2) p.polyline(seg.data(), seg.size(), false, colour, 2);
                if (n <= 60 && !ser.no_markers)
                    for (const ChartPoint& pt : seg) p.fill_circle(pt, 2.5f, colour);
            }
            if (n <= 40 && chart.data_labels != ChartDataLabels::None)
                for (size_t j = 0; j < seg.size(); ++j) {
                    // The label gives the series' own value, not the stacked height at which the
                    // point is drawn.
                    double own = chart_value_at(ser, seg_index[j]);
                    if (std::isnan(own)) continue;  // a blank of a stacked series is drawn at the baseline, unlabelled
                    std::string t = data_label_text(chart, seg_index[j], own);
                    if (t.empty()) continue;
                    p.text(ChartPoint{seg[j].x, seg[j].y - 4}, CHART_CENTRE, CHART_BOTTOM, CHART_DATA_LABEL_SIZE,
                           text_colour, t);
                }
            seg.clear();
            seg_index.clear();
        };
        for (uint64_t i : kept) {
            if (std::isnan(drawn[i])) {
                flush();
                continue;
            }
            seg.push_back(ChartPoint{in.x0 + (float(i) + 0.5f) * slot, Y(drawn[i])});
            seg_index.push_back(i);
        }
        // Draws the last run, which no blank has ended.
        flush();
        // Raised only after the series is drawn, because flush reads the old baseline as the lower
        // edge of the area. There is one baseline here, so a negative value lowers it, unlike the
        // two stacks of the columns.
        if (stacked)
            for (uint64_t i = 0; i < n; ++i) {
                double v = chart_value_at(ser, i);
                if (!std::isnan(v)) baseline[i] += v / totals[i];
            }
    }
}

void paint_bar_chart(const Chart& chart, ChartPainter& p, ChartRect P) {
    // Categories run up the left side and values along the bottom, so the x title widens the left
    // margin and the y title the bottom one.
    ChartRect in{P.x0 + (chart.x_axis_title ? 76.0f : 60.0f), P.y0 + 4, P.x1 - 6,
                 P.y1 - (chart.y_axis_title ? 32.0f : 16.0f)};
    CategoryAxis axis = category_value_scale(chart);
    const ChartAxisScale& sc = axis.scale;
    auto X = [&](double v) { return chart_axis_pos(v, sc.min, sc.max, in.x0, in.x1); };
    Rgba grid = chart_colour(CHART_GRID_COLOUR), axis_colour = chart_colour(CHART_AXIS_COLOUR),
         label = chart_colour(CHART_TEXT_COLOUR);
    uint64_t ticks = chart_tick_count(sc);
    for (uint64_t k = 0; k < ticks; ++k) {
        double v = chart_tick_value(sc, k);
        float x = X(v);
        p.line(ChartPoint{x, in.y0}, ChartPoint{x, in.y1}, grid, 1);
        p.text(ChartPoint{x, in.y1 + 2}, CHART_CENTRE, CHART_TOP, CHART_TICK_SIZE, label, tick_text(chart, axis, v));
    }
    float x0 = X(0);
    if (x0 >= in.x0 - 0.5f && x0 <= in.x1 + 0.5f) p.line(ChartPoint{x0, in.y0}, ChartPoint{x0, in.y1}, axis_colour, 1);
    p.line(ChartPoint{in.x0, in.y1}, ChartPoint{in.x1, in.y1}, axis_colour, 1);

    uint64_t n = chart_point_count(chart), k = chart.series.size();
    float H = in.y1 - in.y0;
    float slot = n ? H / float(n) : 0;
    // Counts from the bottom, so point 0 is the lowest bar. With 4 points and a slot of 50, point
    // 0 is centred 175 below the top and point 3 at 25. The unsigned subtraction needs i < n.
    auto centre = [&](uint64_t i) { return in.y0 + (float(n - 1 - i) + 0.5f) * slot; };
    if (n && k) {
        if (chart.grouping == ChartGrouping::Clustered) {
            float th = 0.8f * slot / float(k);
            for (uint64_t s = 0; s < k; ++s) {
                Rgba colour = chart_series_colour(chart, s);
                for (uint64_t i = 0; i < n; ++i) {
                    double v = chart_value_at(chart.series[s], i);
                    if (std::isnan(v)) continue;
                    // Within a slot the series run from top to bottom, the first one uppermost,
                    // although the points themselves run upward.
                    float top = centre(i) - 0.4f * slot + float(s) * th;
                    float xv = X(v);
                    p.fill_rect(ChartRect{std::min(x0, xv), top + 0.5f, std::max(x0, xv), top + th - 0.5f}, colour, 0);
                    if (chart.data_labels == ChartDataLabels::None) continue;
                    std::string t = data_label_text(chart, i, v);
                    if (t.empty()) continue;
                    float cy = top + th / 2;
                    if (v >= 0)
                        p.text(ChartPoint{xv + 2, cy}, CHART_LEFT, CHART_MIDDLE, CHART_DATA_LABEL_SIZE, label, t);
                    else
                        p.text(ChartPoint{xv - 2, cy}, CHART_RIGHT, CHART_MIDDLE, CHART_DATA_LABEL_SIZE, label, t);
                }
            }
        } else {
            bool percent = chart.grouping == ChartGrouping::PercentStacked;
            std::vector<double> pos(n, 0.0), neg(n, 0.0);
            for (uint64_t s = 0; s < k; ++s) {
                Rgba colour = chart_series_colour(chart, s);
                for (uint64_t i = 0; i < n; ++i) {
                    double v = chart_value_at(chart.series[s], i);
                    if (std::isnan(v)) continue;
                    // Each series is divided by the same total, so the absolute shares of a point
                    // add up to 1.
                    if (percent) v /= point_abs_total(chart, i);
                    // Positive values stack to the right of zero and negative ones to the left,
                    // each from its own running sum.
                    double& run = v >= 0 ? pos[i] : neg[i];
                    double before = run;
                    run += v;
                    float xa = X(before), xb = X(run), cy = centre(i);
                    p.fill_rect(ChartRect{std::min(xa, xb), cy - 0.4f * slot, std::max(xa, xb), cy + 0.4f * slot}, colour,
                                0);
                }
            }
        }
    }
    if (n) {
        // The same thinning as for column labels, with 16 pixels of height per label: 200 pixels
        // fit 12, so 30 points show every third.
        uint64_t fit = std::max<uint64_t>(uint64_t(std::max(std::floor(H / 16), 0.0f)), 1);
        uint64_t K = std::max<uint64_t>((n + fit - 1) / fit, 1);
        for (uint64_t i = 0; i < n; i += K)
            p.text(ChartPoint{in.x0 - 5, centre(i)}, CHART_RIGHT, CHART_MIDDLE, CHART_TICK_SIZE, label,
                   chart_category_or_number(chart, i));
    }
    if (chart.y_axis_title)
        p.text(ChartPoint{(in.x0 + in.x1) / 2, P.y1 - 1}, CHART_CENTRE, CHART_BOTTOM, CHART_AXIS_TITLE_SIZE, label,
               *chart.y_axis_title);
    if (chart.x_axis_title) {
        // The text is turned upward and starts at its lower end, so the anchor lies half its
        // measured length below the middle of the plot to centre it.
        float w = p.measure_text(*chart.x_axis_title, CHART_AXIS_TITLE_SIZE).x;
        paint_axis_title_text(p, *chart.x_axis_title, ChartPoint{P.x0 + 1, (in.y0 + in.y1) / 2 + w / 2},
                              ChartTextTurn::Upward);
    }
}
