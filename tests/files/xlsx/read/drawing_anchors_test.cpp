// The drawing side of the chart road: decoded attribute readers, the drawing
// relationship, chart anchors and their markers, and the anchors of workbooks other
// programs saved, compared with what openpyxl reads from the same files.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "files/charts/chart_xml_readers.h"
#include "files/package/ooxml_helpers.h"
#include "files/xlsx/read/drawing_anchors.h"
#include "files/xlsx/read/xlsx_sheet_list.h"
#include "platform/whole_file.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Feeds small XML texts, and then whole workbooks, through the code that finds the charts of a
// sheet: attribute and number readers, the relationship lookup and the anchor parser. Crafted
// drawings are put together from a root wrapper, a ready start marker and a ready chart reference,
// so a test spells out just the part it is about. The caller passes in the XmlReader, which
// therefore outlives the tag returned from it. The last test runs the steps in their working
// order, from the workbook's sheet list through its relationships to each sheet's charts, and
// compares the anchors with openpyxl's.
XmlStartTag first_tag(std::string_view xml, XmlReader& r) {
    xml_reader_init_buffer(r, xml);
    xml_next(r);
    return r.tag;
}

std::string two_cell(const std::string& inner) {
    return "<xdr:wsDr xmlns:xdr=\"x\" xmlns:a=\"a\" xmlns:c=\"c\" xmlns:r=\"r\">" + inner + "</xdr:wsDr>";
}

// Parses to column 1, row 2 and no offsets.
const char* const FROM_1_2 =
    "<xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>2</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from>";
// The frame carries an ext of its own, 5 by 6, nested below the anchor. It is there to show that
// the anchor's extent is not taken from it.
const char* const CHART_REF = "<xdr:graphicFrame><xdr:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"5\" cy=\"6\"/></xdr:xfrm>"
                              "<a:graphic><a:graphicData><c:chart r:id=\"rId7\"/></a:graphicData></a:graphic>"
                              "</xdr:graphicFrame><xdr:clientData/>";

}  // namespace

TEST(ChartXmlReaders, Decoding) {
    struct Case {
        const char* raw;
        const char* text;
    } cases[] = {
        {"&amp;lt;", "&lt;"},  // an escaped ampersand followed by lt; is not "<"
        {"&amp;", "&"},
        {"&#8217;", "\xE2\x80\x99"},  // numeric references are decoded
        {"&#x2013;&lt;&gt;&quot;&apos;", "\xE2\x80\x93<>\"'"},
        {"caf\xE9", "caf\xEF\xBF\xBD"},  // invalid UTF-8 becomes U+FFFD
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(chart_xml_unescape(c.raw), c.text) << c.raw;
}

TEST(ChartXmlReaders, Numbers) {
    // The whole text has to be a finite decimal number: a space on either side, a comma, a
    // hexadecimal form or an overflow such as 1e400 gives nothing. Entities are decoded first, so
    // &#49; reads as 1.
    const std::map<std::string, std::optional<double>> floats = {
        {"1e3", 1000}, {".5", 0.5}, {"5.", 5}, {"-2.25", -2.25}, {"+7", 7}, {"&#49;", 1},
        {" 1", std::nullopt}, {"1 ", std::nullopt}, {"", std::nullopt}, {"+-1", std::nullopt}, {"1,5", std::nullopt},
        {"inf", std::nullopt}, {"-Infinity", std::nullopt}, {"NaN", std::nullopt}, {"1e400", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& [raw, want] : floats) {
        EXPECT_EQ(attr_f64(raw), want) << raw;
        EXPECT_EQ(attr_f32(raw), want ? std::optional<float>(float(*want)) : std::nullopt) << raw;
    }
    EXPECT_EQ(attr_f32("1e39"), std::nullopt) << "past the range of f32";
    // The unsigned readers take a leading plus but no minus, space or fraction. Each width is
    // tried at its largest value and at one more, which must fail and not wrap: 65535 reads as
    // u16, 65536 does not.
    EXPECT_EQ(attr_u32("+3"), 3u);
    EXPECT_EQ(attr_u32("4294967295"), 4294967295u);
    for (const char* bad : {"4294967296", "-1", "+", "", " 3", "3.0"}) EXPECT_EQ(attr_u32(bad), std::nullopt) << bad;
    EXPECT_EQ(attr_u16("65535"), 65535u);
    EXPECT_EQ(attr_u16("65536"), std::nullopt);
    EXPECT_EQ(attr_u64("18446744073709551615"), UINT64_MAX);
    EXPECT_EQ(attr_u64("18446744073709551616"), std::nullopt);

    // Unlike the attribute readers above, parse_emu accepts spaces around the number. It takes one
    // sign and whole numbers over the full signed 64-bit range.
    EXPECT_EQ(parse_emu(" -9525 "), -9525);
    EXPECT_EQ(parse_emu("+12"), 12);
    EXPECT_EQ(parse_emu("-9223372036854775808"), INT64_MIN);
    for (const char* bad : {"9223372036854775808", "1.5", "1e3", "", "-", "--1", "+-1", "\xff"})
        EXPECT_EQ(parse_emu(bad), std::nullopt) << bad;
}

// An element without val counts as switched on. Of the values tried, just 0 and lower-case false
// switch it off, so False still reads as true. As a number, a missing or unusable val gives 0.
TEST(ChartXmlReaders, FlagsAndValAttributes) {
    struct Case {
        const char* xml;
        bool flag;
        float val;
    } cases[] = {
        {"<c:smooth/>", true, 0},
        {"<c:smooth val=\"0\"/>", false, 0},
        {"<c:smooth val=\"false\"/>", false, 0},
        {"<c:smooth val=\"False\"/>", true, 0},
        {"<c:smooth val=\"1\"/>", true, 1},
        {"<c:x val=\"0.25\" val=\"0.5\"/>", true, 0.25f},  // the first "val"
        {"<c:x c:val=\"0.25\"/>", true, 0},                  // keys as written
        {"<c:x val=\"nan\"/>", true, 0},
    };
    for (const Case& c : cases) {
        XmlReader r;
        XmlStartTag tag = first_tag(c.xml, r);
        EXPECT_EQ(val_attr_flag(tag), c.flag) << c.xml;
        EXPECT_EQ(val_attr_f32(tag), c.val) << c.xml;
    }
    EXPECT_TRUE(attr_flag(std::nullopt));
}

TEST(DrawingRelationships, MapAndDrawingTarget) {
    // A repeated Id keeps the later target, an entry without Target is left out, and entities in
    // the target are decoded.
    RelationshipMap map = parse_workbook_rels(
        "<Relationships><Relationship Id=\"rId1\" Target=\"first\"/><Relationship Id=\"rId1\" Target=\"second\"/>"
        "<Relationship Id=\"rId2\"/><Relationship Id=\"rId3\" Target=\"a&amp;b\"/></Relationships>");
    EXPECT_EQ(map, (RelationshipMap{{"rId1", "second"}, {"rId3", "a&b"}}));

    const std::string vml = "<Relationship Id=\"rId1\" Type=\"http://x/relationships/vmlDrawing\" Target=\"v.vml\"/>";
    const std::string drawing = "<Relationship Id=\"rId2\" Type=\"http://x/relationships/drawing\" Target=\"d.xml\"/>";
    // The type has to end in /drawing with that exact case, so vmlDrawing and Drawing are passed
    // over. The first entry that matches decides: when it has no Target the answer is none, even
    // with a usable drawing after it.
    struct Case {
        std::string rels;
        std::optional<std::string> target;
    } cases[] = {
        {vml + drawing, "d.xml"},
        {vml, std::nullopt},
        {"<Relationship Type=\"x/drawing\"/>" + drawing, std::nullopt},  // the first match has no Target
        {"<Relationship Type=\"x/Drawing\" Target=\"no\"/>" + drawing, "d.xml"},
        {drawing.substr(0, 30), std::nullopt},  // cut off
    };
    for (const Case& c : cases)
        EXPECT_EQ(find_drawing_relationship_target("<Relationships>" + c.rels + "</Relationships>"), c.target) << c.rels;
    EXPECT_EQ(part_relationships_path("xl/worksheets/sheet1.xml"), "xl/worksheets/_rels/sheet1.xml.rels");
}

TEST(DrawingAnchors, AnchorKinds) {
    const std::string to = "<xdr:to><xdr:col>4</xdr:col><xdr:colOff>9525</xdr:colOff><xdr:row>12</xdr:row>"
                           "<xdr:rowOff>0</xdr:rowOff></xdr:to>";
    // Five anchors go in: a chart between two cells, a chart with a start and a size, a picture,
    // an absolute anchor, and a start with two chart references. The first, second and fifth come
    // back, in that order.
    std::vector<DrawingAnchor> got = parse_drawing_anchors(two_cell(
        "<xdr:twoCellAnchor>" + std::string(FROM_1_2) + to + CHART_REF + "</xdr:twoCellAnchor>" +
        "<xdr:oneCellAnchor>" + FROM_1_2 + "<xdr:ext cx=\"3810000\" cy=\"-2\"/>" + CHART_REF + "</xdr:oneCellAnchor>" +
        "<xdr:twoCellAnchor>" + FROM_1_2 + to + "<xdr:pic><xdr:blipFill><a:blip r:embed=\"rId9\"/></xdr:blipFill></xdr:pic>" +
        "</xdr:twoCellAnchor>" + "<xdr:absoluteAnchor><xdr:pos x=\"0\" y=\"0\"/><xdr:ext cx=\"1\" cy=\"1\"/>" + CHART_REF +
        "</xdr:absoluteAnchor>" + "<xdr:oneCellAnchor>" + FROM_1_2 +
        "<xdr:graphicFrame><c:chart r:id=\"rId1\"/><c:chart relationships:id=\"rId2\"/></xdr:graphicFrame>" +
        "</xdr:oneCellAnchor>"));
    ASSERT_EQ(got.size(), 3u) << "the picture and the absolute anchor give nothing";
    // A marker lists column, row, column offset and row offset, while the XML puts each offset
    // right after its cell number. The end marker 4, 9525, 12, 0 in the file is therefore {4, 12,
    // 9525, 0} here.
    const ChartAnchorMarker from{1, 2, 0, 0};
    EXPECT_EQ(got[0].anchor.from, from);
    EXPECT_EQ(got[0].anchor.to, (ChartAnchorMarker{4, 12, 9525, 0}));
    EXPECT_FALSE(got[0].anchor.extent) << "the graphic frame's ext is not the anchor's";
    EXPECT_EQ(got[0].chart_rel_id, "rId7");
    EXPECT_FALSE(got[1].anchor.to);
    EXPECT_EQ(got[1].anchor.extent, (std::pair<int64_t, int64_t>{3810000, -2}));
    EXPECT_EQ(got[2].chart_rel_id, "rId2") << "the last chart reference of an anchor wins";
    EXPECT_FALSE(got[2].anchor.extent);
}

TEST(DrawingAnchors, MarkerTexts) {
    // A marker text that does not parse gives 0 for that one value and the anchor is still
    // returned. Columns are unsigned 32-bit, so -3 and 4294967296 become 0, while an offset may be
    // negative, as -9525 shows. Spaces around a number are accepted in both.
    struct Case {
        const char* col;
        const char* col_off;
        const char* row_off;
        ChartAnchorMarker want;
    } cases[] = {
        {" 3 ", "0", "0", {3, 0, 0, 0}},
        {"+3", "0", "0", {3, 0, 0, 0}},
        {"-3", "-9525", "1.5", {0, 0, -9525, 0}},
        {"4294967296", "+12", " 7 ", {0, 0, 12, 7}},
        {"&#51;", "9223372036854775808", "x", {0, 0, 0, 0}},  // texts are not entity-decoded
    };
    for (const Case& c : cases) {
        const std::string xml = two_cell(std::string("<xdr:oneCellAnchor><xdr:from><xdr:col>") + c.col +
                                         "</xdr:col><xdr:colOff>" + c.col_off + "</xdr:colOff><xdr:row>0</xdr:row>" +
                                         "<xdr:rowOff>" + c.row_off + "</xdr:rowOff></xdr:from>" + CHART_REF +
                                         "</xdr:oneCellAnchor>");
        std::vector<DrawingAnchor> got = parse_drawing_anchors(xml);
        ASSERT_EQ(got.size(), 1u) << c.col;
        EXPECT_EQ(got[0].anchor.from, c.want) << c.col << " " << c.col_off << " " << c.row_off;
    }
}

TEST(DrawingAnchors, TruncatedPartKeepsTheCompletedAnchors) {
    const std::string one = "<xdr:twoCellAnchor>" + std::string(FROM_1_2) + CHART_REF + "</xdr:twoCellAnchor>";
    const std::string xml = two_cell(one + one + one);
    // The anchors follow one another without a gap, so the start of the second plus one anchor's
    // length is the start of the third. Forty characters more puts the cut inside the third, which
    // is then never completed.
    const size_t cut = xml.find("<xdr:twoCellAnchor>", xml.find("<xdr:twoCellAnchor>") + 1) + one.size() + 40;
    EXPECT_EQ(parse_drawing_anchors(xml.substr(0, cut)).size(), 2u);
    EXPECT_EQ(parse_drawing_anchors(xml).size(), 3u);
    EXPECT_TRUE(parse_drawing_anchors("<xdr:wsDr><xdr:twoCellAnchor></xdr:oneCellAnchor>").empty()) << "mismatched end";
}

// The anchors we read from each sheet of workbooks other programs saved are the
// anchors openpyxl reads (a chart in an absoluteAnchor gives none with us).
TEST(DrawingAnchors, AgreeWithOpenpyxl) {
    if (!have_program("python3")) GTEST_SKIP() << "python3 missing";
    const fs::path fixtures = fs::path(QX_SOURCE_DIR) / "tests/files/fixtures";
    const std::vector<fs::path> files = {corpus_dir() / "example.xlsx", corpus_dir() / "libreoffice_888_example.xlsx",
                                         fixtures / "charts_in.xlsx", fixtures / "lo_chart_kinds.xlsx"};
    std::string cmd = "python3 " + (fs::path(QX_SOURCE_DIR) / "tests/files/peers/openpyxl_charts.py").string();
    for (const fs::path& f : files) cmd += " '" + f.string() + "'";
    std::string out;
    ASSERT_EQ(run_command(cmd, &out), 0) << out;
    // file -> sheet -> anchors as "from|to|ext" texts, in openpyxl's order.
    std::map<std::string, std::map<std::string, std::vector<std::string>>> peer;
    for (const auto& rec : read_tab_records(out)) {
        // Other record types and short lines are skipped before the fields up to index 7 are read.
        // Absolute anchors are dropped here because our reader returns none for them.
        if (rec.size() < 8 || rec[0] != "A" || rec[4] == "absoluteAnchor") continue;
        peer[rec[1]][rec[2]].push_back(rec[5] + "|" + rec[6] + "|" + rec[7]);
    }
    // Makes sure that the script reported an anchor for each file. Otherwise the lookup at the end
    // would create an empty entry, and a file for which neither side found anything would pass.
    ASSERT_EQ(peer.size(), files.size());
    for (const fs::path& f : files) {
        SCOPED_TRACE(f.filename().string());
        std::string error;
        std::shared_ptr<const std::string> bytes = read_whole_file(f, nullptr);
        ASSERT_TRUE(bytes);
        std::unique_ptr<ZipReader> zip = zip_open_bytes(bytes, &error);
        ASSERT_TRUE(zip) << error;
        const RelationshipMap rels = parse_workbook_rels(read_zip_part_string(*zip, "xl/_rels/workbook.xml.rels").value());
        std::map<std::string, std::vector<std::string>> ours;
        for (const WorkbookSheetEntry& e : parse_workbook_sheets(read_zip_part_string(*zip, "xl/workbook.xml").value())) {
            auto it = rels.find(e.relationship_id);
            if (it == rels.end()) continue;
            // The relationship target is relative to the xl folder, where the workbook part lies,
            // so it is resolved against that before the sheet's charts are loaded.
            for (const ImportedChart& c : load_sheet_charts(*zip, resolve_part_path("xl", it->second))) {
                const ChartAnchor& a = *c.chart.anchor;
                // Has to produce the same text as the script's records: column, column offset,
                // row, row offset, and a dash for a marker that is absent. Here the order is the
                // XML's, not the struct's.
                auto marker = [](const std::optional<ChartAnchorMarker>& m) {
                    return m ? std::to_string(m->col) + "," + std::to_string(m->col_offset) + "," + std::to_string(m->row) +
                                   "," + std::to_string(m->row_offset)
                             : std::string("-");
                };
                std::string ext = a.extent ? std::to_string(a.extent->first) + "," + std::to_string(a.extent->second) : "-";
                ours[e.name].push_back(marker(a.from) + "|" + marker(a.to) + "|" + ext);
            }
        }
        // Compares sheet names and the order of anchors within a sheet. A sheet without charts
        // gets no entry on either side.
        EXPECT_EQ(ours, peer[f.filename().string()]);
    }
}
