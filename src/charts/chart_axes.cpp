// chart_axes.cpp: scales, tick texts and the Scatter and Bubble axes.
#include "charts/chart_axes.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "charts/chart_layout.h"

// 2^-52, used as an absolute limit: a range narrower than this counts as flat.
static constexpr double EPS = 2.220446049250313e-16;

// For 24 the magnitude is 10 and the ratio 2.4, so the step is 20; for 0.8 they are 0.1 and 8, so
// the step is 1. A raw step of 0 makes the ratio NaN and the result 0, which chart_bounded_scale
// rejects.
double chart_nice_step(double raw) {
    double magnitude = std::pow(10.0, std::floor(std::log10(std::fabs(raw))));
    double r = raw / magnitude;
    double m = r <= 1.5 ? 1 : r <= 3 ? 2 : r <= 7 ? 5 : 10;
    return magnitude * m;
}

ChartAxisScale chart_bounded_scale(ChartAxisScale s) {
    if (!std::isfinite(s.min) || !std::isfinite(s.max) || !std::isfinite(s.step) || !(s.step > 0) || s.max < s.min)
        return ChartAxisScale{};
    // The added half rounds to the nearest count. 0.3 / 0.1 comes out just under 3 in binary, and
    // a bare floor would lose the last tick.
    double n = std::floor((s.max - s.min) / s.step + 0.5);
    // Two finite bounds can still lie so far apart that their difference overflows to infinity,
    // hence the second finite test.
    if (!std::isfinite(n) || n > double(CHART_MAX_TICKS)) return ChartAxisScale{};
    return s;
}

uint64_t chart_tick_count(const ChartAxisScale& s) {
    double n = std::floor((s.max - s.min) / s.step + 0.5);
    // Written as a negation so that NaN is caught too. It also keeps the conversion to an unsigned
    // integer within range.
    if (!(n >= 0) || n > double(CHART_MAX_TICKS)) return 1;
    // One more than the number of steps, since both ends carry a tick: 0..1 by 0.25 has 4 steps
    // and 5 ticks.
    return uint64_t(n) + 1;
}

ChartAxisScale chart_step_scale(double lo, double hi) {
    if (!std::isfinite(lo) || !std::isfinite(hi)) return ChartAxisScale{};
    if (std::fabs(hi - lo) < EPS) {
        if (std::fabs(hi) < EPS) return ChartAxisScale{0, 1, 0.25};
        // lo is taken from hi before hi changes. A flat 50 becomes 0..56 and then 0..60 by 10; a
        // flat -50 becomes -50..6 and then -50..10 by 10.
        lo = std::min(hi, 0.0);
        hi = std::fabs(hi) * 0.1 + std::max(hi, 0.0) + 1;
    }
    // For 0..105 the raw step is 21, the nice step 20, and the upper bound rounds out to 120. If
    // hi - lo overflows, the step is not finite and the bounded check falls back.
    double step = chart_nice_step((hi - lo) / 5);
    return chart_bounded_scale(ChartAxisScale{std::floor(lo / step) * step, std::ceil(hi / step) * step, step});
}

ChartAxisScale value_axis_scale(const Chart& chart, double lo, double hi) {
    // Data all above zero still get an axis from 0; fixed bounds replace it below.
    if (lo > 0) lo = 0;
    // Data 20..100 start at 0, get a padding of 5 above and end as 0..120 by 20. A side that lies
    // on 0 gets no padding, so the axis begins exactly there.
    double pad = (hi - lo) * 0.05;
    double L = lo < 0 ? lo - pad : lo;
    double U = hi > 0 ? hi + pad : hi;
    ChartAxisScale s = chart_step_scale(L, U);
    if (!chart.value_axis_min && !chart.value_axis_max) return s;
    if (chart.value_axis_min) s.min = *chart.value_axis_min;
    if (chart.value_axis_max) s.max = *chart.value_axis_max;
    // Also reached with one fixed bound: a minimum of 200 over a computed maximum of 120 gives
    // 200..201.
    if (s.min >= s.max) s.max = s.min + 1;
    // The fixed bounds stay as set; only the step follows them.
    ChartAxisScale stepped = chart_step_scale(s.min, s.max);
    if (!std::isfinite(s.min) || !std::isfinite(s.max)) return ChartAxisScale{};
    s.step = stepped.step;
    return chart_bounded_scale(s);
}

// ---- texts ----------------------------------------------------------------------------------

std::string chart_fixed_text(double v, int decimals) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    if (decimals < 0) decimals = 0;
    // The limit keeps the text inside the buffer: the largest double has 309 digits before the
    // point, and sign, point, 30 decimals and terminator still fit in 400.
    if (decimals > 30) decimals = 30;
    // printf rounds the exact binary value, halves to even.
    char buf[400];
    int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return std::string(buf, n > 0 ? size_t(n) < sizeof buf ? size_t(n) : sizeof buf - 1 : 0);
}

static std::string trim_decimal_zeros(std::string s) {
    // Without a point the zeros are part of the number, so "100" stays, while "2.0" becomes "2"
    // and "1.50" becomes "1.5".
    if (s.find('.') == std::string::npos) return s;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

std::string compact_number_text(double v) {
    if (std::isnan(v)) return "NaN";
    // Catches negative zero as well, which printf would write with a sign.
    if (v == 0) return "0";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    double a = std::fabs(v);
    // The unit is chosen from the value before rounding, so 1500 gives "1.5k" but 999.6 gives
    // "1000".
    if (a >= 1e6) return trim_decimal_zeros(chart_fixed_text(v / 1e6, 1)) + "M";
    if (a >= 1e3) return trim_decimal_zeros(chart_fixed_text(v / 1e3, 1)) + "k";
    if (a >= 100) return chart_fixed_text(v, 0);
    return trim_decimal_zeros(chart_fixed_text(v, a >= 1 ? 1 : 2));
}

static std::string group_thousands(const std::string& s) {
    size_t start = (!s.empty() && s[0] == '-') ? 1 : 0;
    size_t point = s.find('.');
    size_t end = point == std::string::npos ? s.size() : point;
    std::string out = s.substr(0, start);
    for (size_t i = start; i < end; ++i) {
        out += s[i];
        // Digits still to come before the point; a comma follows when they form whole groups. In
        // "-1234567.89" that is after the 1 and the 4, giving "-1,234,567.89".
        size_t left = end - i - 1;
        if (left > 0 && left % 3 == 0) out += ',';
    }
    out += s.substr(end);
    return out;
}

std::string value_tick_text(const Chart& chart, double v) {
    if (!chart.value_number_format) return compact_number_text(v);
    const std::string& f = *chart.value_number_format;
    bool percent = f.find('%') != std::string::npos;
    if (percent) v *= 100;
    // Only zeros after the first point count as decimals; a # is passed over. "$#,##0.00" turns
    // 1234.5 into "$1,234.50", and "0.0##" gives one decimal.
    int decimals = 0;
    size_t point = f.find('.');
    if (point != std::string::npos)
        for (size_t i = point + 1; i < f.size() && (f[i] == '0' || f[i] == '#'); ++i)
            if (f[i] == '0') ++decimals;
    std::string text = chart_fixed_text(v, decimals);
    if (f.find(',') != std::string::npos && std::isfinite(v)) text = group_thousands(text);
    if (percent) text += '%';
    const char* prefix = nullptr;
    if (f.find('$') != std::string::npos)
        prefix = "$";
    else
        for (const char* c : {"£", "€", "¥"})
            if (f.find(c) != std::string::npos) {
                prefix = c;
                break;
            }
    if (prefix) text = prefix + text;
    return text;
}

// ---- numeric axes ---------------------------------------------------------------------------

ChartXyAxes paint_xy_axes(const Chart& chart, ChartPainter& p, ChartRect outer, double x_lo, double x_hi, double y_lo,
                          double y_hi) {
    ChartXyAxes ax;
    ax.plot = ChartRect{outer.x0 + 46, outer.y0 + 4, outer.x1 - 6, outer.y1 - 18};
    ChartRect in = ax.plot;
    // The x axis follows its data alone, while the y axis is drawn down to 0 and obeys the chart's
    // fixed bounds. Data 10..20 give an x axis from 10 but a y axis from 0.
    ChartAxisScale xs = chart_step_scale(x_lo, x_hi);
    ChartAxisScale ys = value_axis_scale(chart, y_lo, y_hi);
    ax.x_min = xs.min;
    ax.x_max = xs.max;
    ax.y_min = ys.min;
    ax.y_max = ys.max;
    Rgba grid = chart_colour(CHART_GRID_COLOUR), label = chart_colour(CHART_TEXT_COLOUR);
    uint64_t ny = chart_tick_count(ys);
    for (uint64_t k = 0; k < ny; ++k) {
        double v = chart_tick_value(ys, k);
        // Screen y grows downward, so the value is subtracted from the bottom edge: the minimum
        // lands on in.y1 and the maximum on in.y0.
        float y = float(in.y1 - (v - ys.min) / (ys.max - ys.min) * (in.y1 - in.y0));
        p.line(ChartPoint{in.x0, y}, ChartPoint{in.x1, y}, grid, 1);
        p.text(ChartPoint{in.x0 - 5, y}, CHART_RIGHT, CHART_MIDDLE, CHART_TICK_SIZE, label, value_tick_text(chart, v));
    }
    uint64_t nx = chart_tick_count(xs);
    for (uint64_t k = 0; k < nx; ++k) {
        double u = chart_tick_value(xs, k);
        float x = float(in.x0 + (u - xs.min) / (xs.max - xs.min) * (in.x1 - in.x0));
        p.line(ChartPoint{x, in.y0}, ChartPoint{x, in.y1}, grid, 1);
        p.text(ChartPoint{x, in.y1 + 2}, CHART_CENTRE, CHART_TOP, CHART_TICK_SIZE, label, compact_number_text(u));
    }
    Rgba axis = chart_colour(CHART_AXIS_COLOUR);
    // Drawn after the grid, so the axis lines cover the grid lines at the same place.
    p.line(ChartPoint{in.x0, in.y0}, ChartPoint{in.x0, in.y1}, axis, 1);
    p.line(ChartPoint{in.x0, in.y1}, ChartPoint{in.x1, in.y1}, axis, 1);
    paint_axis_titles(chart, p, in, outer, false);
    return ax;
}
