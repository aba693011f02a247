// chart_xml_import.cpp: the chart part reader.
//
// Index:
//   parse_hex_rgb, non_general_format
//   ImportState              context flags and pending pieces of one pass
//   start elements           on_start
//   end elements             on_end, complete_series, complete_value_axis
//   finishing                finish_chart
//   import_chart_part
#include "files/charts/chart_xml_import.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "files/charts/chart_xml_readers.h"
#include "files/package/ooxml_helpers.h"
#include "files/package/xml_reader.h"
#include "model/unsigned_text.h"

// ---- parse_hex_rgb, non_general_format ---------------------------------------------------------

static int hex_digit(char c) {
    // Returns 0 to 15, or -1 for any other character, which parse_hex_rgb takes as failure of the
    // whole colour.
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Needs exactly six digits once spaces and leading "#" signs are gone, so eight-digit forms with
// alpha are refused. "#FF8000" gives 15 * 16 + 15 = 255, then 128 and 0, with alpha set to 255.
std::optional<Rgba> parse_hex_rgb(std::string_view text) {
    std::string_view s = trim_xml_space(text);
    while (!s.empty() && s[0] == '#') s.remove_prefix(1);
    if (s.size() != 6) return std::nullopt;
    uint8_t bytes[3];
    for (int i = 0; i < 3; ++i) {
        int hi = hex_digit(s[2 * i]), lo = hex_digit(s[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes[i] = uint8_t(hi * 16 + lo);
    }
    return Rgba{bytes[0], bytes[1], bytes[2], 255};
}

// Missing, empty and "General" all mean no special format, so the chart stores a format only when
// there is one to apply. The comparison is exact, including case.
std::optional<std::string> non_general_format(std::optional<std::string> text) {
    if (!text || text->empty() || *text == "General") return std::nullopt;
    return text;
}

// ---- ImportState --------------------------------------------------------------------------------

namespace {

// Marks a gap in a number list. dense_points fills unused indices with it, and the exporter leaves
// such points out.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The first three kinds can share a plot area as a Combo; finish_chart passes over GROUP_OTHER
// when it counts groups for that decision.
enum : uint8_t { GROUP_BAR = 0, GROUP_LINE = 1, GROUP_AREA = 2, GROUP_OTHER = 3 };

// One chart-type element of the plot area. Its axis ids are added as they are read, and series
// refer to it by its position in ImportState::groups.
struct ChartGroup {
    std::vector<uint64_t> axis_ids;
    uint8_t kind = GROUP_OTHER;
};

// The numeric values also serve as bit positions in cached_parts, so Values, being 3, sets bit 8.
// A byte has room for eight of them.
enum class SeriesPart : uint8_t { None, Name, Categories, Values, XValues, BubbleSizes };
// Tells which kind of element the text is being gathered for. The end handlers check it, so an
// element whose start was not accepted does nothing at its end.
enum class Collecting : uint8_t { None, Value, Run, Formula };
enum class LayoutTarget : uint8_t { Title, Legend, PlotArea };

// Points stay as pairs of index and value until the series ends, because a cache may skip indices
// or repeat them. dense_points then turns them into lists.
struct PendingSeries {
    std::string name;
    std::vector<std::pair<uint32_t, std::string>> categories;
    std::vector<std::pair<uint32_t, double>> values, x_values, bubble_sizes;
    std::optional<Rgba> colour;
    ChartSeriesFormulas formulas;
    uint8_t cached_parts = 0;  // bit per SeriesPart that held a cache or literal
    bool no_markers = false, no_line = false;
};

// Held back until the axis ends, since the position decides which fields of the chart it fills,
// and the bounds come before the position in the file. A blank position means none was read.
struct PendingValueAxis {
    std::optional<uint64_t> id;
    char position = ' ';
    std::optional<std::string> title;
    std::optional<double> min, max;
    std::optional<std::string> number_format;
};

// The reader keeps no stack of open elements. These flags say where the pass is: on_start sets
// them, on_end clears them, and the same element name can mean different things depending on them.
struct ImportState {
    // context flags
    bool in_plot_area = false, in_chart_title = false, in_axis_title = false, in_legend = false;
    bool in_value_axis = false, in_category_axis = false, in_series = false;
    bool in_shape_properties = false, in_line_properties = false;
    bool in_series_shape = false;  // the shape properties are the series' own, not a marker's or label's
    uint32_t series_depth = 0;     // open elements inside the current series

    std::optional<ChartKind> kind;
    std::vector<ChartGroup> groups;

    SeriesPart part = SeriesPart::None;
    PendingSeries series;
    uint32_t point_index = 0;
    uint32_t point_limit = CHART_POINT_INDEX_LIMIT;  // of the current cache
    // Holds a position in groups for each series. This list, series_formulas and chart.series grow
    // together in complete_series and must keep the same length, as finish_chart indexes them side
    // by side.
    std::vector<size_t> series_groups;  // per completed series
    std::vector<ChartSeriesFormulas> series_formulas;  // per completed series
    // Shared by all lists of all series, so many small series are held to the same total as one
    // huge one.
    size_t budget = CHART_IMPORT_BUDGET_BYTES;

    PendingValueAxis value_axis;
    std::optional<std::string> category_axis_title;
    std::vector<std::pair<uint64_t, char>> value_axes;

    LayoutTarget layout_target = LayoutTarget::PlotArea;
    bool layout_collected = false;
    float layout[4] = {0, 0, 0, 0};  // x, y, w, h

    std::string text;
    Collecting collecting = Collecting::None;

    bool show_value = false, show_category = false, show_percent = false;
    Chart chart;
};

// Keeps a missing attribute apart from an empty one: the first gives nullopt, the second an empty
// string.
std::optional<std::string> decoded_val(const XmlStartTag& tag) {
    std::optional<std::string_view> raw = find_raw_attr(tag, "val");
    if (!raw) return std::nullopt;
    return attr_text(*raw);
}

// Writes group_kind only on a match. The 3-D variants and ofPieChart are read as their flat
// counterparts. A bar chart counts as Column until its barDir says otherwise.
std::optional<ChartKind> chart_type_element(std::string_view local, uint8_t& group_kind) {
    struct Row {
        const char* name;
        uint8_t group;
        ChartKind kind;
    };
    static const Row rows[] = {
        {"barChart", GROUP_BAR, ChartKind::Column},       {"bar3DChart", GROUP_BAR, ChartKind::Column},
        {"lineChart", GROUP_LINE, ChartKind::Line},       {"line3DChart", GROUP_LINE, ChartKind::Line},
        {"areaChart", GROUP_AREA, ChartKind::Area},       {"area3DChart", GROUP_AREA, ChartKind::Area},
        {"pieChart", GROUP_OTHER, ChartKind::Pie},        {"pie3DChart", GROUP_OTHER, ChartKind::Pie},
        {"ofPieChart", GROUP_OTHER, ChartKind::Pie},      {"doughnutChart", GROUP_OTHER, ChartKind::Doughnut},
        {"scatterChart", GROUP_OTHER, ChartKind::Scatter}, {"radarChart", GROUP_OTHER, ChartKind::Radar},
        {"bubbleChart", GROUP_OTHER, ChartKind::Bubble},  {"stockChart", GROUP_OTHER, ChartKind::Stock},
    };
    for (const Row& r : rows)
        if (local == r.name) {
            group_kind = r.group;
            return r.kind;
        }
    return std::nullopt;
}

// Points at the title of the axis being read, or is null outside the axis types handled here, so
// callers must test it before use.
std::optional<std::string>* pending_axis_title(ImportState& s) {
    if (s.in_value_axis) return &s.value_axis.title;
    if (s.in_category_axis) return &s.category_axis_title;
    return nullptr;
}

// ---- start elements ----------------------------------------------------------------------------

void on_start(ImportState& s, const XmlStartTag& tag, std::string_view local, bool empty) {
    // One chain of tests on the name without its prefix. Several branches test for an empty
    // element first, because import_chart_part calls no on_end for it and a context opened there
    // would stay open.
    Chart& c = s.chart;
    uint8_t group_kind = GROUP_OTHER;
    if (std::optional<ChartKind> k = chart_type_element(local, group_kind)) {
        s.groups.push_back(ChartGroup{{}, group_kind});
        // The first chart-type element names the kind; later ones only add groups, from which
        // finish_chart may make a Combo.
        if (!s.kind) s.kind = *k;
    } else if (local == "plotArea") {
        s.in_plot_area = true;
    } else if (local == "barDir") {
        if (std::optional<std::string> v = decoded_val(tag)) s.kind = *v == "bar" ? ChartKind::Bar : ChartKind::Column;
    } else if (local == "grouping") {
        if (std::optional<std::string> v = decoded_val(tag))
            c.grouping = *v == "stacked"          ? ChartGrouping::Stacked
                         : *v == "percentStacked" ? ChartGrouping::PercentStacked
                                                  : ChartGrouping::Clustered;
    } else if (local == "gapWidth") {
        std::optional<std::string_view> raw = find_raw_attr(tag, "val");
        c.gap_width = raw ? attr_u16(*raw).value_or(150) : 150;
    } else if (local == "holeSize") {
        std::optional<std::string_view> raw = find_raw_attr(tag, "val");
        // Clamps before narrowing to a byte: 300 becomes 90, where a bare cast would have made it
        // 44. An unreadable value leaves the chart's setting as it was.
        if (std::optional<uint32_t> v = raw ? attr_u32(*raw) : std::nullopt) c.doughnut_hole = (uint8_t)std::clamp<uint32_t>(*v, 10, 90);
    } else if (local == "radarStyle") {
        if (decoded_val(tag) == std::optional<std::string>("filled")) c.radar_filled = true;
    } else if (local == "smooth") {
        // The chart has one switch for smoothing, so a single smoothed series turns it on and no
        // later element turns it off.
        if (val_attr_flag(tag)) c.smooth = true;
    } else if (local == "symbol") {
        const bool none = decoded_val(tag) == std::optional<std::string>("none");
        if (!none) c.show_markers = true;
        // The depth counts open elements inside the series, not including this one, so 1 means
        // that only the marker is open. A marker of a single data point lies deeper and does not
        // silence the whole series.
        if (none && s.in_series && s.series_depth == 1) s.series.no_markers = true;  // ser > marker > symbol
    } else if (local == "scatterStyle") {
        std::optional<std::string> v = decoded_val(tag);
        if (v && (*v == "line" || *v == "lineMarker" || *v == "smooth" || *v == "smoothMarker")) c.scatter_lines = true;
    } else if (local == "noFill") {
        // Depth 2 means spPr and ln are the open elements, so this is the outline of the series
        // itself. An unfilled marker outline lies one level deeper and is ignored.
        if (s.in_series && s.in_series_shape && s.in_line_properties && s.series_depth == 2) s.series.no_line = true;
    } else if (local == "showVal" || local == "showCatName" || local == "showPercent") {
        // The flags only collect what was seen anywhere in the part; finish_chart settles which
        // one the chart shows.
        if (val_attr_flag(tag)) (local == "showVal" ? s.show_value : local == "showCatName" ? s.show_category : s.show_percent) = true;
    } else if (local == "majorGridlines") {
        c.value_gridlines = true;
    } else if (local == "legend") {
        c.show_legend = true;
        if (!empty) s.in_legend = true;
    } else if (local == "legendPos") {
        std::optional<std::string> v = s.in_legend ? decoded_val(tag) : std::nullopt;
        // Letters other than t, l and b, "r" among them, put the legend on the right. Without the
        // attribute the position is left alone.
        if (v) c.legend_position = *v == "t" ? LEGEND_TOP : *v == "l" ? LEGEND_LEFT : *v == "b" ? LEGEND_BOTTOM : LEGEND_RIGHT;
    } else if (local == "title") {
        if (empty) return;
        // A title outside the plot area belongs to the chart. Inside it, a title counts only
        // within a value, category or date axis.
        if (!s.in_plot_area) s.in_chart_title = true;
        else if (s.in_value_axis || s.in_category_axis) s.in_axis_title = true;
    } else if (local == "defRPr") {
        if (!s.in_chart_title && !s.in_legend) return;
        std::optional<std::string_view> raw = find_raw_attr(tag, "sz");
        std::optional<float> sz = raw ? attr_f32(*raw) : std::nullopt;
        if (!sz) return;
        // sz is in hundredths of a point. For a chart title 2800 is 28 points and a scale of 2.0;
        // for a legend 1100 gives 1.0. Extreme sizes are held between 0.3 and 5.
        float points = *sz / 100.0f;
        if (s.in_chart_title) c.title_scale = std::clamp(points / 14.0f, 0.3f, 5.0f);
        else c.legend_scale = std::clamp(points / 11.0f, 0.3f, 5.0f);
    } else if (local == "manualLayout") {
        // Clears what an earlier layout left behind, so a coordinate the new one omits reads as 0.
        std::fill(std::begin(s.layout), std::end(s.layout), 0.0f);
        if (s.in_chart_title) {
            s.layout_target = LayoutTarget::Title;
            s.layout_collected = true;
        } else if (s.in_legend) {
            s.layout_target = LayoutTarget::Legend;
            s.layout_collected = true;
        } else {
            s.layout_target = LayoutTarget::PlotArea;
            // Inside the plot area, layouts also occur on data labels and axis titles. Those must
            // not move the plot, so they are not collected and their coordinates are ignored.
            s.layout_collected = s.in_plot_area && !s.in_series && !s.in_value_axis && !s.in_category_axis;
        }
    } else if (local == "x" || local == "y" || local == "w" || local == "h") {
        if (s.layout_collected) s.layout[local == "x" ? 0 : local == "y" ? 1 : local == "w" ? 2 : 3] = val_attr_f32(tag);
    } else if (local == "valAx") {
        s.in_value_axis = true;
        s.value_axis = PendingValueAxis{};
    } else if (local == "catAx" || local == "dateAx") {
        s.in_category_axis = true;
        s.category_axis_title.reset();
    } else if (local == "axId") {
        std::optional<std::string_view> raw = find_raw_attr(tag, "val");
        std::optional<uint64_t> id = raw ? attr_u64(*raw) : std::nullopt;
        if (!id) return;
        // The same element names an axis inside valAx and refers to one inside a chart-type
        // element. The ids of category axes are not needed, because finish_chart decides by value
        // axes alone.
        if (s.in_value_axis) s.value_axis.id = id;
        else if (!s.in_category_axis && !s.groups.empty()) s.groups.back().axis_ids.push_back(*id);
    } else if (local == "axPos") {
        if (!s.in_value_axis) return;
        // Only the first letter is kept; complete_value_axis and finish_chart compare it with r, b
        // and t.
        if (std::optional<std::string> v = decoded_val(tag)) s.value_axis.position = v->empty() ? ' ' : (*v)[0];
    } else if (local == "min" || local == "max") {
        if (!s.in_value_axis) return;
        std::optional<std::string_view> raw = find_raw_attr(tag, "val");
        (local == "min" ? s.value_axis.min : s.value_axis.max) = raw ? attr_f64(*raw) : std::nullopt;
    } else if (local == "numFmt") {
        if (!s.in_value_axis) return;
        std::optional<std::string_view> raw = find_raw_attr(tag, "formatCode");
        s.value_axis.number_format = non_general_format(raw ? std::optional<std::string>(attr_text(*raw)) : std::nullopt);
    } else if (local == "ser") {
        // Starts from an empty series, so nothing from one that was never closed leaks in, and the
        // depth count begins again at 0.
        s.series = PendingSeries{};
        s.part = SeriesPart::None;
        s.in_series = true;
        s.series_depth = 0;
    } else if (local == "tx" || local == "cat" || local == "val" || local == "xVal" || local == "yVal" ||
               local == "bubbleSize") {
        // Outside a series these names mean other things, such as the text of the chart title, and
        // must not select a part.
        if (!s.in_series) return;
        s.part = local == "tx"                        ? SeriesPart::Name
                 : local == "cat"                     ? SeriesPart::Categories
                 : local == "val" || local == "yVal"  ? SeriesPart::Values
                 : local == "xVal"                    ? SeriesPart::XValues
                                                      : SeriesPart::BubbleSizes;
        // Each part begins with the general limit, otherwise the point count of the previous cache
        // would cut this one short.
        s.point_limit = CHART_POINT_INDEX_LIMIT;
    } else if (local == "ptCount") {
        // A cache says how many points it holds; an index past that is no point of it.
        std::optional<std::string_view> raw = s.part != SeriesPart::None ? find_raw_attr(tag, "val") : std::nullopt;
        if (std::optional<uint32_t> n = raw ? attr_u32(*raw) : std::nullopt) s.point_limit = std::min(*n, CHART_POINT_INDEX_LIMIT);
    } else if (local == "pt") {
        std::optional<std::string_view> raw = find_raw_attr(tag, "idx");
        std::optional<uint64_t> idx =
            raw ? parse_unsigned_decimal(trim_xml_space(chart_xml_unescape(*raw)), UINT32_MAX) : std::nullopt;
        // A missing or unreadable index counts as 0, so such a point lands in the first place.
        s.point_index = idx ? (uint32_t)*idx : 0;
    } else if (local == "v") {
        if (empty) return;
        s.text.clear();
        s.collecting = Collecting::Value;
    } else if (local == "numCache" || local == "strCache" || local == "multiLvlStrCache" || local == "numLit" ||
               local == "strLit") {
        if (s.in_series) s.series.cached_parts |= uint8_t(1u << (uint8_t)s.part);
    } else if (local == "f") {
        // A formula is kept only inside a part of a series, because the part decides which formula
        // field it fills when the element ends.
        if (empty || !s.in_series || s.part == SeriesPart::None) return;
        s.text.clear();
        s.collecting = Collecting::Formula;
    } else if (local == "t") {
        if (empty || (!s.in_chart_title && !s.in_axis_title)) return;
        s.text.clear();
        s.collecting = Collecting::Run;
    } else if (local == "spPr") {
        if (empty || !s.in_series) return;
        s.in_shape_properties = true;
        s.in_line_properties = false;
        // Depth 0 means this element sits directly in the series. Shape properties of markers,
        // labels or points are deeper, and only the colour is read from those.
        s.in_series_shape = s.series_depth == 0;
    } else if (local == "ln") {
        if (!empty && s.in_shape_properties) s.in_line_properties = true;
    } else if (local == "srgbClr") {
        // The first fill colour wins and outline colours are passed over. A marker's fill counts
        // too, which is where write_scatter puts the colour of a series without lines.
        if (!s.in_shape_properties || s.in_line_properties || s.series.colour) return;
        std::optional<std::string> v = decoded_val(tag);
        if (v) s.series.colour = parse_hex_rgb(*v);
    }
}

// ---- end elements ------------------------------------------------------------------------------

// A dense list from (index, value) points, later points overwriting earlier ones;
// points that do not fit the part's remaining budget are dropped.
template <class T>
std::vector<T> dense_points(const std::vector<std::pair<uint32_t, T>>& points, const T& blank, size_t bytes_per_entry,
                            size_t& budget) {
    std::vector<T> out;
    if (points.empty()) return out;
    // Limits the length before anything is allocated. With 80 bytes left and 8 per entry 10
    // entries fit, so points at 0, 3 and 12 give a list of 4: 12 is dropped, 1 and 2 stay blank,
    // and 48 bytes remain.
    const size_t fits = budget / bytes_per_entry;
    size_t len = 0;
    for (const auto& [i, v] : points)
        if (i < fits) len = std::max(len, (size_t)i + 1);
    // Cannot go below zero, since len is never more than fits.
    budget -= len * bytes_per_entry;
    out.assign(len, blank);
    for (const auto& [i, v] : points)
        if (i < len) out[i] = v;
    return out;
}

void complete_series(ImportState& s) {
    PendingSeries& p = s.series;
    ChartSeries out;
    // The lists draw on one budget in this order, so when it runs low the values are served first
    // and the categories last.
    out.values = dense_points(p.values, NaN, sizeof(double), s.budget);
    out.x_values = dense_points(p.x_values, NaN, sizeof(double), s.budget);
    out.bubble_sizes = dense_points(p.bubble_sizes, NaN, sizeof(double), s.budget);
    std::vector<std::string> categories = dense_points(p.categories, std::string(), sizeof(std::string), s.budget);
    // Series usually repeat the same labels, and the chart keeps one list: the longest seen, or
    // the earliest among equals.
    if (categories.size() > s.chart.category_labels.size()) s.chart.category_labels = std::move(categories);
    // Formulas are kept beside the caches: the cache fills the part in, the formula
    // links it to its cells (fill_chart_from_formulas).
    s.series_formulas.push_back(std::move(p.formulas));
    // The number is taken before the series is added, so the first unnamed series in an empty
    // chart becomes "Series 1".
    out.name = !p.name.empty() ? std::move(p.name) : "Series " + std::to_string(s.chart.series.size() + 1);
    out.colour = p.colour;
    out.no_markers = p.no_markers;
    out.no_line = p.no_line;
    s.chart.series.push_back(std::move(out));
    // The series belongs to the chart-type element opened last, which is why groups are added at
    // the start tag. If none was opened, 0 is stored.
    s.series_groups.push_back(s.groups.empty() ? 0 : s.groups.size() - 1);
    s.series = PendingSeries{};
}

void complete_value_axis(ImportState& s) {
    PendingValueAxis& a = s.value_axis;
    Chart& c = s.chart;
    if (a.id) s.value_axes.emplace_back(*a.id, a.position);
    // The kind is already known here, because the chart-type elements come before the axes in a
    // plot area.
    const bool xy = s.kind == ChartKind::Scatter || s.kind == ChartKind::Bubble;
    if (a.position == 'r') {
        // Only the title of a right-hand axis is kept. The chart has one set of bounds and one
        // number format, and those belong to the primary value axis.
        if (a.title) c.y2_axis_title = std::move(a.title);
    } else if (xy && (a.position == 'b' || a.position == 't')) {
        // The X axis of an XY chart: its title names the X axis; the chart keeps
        // bounds and format for the value (Y) axis only.
        if (!c.x_axis_title) c.x_axis_title = std::move(a.title);
    } else {
        // Here the first title wins, while bounds and format come from the last axis that states
        // them. An axis that leaves them out does not erase earlier ones.
        if (!c.y_axis_title) c.y_axis_title = std::move(a.title);
        if (a.min) c.value_axis_min = a.min;
        if (a.max) c.value_axis_max = a.max;
        if (a.number_format) c.value_number_format = std::move(a.number_format);
    }
    s.value_axis = PendingValueAxis{};
}

// Creates the string on the first run, so a title split over several runs grows into one text, and
// a title without runs stays unset.
void append_run(std::optional<std::string>& target, std::string_view run) {
    if (!target) target.emplace();
    target->append(run);
}

void on_value_text(ImportState& s) {
    const std::string_view v = trim_xml_space(s.text);
    auto push_number = [&](std::vector<std::pair<uint32_t, double>>& list) {
        // Applies the limit before the text is parsed. With a point count of 5, indices 0 to 4 are
        // taken and 5 is dropped.
        if (s.point_index >= s.point_limit) return;
        std::optional<double> d = parse_exact_f64(v);
        // Text that is not a finite number adds no point, so its place becomes a gap when the list
        // is built.
        if (d && std::isfinite(*d)) list.emplace_back(s.point_index, *d);
    };
    switch (s.part) {
    case SeriesPart::None:
        // A value outside a series part is the cached text of a linked title. The first one that
        // is not blank is used, so a title linked to several cells shows the first of them.
        if (v.empty()) break;
        if (s.in_axis_title) {
            std::optional<std::string>* t = pending_axis_title(s);
            if (t && !*t) *t = std::string(v);
        } else if (s.in_chart_title && !s.chart.title) {
            s.chart.title = std::string(v);
        }
        break;
    case SeriesPart::Name: s.series.name = std::string(v); break;
    case SeriesPart::Categories:
        // Empty labels are kept as well, so the category keeps its place in the list.
        if (s.point_index < s.point_limit) s.series.categories.emplace_back(s.point_index, std::string(v));
        break;
    case SeriesPart::Values: push_number(s.series.values); break;
    case SeriesPart::XValues: push_number(s.series.x_values); break;
    case SeriesPart::BubbleSizes: push_number(s.series.bubble_sizes); break;
    }
}

void on_end(ImportState& s, std::string_view local) {
    Chart& c = s.chart;
    if (local == "t") {
        // Text runs also occur outside titles, for example in data labels; on_start did not begin
        // collecting for them.
        if (s.collecting != Collecting::Run) return;
        std::string_view run = trim_xml_space(s.text);
        if (!run.empty()) {
            if (s.in_axis_title) {
                if (std::optional<std::string>* t = pending_axis_title(s)) append_run(*t, run);
            } else {
                append_run(c.title, run);
            }
        }
        s.collecting = Collecting::None;
    } else if (local == "v") {
        if (s.collecting != Collecting::Value) return;
        on_value_text(s);
        s.collecting = Collecting::None;
    } else if (local == "f") {
        if (s.collecting != Collecting::Formula) return;
        ChartSeriesFormulas& f = s.series.formulas;
        // The formula is stored as written apart from outer spaces. It is turned into cells later,
        // by fill_chart_from_formulas.
        std::string text(trim_xml_space(s.text));
        switch (s.part) {
        case SeriesPart::Name: f.name = std::move(text); break;
        case SeriesPart::Categories: f.categories = std::move(text); break;
        case SeriesPart::Values: f.values = std::move(text); break;
        case SeriesPart::XValues: f.x_values = std::move(text); break;
        case SeriesPart::BubbleSizes: f.bubble_sizes = std::move(text); break;
        case SeriesPart::None: break;
        }
        s.collecting = Collecting::None;
    } else if (local == "tx" || local == "cat" || local == "val" || local == "xVal" || local == "yVal" ||
               local == "bubbleSize") {
        s.part = SeriesPart::None;
    } else if (local == "ln") {
        s.in_line_properties = false;
    } else if (local == "spPr") {
        s.in_shape_properties = s.in_line_properties = s.in_series_shape = false;
    } else if (local == "ser") {
        // The series has to be completed while its pending data is intact, as complete_series
        // empties it for the next one.
        if (s.in_series) complete_series(s);
        s.in_series = false;
        s.part = SeriesPart::None;
    } else if (local == "title") {
        // An axis title is checked first because the axis flag is set only inside the plot area,
        // where a title end never belongs to the chart.
        if (s.in_axis_title) s.in_axis_title = false;
        else s.in_chart_title = false;
    } else if (local == "legend") {
        s.in_legend = false;
    } else if (local == "plotArea") {
        s.in_plot_area = false;
    } else if (local == "valAx") {
        if (s.in_value_axis) complete_value_axis(s);
        s.in_value_axis = false;
    } else if (local == "catAx" || local == "dateAx") {
        // The first titled category axis names the x axis, so the hidden second axis of a Combo
        // cannot replace it.
        if (s.in_category_axis && !c.x_axis_title) c.x_axis_title = std::move(s.category_axis_title);
        s.category_axis_title.reset();
        s.in_category_axis = false;
    } else if (local == "manualLayout") {
        if (!s.layout_collected) return;
        const float* l = s.layout;
        switch (s.layout_target) {
        case LayoutTarget::Title: c.title_offset = ChartPoint{l[0], l[1]}; break;
        case LayoutTarget::Legend: c.legend_offset = ChartPoint{l[0], l[1]}; break;
        // Size becomes the far corner: x 0.1, y 0.2, w 0.5 and h 0.6 give a rectangle from 0.1,
        // 0.2 to 0.6, 0.8. The title and legend cases use only the position.
        case LayoutTarget::PlotArea: c.plot_area = ChartRect{l[0], l[1], l[0] + l[2], l[1] + l[3]}; break;
        }
        s.layout_collected = false;
    }
}

// ---- finishing ---------------------------------------------------------------------------------

std::optional<ImportedChart> finish_chart(ImportState& s) {
    Chart& c = s.chart;
    // Without a known chart type or any series there is nothing to draw, so the caller gets no
    // chart at all.
    if (s.groups.empty() || !s.kind || c.series.empty()) return std::nullopt;
    bool any_values = false;
    // A values formula counts even without a cache, since fill_chart_from_formulas can still read
    // the numbers from the cells.
    for (size_t i = 0; i < c.series.size(); ++i)
        any_values = any_values || !c.series[i].values.empty() || !s.series_formulas[i].values.empty();
    if (!any_values) return std::nullopt;
    c.kind = *s.kind;
    if (c.title && trim_xml_space(*c.title).empty()) c.title.reset();

    // Value axes on the right mark their groups as secondary. This has to wait until the end,
    // because the groups are read before the axes they refer to.
    std::vector<uint64_t> right;
    for (const auto& [id, pos] : s.value_axes)
        if (pos == 'r') right.push_back(id);
    auto on_right = [&](const ChartGroup& g) {
        return std::any_of(g.axis_ids.begin(), g.axis_ids.end(),
                           [&](uint64_t id) { return std::find(right.begin(), right.end(), id) != right.end(); });
    };
    size_t cartesian = 0;
    bool any_right = false;
    for (const ChartGroup& g : s.groups) {
        if (g.kind == GROUP_OTHER) continue;
        ++cartesian;
        any_right = any_right || on_right(g);
    }
    // Two bar, line or area groups make a Combo even when both are of the same kind, and so does a
    // single group on a right-hand axis. Any other part keeps the kind found while reading.
    if (any_right || cartesian >= 2) {
        c.kind = ChartKind::Combo;
        for (size_t i = 0; i < c.series.size(); ++i) {
            ChartSeries& ser = c.series[i];
            const size_t g = s.series_groups[i];
            if (g >= s.groups.size()) {
                ser.combo_kind = ComboSeriesKind::Column;
                ser.secondary_axis = false;
                continue;
            }
            const ChartGroup& group = s.groups[g];
            // Bar groups, and any group that is neither line nor area, become columns.
            ser.combo_kind = group.kind == GROUP_AREA   ? ComboSeriesKind::Area
                             : group.kind == GROUP_LINE ? ComboSeriesKind::Line
                                                        : ComboSeriesKind::Column;
            ser.secondary_axis = on_right(group);
        }
    }
    // A part may switch on several label contents, but the chart holds one. Percentage goes before
    // category and category before value.
    c.data_labels = s.show_percent    ? ChartDataLabels::Percentage
                    : s.show_category ? ChartDataLabels::Category
                    : s.show_value    ? ChartDataLabels::Value
                                      : ChartDataLabels::None;
    // From here on c refers to a chart that has been moved from and must not be read.
    ImportedChart out{std::move(c), {}};
    // Either no formulas are returned, or one entry for each series, empty entries included, so
    // positions still match the series.
    if (std::any_of(s.series_formulas.begin(), s.series_formulas.end(), [](const ChartSeriesFormulas& f) { return !f.empty(); }))
        out.formulas = std::move(s.series_formulas);
    return out;
}

}  // namespace

// ---- import_chart_part -------------------------------------------------------------------------

std::optional<ImportedChart> import_chart_part(std::string_view xml) {
    // All state of the pass lives in this local object, so calls do not affect each other.
    ImportState s;
    // What the part does not say is off: no legend, no gridlines.
    s.chart.show_legend = false;
    s.chart.value_gridlines = false;
    XmlReader r;
    xml_reader_init_buffer(r, xml);
    for (;;) {
        XmlEvent ev = xml_next(r);
        // Broken XML ends the loop like the end of the text. What was completed up to then can
        // still make a chart, but a series whose end tag was not reached is lost.
        if (ev == XmlEvent::Eof || ev == XmlEvent::Error) break;
        switch (ev) {
        case XmlEvent::Start:
        case XmlEvent::Empty: {
            std::string_view local = xml_local_name(r.tag.name);
            // Must be worked out before on_start, which changes in_series itself. The ser element
            // is excluded, so the depth counts only what lies inside it.
            const bool open_inside = s.in_series && ev == XmlEvent::Start && local != "ser";
            on_start(s, r.tag, local, ev == XmlEvent::Empty);
            // Raised after on_start, so the handler sees the number of elements open around the
            // current one. A direct child of the series therefore sees 0.
            if (open_inside) ++s.series_depth;
            break;
        }
        case XmlEvent::End: {
            std::string_view local = xml_local_name(r.tag.name);
            // Lowered before on_end, so an element's end sees the same depth as its start. The
            // test against zero keeps the unsigned count from wrapping.
            if (s.in_series && local != "ser" && s.series_depth > 0) --s.series_depth;
            on_end(s, local);
            break;
        }
        case XmlEvent::Text:
            // Adds to the text instead of replacing it, so content that arrives in several events
            // is joined. The start handlers clear it, and CDATA sections are not taken in.
            if (s.collecting != Collecting::None && !r.cdata) s.text += chart_xml_unescape(r.text);
            break;
        default: break;
        }
    }
    return finish_chart(s);
}
