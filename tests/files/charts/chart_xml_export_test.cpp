// The chart-part body the writer makes for each kind: element order, references,
// number texts, escapes and the per-kind rules. Whole parts are checked against
// xmllint and peers in tests/files/charts/chart_xml_round_trip_test.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "charts/chart_ops.h"
#include "files/charts/chart_xml_export.h"

namespace {

// NaN stands for a gap in a series: the number source below keeps its place in the point count but
// writes no point for it.
const double NaN = std::nan("");
// Infinity cannot be written as a chart number. The cases below expect the text 0 for both signs.
const double INF = std::numeric_limits<double>::infinity();

// Sets name and values only, so the series starts without links or colour. The writer then has to
// put the data into the part as literals, unless a test adds a range afterwards.
ChartSeries series_of(std::string name, std::vector<double> values) {
    ChartSeries s;
    s.name = std::move(name);
    s.values = std::move(values);
    return s;
}

// Gives every series the values 1 and 2 and the names S1, S2 and so on, with two category labels
// and no cell ranges. The other settings are what new_chart gives the kind, so expectations on
// settings a test does not touch depend on those defaults.
Chart chart_of(ChartKind kind, size_t series = 1) {
    Chart c = new_chart(kind);
    c.category_labels = {"Q1", "Q2"};
    for (size_t i = 0; i < series; ++i) c.series.push_back(series_of("S" + std::to_string(i + 1), {1, 2}));
    return c;
}

// The search goes on one character after each hit, so overlapping matches count too. A tag name
// without its opening bracket counts both tags of an element: "Ax>" is found twice for one axis.
size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// `pieces` appear in `text` in this order.
void expect_in_order(const std::string& text, const std::vector<std::string>& pieces) {
    // The position moves past the end of each match, so a piece listed twice must occur twice, and
    // a piece that occurs only before an earlier one counts as missing.
    size_t at = 0;
    for (const std::string& p : pieces) {
        size_t found = text.find(p, at);
        // A failed assertion leaves this helper only; the calling test goes on with its next
        // check.
        ASSERT_NE(found, std::string::npos) << "missing after " << at << ": " << p << "\n" << text;
        at = found + p.size();
    }
}

TEST(ChartXmlExport, ReferencesPrefixesAndNumbers) {
    // A range is first row, first column, last row, last column, counted from 0, and the base is
    // added to rows and columns alike. Rows 1 to 12 of column 1 become $B$2:$B$13 with base {0, 0}
    // and $B$3:$B$14 with base {1, 0}. Column 701 is ZZ and 702 is AAA, as one and two letters
    // name 26 + 676 = 702 columns. A single cell is written without a colon.
    struct Ref {
        ChartRange r;
        const char* prefix;
        ChartCellBase base;
        const char* text;
    } refs[] = {
        {{1, 1, 12, 1}, "'Q1 data'!", {0, 0}, "'Q1 data'!$B$2:$B$13"},
        {{1, 1, 12, 1}, "'Q1 data'!", {1, 0}, "'Q1 data'!$B$3:$B$14"},  // the header row moves rows down
        {{0, 0, 0, 0}, "Sales!", {0, 0}, "Sales!$A$1"},
        {{0, 26, 3, 701}, "S!", {0, 0}, "S!$AA$1:$ZZ$4"},
        {{0, 702, 0, 702}, "S!", {0, 0}, "S!$AAA$1"},
        {{0, 0, 1, 1}, "S!", {2, 2}, "S!$C$3:$D$4"},  // a sheet whose grid starts at C3
    };
    // The prefix goes in front as given, quotes and exclamation mark included, so quoting the
    // sheet name is up to the caller.
    for (const Ref& r : refs) EXPECT_EQ(cell_range_reference(r.r, r.prefix, r.base), r.text);
    // Numbers are written without an exponent however large or small they are: 1e21 becomes a 1
    // with 21 zeros, 1e-7 becomes 0.0000001. One third needs 16 digits to read back as the same
    // double, and minus zero keeps its sign.
    struct Num {
        double v;
        const char* text;
    } nums[] = {{3, "3"}, {0.1, "0.1"}, {-2.5, "-2.5"}, {1e21, "1000000000000000000000"}, {-0.0, "-0"},
                {INF, "0"}, {-INF, "0"}, {1.0 / 3, "0.3333333333333333"}, {1e-7, "0.0000001"}};
    for (const Num& n : nums) {
        std::string out;
        append_chart_number(out, n.v);
        EXPECT_EQ(out, n.text) << n.v;
    }
    std::string src;
    // Without a range the numbers become a literal. The NaN at index 1 is left out, so the indexes
    // jump from 0 to 2 while ptCount stays 3; a reader can tell from this that the middle point is
    // empty.
    write_number_source(src, {1, NaN, 3}, std::nullopt, "", {});
    EXPECT_EQ(src, "<c:numLit><c:formatCode>General</c:formatCode><c:ptCount val=\"3\"/><c:pt idx=\"0\"><c:v>1</c:v></c:pt>"
                   "<c:pt idx=\"2\"><c:v>3</c:v></c:pt></c:numLit>");
    src.clear();
    // The prefix comes with the apostrophe in the name already doubled for the formula. XML
    // escaping is a second step on top of that, which turns each of its four apostrophes into an
    // entity. Unlike a NaN among numbers, the empty string at index 1 still gets a point.
    write_string_source(src, {"a<b", "", "it's"}, ChartRange{0, 0, 2, 0}, "'Bob''s'!", {});
    EXPECT_EQ(src, "<c:strRef><c:f>&apos;Bob&apos;&apos;s&apos;!$A$1:$A$3</c:f><c:strCache><c:ptCount val=\"3\"/>"
                   "<c:pt idx=\"0\"><c:v>a&lt;b</c:v></c:pt><c:pt idx=\"1\"><c:v></c:v></c:pt>"
                   "<c:pt idx=\"2\"><c:v>it&apos;s</c:v></c:pt></c:strCache></c:strRef>");
}

TEST(ChartXmlExport, TextsAndLayouts) {
    // Without a link the text is written as rich text, and the sheet prefix does not appear.
    EXPECT_EQ(write_chart_text("A & B", std::nullopt, "S!", {}),
              "<c:tx><c:rich><a:bodyPr/><a:lstStyle/><a:p><a:r><a:t>A &amp; B</a:t></a:r></a:p></c:rich></c:tx>");
    // A link with an empty text still carries a one-point cache.
    EXPECT_EQ(write_chart_text("", ChartRange{2, 1, 2, 1}, "S!", {}),
              "<c:tx><c:strRef><c:f>S!$B$3</c:f><c:strCache><c:ptCount val=\"1\"/><c:pt idx=\"0\"><c:v></c:v></c:pt>"
              "</c:strCache></c:strRef></c:tx>");
    // Positions are held between 0 and 1 and written with four decimals: 1.3 becomes 1.0000 and
    // -0.2 becomes 0.0000. The height that is no number becomes 0.0000, so the word nan does not
    // get into the part.
    EXPECT_EQ(write_plot_area_layout(1.3f, -0.2f, std::make_pair(0.05f, NAN), true),
              "<c:layout><c:manualLayout><c:layoutTarget val=\"inner\"/><c:xMode val=\"edge\"/><c:yMode val=\"edge\"/>"
              "<c:x val=\"1.0000\"/><c:y val=\"0.0000\"/><c:w val=\"0.0500\"/><c:h val=\"0.0000\"/></c:manualLayout></c:layout>");
}

TEST(ChartXmlExport, ColumnBarAndLine) {
    Chart c = chart_of(ChartKind::Column, 2);
    // The first series gets a colour and a range and the second gets neither, so one part shows
    // both forms: a reference for the first, a literal for the second.
    c.series[0].colour = rgb(0x12, 0xAB, 0xEF);
    c.series[0].values_range = ChartRange{1, 1, 2, 1};
    c.category_range = ChartRange{1, 0, 2, 0};
    // Stacked bars must lie on top of each other, which is why an overlap of 100 is expected
    // below. The clustered bar chart further down has no overlap element.
    c.grouping = ChartGrouping::Stacked;
    c.data_labels = ChartDataLabels::Percentage;
    c.value_axis_min = -5;
    c.value_axis_max = 1e21;
    c.value_number_format = "0.0%";
    c.x_axis_title = "Quarter";
    c.y_axis_title = "Units";
    c.gap_width = 80;
    std::string x = write_chart_plot_area(c, "Data!", {});
    // The order is part of the check, as the chart schema fixes the sequence of child elements:
    // labels before the gap width, axis ids last in the group, the maximum before the minimum. The
    // two axes name each other through crossAx, 111111111 for the categories and 222222222 for the
    // values.
    expect_in_order(x, {"<c:barChart>", "<c:barDir val=\"col\"/>", "<c:grouping val=\"stacked\"/>",
                                                   "<c:varyColors val=\"0\"/>",
                                                   "<c:ser><c:idx val=\"0\"/><c:order val=\"0\"/><c:tx><c:v>S1</c:v></c:tx>",
                                                   "<c:spPr><a:solidFill><a:srgbClr val=\"12ABEF\"/></a:solidFill></c:spPr>",
                                                   "<c:cat><c:strRef><c:f>Data!$A$2:$A$3</c:f>",
                                                   "<c:val><c:numRef><c:f>Data!$B$2:$B$3</c:f>", "</c:ser>",
                                                   "<c:ser><c:idx val=\"1\"/><c:order val=\"1\"/>", "<c:val><c:numLit>",
                                                   "</c:ser>", "<c:showPercent val=\"1\"/>", "<c:gapWidth val=\"80\"/>",
                                                   "<c:overlap val=\"100\"/>",
                                                   "<c:axId val=\"111111111\"/><c:axId val=\"222222222\"/></c:barChart>",
                                                   "<c:catAx><c:axId val=\"111111111\"/><c:scaling><c:orientation val=\"minMax\"/>"
                                                   "</c:scaling><c:delete val=\"0\"/><c:axPos val=\"b\"/><c:title>",
                                                   "<a:t>Quarter</a:t>", "<c:crossAx val=\"222222222\"/></c:catAx>",
                                                   "<c:valAx><c:axId val=\"222222222\"/><c:scaling><c:orientation val=\"minMax\"/>"
                                                   "<c:max val=\"1000000000000000000000\"/><c:min val=\"-5\"/></c:scaling>"
                                                   "<c:delete val=\"0\"/><c:axPos val=\"l\"/><c:majorGridlines/><c:title>",
                                                   "<a:t>Units</a:t>",
                                                   "<c:numFmt formatCode=\"0.0%\" sourceLinked=\"0\"/>"
                                                   "<c:crossAx val=\"111111111\"/></c:valAx>"});
    // Bars lying down use the same barChart element. Only the direction and the axis sides change:
    // the category axis, written first, goes to the left and the value axis to the bottom.
    Chart b = chart_of(ChartKind::Bar);
    std::string bx = write_chart_plot_area(b, "S!", {});
    expect_in_order(bx, {"<c:barDir val=\"bar\"/>", "<c:grouping val=\"clustered\"/>", "<c:gapWidth val=\"150\"/>",
                         "<c:axPos val=\"l\"/>", "<c:axPos val=\"b\"/>"});
    // Clustered grouping writes no overlap, and a chart without data labels leaves their element
    // out altogether.
    EXPECT_EQ(count_of(bx, "overlap"), 0u);
    EXPECT_EQ(count_of(bx, "dLbls"), 0u);

    // A line series has its colour on the outline, not as a fill. Markers that are off are written
    // twice, as symbol none in the series and as 0 for the group.
    Chart l = chart_of(ChartKind::Line);
    l.series[0].colour = rgb(1, 2, 3);
    l.smooth = true;
    std::string lx = write_chart_plot_area(l, "S!", {});
    expect_in_order(lx, {"<c:lineChart><c:grouping val=\"standard\"/><c:varyColors val=\"0\"/>",
                         "<c:spPr><a:ln><a:solidFill><a:srgbClr val=\"010203\"/></a:solidFill></a:ln></c:spPr>",
                         "<c:marker><c:symbol val=\"none\"/></c:marker>", "<c:cat>", "<c:val>", "<c:smooth val=\"1\"/></c:ser>",
                         "<c:marker val=\"0\"/><c:axId val=\"111111111\"/>"});
    l.show_markers = true;
    EXPECT_NE(write_chart_plot_area(l, "S!", {}).find("<c:marker><c:symbol val=\"circle\"/><c:size val=\"5\"/></c:marker>"),
              std::string::npos);
    l.series[0].no_markers = true;  // as the file said: kept
    // The flag of the series wins over show_markers of the chart, which is still true here.
    EXPECT_EQ(count_of(write_chart_plot_area(l, "S!", {}), "<c:marker><c:symbol val=\"none\"/></c:marker>"), 1u);
}

TEST(ChartXmlExport, RoundKinds) {
    // A pie shows a single series, so of the three given only the first is written.
    Chart pie = chart_of(ChartKind::Pie, 3);
    pie.series[0].colour = rgb(9, 9, 9);  // pies carry no series colour
    std::string px = write_chart_plot_area(pie, "S!", {});
    EXPECT_EQ(count_of(px, "<c:ser>"), 1u);
    EXPECT_EQ(count_of(px, "srgbClr"), 0u);
    // Round charts have no axes. This text would match the tags of category and value axes alike.
    EXPECT_EQ(count_of(px, "Ax>"), 0u);
    // The percent labels stand after the series, at the level of the group, and are expected
    // although the test never sets data_labels.
    expect_in_order(px, {"<c:pieChart><c:varyColors val=\"1\"/><c:ser><c:idx val=\"0\"/><c:order val=\"0\"/>", "<c:cat>",
                         "<c:val>", "</c:ser><c:dLbls>", "<c:showPercent val=\"1\"/>",
                         "</c:dLbls><c:firstSliceAng val=\"0\"/></c:pieChart>"});
    // Without series there is no first one to take, and the pie is written empty.
    Chart empty_pie = new_chart(ChartKind::Pie);
    EXPECT_EQ(count_of(write_chart_plot_area(empty_pie, "S!", {}), "<c:ser>"), 0u);

    // The hole size is held between 10 and 90 percent: 5 is raised to 10, 95 is lowered to 90, and
    // 75 passes unchanged.
    for (auto [hole, written] : {std::pair{5, "10"}, std::pair{95, "90"}, std::pair{75, "75"}}) {
        Chart d = chart_of(ChartKind::Doughnut, 2);
        d.doughnut_hole = uint8_t(hole);
        std::string dx = write_chart_plot_area(d, "S!", {});
        EXPECT_NE(dx.find(std::string("<c:firstSliceAng val=\"0\"/><c:holeSize val=\"") + written + "\"/></c:doughnutChart>"),
                  std::string::npos);
        // Unlike the pie, a doughnut gets no labels unless asked and keeps all its series, one
        // ring each.
        EXPECT_EQ(count_of(dx, "dLbls"), 0u);
        EXPECT_EQ(count_of(dx, "<c:ser>"), 2u);
    }
    Chart r = chart_of(ChartKind::Radar);
    r.series[0].colour = rgb(0xAA, 0, 0);
    r.radar_filled = true;
    std::string rx = write_chart_plot_area(r, "S!", {});
    expect_in_order(rx, {"<c:radarChart><c:radarStyle val=\"filled\"/><c:varyColors val=\"0\"/>", "<a:solidFill>",
                         "</c:radarChart><c:catAx>", "<c:valAx>"});
    // Without the fill the style is written as marker and the series has an outline element.
    r.radar_filled = false;
    EXPECT_NE(write_chart_plot_area(r, "S!", {}).find("<c:radarStyle val=\"marker\"/>"), std::string::npos);
    EXPECT_NE(write_chart_plot_area(r, "S!", {}).find("<a:ln>"), std::string::npos);
}

TEST(ChartXmlExport, XyAndStockKinds) {
    Chart s = chart_of(ChartKind::Scatter, 2);
    // Only the first series has x values. The second has three values with a gap in the middle, so
    // its x values must be counted from all three places and not from the two real numbers.
    s.series[0].x_values = {5, 6};
    s.series[1].values = {7, NaN, 9};
    s.x_axis_title = "X";
    // Both axes of a scatter chart are value axes, but the bound belongs to the vertical one: the
    // expected text has a maximum of 10 under 222222222 and none under 111111111.
    s.value_axis_max = 10;
    std::string sx = write_chart_plot_area(s, "S!", {});
    expect_in_order(sx, {"<c:scatterChart><c:scatterStyle val=\"lineMarker\"/><c:varyColors val=\"0\"/>",
                         "<c:xVal><c:numLit><c:formatCode>General</c:formatCode><c:ptCount val=\"2\"/>"
                         "<c:pt idx=\"0\"><c:v>5</c:v>",
                         "<c:yVal>", "<c:smooth val=\"0\"/></c:ser>",
                         // the second series without x values: 1..n as a literal
                         "<c:xVal><c:numLit><c:formatCode>General</c:formatCode><c:ptCount val=\"3\"/>"
                         "<c:pt idx=\"0\"><c:v>1</c:v></c:pt><c:pt idx=\"1\"><c:v>2</c:v></c:pt>"
                         "<c:pt idx=\"2\"><c:v>3</c:v></c:pt></c:numLit></c:xVal>",
                         "</c:scatterChart>",
                         "<c:valAx><c:axId val=\"111111111\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling>"
                         "<c:delete val=\"0\"/><c:axPos val=\"b\"/><c:title>",
                         "<c:valAx><c:axId val=\"222222222\"/><c:scaling><c:orientation val=\"minMax\"/><c:max val=\"10\"/>"});
    // The chart does have category labels from chart_of; the XY kinds leave them out.
    EXPECT_EQ(count_of(sx, "<c:cat>"), 0u);
    // Points only, as drawn: each series without its line, the marks in its colour.
    EXPECT_EQ(count_of(sx, "<c:spPr><a:ln><a:noFill/></a:ln></c:spPr><c:marker><c:symbol val=\"circle\"/>"), 2u);
    s.series[0].colour = rgb(1, 2, 3);
    EXPECT_NE(write_chart_plot_area(s, "S!", {})
                  .find("<c:size val=\"5\"/><c:spPr><a:solidFill><a:srgbClr val=\"010203\"/></a:solidFill></c:spPr></c:marker>"),
              std::string::npos);
    // A line style keeps the lines: the colour on the line, no marker element.
    s.scatter_lines = true;
    // One series keeps its line and the other has it switched off, so a single part shows both
    // forms. The second falls back to the points-only form with a marker.
    s.series[1].no_line = true;
    std::string lx = write_chart_plot_area(s, "S!", {});
    EXPECT_EQ(count_of(lx, "<c:marker>"), 1u) << "only the series without its line";
    EXPECT_NE(lx.find("<c:spPr><a:ln><a:solidFill><a:srgbClr val=\"010203\"/>"), std::string::npos);
    // With no values the counted x list is empty too. It is still written, with a point count of
    // 0.
    Chart none = new_chart(ChartKind::Scatter);
    none.series.push_back(series_of("", {}));
    std::string nx = write_chart_plot_area(none, "S!", {});
    EXPECT_NE(nx.find("<c:xVal><c:numLit><c:formatCode>General</c:formatCode><c:ptCount val=\"0\"/></c:numLit></c:xVal>"),
              std::string::npos);
    EXPECT_EQ(count_of(nx, "<c:tx>"), 0u);  // an empty name without a link

    // No bubble sizes are set, so each of the two points gets size 1.
    Chart b = chart_of(ChartKind::Bubble);
    std::string bx = write_chart_plot_area(b, "S!", {});
    expect_in_order(bx, {"<c:bubbleChart><c:varyColors val=\"0\"/>", "<c:xVal>", "<c:yVal>",
                         "<c:bubbleSize><c:numLit><c:formatCode>General</c:formatCode><c:ptCount val=\"2\"/>"
                         "<c:pt idx=\"0\"><c:v>1</c:v></c:pt><c:pt idx=\"1\"><c:v>1</c:v></c:pt></c:numLit></c:bubbleSize>"
                         "<c:bubble3D val=\"0\"/></c:ser>",
                         "<c:bubbleScale val=\"100\"/><c:showNegBubbles val=\"0\"/><c:axId"});

    // Three series get high-low lines only, and from four on up-down bars join them. The fifth
    // series is dropped, so n = 5 expects 4. Lines and markers of the series themselves are
    // switched off.
    for (size_t n : {3u, 4u, 5u}) {
        Chart st = chart_of(ChartKind::Stock, n);
        std::string stx = write_chart_plot_area(st, "S!", {});
        EXPECT_EQ(count_of(stx, "<c:hiLowLines/>"), 1u);
        EXPECT_EQ(count_of(stx, "<c:upDownBars>"), n >= 4 ? 1u : 0u);
        EXPECT_EQ(count_of(stx, "<c:ser>"), n > 4 ? 4u : n);  // the group allows four
        EXPECT_EQ(count_of(stx, "<c:spPr><a:ln><a:noFill/></a:ln></c:spPr><c:marker><c:symbol val=\"none\"/></c:marker>"),
                  n > 4 ? 4u : n);
    }
}

TEST(ChartXmlExport, ComboGroups) {
    Chart c = chart_of(ChartKind::Combo, 4);
    // Series are gathered by kind and axis, not by position: 0 and 3 share the bar group, 2 forms
    // the area group and 1 the line group. Each keeps its own place as idx and order, so a reader
    // can restore the original sequence.
    c.series[0].combo_kind = ComboSeriesKind::Chart;  // counts as Column
    c.series[1].combo_kind = ComboSeriesKind::Line;
    c.series[1].secondary_axis = true;
    c.series[2].combo_kind = ComboSeriesKind::Area;
    c.series[3].combo_kind = ComboSeriesKind::Column;
    c.y2_axis_title = "Share";
    c.grouping = ChartGrouping::Stacked;  // not applied to combo groups
    std::string x = write_chart_plot_area(c, "S!", {});
    // The line group uses the second pair of axis ids. Its value axis stands on the right with the
    // title. Its category axis is written as deleted: nothing is to be drawn, but the value axis
    // needs a partner to cross.
    expect_in_order(x, {"<c:barChart><c:barDir val=\"col\"/><c:grouping val=\"clustered\"/>", "<c:idx val=\"0\"/>",
                        "<c:idx val=\"3\"/>", "<c:gapWidth val=\"150\"/><c:axId val=\"111111111\"/><c:axId val=\"222222222\"/>"
                                              "</c:barChart>",
                        "<c:areaChart><c:grouping val=\"standard\"/>", "<c:idx val=\"2\"/><c:order val=\"2\"/>",
                        "<c:axId val=\"111111111\"/><c:axId val=\"222222222\"/></c:areaChart>",
                        "<c:lineChart><c:grouping val=\"standard\"/>", "<c:idx val=\"1\"/><c:order val=\"1\"/>",
                        "<c:marker val=\"0\"/><c:axId val=\"333333333\"/><c:axId val=\"444444444\"/></c:lineChart>",
                        "<c:catAx><c:axId val=\"111111111\"/>", "<c:valAx><c:axId val=\"222222222\"/>",
                        "<c:valAx><c:axId val=\"444444444\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling>"
                        "<c:delete val=\"0\"/><c:axPos val=\"r\"/><c:title>",
                        "<a:t>Share</a:t>", "<c:crossAx val=\"333333333\"/></c:valAx>",
                        "<c:catAx><c:axId val=\"333333333\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling>"
                        "<c:delete val=\"1\"/><c:axPos val=\"b\"/><c:crossAx val=\"444444444\"/></c:catAx>"});
    EXPECT_EQ(count_of(x, "stacked"), 0u);

    // No series here uses the secondary axis, so neither its axes nor its title may appear.
    Chart primary = chart_of(ChartKind::Combo, 2);
    primary.y2_axis_title = "Unused";
    std::string px = write_chart_plot_area(primary, "S!", {});
    EXPECT_EQ(count_of(px, "333333333"), 0u);
    EXPECT_EQ(count_of(px, "Unused"), 0u);
    Chart bare = new_chart(ChartKind::Combo);
    std::string bx = write_chart_plot_area(bare, "S!", {});
    // With no series there is no group either, and the text begins directly with the category
    // axis. The count of 4 is an opening and a closing tag for each of two axes; crossAx does not
    // match, as an attribute follows its name.
    EXPECT_EQ(bx.find("<c:catAx>"), 0u);  // only the two primary axes
    EXPECT_EQ(count_of(bx, "Ax>"), 4u);
}

TEST(ChartXmlExport, EscapedAndBrokenTexts) {
    Chart c = chart_of(ChartKind::Column);
    c.series[0].name = "R&D <new> 'x'";
    // The literal is split after \x01 because the c of ctl is a hex digit and would be read as
    // part of the escape.
    c.category_labels = {"a\"b", std::string("bad\x01" "ctl") + "\xEF\xBF\xBE" + "\xFF"};
    std::string x = write_chart_plot_area(c, "S!", {});
    EXPECT_NE(x.find("<c:v>R&amp;D &lt;new&gt; &apos;x&apos;</c:v>"), std::string::npos);
    EXPECT_NE(x.find("<c:v>a&quot;b</c:v>"), std::string::npos);
    // Control characters, U+FFFE and bytes that are not UTF-8 never reach the part.
    EXPECT_EQ(x.find('\x01'), std::string::npos);
    EXPECT_EQ(x.find("\xEF\xBF\xBE"), std::string::npos);
    // The control character and U+FFFE are dropped, while the stray byte FF is replaced by U+FFFD,
    // so bad, ctl and the replacement character are what is left.
    EXPECT_NE(x.find("<c:v>badctl\xEF\xBF\xBD</c:v>"), std::string::npos);
}

}  // namespace
