// chart_layout.cpp: layout, legend entries, axis titles and the paint dispatch.
#include "charts/chart_layout.h"

#include <algorithm>
#include <string>

#include "charts/chart_kind_painters.h"
#include "charts/chart_ops.h"

// Places the title, legend and plot inside a chart's rectangle, then draws the chart from those
// places. compute_chart_layout only measures and returns a ChartLayout; paint_chart takes that
// layout with the same rectangle and hands the plot part to the painter of the chart's kind.
// Measuring and drawing both build their legend from chart_legend_entries and ask
// legend_is_horizontal for its direction, so a change to either moves both sides together.
// Positions the user has set are stored as fractions of the inner rectangle and so scale with the
// chart.
ChartRect chart_inner_rect(ChartRect r) {
    return ChartRect{r.x0 + CHART_INNER_MARGIN, r.y0 + CHART_INNER_MARGIN, r.x1 - CHART_INNER_MARGIN,
                     r.y1 - CHART_INNER_MARGIN};
}

std::vector<ChartLegendEntry> chart_legend_entries(const Chart& chart) {
    std::vector<ChartLegendEntry> out;
    if (chart.kind == ChartKind::Pie || chart.kind == ChartKind::Doughnut) {
        out.reserve(chart.category_labels.size());
        for (size_t i = 0; i < chart.category_labels.size(); ++i) {
            const std::string& t = chart.category_labels[i];
            // Numbered from 1, so an empty first category reads "Point 1". The colour follows the
            // category's position, not a series.
            out.push_back({t.empty() ? "Point " + std::to_string(i + 1) : t, chart_palette_colour(i)});
        }
        return out;
    }
    out.reserve(chart.series.size());
    for (size_t i = 0; i < chart.series.size(); ++i) out.push_back({chart.series[i].name, chart_series_colour(chart, i)});
    return out;
}

// A legend with a stored offset is always laid out as a row, even when its position code says left
// or right.
static bool legend_is_horizontal(const Chart& c) {
    return c.legend_offset || c.legend_position == LEGEND_TOP || c.legend_position == LEGEND_BOTTOM;
}

ChartLayout compute_chart_layout(const Chart& chart, ChartPainter& measure, ChartRect rect) {
    ChartLayout lay;
    ChartRect in = chart_inner_rect(rect);
    float iw = in.x1 - in.x0, ih = in.y1 - in.y0;
    bool automatic_title = false;
    if (chart.title) {
        ChartPoint wh = measure.measure_text(*chart.title, CHART_TITLE_SIZE * chart.title_scale);
        ChartPoint tl;
        // Offsets are fractions of the inner rectangle: in a 480 px wide chart the inner width is
        // 464, so x = 0.25 puts the title 116 px from the inner left edge.
        if (chart.title_offset) {
            tl = ChartPoint{in.x0 + chart.title_offset->x * iw, in.y0 + chart.title_offset->y * ih};
        } else {
            tl = ChartPoint{(in.x0 + in.x1) / 2 - wh.x / 2, in.y0};
            automatic_title = true;
        }
        lay.title_rect = ChartRect{tl.x, tl.y, tl.x + wh.x, tl.y + wh.y};
    }
    // Only a title without an offset reserves the band. A moved title floats over the plot and the
    // plot gets the full height.
    float top = automatic_title ? in.y0 + CHART_TITLE_BAND : in.y0;
    lay.plot_rect = ChartRect{in.x0, top, in.x1, in.y1};

    float lw = 0, lh = 0;
    // Without any series there is no legend, even for Pie and Doughnut, whose entries come from
    // the categories.
    bool legend = chart.show_legend && !chart.series.empty();
    if (legend) {
        std::vector<ChartLegendEntry> entries = chart_legend_entries(chart);
        float s = chart.legend_scale;
        if (!entries.empty()) {
            if (legend_is_horizontal(chart)) {
                // Each entry takes its text, a swatch of 10 * s, a gap of 5 and 14 of space before
                // the next entry. Texts 40 and 60 wide at scale 1 give 69 + 89 = 158, and dropping
                // the space after the last entry leaves 144.
                for (const ChartLegendEntry& e : entries)
                    lw += measure.measure_text(e.text, CHART_LEGEND_SIZE * s).x + 10 * s + 5 + 14;
                lw = std::max(lw - 14, 0.0f);
                lh = 18 * s;
            } else {
                // A column is as wide as its widest entry plus 6, and 18 * s high per entry, so
                // three entries at scale 1 take 54.
                for (const ChartLegendEntry& e : entries)
                    lw = std::max(lw, measure.measure_text(e.text, CHART_LEGEND_SIZE * s).x + 10 * s + 5);
                lw += 6;
                lh = 18 * s * float(entries.size());
            }
        }
        ChartPoint tl;
        float cx = (in.x0 + in.x1) / 2, cy = (in.y0 + in.y1) / 2;
        if (chart.legend_offset) {
            tl = ChartPoint{in.x0 + chart.legend_offset->x * iw, in.y0 + chart.legend_offset->y * ih};
        } else {
            switch (chart.legend_position) {
            case LEGEND_LEFT: tl = ChartPoint{in.x0, cy - lh / 2}; break;
            case LEGEND_TOP: tl = ChartPoint{cx - lw / 2, top}; break;
            case LEGEND_BOTTOM: tl = ChartPoint{cx - lw / 2, in.y1 - lh}; break;
            default: tl = ChartPoint{in.x1 - lw, cy - lh / 2}; break;
            }
            // Only a legend at an automatic position takes room from the plot. At the right with
            // lw = 80 the plot ends 86 px before the inner edge; a legend with an offset lies over
            // the plot instead.
            switch (chart.legend_position) {
            case LEGEND_LEFT: lay.plot_rect.x0 = in.x0 + lw + 6; break;
            case LEGEND_TOP: lay.plot_rect.y0 = top + lh + 2; break;
            case LEGEND_BOTTOM: lay.plot_rect.y1 = in.y1 - (lh + 2); break;
            default: lay.plot_rect.x1 = in.x1 - (lw + 6); break;
            }
        }
        lay.legend_rect = ChartRect{tl.x, tl.y, tl.x + lw, tl.y + lh};
    }
    // A stored plot area replaces whatever the title band and legend left, so it comes last. Its
    // corners are fractions of the inner rectangle, and it may overlap both.
    if (chart.plot_area) {
        const ChartRect& f = *chart.plot_area;
        lay.plot_rect = ChartRect{in.x0 + f.x0 * iw, in.y0 + f.y0 * ih, in.x0 + f.x1 * iw, in.y0 + f.y1 * ih};
    }
    return lay;
}

// ---- painting -------------------------------------------------------------------------------

static void paint_legend(const Chart& chart, ChartPainter& p, ChartRect L) {
    std::vector<ChartLegendEntry> entries = chart_legend_entries(chart);
    float s = chart.legend_scale, size = CHART_LEGEND_SIZE * s;
    Rgba text_colour = chart_colour(CHART_TEXT_COLOUR);
    if (legend_is_horizontal(chart)) {
        std::vector<float> widths(entries.size());
        float total = 0;
        for (size_t i = 0; i < entries.size(); ++i) {
            widths[i] = p.measure_text(entries[i].text, size).x;
            total += widths[i] + 10 * s + 5 + 14;
        }
        float cy = (L.y0 + L.y1) / 2;
        // Subtracts the space after the last entry, as the layout did, so the row is centred on
        // the legend rectangle.
        float x = (L.x0 + L.x1) / 2 - (total - 14) / 2;
        // An entry that starts within the rectangle is drawn whole; entries starting beyond its
        // right edge are skipped.
        for (size_t i = 0; i < entries.size() && x <= L.x1; ++i) {
            p.fill_rect(ChartRect{x, cy - 5 * s, x + 10 * s, cy + 5 * s}, entries[i].colour, 2);
            float tx = x + 10 * s + 5;
            p.text(ChartPoint{tx, cy}, CHART_LEFT, CHART_MIDDLE, size, text_colour, entries[i].text);
            x = tx + widths[i] + 14;
        }
        return;
    }
    float row = 18 * s;
    for (size_t i = 0; i < entries.size(); ++i) {
        float y0 = L.y0 + row * float(i);
        // The 1 px of slack keeps float rounding from dropping the last row, since the layout made
        // the rectangle exactly as high as its rows.
        if (y0 + row > L.y1 + 1) break;
        float my = y0 + row / 2;
        p.fill_rect(ChartRect{L.x0, my - 5 * s, L.x0 + 10 * s, my + 5 * s}, entries[i].colour, 2);
        p.text(ChartPoint{L.x0 + 10 * s + 5, my}, CHART_LEFT, CHART_MIDDLE, size, text_colour, entries[i].text);
    }
}

// Looks only at whether the lists are empty: a category label or a NaN value already counts as
// data.
static bool chart_has_no_data(const Chart& chart) {
    if (!chart.category_labels.empty()) return false;
    for (const ChartSeries& s : chart.series)
        if (!s.values.empty()) return false;
    return true;
}

void paint_chart(const Chart& chart, ChartPainter& p, ChartRect rect, const ChartLayout& layout) {
    p.fill_rect(rect, chart_colour(0xFFFFFF), 3);
    p.stroke_rect(rect, chart_colour(CHART_CARD_OUTLINE_COLOUR), 3, 1);
    ChartRect in = chart_inner_rect(rect);
    // The card is drawn at any size, but with an inner side under 24 px (an outer side under 40)
    // nothing goes on it.
    if (in.x1 - in.x0 < 24 || in.y1 - in.y0 < 24) return;
    if (chart.title && layout.title_rect) {
        const ChartRect& t = *layout.title_rect;
        p.text(ChartPoint{(t.x0 + t.x1) / 2, t.y0}, CHART_CENTRE, CHART_TOP, CHART_TITLE_SIZE * chart.title_scale,
               chart_colour(CHART_TITLE_COLOUR), *chart.title);
    }
    if (layout.legend_rect) paint_legend(chart, p, *layout.legend_rect);
    const ChartRect& plot = layout.plot_rect;
    // Title and legend are already painted here, so a cramped chart loses only its plot.
    if (plot.x1 - plot.x0 < 20 || plot.y1 - plot.y0 < 20) return;
    if (chart_has_no_data(chart)) {
        p.text(ChartPoint{(plot.x0 + plot.x1) / 2, (plot.y0 + plot.y1) / 2}, CHART_CENTRE, CHART_MIDDLE, CHART_NOTICE_SIZE,
               chart_colour(CHART_TEXT_COLOUR), "No data");
        return;
    }
    // Column, Line and Area share one painter and differ only in the mode passed to it.
    switch (chart.kind) {
    case ChartKind::Column: paint_column_line_area(chart, p, plot, ChartCategoryMode::Columns); break;
    case ChartKind::Line: paint_column_line_area(chart, p, plot, ChartCategoryMode::Lines); break;
    case ChartKind::Area: paint_column_line_area(chart, p, plot, ChartCategoryMode::Areas); break;
    case ChartKind::Bar: paint_bar_chart(chart, p, plot); break;
    case ChartKind::Pie: paint_pie_chart(chart, p, plot); break;
    case ChartKind::Doughnut: paint_doughnut_chart(chart, p, plot); break;
    case ChartKind::Radar: paint_radar_chart(chart, p, plot); break;
    case ChartKind::Scatter: paint_scatter_chart(chart, p, plot); break;
    case ChartKind::Bubble: paint_bubble_chart(chart, p, plot); break;
    case ChartKind::Stock: paint_stock_chart(chart, p, plot); break;
    case ChartKind::Combo: paint_combo_chart(chart, p, plot); break;
    }
}

// ---- axis titles ----------------------------------------------------------------------------

void paint_axis_title_text(ChartPainter& p, std::string_view text, ChartPoint top_left, ChartTextTurn turn) {
    p.turned_text(top_left, turn, CHART_AXIS_TITLE_SIZE, chart_colour(CHART_TEXT_COLOUR), text);
}

void paint_axis_titles(const Chart& chart, ChartPainter& p, ChartRect inner, ChartRect outer, bool secondary) {
    Rgba colour = chart_colour(CHART_TEXT_COLOUR);
    float cy = (inner.y0 + inner.y1) / 2;
    if (chart.x_axis_title)
        p.text(ChartPoint{(inner.x0 + inner.x1) / 2, outer.y1 - 1}, CHART_CENTRE, CHART_BOTTOM, CHART_AXIS_TITLE_SIZE,
               colour, *chart.x_axis_title);
    if (chart.y_axis_title) {
        // The text is turned, so its measured width becomes its height on screen. Upward text
        // starts at its lower end: with cy = 150 and w = 60 it begins at y = 180 and ends at 120.
        float w = p.measure_text(*chart.y_axis_title, CHART_AXIS_TITLE_SIZE).x;
        paint_axis_title_text(p, *chart.y_axis_title, ChartPoint{outer.x0 + 1, cy + w / 2}, ChartTextTurn::Upward);
    }
    if (secondary && chart.y2_axis_title) {
        // Downward text starts at its upper end, hence minus half the width where the Y title adds
        // it.
        float w = p.measure_text(*chart.y2_axis_title, CHART_AXIS_TITLE_SIZE).x;
        paint_axis_title_text(p, *chart.y2_axis_title, ChartPoint{outer.x1 - 12, cy - w / 2}, ChartTextTurn::Downward);
    }
}
