// Chart parts read into charts: kinds and combos, series points, the clamps and
// defaults, titles and layouts, broken and hostile parts, and the charts of files
// other programs wrote, compared with what openpyxl reads from the same files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "files/charts/chart_xml_import.h"
#include "charts/chart_overlay_rules.h"
#include "files/load/load_workbook.h"
#include "files/save/save_workbook.h"
#include "model/workbook.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Builds the smallest part the reader accepts. What goes in `outside`, such as a title or a
// legend, stands in front of the plot area. The namespaces are only the letters c and a, so these
// tests need a reader that does not insist on the real namespace addresses.
std::string part(const std::string& plot, const std::string& outside = "") {
    return "<?xml version=\"1.0\"?><c:chartSpace xmlns:c=\"c\" xmlns:a=\"a\"><c:chart>" + outside + "<c:plotArea>" + plot +
           "</c:plotArea></c:chart></c:chartSpace>";
}

using Points = std::vector<std::pair<uint64_t, std::string>>;

// Points are written in the order given, so a test can repeat an index or go out of range. A
// negative count leaves ptCount out. The formula is the same fixed range whatever the points are,
// so it says nothing about their number.
std::string num_cache(const Points& pts, int count = -1) {
    std::string s = "<c:numRef><c:f>S!$B$2:$B$9</c:f><c:numCache><c:formatCode>General</c:formatCode>";
    if (count >= 0) s += "<c:ptCount val=\"" + std::to_string(count) + "\"/>";
    for (const auto& [i, v] : pts) s += "<c:pt idx=\"" + std::to_string(i) + "\"><c:v>" + v + "</c:v></c:pt>";
    return s + "</c:numCache></c:numRef>";
}

// An empty name leaves the whole c:tx out, which is how a test gets an unnamed series. `more` goes
// between name and values. Every series has idx 0, so the tests rely on the reader taking series
// in the order they are written. Texts are not escaped here.
std::string ser(const std::string& name, const Points& values, const std::string& more = "") {
    std::string s = "<c:ser><c:idx val=\"0\"/>";
    if (!name.empty()) s += "<c:tx><c:strRef><c:strCache><c:pt idx=\"0\"><c:v>" + name + "</c:v></c:pt></c:strCache></c:strRef></c:tx>";
    return s + more + "<c:val>" + num_cache(values) + "</c:val></c:ser>";
}

// The axis ids follow the series, as in real parts. Without them the group names no axis.
std::string group(const std::string& type, const std::string& body, const std::string& axes = "") {
    return "<c:" + type + ">" + body + axes + "</c:" + type + ">";
}

const Points ONE_TWO = {{0, "1"}, {1, "2"}};

// The chart alone, none unless some series has a cached value.
std::optional<Chart> import_chart_xml(std::string_view xml) {
    // The reader also returns a chart when a part has formulas but no cached values. This wrapper
    // turns such a result into none, so tests of cached data can check for failure in one way.
    // With no series at all none_of is true, and the result is none as well.
    std::optional<ImportedChart> imported = import_chart_part(xml);
    if (!imported) return std::nullopt;
    const std::vector<ChartSeries>& series = imported->chart.series;
    if (std::none_of(series.begin(), series.end(), [](const ChartSeries& x) { return !x.values.empty(); }))
        return std::nullopt;
    return std::move(imported->chart);
}

// On failure it records the part's text and returns a default chart, so the caller can go on
// without looking into an empty optional. Checks that index into the series still need series to
// be there.
Chart must_import(const std::string& xml) {
    std::optional<Chart> c = import_chart_xml(xml);
    EXPECT_TRUE(c) << xml;
    return c ? std::move(*c) : Chart{};
}

}  // namespace

TEST(ChartXmlImport, Kinds) {
    // The bar direction alone separates bar from column, and the 3-D and pie-of-pie variants fall
    // back to their flat kinds. In the last case a pie group and a bar group share a plot: a pie
    // cannot be part of a combo, so the bar group gives the kind.
    struct Case {
        const char* what;
        std::string plot;
        ChartKind kind;
    } cases[] = {
        {"bar direction", group("barChart", "<c:barDir val=\"bar\"/>" + ser("a", ONE_TWO)), ChartKind::Bar},
        {"column direction", group("barChart", "<c:barDir val=\"col\"/>" + ser("a", ONE_TWO)), ChartKind::Column},
        {"3-D bars read like bars", group("bar3DChart", "<c:barDir val=\"bar\"/>" + ser("a", ONE_TWO)), ChartKind::Bar},
        {"line", group("lineChart", ser("a", ONE_TWO)), ChartKind::Line},
        {"pie of pie", group("ofPieChart", ser("a", ONE_TWO)), ChartKind::Pie},
        {"doughnut", group("doughnutChart", ser("a", ONE_TWO)), ChartKind::Doughnut},
        {"radar", group("radarChart", ser("a", ONE_TWO)), ChartKind::Radar},
        {"stock", group("stockChart", ser("a", ONE_TWO)), ChartKind::Stock},
        {"pie with bars is no combo", group("pieChart", ser("a", ONE_TWO)) + group("barChart", "<c:barDir val=\"bar\"/>" + ser("b", ONE_TWO)),
         ChartKind::Bar},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(must_import(part(c.plot)).kind, c.kind);
    }
    // The series has cached values, so it is the kind that makes the result none and not a lack of
    // data.
    EXPECT_FALSE(import_chart_xml(part(group("surfaceChart", ser("a", ONE_TWO))))) << "no kind we show";
}

TEST(ChartXmlImport, Combos) {
    // Ids 1 and 2 are the left pair of axes and 3 and 4 the right pair. A group only lists ids;
    // the side comes from the axPos of the axis with that id. The axes follow the groups in the
    // part, so the side of a group is not known while its series are being read.
    const std::string ids = "<c:axId val=\"1\"/><c:axId val=\"2\"/>";
    const std::string right_ids = "<c:axId val=\"3\"/><c:axId val=\"4\"/>";
    const std::string axes = "<c:catAx><c:axId val=\"1\"/></c:catAx><c:valAx><c:axId val=\"2\"/><c:axPos val=\"l\"/>"
                             "<c:scaling><c:max val=\"50\"/></c:scaling></c:valAx>";
    // The right axis has its own maximum, 9 against 50 on the left, and is read last. If its
    // bounds were taken for the chart, value_axis_max would end up as 9.
    const std::string right = "<c:valAx><c:axId val=\"4\"/><c:axPos val=\"r\"/><c:scaling><c:max val=\"9\"/></c:scaling>"
                              "<c:title><c:tx><c:rich><a:p><a:r><a:t>Share</a:t></a:r></a:p></c:rich></c:tx></c:title>"
                              "</c:valAx>";

    // Two kinds on the same axes already make a combo, without any secondary axis.
    Chart same = must_import(part(group("barChart", ser("bars", ONE_TWO), ids) + group("lineChart", ser("line", ONE_TWO), ids) + axes));
    EXPECT_EQ(same.kind, ChartKind::Combo);
    EXPECT_EQ(same.series[0].combo_kind, ComboSeriesKind::Column);
    EXPECT_EQ(same.series[1].combo_kind, ComboSeriesKind::Line);
    EXPECT_FALSE(same.series[0].secondary_axis || same.series[1].secondary_axis);

    Chart two = must_import(part(group("barChart", ser("bars", ONE_TWO), ids) + group("areaChart", ser("area", ONE_TWO), right_ids) +
                                 axes + right));
    EXPECT_EQ(two.kind, ChartKind::Combo);
    EXPECT_FALSE(two.series[0].secondary_axis);
    EXPECT_EQ(two.series[1].combo_kind, ComboSeriesKind::Area);
    EXPECT_TRUE(two.series[1].secondary_axis);
    EXPECT_EQ(two.y2_axis_title, std::optional<std::string>("Share"));
    EXPECT_EQ(two.value_axis_max, 50.0) << "the right axis's bounds are not the value axis's";

    // A plain line chart has no place for a right-hand axis, so even a single group becomes a
    // combo here to keep the side.
    Chart lone = must_import(part(group("lineChart", ser("line", ONE_TWO), right_ids) + right));
    EXPECT_EQ(lone.kind, ChartKind::Combo) << "one group on a right-hand axis";
    EXPECT_TRUE(lone.series[0].secondary_axis);
    EXPECT_EQ(lone.series[0].combo_kind, ComboSeriesKind::Line);

    // One group on the left axes stays a plain kind, and its series has no kind of its own.
    Chart plain = must_import(part(group("lineChart", ser("line", ONE_TWO), ids) + axes));
    EXPECT_EQ(plain.kind, ChartKind::Line);
    EXPECT_EQ(plain.series[0].combo_kind, ComboSeriesKind::Chart);
}

TEST(ChartXmlImport, SeriesPoints) {
    // Points are placed by index and not by order. Series a has indexes 0, 1 and 3, so it gets
    // four values with NaN at index 2. The spaces around the 4 are ignored. The third series has
    // no name and one point at index 2, written as a character reference for 7.
    Chart c = must_import(part(group("lineChart", ser("a", {{0, "1"}, {1, "2"}, {3, " 4 "}}) + ser("b", {{0, "1,234"}, {1, "inf"}, {2, "6"}, {0, "5"}}) +
                                                      ser("", {{2, "&#55;"}}))));
    ASSERT_EQ(c.series.size(), 3u);
    const std::vector<double>& a = c.series[0].values;
    ASSERT_EQ(a.size(), 4u);
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(a[1], 2);
    EXPECT_TRUE(std::isnan(a[2]));
    EXPECT_EQ(a[3], 4);
    ASSERT_EQ(c.series[1].values.size(), 3u);
    // The text 1,234 must not be read as 1 up to the comma. The point 5 for index 0 comes last in
    // the cache and fills the place.
    EXPECT_EQ(c.series[1].values[0], 5) << "a later point at the same index wins; \"1,234\" is no number";
    EXPECT_TRUE(std::isnan(c.series[1].values[1])) << "infinity is no value";
    EXPECT_EQ(c.series[1].values[2], 6);
    // A missing name is replaced by the position counted from 1.
    EXPECT_EQ(c.series[2].name, "Series 3");
    EXPECT_EQ(c.series[2].values.back(), 7);
    // The cache stands next to a formula, yet the reader leaves the links of the chart empty; it
    // hands the formula texts over separately.
    EXPECT_FALSE(c.series[0].values_range || c.series[0].name_link) << "cached values only";

    // Categories: the longest list of any series; numbers stay as written; several
    // levels land in one list, the level written last winning.
    const std::string cat_num = "<c:cat><c:numRef><c:numCache><c:pt idx=\"0\"><c:v>45292</c:v></c:pt></c:numCache></c:numRef></c:cat>";
    const std::string cat_levels = "<c:cat><c:multiLvlStrRef><c:multiLvlStrCache><c:lvl><c:pt idx=\"0\"><c:v>Jan</c:v></c:pt>"
                                   "<c:pt idx=\"1\"><c:v>Feb</c:v></c:pt></c:lvl><c:lvl><c:pt idx=\"0\"><c:v>2024</c:v></c:pt>"
                                   "</c:lvl></c:multiLvlStrCache></c:multiLvlStrRef></c:cat>";
    // Series a offers one label and series b two, so the list of b is used. In b the second level
    // overwrites Jan at index 0 with 2024 and has nothing for index 1, where Feb stays.
    Chart cats = must_import(part(group("barChart", ser("a", ONE_TWO, cat_num) + ser("b", ONE_TWO, cat_levels))));
    EXPECT_EQ(cats.category_labels, (std::vector<std::string>{"2024", "Feb"}));
    // The label stays the stored number 45292 and is not turned into a date, even if the cells
    // show one.
    Chart num = must_import(part(group("barChart", ser("a", ONE_TWO, cat_num))));
    EXPECT_EQ(num.category_labels, (std::vector<std::string>{"45292"}));
}

TEST(ChartXmlImport, ClampsAndDefaults) {
    // Builds one group with a single series. `inside` lands after that series within the group,
    // `outside` before the plot area. The kind is a doughnut unless a test names another.
    auto one = [](const std::string& inside, const std::string& outside = "", const std::string& type = "doughnutChart") {
        return must_import(part(group(type, ser("a", ONE_TWO) + inside), outside));
    };
    // Hole sizes are held between 10 and 90, the limits the writer uses too. Text that is no
    // number gives the default of 75.
    EXPECT_EQ(one("<c:holeSize val=\"5\"/>").doughnut_hole, 10);
    EXPECT_EQ(one("<c:holeSize val=\"95\"/>").doughnut_hole, 90);
    EXPECT_EQ(one("<c:holeSize val=\"abc\"/>").doughnut_hole, 75);
    EXPECT_EQ(one("<c:gapWidth val=\"300\"/>", "", "barChart").gap_width, 300);
    // The second group has a gap width element without a value, which stands for the default of
    // 150. It replaces the 300 of the first group, as the element read last wins.
    EXPECT_EQ(must_import(part(group("barChart", ser("a", ONE_TWO) + "<c:gapWidth val=\"300\"/>") +
                               group("barChart", ser("b", ONE_TWO) + "<c:gapWidth/>")))
                  .gap_width,
              150);
    // Font sizes are in hundredths of a point, and a title scale of 1 means 14 points. So 1400
    // gives 1, 100 would give about 0.07 and is raised to 0.3, and 80000 would give about 57 and
    // is lowered to 5.
    const std::string title = "<c:title><c:tx><c:rich><a:p><a:r><a:t>T</a:t></a:r></a:p></c:rich></c:tx>"
                              "<c:txPr><a:p><a:pPr><a:defRPr sz=\"{}\"/></a:pPr></a:p></c:txPr></c:title>";
    // Works on a copy, so the pattern keeps its placeholder for the next call.
    auto titled = [&](const char* sz) { return std::string(title).replace(title.find("{}"), 2, sz); };
    EXPECT_EQ(one("", titled("1400")).title_scale, 1.0f);
    EXPECT_EQ(one("", titled("100")).title_scale, 0.3f);
    EXPECT_EQ(one("", titled("80000")).title_scale, 5.0f);
    EXPECT_EQ(one("", titled("INF")).title_scale, 1.0f) << "no finite size changes nothing";
    const std::string legend = "<c:legend><c:legendPos val=\"tr\"/><c:txPr><a:p><a:pPr><a:defRPr sz=\"900\"/></a:pPr></a:p>"
                               "</c:txPr></c:legend>";
    // The legend is measured against 11 points, not 14 as the title is: 900 gives 9 / 11. The
    // corner position tr counts as right.
    Chart l = one("", legend, "barChart");
    EXPECT_TRUE(l.show_legend);
    EXPECT_EQ(l.legend_position, LEGEND_RIGHT);
    EXPECT_FLOAT_EQ(l.legend_scale, 9.0f / 11.0f);
    // Anything the part does not mention is off. An importer that kept the settings of a freshly
    // made chart could show a legend or gridlines the file does not have.
    Chart bare = one("", "", "barChart");
    EXPECT_FALSE(bare.show_legend) << "no legend element";
    EXPECT_FALSE(bare.value_gridlines);
    EXPECT_EQ(bare.data_labels, ChartDataLabels::None);
    // The first legend is empty, which is enough to show it on the right. The second one then sets
    // the position, so an empty element does not settle it for good.
    Chart empty_legend = one("", "<c:legend/><c:legend><c:legendPos val=\"b\"/></c:legend>", "barChart");
    EXPECT_TRUE(empty_legend.show_legend);
    EXPECT_EQ(empty_legend.legend_position, LEGEND_BOTTOM);
    EXPECT_EQ(one("", "<c:legend/>", "barChart").legend_position, LEGEND_RIGHT);

    const std::string va = "<c:valAx><c:axId val=\"2\"/><c:numFmt formatCode=\"{}\"/><c:majorGridlines/></c:valAx>";
    // Puts a format code into the value axis. General means no special format, so it is read as
    // unset and not as a text.
    auto fmt = [&](const char* code) {
        return must_import(part(group("barChart", ser("a", ONE_TWO)) + std::string(va).replace(va.find("{}"), 2, code)));
    };
    EXPECT_FALSE(fmt("General").value_number_format);
    EXPECT_EQ(fmt("0.0%").value_number_format, std::optional<std::string>("0.0%"));
    EXPECT_TRUE(fmt("0.0%").value_gridlines);

    // Data labels: percentage before category before value.
    EXPECT_EQ(one("<c:dLbls><c:showVal val=\"1\"/><c:showCatName val=\"1\"/></c:dLbls>").data_labels, ChartDataLabels::Category);
    EXPECT_EQ(one("<c:dLbls><c:showVal/><c:showPercent val=\"1\"/></c:dLbls>").data_labels, ChartDataLabels::Percentage);
    // Flags accept true as well as 1, and an explicit 0 counts as off, so the percentage does not
    // win merely by being present.
    EXPECT_EQ(one("<c:dLbls><c:showVal val=\"true\"/><c:showPercent val=\"0\"/></c:dLbls>").data_labels, ChartDataLabels::Value);
    // These settings are read whatever the group's kind is; the group here is a doughnut. The
    // marker stands outside the series, so it sets the chart's own show_markers.
    Chart flags = one("<c:smooth val=\"0\"/><c:marker><c:symbol val=\"none\"/></c:marker><c:radarStyle val=\"marker\"/>"
                      "<c:grouping val=\"percentStacked\"/>");
    EXPECT_FALSE(flags.smooth || flags.show_markers || flags.radar_filled);
    EXPECT_EQ(flags.grouping, ChartGrouping::PercentStacked);
    // An element without a value means on, as smooth shows. A grouping word the reader does not
    // know falls back to clustered.
    Chart on = one("<c:smooth/><c:marker><c:symbol val=\"circle\"/></c:marker><c:radarStyle val=\"filled\"/><c:grouping val=\"odd\"/>");
    EXPECT_TRUE(on.smooth && on.show_markers && on.radar_filled);
    EXPECT_EQ(on.grouping, ChartGrouping::Clustered);
}

TEST(ChartXmlImport, Colours) {
    // Spaces around the text and any leading # signs are dropped first; exactly six hex digits
    // must then remain. The short form F00 is refused and not widened to six digits.
    EXPECT_EQ(parse_hex_rgb(" ##ff0000 "), rgb(255, 0, 0));
    // The result is opaque: alpha is 255.
    EXPECT_EQ(parse_hex_rgb("FF0000"), (Rgba{255, 0, 0, 255}));
    for (const char* bad : {"F00", "FF00000", "GG0000", "", "#"}) EXPECT_FALSE(parse_hex_rgb(bad)) << bad;

    // Puts the properties inside the series, before its values, and returns the colour found, if
    // any.
    auto colour_of = [](const std::string& sppr) {
        return must_import(part(group("lineChart", ser("a", ONE_TWO, sppr)))).series[0].colour;
    };
    // A colour in a file may carry the # too, as it goes through the same rules as above.
    EXPECT_EQ(colour_of("<c:spPr><a:solidFill><a:srgbClr val=\"#FF0000\"/></a:solidFill></c:spPr>"), rgb(255, 0, 0));
    EXPECT_FALSE(colour_of("<c:spPr><a:ln><a:solidFill><a:srgbClr val=\"00FF00\"/></a:solidFill></a:ln></c:spPr>"))
        << "a line colour is no series colour";
    EXPECT_FALSE(colour_of("<c:spPr><a:solidFill><a:srgbClr val=\"F00\"/></a:solidFill></c:spPr>"));
    EXPECT_EQ(colour_of("<c:spPr><a:solidFill><a:srgbClr val=\"F00\"/><a:srgbClr val=\"0000FF\"/></a:solidFill></c:spPr>"),
              rgb(0, 0, 255)) << "a later colour still sets an unset one";
    // The outline of the series gives no colour, so the series is still without one when the fill
    // of its marker is read, and takes that.
    EXPECT_EQ(colour_of("<c:spPr><a:ln/></c:spPr><c:marker><c:spPr><a:solidFill><a:srgbClr val=\"123456\"/></a:solidFill>"
                        "</c:spPr></c:marker>"),
              rgb(0x12, 0x34, 0x56)) << "a marker's fill";
}

TEST(ChartXmlImport, TitlesAndLayouts) {
    // Each run is trimmed before joining, so the space after Sales and the one before vs are both
    // lost. Text in a CDATA section is not taken up, which is why hidden is missing from the
    // expected title.
    const std::string runs = "<c:title><c:tx><c:rich><a:p><a:r><a:t>Sales </a:t></a:r><a:r><a:t> vs cost</a:t></a:r>"
                             "<a:r><a:t><![CDATA[hidden]]></a:t></a:r></a:p></c:rich></c:tx>"
                             "<c:layout><c:manualLayout><c:x val=\"0.25\"/><c:y val=\"0.1\"/></c:manualLayout></c:layout></c:title>";
    // The axis title brings its own layout with x = 0.9. It comes after the plot area's layout in
    // the part, so it would overwrite that one if the reader did not keep track of whose layout it
    // is in.
    const std::string axis_title = "<c:catAx><c:axId val=\"1\"/><c:title><c:tx><c:strRef><c:strCache><c:pt idx=\"0\">"
                                   "<c:v>Month</c:v></c:pt></c:strCache></c:strRef></c:tx><c:layout><c:manualLayout>"
                                   "<c:x val=\"0.9\"/></c:manualLayout></c:layout></c:title></c:catAx>";
    // Width and height are added to the corner: 0.1 + 0.5 gives a right edge of 0.6. The height
    // nan counts as 0, so the bottom edge equals the top edge, 0.2.
    const std::string plot_layout = "<c:layout><c:manualLayout><c:layoutTarget val=\"inner\"/><c:x val=\"0.1\"/><c:y val=\"0.2\"/>"
                                    "<c:w val=\"0.5\"/><c:h val=\"nan\"/></c:manualLayout></c:layout>";
    Chart c = must_import(part(plot_layout + group("barChart", ser("a", ONE_TWO)) + axis_title, runs));
    EXPECT_EQ(c.title, std::optional<std::string>("Salesvs cost")) << "each run trimmed, joined as they are";
    EXPECT_EQ(c.title_offset, (ChartPoint{0.25f, 0.1f}));
    EXPECT_EQ(c.x_axis_title, std::optional<std::string>("Month"));
    EXPECT_EQ(c.plot_area, (ChartRect{0.1f, 0.2f, 0.6f, 0.2f})) << "an axis title's layout is not the plot's";
    EXPECT_FALSE(c.title_link) << "no links";

    // A title taken from cells is read from its cache, with entities decoded and the spaces around
    // it removed.
    const std::string cached = "<c:title><c:tx><c:strRef><c:f>S!$A$1</c:f><c:strCache><c:pt idx=\"0\"><c:v> Q&amp;A </c:v>"
                               "</c:pt></c:strCache></c:strRef></c:tx></c:title>";
    EXPECT_EQ(must_import(part(group("barChart", ser("a", ONE_TWO)), cached)).title, std::optional<std::string>("Q&A"));
    // Two ways to have no text: an empty element and a run with only a space. Both must leave the
    // title unset, so that no blank title is kept.
    Chart untitled = must_import(part(group("barChart", ser("a", ONE_TWO)), "<c:title/><c:title><c:tx><c:rich><a:p><a:r><a:t> "
                                                                          "</a:t></a:r></a:p></c:rich></c:tx></c:title>"));
    EXPECT_FALSE(untitled.title) << "an empty title is none";
}

TEST(ChartXmlImport, ScatterAxes) {
    // The name here stands directly in c:v without a reference, another form the reader must
    // accept.
    const std::string xy = "<c:ser><c:tx><c:v>pts</c:v></c:tx><c:xVal>" + num_cache({{0, "1"}, {1, "2"}}) + "</c:xVal><c:yVal>" +
                           num_cache({{0, "3"}, {1, "4"}}) + "</c:yVal></c:ser>";
    // Both axes get the same id, so only the position can tell them apart.
    auto axis = [](const char* pos, const char* title, const char* max) {
        return std::string("<c:valAx><c:axId val=\"1\"/><c:axPos val=\"") + pos + "\"/><c:scaling><c:max val=\"" + max +
               "\"/></c:scaling><c:title><c:tx><c:rich><a:p><a:r><a:t>" + title + "</a:t></a:r></a:p></c:rich></c:tx></c:title></c:valAx>";
    };
    // The bottom axis gives the x title and its maximum of 100 is dropped; the left axis gives the
    // y title and the maximum of 7.
    Chart c = must_import(part(group("scatterChart", xy) + axis("b", "Width", "100") + axis("l", "Height", "7")));
    EXPECT_EQ(c.kind, ChartKind::Scatter);
    EXPECT_EQ(c.series[0].name, "pts");
    EXPECT_EQ(c.series[0].x_values, (std::vector<double>{1, 2}));
    EXPECT_EQ(c.series[0].values, (std::vector<double>{3, 4}));
    EXPECT_EQ(c.x_axis_title, std::optional<std::string>("Width"));
    EXPECT_EQ(c.y_axis_title, std::optional<std::string>("Height"));
    EXPECT_EQ(c.value_axis_max, 7.0) << "the X axis has no bounds of its own in the chart";
    // The same bottom axis in a line chart is the only value axis, so its title and bound go to y
    // in spite of its position.
    Chart line = must_import(part(group("lineChart", ser("a", ONE_TWO)) + axis("b", "Bottom", "100")));
    EXPECT_EQ(line.y_axis_title, std::optional<std::string>("Bottom")) << "only XY charts have an X value axis";
    EXPECT_EQ(line.value_axis_max, 100.0);
}

// Markers "none" on a series, a scatter's line style and a series line with no fill are
// read per series; the spPr and markers of data points and labels leave them alone.
TEST(ChartXmlImport, MarkersAndLines) {
    const std::string none = "<c:marker><c:symbol val=\"none\"/></c:marker>";
    const std::string no_line = "<c:spPr><a:ln><a:noFill/></a:ln></c:spPr>";
    // The flags follow the text in the order no_markers, no_line, scatter_lines. Of the scatter
    // styles tried, lineMarker and smoothMarker mean lines and marker means points only. A series
    // without its line does not change the chart's flag: one case has both no_line and
    // scatter_lines true.
    struct Case {
        const char* what;
        std::string plot;
        bool no_markers, no_line, scatter_lines;
    } cases[] = {
        {"series markers none", group("lineChart", ser("a", ONE_TWO, none)), true, false, false},
        {"series markers circle", group("lineChart", ser("a", ONE_TWO, "<c:marker><c:symbol val=\"circle\"/></c:marker>")),
         false, false, false},
        {"a point's marker", group("lineChart", ser("a", ONE_TWO, "<c:dPt><c:idx val=\"0\"/>" + none + "</c:dPt>")), false,
         false, false},
        {"series line no fill", group("scatterChart", "<c:scatterStyle val=\"lineMarker\"/>" + ser("a", ONE_TWO, no_line)),
         false, true, true},
        {"marker outline no fill",
         group("scatterChart", "<c:scatterStyle val=\"lineMarker\"/>" +
                                   ser("a", ONE_TWO, "<c:marker><c:symbol val=\"circle\"/>" + no_line + "</c:marker>")),
         false, false, true},
        {"labels' line no fill", group("lineChart", ser("a", ONE_TWO, "<c:dLbls>" + no_line + "</c:dLbls>")), false, false,
         false},
        {"marker style", group("scatterChart", "<c:scatterStyle val=\"marker\"/>" + ser("a", ONE_TWO)), false, false, false},
        {"smooth style", group("scatterChart", "<c:scatterStyle val=\"smoothMarker\"/>" + ser("a", ONE_TWO)), false, false,
         true},
    };
    for (const Case& c : cases) {
        Chart chart = must_import(part(c.plot));
        ASSERT_EQ(chart.series.size(), 1u) << c.what;
        EXPECT_EQ(chart.series[0].no_markers, c.no_markers) << c.what;
        EXPECT_EQ(chart.series[0].no_line, c.no_line) << c.what;
        EXPECT_EQ(chart.scatter_lines, c.scatter_lines) << c.what;
    }
    // A second series starts afresh.
    Chart two = must_import(part(group("lineChart", ser("a", ONE_TWO, none) + ser("b", ONE_TWO))));
    ASSERT_EQ(two.series.size(), 2u);
    EXPECT_TRUE(two.series[0].no_markers);
    EXPECT_FALSE(two.series[1].no_markers);
}

// The same marks written by openpyxl and by LibreOffice read alike: the line chart's first
// series has markers "none", the first scatter its line, the second's series no line.
TEST(ChartXmlImport, MarksOfOtherPrograms) {
    for (const char* name : {"chart_marks.xlsx", "lo_chart_marks.xlsx"}) {
        Workbook wb = new_workbook_record();
        load_workbook(wb, fs::path(QX_SOURCE_DIR) / "tests/files/fixtures" / name);
        // The message is put together only when the check fails, that is when there is a notice,
        // so it does not look into an empty one.
        ASSERT_FALSE(wb.error_notice) << name << ": " << *wb.error_notice;
        ASSERT_EQ(wb.sheets.size(), 1u) << name;
        const std::vector<Chart>& charts = wb.sheets[0].charts;
        ASSERT_EQ(charts.size(), 3u) << name;
        EXPECT_EQ(charts[0].kind, ChartKind::Line) << name;
        ASSERT_EQ(charts[0].series.size(), 2u) << name;
        EXPECT_TRUE(charts[0].series[0].no_markers) << name;
        EXPECT_FALSE(charts[0].series[1].no_markers) << name;
        EXPECT_EQ(charts[0].series[1].values, (std::vector<double>{104, 101, 109, 105, 102})) << name;
        // The number of series was checked for the first chart only, so `at` is used here: a
        // missing series raises an error instead of reading past the end.
        EXPECT_TRUE(charts[1].scatter_lines && !charts[1].series.at(0).no_line) << name;
        EXPECT_TRUE(charts[2].scatter_lines && charts[2].series.at(0).no_line) << name;
    }
}

TEST(ChartXmlImport, BrokenAndHostileParts) {
    EXPECT_FALSE(import_chart_xml("<c:chartSpace"));
    EXPECT_FALSE(import_chart_xml(""));
    // The part is well formed but its cache holds no points, so the wrapper finds no values.
    EXPECT_FALSE(import_chart_xml(part(group("barChart", "<c:ser><c:val><c:numRef><c:numCache><c:ptCount val=\"0\"/>"
                                                         "</c:numCache></c:numRef></c:val></c:ser>"))))
        << "every cache empty";
    const std::string full = part(group("barChart", ser("first", ONE_TWO) + ser("second", ONE_TWO)));
    // Finds the second series and cuts 20 characters into it, in the middle of its idx tag. The
    // XML is broken from there on, and the series that was already complete must survive.
    const size_t cut = full.find("<c:ser>", full.find("<c:ser>") + 1) + 20;
    Chart head = must_import(full.substr(0, cut));
    ASSERT_EQ(head.series.size(), 1u) << "cut after the first series";
    EXPECT_EQ(head.series[0].name, "first");

    // Indexes past the sheet's rows, or past the cache's own count, are no points.
    Chart far = must_import(part(group("lineChart", ser("a", {{0, "1"}, {4294967295u, "2"}}) +
                                                        "<c:ser><c:val>" + num_cache({{0, "1"}, {1048576, "2"}, {5, "3"}}, 3) +
                                                        "</c:val></c:ser>")));
    // A sheet has 1048576 rows, so the largest index allowed is 1048575 and 1048576 is one too
    // many. The ptCount of 3 shuts out index 5 but does not pad the series: only the point at
    // index 0 is left, and the size is 1.
    ASSERT_EQ(far.series.size(), 2u);
    EXPECT_EQ(far.series[0].values.size(), 1u) << "idx 4294967295";
    EXPECT_EQ(far.series[1].values.size(), 1u) << "idx 5 with ptCount 3";
    // Many series asking for the largest index each stay within the part's budget.
    std::string many;
    // Each series has one point at the last allowed index and so asks for 1048576 doubles, about 8
    // MB, from a few bytes of XML. All 200 together would need about 1.6 GB, so the limit has to
    // hold for the part as a whole and not per series.
    for (int i = 0; i < 200; ++i) many += "<c:ser><c:val>" + num_cache({{1048575, "1"}}) + "</c:val></c:ser>";
    Chart big = must_import(part(group("lineChart", many)));
    size_t points = 0;
    for (const ChartSeries& s : big.series) points += s.values.size();
    EXPECT_LE(points * sizeof(double), CHART_IMPORT_BUDGET_BYTES);
    // The budget must not cut short what fits: a single full column still gets its whole length.
    EXPECT_EQ(big.series[0].values.size(), 1048576u);
}

TEST(ChartXmlImport, FormulasWithAndWithoutCaches) {
    // Name, categories and values all have a formula and no cache, the form in which only the
    // cells can supply the data.
    const std::string bare = "<c:ser><c:tx><c:strRef><c:f>'Data'!B1</c:f></c:strRef></c:tx><c:cat><c:numRef>"
                             "<c:f>'Data'!$A$2:$A$4</c:f></c:numRef></c:cat><c:val><c:numRef><c:f>'Data'!$B$2:$B$4</c:f>"
                             "</c:numRef></c:val></c:ser>";
    EXPECT_FALSE(import_chart_xml(part(group("barChart", bare)))) << "no cached value";
    // Calls the reader directly, as the wrapper would return the chart alone without its formulas.
    std::optional<ImportedChart> c = import_chart_part(part(group("barChart", bare + ser("cached", ONE_TWO))));
    ASSERT_TRUE(c);
    // There is one entry per series in the same order, so an entry can be matched to its series by
    // index.
    ASSERT_EQ(c->formulas.size(), 2u);
    // Formulas are kept exactly as written, quotes and missing dollar signs included.
    EXPECT_EQ(c->formulas[0].name, "'Data'!B1");
    EXPECT_EQ(c->formulas[0].categories, "'Data'!$A$2:$A$4");
    EXPECT_EQ(c->formulas[0].values, "'Data'!$B$2:$B$4");
    // A cached part keeps its formula beside the cache: it links the part to its cells.
    EXPECT_FALSE(c->formulas[1].values.empty());
    EXPECT_EQ(import_chart_part(part(group("barChart", ser("cached", ONE_TWO))))->formulas.size(), 1u);
}

// Workbooks other programs wrote open with their charts: kind, title, series names,
// categories and values as openpyxl reads them from the same files (the cells behind
// a reference where openpyxl left the cache out).
TEST(ChartXmlImport, ChartsOfOtherProgramsAgreeWithOpenpyxl) {
    if (!have_program("python3")) GTEST_SKIP() << "python3 missing";
    const fs::path fixtures = fs::path(QX_SOURCE_DIR) / "tests/files/fixtures";
    const std::vector<fs::path> files = {corpus_dir() / "example.xlsx", corpus_dir() / "libreoffice_888_example.xlsx",
                                         fixtures / "charts_in.xlsx", fixtures / "chart_kinds.xlsx",
                                         fixtures / "lo_chart_kinds.xlsx"};
    // One run of the script reads all files, so the records are sorted out afterwards by the file
    // name they carry.
    std::string cmd = "python3 " + (fs::path(QX_SOURCE_DIR) / "tests/files/peers/openpyxl_charts.py").string();
    for (const fs::path& f : files) cmd += " '" + f.string() + "'";
    std::string out;
    ASSERT_EQ(run_command(cmd, &out), 0) << out;

    struct PeerChart {
        std::string types, title;
        std::vector<std::vector<std::string>> series;  // name, categories, values, x values
    };
    // Keyed by file name without its folder, then by sheet name, so two files of the same name
    // would be mixed up.
    std::map<std::string, std::map<std::string, std::vector<PeerChart>>> peer;
    for (const auto& rec : read_tab_records(out)) {
        if (rec.size() >= 8 && rec[0] == "A" && rec[4] == "absoluteAnchor") continue;
        if (rec.size() == 6 && rec[0] == "C") peer[rec[1]][rec[2]].push_back(PeerChart{rec[4], rec[5], {}});
        // A series record belongs to the chart record read last for its sheet. The script must
        // therefore print a chart before its series, or there would be no last chart to add to.
        if (rec.size() == 9 && rec[0] == "S") peer[rec[1]][rec[2]].back().series.push_back({rec[5], rec[6], rec[7], rec[8]});
    }
    // Both directions of bars are called barChart in the records, so the table says column and the
    // loop below corrects it for bars.
    const std::map<std::string, ChartKind> kinds = {
        {"barChart", ChartKind::Column}, {"lineChart", ChartKind::Line},       {"pieChart", ChartKind::Pie},
        {"areaChart", ChartKind::Area},  {"scatterChart", ChartKind::Scatter}, {"doughnutChart", ChartKind::Doughnut},
        {"radarChart", ChartKind::Radar}, {"bubbleChart", ChartKind::Bubble},  {"stockChart", ChartKind::Stock},
    };
    // A lone dash means no list at all and gives an empty one. Otherwise empty fields are kept, so
    // that a gap between two bars still counts as a point and the positions stay aligned.
    auto split = [](const std::string& s) {
        std::vector<std::string> v;
        if (s == "-") return v;
        size_t i = 0;
        for (;;) {
            size_t j = s.find('|', i);
            v.push_back(s.substr(i, j == std::string::npos ? std::string::npos : j - i));
            if (j == std::string::npos) return v;
            i = j + 1;
        }
    };
    auto trim = [](std::string s) {
        while (!s.empty() && s.front() == ' ') s.erase(s.begin());
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    };
    // The sizes are compared first, with an assertion, as the loop indexes into both lists. A gap
    // is nan or an empty field in the records and must be NaN on our side; comparing NaN for
    // equality would fail.
    auto expect_numbers = [&](const std::vector<double>& ours, const std::string& theirs) {
        std::vector<std::string> want = split(theirs);
        ASSERT_EQ(ours.size(), want.size()) << theirs;
        for (size_t i = 0; i < want.size(); ++i) {
            if (want[i] == "nan" || want[i].empty()) EXPECT_TRUE(std::isnan(ours[i])) << i;
            else EXPECT_DOUBLE_EQ(ours[i], std::stod(want[i])) << i;
        }
    };

    // Counts the charts compared, so the test cannot pass by comparing nothing when both sides
    // find no charts.
    size_t charts_checked = 0;
    for (const fs::path& f : files) {
        SCOPED_TRACE(f.filename().string());
        Workbook wb = new_workbook_record();
        load_workbook(wb, f);
        ASSERT_FALSE(wb.error_notice) << *wb.error_notice;
        for (const Sheet& sheet : wb.sheets) {
            SCOPED_TRACE(sheet.name);
            // A sheet without records gets an empty list here, so our side must have no charts on
            // it either.
            const std::vector<PeerChart>& want = peer[f.filename().string()][sheet.name];
            ASSERT_EQ(sheet.charts.size(), want.size());
            for (size_t i = 0; i < want.size(); ++i) {
                SCOPED_TRACE(i);
                const Chart& c = sheet.charts[i];
                const PeerChart& p = want[i];
                // Several groups are joined by a plus sign and the first one decides. A type
                // missing from the table raises an error here.
                ChartKind kind = kinds.at(p.types.substr(0, p.types.find('+')));
                if (c.kind == ChartKind::Bar) kind = ChartKind::Bar;  // openpyxl names both barChart
                EXPECT_EQ(c.kind, kind);
                // An empty title in the records and a missing one are treated alike, since the
                // reader gives no title for either.
                EXPECT_EQ(c.title.value_or("-"), p.title == "" ? "-" : p.title);
                ASSERT_EQ(c.series.size(), p.series.size());
                for (size_t k = 0; k < p.series.size(); ++k) {
                    SCOPED_TRACE(k);
                    const std::vector<std::string>& s = p.series[k];
                    // Where the records have no name, the reader's substitute name is expected,
                    // counted from 1.
                    if (s[0] != "-") EXPECT_EQ(c.series[k].name, s[0]);
                    else EXPECT_EQ(c.series[k].name, "Series " + std::to_string(k + 1));
                    if (s[1] != "-") {
                        // Labels in the records may have spaces around them, which the reader
                        // removes, so they are trimmed before comparing.
                        std::vector<std::string> cats = split(s[1]);
                        for (std::string& t : cats) t = trim(t);
                        EXPECT_EQ(c.category_labels, cats);
                    }
                    expect_numbers(c.series[k].values, s[2]);
                    if (s[3] != "-") expect_numbers(c.series[k].x_values, s[3]);
                }
                ++charts_checked;
            }
        }
    }
    // One term per file in the order of the list, 23 in all. It has to be changed together with
    // the files.
    EXPECT_EQ(charts_checked, 1u + 1u + 3u + 9u + 9u);
}

// openpyxl leaves every cache out: such a chart reads its cells, links to those on
// its own sheet, and sits where its one-cell anchor puts it.
TEST(ChartXmlImport, UncachedChartsFollowTheirCells) {
    Workbook wb = new_workbook_record();
    load_workbook(wb, fs::path(QX_SOURCE_DIR) / "tests/files/fixtures/charts_in.xlsx");
    ASSERT_FALSE(wb.error_notice) << *wb.error_notice;
    ASSERT_EQ(wb.sheets.size(), 2u);
    const Sheet& data = wb.sheets[0];
    ASSERT_EQ(data.charts.size(), 2u);
    const Chart& bar = data.charts[0];
    EXPECT_EQ(bar.title, std::optional<std::string>("Sales vs cost"));
    EXPECT_EQ(bar.legend_position, LEGEND_BOTTOM);
    // Rows 1 to 3 of column 0 counted from 0, that is A2:A4. The second series below has its name
    // in C1 and its values in C2:C4.
    EXPECT_EQ(bar.category_range, (ChartRange{1, 0, 3, 0}));
    ASSERT_EQ(bar.series.size(), 2u);
    EXPECT_EQ(bar.series[1].name_link, (ChartRange{0, 2, 0, 2}));
    EXPECT_EQ(bar.series[1].values_range, (ChartRange{1, 2, 3, 2}));
    EXPECT_EQ(bar.series[1].values, (std::vector<double>{7, 8, 6.25}));
    // E5 with openpyxl's 15 cm x 7.5 cm extent, on columns and rows of the sheet's defaults.
    const float w = chart_column_width(data, 0), h = chart_row_height(data, 0);
    // E5 is column 4 and row 4 counted from 0, so four default widths and heights lie before it.
    EXPECT_FLOAT_EQ(bar.rect.x0, 4 * w);
    EXPECT_FLOAT_EQ(bar.rect.y0, 4 * h);
    // A centimetre is 360000 drawing units and a pixel at 96 dpi is 9525, so 15 cm are 5400000
    // units or about 566.9 pixels. The height is half of that.
    EXPECT_NEAR(bar.rect.x1 - bar.rect.x0, 5400000.0 / 9525, 1e-3);
    EXPECT_NEAR(bar.rect.y1 - bar.rect.y0, 2700000.0 / 9525, 1e-3);
    const Chart& line = wb.sheets[1].charts.at(0);
    // The expected range has no sheet name. A range on the chart's own sheet is kept without one
    // even if the file spells the name out.
    EXPECT_EQ(line.series.at(0).values_range, (ChartRange{1, 1, 4, 1})) << "'Q1'! names the chart's own sheet";
}

// LibreOffice caches every series: such a chart still links to its cells, follows an
// edit of them, and is saved with its references and a fresh cache, as openpyxl reads.
TEST(ChartXmlImport, CachedChartsFollowTheirCellsAndKeepTheirReferences) {
    const fs::path lo = fs::path(QX_SOURCE_DIR) / "tests/files/fixtures/lo_chart_kinds.xlsx";
    Workbook wb = new_workbook_record();
    load_workbook(wb, lo);
    ASSERT_FALSE(wb.error_notice) << *wb.error_notice;
    Sheet& kinds = wb.sheets.at(0);
    ASSERT_FALSE(kinds.charts.empty());
    Chart& bar = kinds.charts[0];
    ASSERT_EQ(bar.series.size(), 2u);
    // Worksheet row 2 and column B as grid indexes. The numbers are unsigned, so this holds only
    // while the grid starts no later than that cell; a later origin would wrap around to a huge
    // index.
    const uint32_t r0 = 1 - kinds.origin_row, c1 = 1 - kinds.origin_col;
    EXPECT_EQ(bar.series[0].values_range, (ChartRange{r0, c1, r0 + 3, c1}));
    EXPECT_EQ(bar.series[1].values_range, (ChartRange{r0, c1 + 1, r0 + 3, c1 + 1}));
    EXPECT_TRUE(bar.category_range);
    // A copy taken before the edit, to show afterwards that only the first value has changed.
    const std::vector<double> before = bar.series[0].values;
    set_cell_from_input(kinds, r0, c1, "123.5");
    // The edit changes the cell alone. The chart holds its own copy of the values, which this call
    // reads again from the sheet.
    refresh_chart_data(bar, kinds);
    ASSERT_FALSE(bar.series[0].values.empty());
    EXPECT_EQ(bar.series[0].values[0], 123.5);
    EXPECT_EQ(std::vector<double>(bar.series[0].values.begin() + 1, bar.series[0].values.end()),
              std::vector<double>(before.begin() + 1, before.end()));

    TempDir dir;
    ASSERT_EQ(save_workbook(wb, dir.path / "saved.xlsx"), std::nullopt);
    std::string chart;
    // Looks at the stored part itself, so these checks do not depend on our own reader or on
    // openpyxl.
    ASSERT_EQ(run_command("unzip -p '" + (dir.path / "saved.xlsx").string() + "' xl/charts/chart1.xml", &chart), 0);
    EXPECT_NE(chart.find("<c:numRef><c:f>"), std::string::npos) << chart;
    // A literal would mean that a link was lost on the way and the chart would no longer follow
    // its cells.
    EXPECT_EQ(chart.find("<c:numLit>"), std::string::npos) << chart;
    EXPECT_NE(chart.find("<c:v>123.5</c:v>"), std::string::npos) << "a fresh cache";
    // Without openpyxl the test ends here and counts as passed, since the checks above need only
    // unzip.
    if (run_command("python3 -c 'import openpyxl' 2>/dev/null") != 0) return;
    // Each file is loaded and saved without an edit, and the script compares the charts of both
    // files. The list covers files with caches and the one openpyxl wrote without them.
    for (const char* name : {"lo_chart_kinds.xlsx", "chart_kinds.xlsx", "charts_in.xlsx"}) {
        SCOPED_TRACE(name);
        const fs::path in = fs::path(QX_SOURCE_DIR) / "tests/files/fixtures" / name;
        Workbook plain = new_workbook_record();
        load_workbook(plain, in);
        ASSERT_FALSE(plain.error_notice) << *plain.error_notice;
        const fs::path out = dir.path / name;
        ASSERT_EQ(save_workbook(plain, out), std::nullopt);
        std::string diff;
        EXPECT_EQ(run_command("python3 " + std::string(QX_SOURCE_DIR) + "/tests/files/peers/openpyxl_same_book.py '" +
                                  in.string() + "' '" + out.string() + "' charts 2>&1",
                              &diff),
                  0)
            << diff;
    }
}
