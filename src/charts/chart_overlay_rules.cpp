// chart_overlay_rules.cpp: refresh, hash, picking, the drag rules and the selection.
#include "charts/chart_overlay_rules.h"

#include <algorithm>
#include <cstring>

#include "charts/chart_ops.h"
#include "model/sheet.h"

// ---- refresh --------------------------------------------------------------------------------

// The sheet a link's cells lie on: the chart's own, else the workbook's sheet of that
// exact name; none when that sheet is gone (the chart keeps the values it showed).
static const Sheet* linked_sheet(const ChartRange& r, const Sheet& own, std::span<const Sheet> workbook) {
    if (r.sheet.empty()) return &own;
    for (const Sheet& s : workbook)
        if (s.name == r.sheet) return &s;
    return nullptr;
}

static void read_numbers(const Sheet& own, std::span<const Sheet> workbook, const ChartRange& r, std::vector<double>& out) {
    const Sheet* sheet = linked_sheet(r, own, workbook);
    // Returns before the clear, so when the linked sheet is gone the list keeps the numbers it
    // had.
    if (!sheet) return;
    out.clear();
    // A reversed range leaves the list empty, unlike a missing sheet, which leaves it as it was.
    if (r.row_min > r.row_max || r.col_min > r.col_max) return;
    // Reads row by row: a range of 3 rows and 2 columns gives 6 values, the first two from the top
    // row.
    for (uint64_t row = r.row_min; row <= r.row_max; ++row)
        for (uint64_t col = r.col_min; col <= r.col_max; ++col) out.push_back(chart_cell_number(*sheet, row, col));
}

static void read_linked_title(const Sheet& own, std::span<const Sheet> workbook, const std::optional<ChartRange>& link,
                              std::optional<std::string>& title) {
    if (!link) return;
    // A blank cell gives no text and so removes the title, while a missing sheet leaves the title
    // alone.
    if (const Sheet* sheet = linked_sheet(*link, own, workbook))
        title = nonblank_cell_text(sheet->grid, link->row_min, link->col_min);
}

// The own sheet's generation when every link lies on it (as charts always did), else
// that generation mixed with the position and generation of each linked sheet, so an
// edit on any of them, or a linked sheet going away, makes the chart stale.
static uint64_t data_stamp(const Chart& chart, const Sheet& own, std::span<const Sheet> workbook) {
    uint64_t h = own.generation;
    bool other = false;
    auto mix = [&](const std::optional<ChartRange>& link) {
        if (!link || link->sheet.empty()) return;
        // The first link with a sheet name restarts the stamp from a hash seed mixed with the own
        // generation. Charts without such a link never get here and keep the plain generation as
        // their stamp.
        if (!other) h = 0xcbf29ce484222325ull ^ own.generation;
        other = true;
        const Sheet* s = linked_sheet(*link, own, workbook);
        // The subtraction is valid because empty names have returned above, so a sheet found here
        // is an element of the workbook span. The position tells apart two sheets of equal
        // generation; a missing sheet gets UINT64_MAX and 0, so its removal or return changes the
        // stamp.
        const uint64_t words[2] = {s ? uint64_t(s - workbook.data()) : UINT64_MAX, s ? s->generation : 0};
        for (uint64_t w : words) {
            h ^= w;
            h *= 0x100000001b3ull;
            h ^= h >> 29;
        }
    };
    for (const ChartSeries& s : chart.series) {
        mix(s.values_range);
        mix(s.x_values_range);
        mix(s.bubble_sizes_range);
        mix(s.name_link);
    }
    mix(chart.category_range);
    mix(chart.title_link);
    mix(chart.x_axis_title_link);
    mix(chart.y_axis_title_link);
    mix(chart.y2_axis_title_link);
    return h;
}

static void read_chart_links(Chart& chart, const Sheet& sheet, std::span<const Sheet> workbook);

// With an empty workbook, links that name a sheet find nothing and their values stay as they are.
bool refresh_chart_data(Chart& chart, const Sheet& sheet) { return refresh_chart_data(chart, sheet, {}); }

bool refresh_chart_data(Chart& chart, const Sheet& sheet, std::span<const Sheet> workbook) {
    const uint64_t stamp = data_stamp(chart, sheet, workbook);
    // An equal stamp means no linked sheet has changed since the last read, so the cells aren't
    // touched. The result tells the caller whether a read took place.
    if (chart.data_generation == stamp) return false;
    read_chart_links(chart, sheet, workbook);
    chart.data_generation = stamp;
    return true;
}

// Replaces only what has a link; values, names and titles without one stay as they were set.
static void read_chart_links(Chart& chart, const Sheet& sheet, std::span<const Sheet> workbook) {
    for (ChartSeries& s : chart.series) {
        if (s.values_range) read_numbers(sheet, workbook, *s.values_range, s.values);
        if (s.x_values_range) read_numbers(sheet, workbook, *s.x_values_range, s.x_values);
        if (s.bubble_sizes_range) read_numbers(sheet, workbook, *s.bubble_sizes_range, s.bubble_sizes);
        // A blank name cell keeps the series' previous name, whereas a blank title cell clears its
        // title.
        if (s.name_link)
            if (const Sheet* from = linked_sheet(*s.name_link, sheet, workbook))
                if (std::optional<std::string> name = nonblank_cell_text(from->grid, s.name_link->row_min, s.name_link->col_min))
                    s.name = std::move(*name);
    }
    // Each cell in the range adds one label, even when its text is empty, so labels keep their
    // positions. chart_legend_entries later shows an empty one as "Point n" in a pie.
    if (chart.category_range)
        if (const Sheet* from = linked_sheet(*chart.category_range, sheet, workbook)) {
            const ChartRange& r = *chart.category_range;
            chart.category_labels.clear();
            if (r.row_min <= r.row_max && r.col_min <= r.col_max)
                for (uint64_t row = r.row_min; row <= r.row_max; ++row)
                    for (uint64_t col = r.col_min; col <= r.col_max; ++col)
                        chart.category_labels.push_back(chart_cell_text(*from, row, col));
        }
    read_linked_title(sheet, workbook, chart.title_link, chart.title);
    read_linked_title(sheet, workbook, chart.x_axis_title_link, chart.x_axis_title);
    read_linked_title(sheet, workbook, chart.y_axis_title_link, chart.y_axis_title);
    read_linked_title(sheet, workbook, chart.y2_axis_title_link, chart.y2_axis_title);
}

// ---- hash -----------------------------------------------------------------------------------

namespace {

// FNV-1a over 64-bit words, finished with a murmur mix.
struct Hasher {
    uint64_t h = 0xcbf29ce484222325ull;
    void word(uint64_t v) {
        // Takes the bytes by shifting, lowest first, so the result doesn't depend on the machine's
        // byte order.
        for (int i = 0; i < 8; ++i) {
            h ^= (v >> (8 * i)) & 0xFF;
            h *= 0x100000001b3ull;
        }
    }
    void f64(double v) {
        uint64_t bits;
        // Hashes the bit pattern, so 0.0 and -0.0 count as different and NaN needs no special
        // case.
        std::memcpy(&bits, &v, 8);
        word(bits);
    }
    void f32(float v) { f64(double(v)); }
    void text(const std::string& s) {
        // The length goes first so that neighbouring texts can't run together: "ab", "c" and "a",
        // "bc" hash differently.
        word(s.size());
        for (unsigned char c : s) {
            h ^= c;
            h *= 0x100000001b3ull;
        }
    }
    void opt_text(const std::optional<std::string>& s) {
        // The flag separates a missing text from an empty one: the first adds the word 0, the
        // second 1 and then a length of 0.
        word(s ? 1 : 0);
        if (s) text(*s);
    }
    void opt_f64(const std::optional<double>& v) {
        word(v ? 1 : 0);
        if (v) f64(*v);
    }
    // Doesn't hash the length itself, so the caller must add the sizes first.
    void list(const std::vector<double>& v) {
        // Bulk words: the series data dominates the cost of a large chart.
        for (double d : v) {
            uint64_t bits;
            std::memcpy(&bits, &d, 8);
            h = (h ^ bits) * 0x9E3779B97F4A7C15ull;
            // The multiplication carries changes only towards the high bits; the shift brings them
            // back down before the next value.
            h ^= h >> 29;
        }
    }
    uint64_t done() const {
        // Mixes a copy and leaves the running state unchanged.
        uint64_t x = h;
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdull;
        x ^= x >> 33;
        x *= 0xc4ceb9fe1a85ec53ull;
        x ^= x >> 33;
        return x;
    }
};

}  // namespace

// Gives equal hashes for equal content under equal paint settings. A field that affects the
// picture must be added here, or changing it leaves the hash the same. The chart's rect and
// data_generation are not included, so moving a chart, or re-reading cells that give the same
// values, keeps the hash.
uint64_t chart_content_hash(const Chart& c, const ChartPaintSettings& ps) {
    Hasher h;
    h.word(uint64_t(c.kind));
    h.word(uint64_t(c.grouping));
    h.word(uint64_t(c.data_labels));
    h.word(uint64_t(c.legend_position));
    h.word(c.smooth);
    h.word(c.scatter_lines);
    h.word(c.show_legend);
    h.word(c.radar_filled);
    h.word(c.show_markers);
    h.word(c.doughnut_hole);
    h.word(c.gap_width);
    h.word(c.value_gridlines);
    h.opt_text(c.title);
    h.opt_text(c.x_axis_title);
    h.opt_text(c.y_axis_title);
    h.opt_text(c.y2_axis_title);
    h.opt_text(c.value_number_format);
    h.word(c.category_labels.size());
    for (const std::string& t : c.category_labels) h.text(t);
    h.opt_f64(c.value_axis_min);
    h.opt_f64(c.value_axis_max);
    h.f32(c.title_scale);
    h.f32(c.legend_scale);
    // The three flags come before the coordinates, so the same two numbers stored as a title
    // offset or as a legend offset hash differently.
    h.word(c.title_offset ? 1 : 0);
    h.word(c.legend_offset ? 1 : 0);
    h.word(c.plot_area ? 1 : 0);
    if (c.title_offset) h.f32(c.title_offset->x), h.f32(c.title_offset->y);
    if (c.legend_offset) h.f32(c.legend_offset->x), h.f32(c.legend_offset->y);
    if (c.plot_area) h.f32(c.plot_area->x0), h.f32(c.plot_area->y0), h.f32(c.plot_area->x1), h.f32(c.plot_area->y1);
    for (const ChartSeries& s : c.series) {
        h.text(s.name);
        h.word(s.colour ? 1 : 0);
        // Packs red lowest and alpha highest: opaque #4472C4 becomes 0xFFC47244.
        if (s.colour) h.word(uint64_t(s.colour->r) | uint64_t(s.colour->g) << 8 | uint64_t(s.colour->b) << 16 | uint64_t(s.colour->a) << 24);
        h.word(s.secondary_axis);
        h.word(uint64_t(s.combo_kind));
        h.word(s.no_markers);
        h.word(s.no_line);
        // All three sizes come before the numbers, so a value that moves from the end of one list
        // to the start of the next still changes the hash.
        h.word(s.values.size());
        h.word(s.x_values.size());
        h.word(s.bubble_sizes.size());
        h.list(s.values);
        h.list(s.x_values);
        h.list(s.bubble_sizes);
    }
    h.f32(ps.pixels_per_point);
    h.word(ps.smooth_edges);
    h.f32(ps.smoothing_width);
    h.word(ps.font_texture);
    h.word(ps.font_generation);
    return h.done();
}

// ---- geometry -------------------------------------------------------------------------------

ChartPoint chart_fraction(ChartPoint p, const ChartRect& in) {
    // The inverse of how compute_chart_layout places offsets: with an inner left edge of 8 and a
    // width of 464, x = 124 gives 0.25. The divisor is at least 1 so an empty rectangle can't
    // divide by zero. The result isn't clamped and can fall outside 0 to 1.
    return ChartPoint{(p.x - in.x0) / std::max(in.x1 - in.x0, 1.0f), (p.y - in.y0) / std::max(in.y1 - in.y0, 1.0f)};
}

static bool inside(const ChartRect& r, ChartPoint p, float grow) {
    return p.x >= r.x0 - grow && p.x <= r.x1 + grow && p.y >= r.y0 - grow && p.y <= r.y1 + grow;
}

ChartPart pick_chart_part(const ChartLayout& layout, std::optional<ChartPoint> at) {
    if (!at) return CHART_PART_WHOLE;
    // The title and legend may lie over the plot, so they are tested first; the title wins where
    // those two overlap. Both can be hit 3 px outside their edge, the plot only within it.
    if (layout.title_rect && inside(*layout.title_rect, *at, 3)) return CHART_PART_TITLE;
    if (layout.legend_rect && inside(*layout.legend_rect, *at, 3)) return CHART_PART_LEGEND;
    if (inside(layout.plot_rect, *at, 0)) return CHART_PART_PLOT_AREA;
    return CHART_PART_WHOLE;
}

// Clockwise from the top left corner. The two numbers place the handle as fractions of the width
// and height; the four flags say whether it moves the left, top, right and bottom edge, in that
// order.
const ChartResizeHandle CHART_RESIZE_HANDLES[8] = {
    {"rz_nw", 0, 0, true, true, false, false},   {"rz_n", 0.5f, 0, false, true, false, false},
    {"rz_ne", 1, 0, false, true, true, false},   {"rz_e", 1, 0.5f, false, false, true, false},
    {"rz_se", 1, 1, false, false, true, true},   {"rz_s", 0.5f, 1, false, false, false, true},
    {"rz_sw", 0, 1, true, false, false, true},   {"rz_w", 0, 0.5f, true, false, false, false},
};

ChartPoint chart_handle_centre(const ChartResizeHandle& h, const ChartRect& r) {
    return ChartPoint{r.x0 + h.fx * (r.x1 - r.x0), r.y0 + h.fy * (r.y1 - r.y0)};
}

void apply_chart_resize(Chart& chart, const ChartEdgeMoves& m) {
    // With no edge moving the rectangle is left alone, even one that is below the minimum size.
    if (!m.any()) return;
    ChartRect r = chart.rect;
    float left = r.x0 + m.left, right = r.x1 + m.right, top = r.y0 + m.top, bottom = r.y1 + m.bottom;
    // At the minimum width the edge being dragged stops and the opposite one stays put. Without
    // the test, dragging the left edge too far would push the right edge along. The height below
    // works the same way.
    if (right - left < CHART_MIN_WIDTH) {
        if (m.moves_left) left = right - CHART_MIN_WIDTH;
        else right = left + CHART_MIN_WIDTH;
    }
    if (bottom - top < CHART_MIN_HEIGHT) {
        if (m.moves_top) top = bottom - CHART_MIN_HEIGHT;
        else bottom = top + CHART_MIN_HEIGHT;
    }
    chart.rect = ChartRect{left, top, right, bottom};
}

// The movement d is added to the position in the layout, not to the stored offset, so it must be
// the distance moved since that layout was computed. Storing a first offset also ends automatic
// placement: the next layout reserves no space for that title or legend.
void apply_part_drag(Chart& chart, ChartPart part, const ChartLayout& layout, const ChartRect& inner, ChartPoint d) {
    switch (part) {
    case CHART_PART_TITLE:
        if (layout.title_rect)
            chart.title_offset = chart_fraction(ChartPoint{layout.title_rect->x0 + d.x, layout.title_rect->y0 + d.y}, inner);
        break;
    case CHART_PART_LEGEND:
        if (layout.legend_rect)
            chart.legend_offset = chart_fraction(ChartPoint{layout.legend_rect->x0 + d.x, layout.legend_rect->y0 + d.y}, inner);
        break;
    case CHART_PART_PLOT_AREA: {
        const ChartRect& p = layout.plot_rect;
        // Both corners move by the same distance, so the plot keeps its size.
        ChartPoint a = chart_fraction(ChartPoint{p.x0 + d.x, p.y0 + d.y}, inner);
        ChartPoint b = chart_fraction(ChartPoint{p.x1 + d.x, p.y1 + d.y}, inner);
        chart.plot_area = ChartRect{a.x, a.y, b.x, b.y};
        break;
    }
    default: break;
    }
}

void apply_plot_resize(Chart& chart, const ChartLayout& layout, const ChartRect& inner, ChartPoint p) {
    const ChartRect& plot = layout.plot_rect;
    ChartPoint a = chart_fraction(ChartPoint{plot.x0, plot.y0}, inner);
    // The top left corner stays and p moves the bottom right one. The minimum size is applied in
    // pixels, before the conversion to fractions.
    ChartPoint b = chart_fraction(ChartPoint{std::max(plot.x1 + p.x, plot.x0 + CHART_MIN_PLOT_WIDTH),
                                             std::max(plot.y1 + p.y, plot.y0 + CHART_MIN_PLOT_HEIGHT)},
                                  inner);
    chart.plot_area = ChartRect{a.x, a.y, b.x, b.y};
}

float scaled_chart_text(float scale, float dx, float width) {
    // Scales with the drag relative to the text's width: scale 1, width 100 and dx = 50 give 1.5.
    // Widths under 20 count as 20, so a very short text doesn't jump in size with a small
    // movement.
    float s = scale * (1 + dx / std::max(width, 20.0f));
    if (!(s >= 0.4f)) s = 0.4f;  // NaN too
    if (s > 4.0f) s = 4.0f;
    return s;
}

// ---- selection ------------------------------------------------------------------------------

void finish_chart_selection(const ChartOverlaySelection& frame, std::optional<ChartPoint> press,
                            const std::vector<ChartRect>& screen_rects, std::optional<uint64_t>& selected_chart,
                            uint8_t& selected_part) {
    if (frame.clicked) {
        // Clicking another chart starts with the whole chart selected; clicking the same chart
        // again keeps its part.
        if (selected_chart != frame.clicked) selected_part = CHART_PART_WHOLE;
        selected_chart = frame.clicked;
    } else if (press) {
        bool on_chart = false;
        for (const ChartRect& r : screen_rects) on_chart |= inside(r, *press, 0);
        // Only a press outside every chart clears the selection. A press on a chart that isn't a
        // click, such as the start of a drag, changes nothing here.
        if (!on_chart) {
            selected_chart.reset();
            selected_part = CHART_PART_WHOLE;
        }
    }
    // Applied last, so a part chosen in the same frame as a click on a new chart survives the
    // reset above.
    if (frame.chosen) selected_part = *frame.chosen;
}
