// chart_xml_export.cpp: the kind-dependent body of a chart part.
//
// Sections: pieces (numbers, references, link targets, sources, texts), axes, series, the kinds.
#include "files/charts/chart_xml_export.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "model/sheet.h"
#include "platform/xml_escape.h"
#include "platform/xml_number.h"

// Builds the plot-area XML of a chart part from a Chart. write_chart_plot_area makes one Writer,
// picks a function by chart kind, and that function appends to the Writer's string, so the order
// of calls is the order of elements in the file. Links are resolved through chart_link_target
// before their data is written: a range that resolves becomes a reference with a cache, anything
// else a literal. The four ids tie the parts together: a chart-type element lists the two axes it
// uses, and each axis names itself and the axis it crosses.
static constexpr const char* CAT_AX = "111111111";
static constexpr const char* VAL_AX = "222222222";
static constexpr const char* CAT2_AX = "333333333";
static constexpr const char* VAL2_AX = "444444444";

// ---- pieces ---------------------------------------------------------------------------------

void append_chart_number(std::string& out, double v) {
    // Catches both signs of infinity before the number writer sees them. NaN is not changed here;
    // write_number_source skips NaN points before it calls this.
    if (std::isinf(v)) {
        out += '0';
        return;
    }
    append_xml_number(out, v);
}

// The largest uint64_t has 20 digits, so the 24-byte buffer is enough and the error code needs no
// check. to_chars writes no terminator, so the length comes from the returned pointer.
static void append_uint(std::string& out, uint64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// Copies the value without escaping. Callers pass fixed words, axis ids and formatted fractions;
// text from the workbook has to go through xml_escape_into instead.
static void append_val(std::string& out, const char* element, std::string_view value) {
    out += "<c:";
    out += element;
    out += " val=\"";
    out += value;
    out += "\"/>";
}

static void append_val(std::string& out, const char* element, uint64_t value) {
    out += "<c:";
    out += element;
    out += " val=\"";
    append_uint(out, value);
    out += "\"/>";
}

// Row and column are 0-based positions with the base already added. A1 rows start at 1, so row 12
// is written as $13.
static void append_cell(std::string& out, uint64_t row, uint64_t col) {
    out += '$';
    append_column_label(out, col);
    out += '$';
    append_uint(out, row + 1);
}

// The prefix is copied as it stands, so it must bring its own quotes and "!". Both corners are
// inclusive: rows 1 to 12 of column 1 with a zero base give $B$2:$B$13, and a base row of 1 moves
// that to $B$3:$B$14. Equal corners give a single cell without a colon.
std::string cell_range_reference(ChartRange r, std::string_view sheet_prefix, ChartCellBase base) {
    std::string out(sheet_prefix);
    append_cell(out, r.row_min + base.row, r.col_min + base.col);
    if (r.row_min != r.row_max || r.col_min != r.col_max) {
        out += ':';
        append_cell(out, r.row_max + base.row, r.col_max + base.col);
    }
    return out;
}

// The prefix in the result is a view of the caller's string or of an entry in others, so both must
// outlive the target.
ChartLinkTarget chart_link_target(const std::optional<ChartRange>& link, std::string_view sheet_prefix, ChartCellBase base,
                                  std::span<const ChartSheetTarget> others) {
    // No link and a link on the chart's own sheet share this return. An empty optional passes
    // through unchanged and later selects the literal form.
    if (!link || link->sheet.empty()) return {link, sheet_prefix, base};
    for (const ChartSheetTarget& t : others)
        if (t.name == link->sheet) return {link, t.prefix, t.base};
    return {std::nullopt, sheet_prefix, base};
}

// Escaping happens here because cell_range_reference returns plain text, and a sheet name in the
// prefix may hold characters such as an ampersand.
static void append_formula(std::string& out, ChartRange r, std::string_view sheet_prefix, ChartCellBase base) {
    out += "<c:f>";
    xml_escape_into(cell_range_reference(r, sheet_prefix, base), out);
    out += "</c:f>";
}

// The presence of range decides both the opening and the closing tags, so the two tests must stay
// in step. The range must already be resolved, since this function takes prefix and base as given
// and looks up no sheet.
void write_number_source(std::string& out, const std::vector<double>& values, const std::optional<ChartRange>& range,
                         std::string_view sheet_prefix, ChartCellBase base) {
    if (range) {
        out += "<c:numRef>";
        append_formula(out, *range, sheet_prefix, base);
        out += "<c:numCache>";
    } else {
        out += "<c:numLit>";
    }
    out += "<c:formatCode>General</c:formatCode>";
    append_val(out, "ptCount", values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        // A gap keeps its place because idx is the position in the list. For 5, 7, NaN, 9 the
        // count is 4 and the points written are 0, 1 and 3.
        if (std::isnan(values[i])) continue;
        out += "<c:pt idx=\"";
        append_uint(out, i);
        out += "\"><c:v>";
        append_chart_number(out, values[i]);
        out += "</c:v></c:pt>";
    }
    out += range ? "</c:numCache></c:numRef>" : "</c:numLit>";
}

void write_string_source(std::string& out, const std::vector<std::string>& texts, const std::optional<ChartRange>& range,
                         std::string_view sheet_prefix, ChartCellBase base) {
    if (range) {
        out += "<c:strRef>";
        append_formula(out, *range, sheet_prefix, base);
        out += "<c:strCache>";
    } else {
        out += "<c:strLit>";
    }
    append_val(out, "ptCount", texts.size());
    // Unlike a NaN number, an empty text still gets its point, so the indices run without gaps.
    for (size_t i = 0; i < texts.size(); ++i) {
        out += "<c:pt idx=\"";
        append_uint(out, i);
        out += "\"><c:v>";
        xml_escape_into(texts[i], out);
        out += "</c:v></c:pt>";
    }
    out += range ? "</c:strCache></c:strRef>" : "</c:strLit>";
}

// With a link the title becomes the single cached point of a string reference, otherwise one
// rich-text run. A caller whose link may name another sheet has to resolve it first, as
// write_axis_title does.
std::string write_chart_text(std::string_view title, const std::optional<ChartRange>& link, std::string_view sheet_prefix,
                             ChartCellBase base) {
    std::string out = "<c:tx>";
    if (link) {
        write_string_source(out, {std::string(title)}, link, sheet_prefix, base);
    } else {
        out += "<c:rich><a:bodyPr/><a:lstStyle/><a:p><a:r><a:t>";
        xml_escape_into(title, out);
        out += "</a:t></a:r></a:p></c:rich>";
    }
    out += "</c:tx>";
    return out;
}

// Clamps to 0..1 before formatting, so the longest text is "1.0000" and fits the buffer. An input
// of -0.2 gives 0.0000 and 1.7 gives 1.0000.
static void append_fraction(std::string& out, const char* name, float v) {
    if (!(v > 0)) v = 0;  // NaN too
    if (v > 1) v = 1;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.4f", double(v));
    append_val(out, name, buf);
}

// Edge mode makes x and y fractions of the chart measured from its left and top. Without a size, w
// and h are left out and only the position is fixed. The inner target means the rectangle bounds
// the plot itself, without tick labels and axis titles.
std::string write_plot_area_layout(float x, float y, std::optional<std::pair<float, float>> size, bool inner) {
    std::string out = "<c:layout><c:manualLayout>";
    if (inner) out += "<c:layoutTarget val=\"inner\"/>";
    out += "<c:xMode val=\"edge\"/><c:yMode val=\"edge\"/>";
    append_fraction(out, "x", x);
    append_fraction(out, "y", y);
    if (size) {
        append_fraction(out, "w", size->first);
        append_fraction(out, "h", size->second);
    }
    out += "</c:manualLayout></c:layout>";
    return out;
}

// ---- axes -----------------------------------------------------------------------------------

namespace {

// State shared by the functions below for one call of write_chart_plot_area. It holds a reference
// and views, so the chart, the prefix and the other sheets must outlive it; only the output string
// is its own.
struct Writer {
    const Chart& chart;
    std::string_view prefix;
    ChartCellBase base;
    std::span<const ChartSheetTarget> others;
    std::string out;
    ChartLinkTarget target(const std::optional<ChartRange>& link) const { return chart_link_target(link, prefix, base, others); }
};

// Resolves the link first, so a range on an unknown sheet arrives as no range and the numbers are
// written as a literal.
void write_numbers(Writer& w, const std::vector<double>& values, const std::optional<ChartRange>& link) {
    ChartLinkTarget t = w.target(link);
    write_number_source(w.out, values, t.range, t.prefix, t.base);
}

void write_texts(Writer& w, const std::vector<std::string>& texts, const std::optional<ChartRange>& link) {
    ChartLinkTarget t = w.target(link);
    write_string_source(w.out, texts, t.range, t.prefix, t.base);
}

// An axis title when its text or its link is set (a link without text: empty).
void write_axis_title(Writer& w, const std::optional<std::string>& text, const std::optional<ChartRange>& link) {
    if (!text && !link) return;
    w.out += "<c:title>";
    // When the link names an unknown sheet the resolved range is empty, and write_chart_text falls
    // back to rich text holding the title's own words.
    ChartLinkTarget t = w.target(link);
    w.out += write_chart_text(text ? *text : std::string(), t.range, t.prefix, t.base);
    w.out += "<c:overlay val=\"0\"/></c:title>";
}

// A deleted axis is still written, because the value axis that crosses it needs its id to exist.
// The titled flag lets a Combo's second category axis leave out the title the first one already
// carries.
void write_category_axis(Writer& w, const char* id, bool deleted, const char* pos, bool titled, const char* cross) {
    w.out += "<c:catAx>";
    append_val(w.out, "axId", id);
    w.out += "<c:scaling><c:orientation val=\"minMax\"/></c:scaling>";
    append_val(w.out, "delete", deleted ? "1" : "0");
    append_val(w.out, "axPos", pos);
    if (titled) write_axis_title(w, w.chart.x_axis_title, w.chart.x_axis_title_link);
    append_val(w.out, "crossAx", cross);
    w.out += "</c:catAx>";
}

// Selects which title of the chart a value axis shows. X is among them because Scatter and Bubble
// charts use a value axis for x as well.
enum class AxisTitle { None, X, Y, Y2 };

// `settings`: the chart's bounds, gridlines and number format (the primary value axis).
void write_value_axis(Writer& w, const char* id, const char* pos, bool settings, AxisTitle title, const char* cross) {
    const Chart& c = w.chart;
    w.out += "<c:valAx>";
    append_val(w.out, "axId", id);
    w.out += "<c:scaling><c:orientation val=\"minMax\"/>";
    // The schema wants orientation, then max, then min inside c:scaling, so the upper bound has to
    // be written before the lower one.
    if (settings && c.value_axis_max) {
        w.out += "<c:max val=\"";
        append_chart_number(w.out, *c.value_axis_max);
        w.out += "\"/>";
    }
    if (settings && c.value_axis_min) {
        w.out += "<c:min val=\"";
        append_chart_number(w.out, *c.value_axis_min);
        w.out += "\"/>";
    }
    w.out += "</c:scaling><c:delete val=\"0\"/>";
    append_val(w.out, "axPos", pos);
    if (settings && c.value_gridlines) w.out += "<c:majorGridlines/>";
    switch (title) {
    case AxisTitle::X: write_axis_title(w, c.x_axis_title, c.x_axis_title_link); break;
    case AxisTitle::Y: write_axis_title(w, c.y_axis_title, c.y_axis_title_link); break;
    case AxisTitle::Y2: write_axis_title(w, c.y2_axis_title, c.y2_axis_title_link); break;
    default: break;
    }
    // sourceLinked 0 makes the format given here apply instead of the number format of the source
    // cells.
    if (settings && c.value_number_format) {
        w.out += "<c:numFmt formatCode=\"";
        xml_escape_into(*c.value_number_format, w.out);
        w.out += "\" sourceLinked=\"0\"/>";
    }
    append_val(w.out, "crossAx", cross);
    w.out += "</c:valAx>";
}

// The category or x axis goes first and the value axis second; every caller passes them in that
// order.
void write_axis_ids(Writer& w, const char* a, const char* b) {
    append_val(w.out, "axId", a);
    append_val(w.out, "axId", b);
}

// ---- series ---------------------------------------------------------------------------------

// A name linked to a sheet the file lacks is written as its text (c:tx holds no literal).
void write_series_text(Writer& w, const ChartSeries& s) {
    // The link is resolved here only to see whether a range survives; write_texts resolves it
    // again for the output. With no range and no name, c:tx is left out, and the importer then
    // calls the series "Series" and its number.
    if (w.target(s.name_link).range) {
        w.out += "<c:tx>";
        write_texts(w, {s.name}, s.name_link);
        w.out += "</c:tx>";
    } else if (!s.name.empty()) {
        w.out += "<c:tx><c:v>";
        xml_escape_into(s.name, w.out);
        w.out += "</c:v></c:tx>";
    }
}

// Six digits and the terminator take 7 of the 8 bytes. Alpha is not written, so {255, 128, 0}
// gives FF8000 whatever its opacity.
void append_hex(std::string& out, Rgba c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X%02X%02X", c.r, c.g, c.b);
    out += buf;
}

// Where a series colour goes: the shape's fill, its outline, or nowhere. Pie and Doughnut pass
// None because they set varyColors to 1 and let each slice have its own colour.
enum class Paint { None, Fill, Line };

void write_colour(Writer& w, const ChartSeries& s, Paint paint) {
    if (!s.colour || paint == Paint::None) return;
    w.out += paint == Paint::Fill ? "<c:spPr><a:solidFill><a:srgbClr val=\"" : "<c:spPr><a:ln><a:solidFill><a:srgbClr val=\"";
    append_hex(w.out, *s.colour);
    w.out += paint == Paint::Fill ? "\"/></a:solidFill></c:spPr>" : "\"/></a:solidFill></a:ln></c:spPr>";
}

// Leaves c:ser open for the caller to fill and close. The index must be the position in the
// chart's whole series list, since it becomes both idx and order and has to be unique within the
// plot area.
void open_series(Writer& w, size_t index, const ChartSeries& s) {
    w.out += "<c:ser>";
    append_val(w.out, "idx", index);
    append_val(w.out, "order", index);
    write_series_text(w, s);
}

// Markers need the chart's switch on and the series' own opt-out unset. The "none" symbol is
// written out rather than omitted, and the importer reads it back as no_markers.
void write_marker(Writer& w, const ChartSeries& s) {
    w.out += w.chart.show_markers && !s.no_markers ? "<c:marker><c:symbol val=\"circle\"/><c:size val=\"5\"/></c:marker>"
                                                   : "<c:marker><c:symbol val=\"none\"/></c:marker>";
}

// The chart has one category list, so the same labels are repeated inside each series that uses
// them.
void write_categories(Writer& w) {
    w.out += "<c:cat>";
    write_texts(w, w.chart.category_labels, w.chart.category_range);
    w.out += "</c:cat>";
}

void write_values(Writer& w, const char* element, const std::vector<double>& v, const std::optional<ChartRange>& r) {
    w.out += "<c:";
    w.out += element;
    w.out += '>';
    write_numbers(w, v, r);
    w.out += "</c:";
    w.out += element;
    w.out += '>';
}

void write_smooth(Writer& w) { append_val(w.out, "smooth", w.chart.smooth ? "1" : "0"); }

// A category series: colour, marker (lines), categories, values, smooth (lines).
void write_category_series(Writer& w, size_t index, Paint paint, bool line) {
    const ChartSeries& s = w.chart.series[index];
    open_series(w, index, s);
    write_colour(w, s, paint);
    // Depends on the line flag and not on the paint: Radar asks for line colour with this flag off
    // and so gets neither marker nor smooth.
    if (line) write_marker(w, s);
    write_categories(w);
    write_values(w, "val", s.values, s.values_range);
    if (line) write_smooth(w);
    w.out += "</c:ser>";
}

// The setting is a single choice, so at most one of the three show flags is 1. For None the whole
// element is left out.
void write_data_labels(Writer& w) {
    ChartDataLabels d = w.chart.data_labels;
    if (d == ChartDataLabels::None) return;
    w.out += "<c:dLbls><c:showLegendKey val=\"0\"/><c:showVal val=\"";
    w.out += d == ChartDataLabels::Value ? '1' : '0';
    w.out += "\"/><c:showCatName val=\"";
    w.out += d == ChartDataLabels::Category ? '1' : '0';
    w.out += "\"/><c:showSerName val=\"0\"/><c:showPercent val=\"";
    w.out += d == ChartDataLabels::Percentage ? '1' : '0';
    w.out += "\"/><c:showBubbleSize val=\"0\"/></c:dLbls>";
}

// Only bar charts know the word "clustered"; the same setting is "standard" for lines and areas.
// The importer maps both words back to Clustered.
const char* grouping_text(ChartGrouping g, bool bar) {
    switch (g) {
    case ChartGrouping::Stacked: return "stacked";
    case ChartGrouping::PercentStacked: return "percentStacked";
    default: return bar ? "clustered" : "standard";
    }
}

// X values of a Scatter or Bubble series: its own, else 1..n as a literal.
void write_x_values(Writer& w, const ChartSeries& s) {
    w.out += "<c:xVal>";
    if (!s.x_values.empty()) {
        write_numbers(w, s.x_values, s.x_values_range);
    } else {
        // Despite its name the list counts upwards: three values get x positions 1, 2 and 3. No
        // range is passed, so it is written as a literal.
        std::vector<double> ones(s.values.size());
        for (size_t i = 0; i < ones.size(); ++i) ones[i] = double(i + 1);
        write_number_source(w.out, ones, std::nullopt, w.prefix, w.base);
    }
    w.out += "</c:xVal>";
}

// ---- the kinds ------------------------------------------------------------------------------

void write_bar(Writer& w, bool horizontal) {
    const Chart& c = w.chart;
    w.out += "<c:barChart>";
    append_val(w.out, "barDir", horizontal ? "bar" : "col");
    append_val(w.out, "grouping", grouping_text(c.grouping, true));
    w.out += "<c:varyColors val=\"0\"/>";
    for (size_t i = 0; i < c.series.size(); ++i) write_category_series(w, i, Paint::Fill, false);
    write_data_labels(w);
    append_val(w.out, "gapWidth", c.gap_width);
    // Full overlap puts the segments of a stacked bar in one column; without it each series would
    // be shifted sideways. Clustered bars keep their default spacing.
    if (c.grouping != ChartGrouping::Clustered) w.out += "<c:overlap val=\"100\"/>";
    write_axis_ids(w, CAT_AX, VAL_AX);
    w.out += "</c:barChart>";
    // Horizontal bars swap the sides of the axes, with categories on the left and values at the
    // bottom. The ids and the crossing stay the same.
    write_category_axis(w, CAT_AX, false, horizontal ? "l" : "b", true, VAL_AX);
    write_value_axis(w, VAL_AX, horizontal ? "b" : "l", true, AxisTitle::Y, CAT_AX);
}

void write_category_axes(Writer& w) {
    write_category_axis(w, CAT_AX, false, "b", true, VAL_AX);
    write_value_axis(w, VAL_AX, "l", true, AxisTitle::Y, CAT_AX);
}

// A Line chart (series drawn as lines, with markers) or an Area chart (filled).
void write_line_or_area(Writer& w, bool line) {
    const Chart& c = w.chart;
    // The closing bracket is part of the string, so the same text finishes both the start tag and
    // the end tag.
    const char* element = line ? "lineChart>" : "areaChart>";
    w.out += "<c:";
    w.out += element;
    append_val(w.out, "grouping", grouping_text(c.grouping, false));
    w.out += "<c:varyColors val=\"0\"/>";
    for (size_t i = 0; i < c.series.size(); ++i) write_category_series(w, i, line ? Paint::Line : Paint::Fill, line);
    write_data_labels(w);
    if (line) append_val(w.out, "marker", c.show_markers ? "1" : "0");
    write_axis_ids(w, CAT_AX, VAL_AX);
    w.out += "</c:";
    w.out += element;
    write_category_axes(w);
}

void write_pie(Writer& w) {
    const Chart& c = w.chart;
    w.out += "<c:pieChart><c:varyColors val=\"1\"/>";
    // A pie shows one ring of slices, so only the first series is written. It has no axes, hence
    // no axis ids either.
    if (!c.series.empty()) write_category_series(w, 0, Paint::None, false);
    write_data_labels(w);
    w.out += "<c:firstSliceAng val=\"0\"/></c:pieChart>";
}

// Both axes are value axes, and the x axis takes the id that other kinds give to the category
// axis. Bounds, gridlines and number format go to y only, matching what complete_value_axis keeps
// on import.
void write_xy_axes(Writer& w) {
    write_value_axis(w, CAT_AX, "b", false, AxisTitle::X, VAL_AX);
    write_value_axis(w, VAL_AX, "l", true, AxisTitle::Y, CAT_AX);
}

void write_scatter(Writer& w) {
    const Chart& c = w.chart;
    w.out += "<c:scatterChart><c:scatterStyle val=\"lineMarker\"/><c:varyColors val=\"0\"/>";
    for (size_t i = 0; i < c.series.size(); ++i) {
        const ChartSeries& s = c.series[i];
        open_series(w, i, s);
        // A line needs the chart's setting and no opt-out by the series. In the other branch the
        // unfilled outline is what the importer recognises as no_line, and the colour moves to the
        // marker because the line is invisible.
        if (c.scatter_lines && !s.no_line) {
            write_colour(w, s, Paint::Line);
        } else {
            // Points only, as drawn: no line, the colour on the marks.
            w.out += "<c:spPr><a:ln><a:noFill/></a:ln></c:spPr><c:marker><c:symbol val=\"circle\"/><c:size val=\"5\"/>";
            if (s.colour) {
                w.out += "<c:spPr><a:solidFill><a:srgbClr val=\"";
                append_hex(w.out, *s.colour);
                w.out += "\"/></a:solidFill></c:spPr>";
            }
            w.out += "</c:marker>";
        }
        write_x_values(w, s);
        write_values(w, "yVal", s.values, s.values_range);
        write_smooth(w);
        w.out += "</c:ser>";
    }
    write_axis_ids(w, CAT_AX, VAL_AX);
    w.out += "</c:scatterChart>";
    write_xy_axes(w);
}

void write_doughnut(Writer& w) {
    const Chart& c = w.chart;
    w.out += "<c:doughnutChart><c:varyColors val=\"1\"/>";
    for (size_t i = 0; i < c.series.size(); ++i) write_category_series(w, i, Paint::None, false);
    w.out += "<c:firstSliceAng val=\"0\"/>";
    // Holds the hole between 10 and 90 percent, the range the importer also applies: 5 becomes 10
    // and 95 becomes 90.
    uint64_t hole = c.doughnut_hole < 10 ? 10 : c.doughnut_hole > 90 ? 90 : c.doughnut_hole;
    append_val(w.out, "holeSize", hole);
    w.out += "</c:doughnutChart>";
}

// radar_filled has to steer both the style and the paint, so that a filled radar colours its areas
// and the other kind its lines.
void write_radar(Writer& w) {
    const Chart& c = w.chart;
    w.out += "<c:radarChart>";
    append_val(w.out, "radarStyle", c.radar_filled ? "filled" : "marker");
    w.out += "<c:varyColors val=\"0\"/>";
    for (size_t i = 0; i < c.series.size(); ++i)
        write_category_series(w, i, c.radar_filled ? Paint::Fill : Paint::Line, false);
    write_axis_ids(w, CAT_AX, VAL_AX);
    w.out += "</c:radarChart>";
    write_category_axes(w);
}

void write_bubble(Writer& w) {
    const Chart& c = w.chart;
    w.out += "<c:bubbleChart><c:varyColors val=\"0\"/>";
    for (size_t i = 0; i < c.series.size(); ++i) {
        const ChartSeries& s = c.series[i];
        open_series(w, i, s);
        write_colour(w, s, Paint::Fill);
        write_x_values(w, s);
        write_values(w, "yVal", s.values, s.values_range);
        if (!s.bubble_sizes.empty()) {
            write_values(w, "bubbleSize", s.bubble_sizes, s.bubble_sizes_range);
        } else {
            // Series without sizes get 1.0 for each value, which draws all their bubbles equally
            // large.
            write_values(w, "bubbleSize", std::vector<double>(s.values.size(), 1.0), std::nullopt);
        }
        w.out += "<c:bubble3D val=\"0\"/></c:ser>";
    }
    w.out += "<c:bubbleScale val=\"100\"/><c:showNegBubbles val=\"0\"/>";
    write_axis_ids(w, CAT_AX, VAL_AX);
    w.out += "</c:bubbleChart>";
    write_xy_axes(w);
}

void write_stock(Writer& w) {
    const Chart& c = w.chart;
    // The schema allows three or four series in a stock group; more are not drawn either.
    size_t count = c.series.size() < 4 ? c.series.size() : 4;
    w.out += "<c:stockChart>";
    for (size_t i = 0; i < count; ++i) {
        const ChartSeries& s = c.series[i];
        open_series(w, i, s);
        // The series themselves are drawn without line or mark; the high-low lines and, with four
        // series, the up-down bars make the visible chart.
        w.out += "<c:spPr><a:ln><a:noFill/></a:ln></c:spPr><c:marker><c:symbol val=\"none\"/></c:marker>";
        write_categories(w);
        write_values(w, "val", s.values, s.values_range);
        w.out += "</c:ser>";
    }
    w.out += "<c:hiLowLines/>";
    // Up-down bars span the first and the last series, open and close in a four-series stock
    // chart. With three series there is no open, so only high-low lines are written.
    if (c.series.size() >= 4) w.out += "<c:upDownBars><c:gapWidth val=\"150\"/><c:upBars/><c:downBars/></c:upDownBars>";
    write_axis_ids(w, CAT_AX, VAL_AX);
    w.out += "</c:stockChart>";
    write_category_axes(w);
}

// A series that does not choose a kind of its own is drawn as columns, so the group filter needs
// to ask for three kinds only.
ComboSeriesKind combo_group_of(const ChartSeries& s) {
    return s.combo_kind == ComboSeriesKind::Chart ? ComboSeriesKind::Column : s.combo_kind;
}

// One Combo group: the series of one axis and one drawing kind, in list order.
void write_series_group(Writer& w, bool secondary, ComboSeriesKind kind) {
    const Chart& c = w.chart;
    bool any = false;
    // Looks for members first, so that a combination of axis and kind without series leaves no
    // empty chart element.
    for (const ChartSeries& s : c.series) any |= s.secondary_axis == secondary && combo_group_of(s) == kind;
    if (!any) return;
    const char* a = secondary ? CAT2_AX : CAT_AX;
    const char* b = secondary ? VAL2_AX : VAL_AX;
    const char* element = kind == ComboSeriesKind::Line ? "lineChart" : kind == ComboSeriesKind::Area ? "areaChart" : "barChart";
    w.out += "<c:";
    w.out += element;
    w.out += '>';
    if (kind == ComboSeriesKind::Column) w.out += "<c:barDir val=\"col\"/><c:grouping val=\"clustered\"/>";
    else w.out += "<c:grouping val=\"standard\"/>";
    w.out += "<c:varyColors val=\"0\"/>";
    for (size_t i = 0; i < c.series.size(); ++i) {
        const ChartSeries& s = c.series[i];
        if (s.secondary_axis != secondary || combo_group_of(s) != kind) continue;
        bool line = kind == ComboSeriesKind::Line;
        // Passes the position in the whole list, not in this group. If series 0 and 2 are columns
        // and 1 is a line, the column group holds idx 0 and 2.
        write_category_series(w, i, line ? Paint::Line : Paint::Fill, line);
    }
    write_data_labels(w);
    if (kind == ComboSeriesKind::Column) append_val(w.out, "gapWidth", c.gap_width);
    if (kind == ComboSeriesKind::Line) append_val(w.out, "marker", c.show_markers ? "1" : "0");
    write_axis_ids(w, a, b);
    w.out += "</c:";
    w.out += element;
    w.out += '>';
}

// Groups are written for the primary axes first, then the secondary ones, each in the order
// column, line, area, and all axes follow the groups. Two columns with a line on the secondary
// axis give a barChart on the first id pair and a lineChart on the second.
void write_combo(Writer& w) {
    const Chart& c = w.chart;
    for (bool secondary : {false, true})
        for (ComboSeriesKind k : {ComboSeriesKind::Column, ComboSeriesKind::Line, ComboSeriesKind::Area})
            write_series_group(w, secondary, k);
    write_category_axes(w);
    bool any_secondary = false;
    for (const ChartSeries& s : c.series) any_secondary |= s.secondary_axis;
    if (!any_secondary) return;
    // The right-hand position is how finish_chart recognises secondary series on import. The
    // hidden category axis written next exists only so that this axis has one to cross.
    write_value_axis(w, VAL2_AX, "r", false, AxisTitle::Y2, CAT2_AX);
    write_category_axis(w, CAT2_AX, true, "b", false, VAL2_AX);
}

}  // namespace

std::string write_chart_plot_area(const Chart& chart, std::string_view sheet_prefix, ChartCellBase base,
                                  std::span<const ChartSheetTarget> others) {
    Writer w{chart, sheet_prefix, base, others, {}};
    // A size estimate that saves reallocations, not a limit. With 12 labels and 2 series it
    // reserves 256 + 32 * 12 * 3 = 1408 bytes.
    w.out.reserve(256 + 32 * chart.category_labels.size() * (chart.series.size() + 1));
    switch (chart.kind) {
    case ChartKind::Column: write_bar(w, false); break;
    case ChartKind::Bar: write_bar(w, true); break;
    case ChartKind::Line: write_line_or_area(w, true); break;
    case ChartKind::Pie: write_pie(w); break;
    case ChartKind::Area: write_line_or_area(w, false); break;
    case ChartKind::Scatter: write_scatter(w); break;
    case ChartKind::Doughnut: write_doughnut(w); break;
    case ChartKind::Radar: write_radar(w); break;
    case ChartKind::Bubble: write_bubble(w); break;
    case ChartKind::Stock: write_stock(w); break;
    case ChartKind::Combo: write_combo(w); break;
    default: write_bar(w, false); break;
    }
    // The explicit move is needed because a member of a local object would otherwise be copied on
    // return.
    return std::move(w.out);
}
