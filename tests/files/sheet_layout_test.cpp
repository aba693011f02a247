// Rich shared strings and the worksheet layout reader: parts written by LibreOffice,
// openpyxl and gnumeric (tests/files/fixtures, see make_fixtures.py) and crafted parts.
#include <gtest/gtest.h>

#include <cstring>

#include "files/ooxml_helpers.h"
#include "files/shared_strings.h"
#include "files/sheet_layout_reader.h"
#include "files/styles_reader.h"
#include "files/zip_archive.h"

namespace {

// Feeds XML to the shared string parser and the worksheet layout reader and checks what they keep,
// skip or clamp. Small helpers wrap a fragment in its root element and run the parser on a memory
// buffer; the last test instead streams parts out of real workbooks, passing theme, styles and
// shared strings on to the layout reader in that order. Rows and columns are 1-based in the XML
// and 0-based in the results, and sizes come out in pixels.
std::string fixture(const char* name) { return std::string(QX_SOURCE_DIR) + "/tests/files/fixtures/" + name; }

const ThemeColours& theme() {
    static const ThemeColours t = default_theme_colours();
    return t;
}

RichStrings sst(std::string_view body) {
    std::string xml = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" + std::string(body) + "</sst>";
    return parse_shared_strings(xml, theme());
}

SheetLayoutResult layout_of(const std::string& xml, const std::vector<CellFormat>& formats = {},
                            const RichStrings& rich = {}) {
    // The reader takes this flag from its caller, so it is worked out here just as the test on
    // real workbooks does. When it is false and rich is empty, cells are skipped altogether.
    bool any = false;
    for (const CellFormat& f : formats) any = any || cell_format_has_visible_style(f);
    XmlReader r;
    xml_reader_init_buffer(r, xml);
    return parse_sheet_visuals(r, formats, any, theme(), rich);
}

std::string ws(std::string_view body) {
    return "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" + std::string(body) +
           "</worksheet>";
}

// Each key gets a vector with one default run. The layout reader tests depend on which string
// indices are present, not on the runs.
RichStrings some_rich(std::initializer_list<uint64_t> keys) {
    RichStrings r;
    for (uint64_t k : keys) r[k] = std::make_shared<const std::vector<RichTextRun>>(1);
    return r;
}

}  // namespace

TEST(SharedStrings, RunsAndProperties) {
    // Runs without any properties carry no formatting, so such a string gets no entry in the map.
    EXPECT_TRUE(sst("<si><r><t>a</t></r><r><t>b</t></r></si>").empty());
    EXPECT_TRUE(sst("<x:si><x:r><x:rPr><x:b/></x:rPr><x:t>a</x:t></x:r></x:si>").empty());

    // Keys are positions among the si elements, counting those that get no entry: plain text is 0,
    // the empty si is 1, the run without properties is 2, and the two rich strings are 3 and 4.
    RichStrings m = sst(
        "<si><t>plain</t></si><si/><si><r><t>no props</t></r></si>"
        "<si><t>lead </t><r><rPr><b/><sz val=\"11\"/><rFont val=\"Calibri\"/><color theme=\"1\"/></rPr>"
        "<t>a &amp;lt; b &#10;&#x41;&amp;#65;</t></r>"
        "<r><rPr><b val=\"0\"/><u val=\"double\"/><sz val=\"x\"/><rFont val=\"Cambria\"/><i/><strike val=\"false\"/></rPr>"
        "<t>two</t><t><![CDATA[<&amp;>]]></t></r><rPh><t>phonetic</t></rPh></si>"
        "<si><r><rPr><x:b xmlns:x=\"u\"/><u val=\"none\"/><sz val=\" 12\"/><color rgb=\"zz\"/></rPr><t>caf\xe9</t></r>"
        "<r><t>bare</t></r></si>");
    ASSERT_EQ(m.size(), 2u);
    ASSERT_TRUE(m.count(3));  // <si/> takes index 1
    const auto& a = *m.at(3);
    // The text directly under si ("lead ") and the phonetic rPh text do not become runs.
    ASSERT_EQ(a.size(), 2u);
    // Entities are decoded once: &amp;lt; turns into &lt; and stops there, while &#10; and &#x41;
    // become a line feed and A.
    EXPECT_EQ(a[0].text, "a &lt; b \nA&#65;");
    EXPECT_EQ(a[0].bold, true);
    // 11 points at 96 pixels per 72 points is 14.6667 pixels.
    EXPECT_NEAR(*a[0].font_size, 14.666667f, 1e-5);
    EXPECT_EQ(a[0].font_id, uint16_t(0));
    EXPECT_EQ(a[0].colour, rgb(0, 0, 0));  // theme slot 1 is kept in runs
    EXPECT_FALSE(a[0].italic);
    // Two t elements in one run are joined, and CDATA is taken literally, so its &amp; stays
    // undecoded.
    EXPECT_EQ(a[1].text, "two<&amp;>");
    // An explicit val of 0 stores false, which differs from the unset bold of a run without
    // properties.
    EXPECT_EQ(a[1].bold, false);
    EXPECT_TRUE(a[1].underline);
    // A size that is not a number leaves the field unset rather than zero.
    EXPECT_FALSE(a[1].font_size);
    EXPECT_EQ(a[1].font_id, uint16_t(1));
    EXPECT_TRUE(a[1].italic);
    EXPECT_FALSE(a[1].strike);
    EXPECT_FALSE(a[1].colour);

    const auto& b = *m.at(4);
    ASSERT_EQ(b.size(), 2u);
    // The lone byte E9 is not valid UTF-8 and is replaced by U+FFFD.
    EXPECT_EQ(b[0].text, "caf\xEF\xBF\xBD");
    // The prefixed x:b counts inside rPr, although the fully prefixed string near the top of this
    // test gives nothing.
    EXPECT_EQ(b[0].bold, true);
    EXPECT_FALSE(b[0].underline);
    // The leading space in " 12" makes the size invalid; numbers in these attributes are not
    // trimmed.
    EXPECT_FALSE(b[0].font_size);
    EXPECT_FALSE(b[0].colour);
    EXPECT_FALSE(b[1].bold.has_value());  // a run without properties leaves bold unset
    EXPECT_EQ(b[1].text, "bare");

    // A break keeps the strings completed before it.
    RichStrings broken = parse_shared_strings(
        "<sst><si><r><rPr><b/></rPr><t>ok</t></r></si><si><r><rPr><i/></rPr><t>cut", theme());
    EXPECT_EQ(broken.size(), 1u);
    EXPECT_TRUE(broken.count(0));
}

TEST(SheetLayout, ColumnsRowsAndDefaults) {
    // Each bad entry breaks one rule: min of 0, min above max, a start past column 16384, a max
    // that is not a number, a row without r or outside 1 to 1048576, and an infinite height. They
    // are dropped whole or lose the bad value, and the entries around them still count.
    SheetLayout l = layout_of(ws(
        "<sheetFormatPr baseColWidth=\"10\" defaultRowHeight=\"15\"/>"
        "<cols><col min=\"1\" max=\"16384\" width=\"9.140625\"/>"
        "<col min=\"3\" max=\"3\" width=\"20\" hidden=\"true\"/>"
        "<col min=\"4\" max=\"5\" hidden=\"1\" outlineLevel=\"+2\"/>"
        "<col min=\"6\" max=\"6\" hidden=\"yes\" outlineLevel=\" 1\"/>"
        "<col min=\"0\" max=\"5\" width=\"10\"/><col min=\"8\" max=\"7\" width=\"10\"/>"
        "<col min=\"16385\" max=\"20000\" width=\"3\" hidden=\"1\"/><col min=\"7\" max=\"x\" width=\"3\"/></cols>"
        "<sheetData><row r=\"5\" ht=\"30\" hidden=\"1\" outlineLevel=\"2\"/><row ht=\"30\"/>"
        "<row r=\"6\" hidden=\"true\"/><row r=\"0\" ht=\"10\"/><row r=\"1048577\" ht=\"10\" hidden=\"1\"/>"
        "<row r=\"1048576\" ht=\"inf\"/><x:row xmlns:x=\"u\" r=\"9\" x:ht=\"99\" ht=\"7.5\"/></sheetData>")).layout;
    EXPECT_EQ(l.default_row_height, 20.0f);
    EXPECT_EQ(l.default_column_width, 80.0f);  // the base width comes first here
    EXPECT_EQ(l.column_widths.size(), 4097u);   // one col touches at most 4097 columns
    EXPECT_EQ(l.column_widths.at(0), 64.0f);
    // Widths fit 7 pixels per unit, rounded: 20 gives 140, 9.140625 gives 64 (63.98) and 12.5
    // gives 88 (87.5). The later, narrower col replaces what the wide span stored for column 2.
    EXPECT_EQ(l.column_widths.at(2), 140.0f);
    EXPECT_EQ(l.column_widths.rbegin()->first, 4096u);
    // "1" and "true" hide a column but "yes" does not, so column 5 is missing here.
    EXPECT_EQ(l.hidden_columns, (std::vector<uint64_t>{2, 3, 4}));
    // "+2" is read as 2, while " 1" is rejected for its leading space.
    EXPECT_EQ(l.column_outline_levels, (std::vector<std::pair<uint64_t, uint8_t>>{{3, 2}, {4, 2}}));
    // Row 9 is a prefixed element and is still read, but its prefixed x:ht is ignored, so 7.5
    // points gives 10 pixels. The row without r gets no position from its neighbour.
    EXPECT_EQ(l.row_heights, (std::map<uint64_t, float>{{4, 40.0f}, {8, 10.0f}}));
    EXPECT_EQ(l.hidden_rows, (std::vector<uint64_t>{4, 5}));
    EXPECT_EQ(l.row_outline_levels, (std::vector<std::pair<uint64_t, uint8_t>>{{4, 2}}));

    // A wide span gives the default width when sheetFormatPr gave none.
    l = layout_of(ws("<cols><col min=\"1\" max=\"16384\" width=\"9.140625\"/></cols>")).layout;
    EXPECT_EQ(l.default_column_width, 64.0f);
    // When both are given, defaultColWidth wins over baseColWidth.
    l = layout_of(ws("<sheetFormatPr defaultColWidth=\"12.5\" baseColWidth=\"8\"/>")).layout;
    EXPECT_EQ(l.default_column_width, 88.0f);
    l = layout_of(ws("<sheetFormatPr baseColWidth=\"8\"/>")).layout;
    EXPECT_EQ(l.default_column_width, 64.0f);
}

// A wide col repeated many times must not grow the lists past one entry per column
// (a small part would otherwise expand to gigabytes); the last level of a column wins.
TEST(SheetLayout, RepeatedWideColumnsStayBounded) {
    std::string cols;
    // Appending every repeat would give 50 * 4097 = 204850 entries in each list.
    for (int i = 0; i < 50; ++i) cols += "<col min=\"1\" max=\"16384\" hidden=\"1\" outlineLevel=\"1\"/>";
    cols += "<col min=\"2\" max=\"2\" outlineLevel=\"3\"/>";
    SheetLayout l = layout_of(ws("<cols>" + cols + "</cols>")).layout;
    EXPECT_LE(l.hidden_columns.size(), 2 * WORKSHEET_COLUMNS);
    EXPECT_LE(l.column_outline_levels.size(), 2 * WORKSHEET_COLUMNS);
    // The lists may hold a column more than once, so they are folded into one slot per column, in
    // order, letting a later level replace an earlier one. Column 1 therefore ends at 3.
    std::vector<uint8_t> hidden(WORKSHEET_COLUMNS), level(WORKSHEET_COLUMNS);
    for (uint64_t c : l.hidden_columns) hidden[c] = 1;
    for (const auto& [c, v] : l.column_outline_levels) level[c] = v;
    for (uint64_t c = 0; c < WORKSHEET_COLUMNS; ++c) {
        EXPECT_EQ(hidden[c], c <= 4096 ? 1 : 0) << c;
        EXPECT_EQ(level[c], c == 1 ? 3 : c <= 4096 ? 1 : 0) << c;
    }
}

TEST(SheetLayout, ZoomTabColourMergesAndStop) {
    // Numbers are clamped to 10 through 400. Text, or a number too large to parse, leaves the zoom
    // unset instead of clamping it.
    struct Zoom {
        const char* value;
        std::optional<uint16_t> zoom;
    } zooms[] = {{"5", 10}, {"1000", 400}, {"85", 85}, {"x", std::nullopt}, {"99999999999999999999", std::nullopt}};
    for (const Zoom& z : zooms)
        EXPECT_EQ(layout_of(ws(std::string("<sheetViews><sheetView zoomScale=\"") + z.value +
                               "\"><pane xSplit=\"1\" ySplit=\"1\" state=\"frozen\"/></sheetView></sheetViews>"))
                      .layout.zoom,
                  z.zoom)
            << z.value;

    SheetLayoutResult got = layout_of(ws(
        "<sheetPr><tabColor rgb=\"FF00B050\"/></sheetPr><sheetPr><tabColor theme=\"99\"/></sheetPr>"
        "<mergeCells><mergeCell ref=\"$A$1:$C$1\"/><mergeCell ref=\"C3:A1\"/><mergeCell ref=\"B2\"/>"
        "<mergeCell ref=\"B2:B2\"/><mergeCell ref=\"bad\"/><mergeCell ref=\" D4:E4 \"/>"
        "<mergeCell ref=\"A1048576:XFE1048577\"/><mergeCell ref=\"A1048577:B1048578\"/></mergeCells>"
        "<mergeCells><mergeCell ref=\"A1:Z9\"/></mergeCells>"));
    // The first sheetPr decides; the second, with a theme index out of range, does not clear the
    // colour.
    EXPECT_EQ(got.tab_colour, rgb(0, 176, 80));
    // Ranges are first row, first column, last row, last column. C3:A1 is put in order, spaces
    // around D4:E4 are accepted, and a range that runs over the sheet's edge is cut to it. Single
    // cells, unreadable references, ranges wholly outside and the second mergeCells block are
    // dropped, but overlapping ranges stay.
    EXPECT_EQ(got.layout.merged_ranges,
              (std::vector<MergedRange>{{0, 0, 0, 2}, {0, 0, 2, 2}, {3, 3, 3, 4}, {1048575, 0, 1048575, 16383}}));

    // Nothing after the print set-up is read.
    for (const char* stop : {"<printOptions/>", "<pageMargins left=\"1\"/>", "<pageSetup/>"}) {
        SheetLayout l = layout_of(ws(std::string("<cols><col min=\"1\" max=\"1\" width=\"2\"/></cols>") + stop +
                                     "<cols><col min=\"2\" max=\"2\" width=\"2\"/></cols><mergeCells>"
                                     "<mergeCell ref=\"A1:B2\"/></mergeCells>"))
                          .layout;
        // The column before the stop element is kept, so reaching it ends the reading without
        // discarding the result.
        EXPECT_EQ(l.column_widths.size(), 1u) << stop;
        EXPECT_TRUE(l.merged_ranges.empty()) << stop;
    }
}

TEST(SheetLayout, StyledAndRichCells) {
    std::vector<CellFormat> formats(9);
    formats[7].bold = true;
    // A plain white fill does not count as a visible style, so D3, which uses this format, is not
    // recorded.
    formats[8].fill_colour = rgb(255, 255, 255);
    RichStrings rich = some_rich({12});
    SheetLayout l = layout_of(ws(
        "<sheetData><row r=\"3\"><c r=\"B3\" s=\"0\"/><c r=\"C3\" s=\"7\"/><c r=\"D3\" s=\"8\"/>"
        "<c r=\"E3\" s=\"99\"/><c s=\"7\"/><c r=\"XFE3\" s=\"7\"/><c r=\"A1048577\" s=\"7\"/>"
        "<x:c xmlns:x=\"u\" r=\"F3\" s=\"7\"/><c x:r=\"G3\" s=\"7\"/></row>"
        "<row r=\"2\"><c r=\"C2\" t=\"s\"><v>12</v></c><c r=\"D2\" t=\"s\"><v>11</v></c>"
        "<c r=\"E2\" t=\"str\"><v>12</v></c><c r=\"F2\" t=\"s\" s=\"7\"><v> 12 </v></c></row></sheetData>"),
                              formats, rich)
                      .layout;
    // C3, F3 and F2 remain. Style 99 has no format, the c without r and the one whose r is
    // prefixed have no position, and XFE3 and A1048577 lie outside the sheet.
    EXPECT_EQ(l.cell_style_ids.size(), 3u);
    EXPECT_EQ(l.cell_style_ids.at(CellKey{2, 2}), 7);
    EXPECT_EQ(l.cell_style_ids.at(CellKey{2, 5}), 7);
    EXPECT_EQ(l.cell_style_ids.at(CellKey{1, 5}), 7);
    // A cell is recorded when its type is s and its index is a key of rich: 11 is not a key, and
    // type str holds text rather than an index. Spaces around 12 in v are accepted.
    EXPECT_EQ(l.rich_string_cells.size(), 2u);
    EXPECT_EQ(l.rich_string_cells.at(CellKey{1, 2}), 12u);
    EXPECT_EQ(l.rich_string_cells.at(CellKey{1, 5}), 12u);

    // With no rich strings and no visible formats, cells are not looked at at all.
    std::vector<CellFormat> plain(9);
    l = layout_of(ws("<sheetData><row r=\"1\"><c r=\"A1\" s=\"1\" t=\"s\"><v>0</v></c></row></sheetData>"), plain).layout;
    EXPECT_TRUE(l.cell_style_ids.empty());
    EXPECT_TRUE(l.rich_string_cells.empty());

    // A part cut off inside sheetData keeps what came before.
    l = layout_of("<worksheet><cols><col min=\"1\" max=\"1\" width=\"2\"/></cols><sheetData><row r=\"2\" ht=\"15\"/>"
                  "<row r=\"3\" ht=\"15\"><c r=\"C3\" s=\"7\"",
                  formats)
            .layout;
    EXPECT_EQ(l.column_widths.size(), 1u);
    // Row 3 is counted although its first cell is cut off, so a row's height is stored before its
    // cells are read.
    EXPECT_EQ(l.row_heights.size(), 2u);
}

TEST(SheetLayout, WorkbooksFromOtherPrograms) {
    struct Program {
        const char* file;
        std::optional<uint16_t> zoom;
        bool rich;
    } programs[] = {
        {"lo_styled.xlsx", 100, true},   // LibreOffice writes hidden="true" and its own zoom
        {"styled.xlsx", 85, false},      // openpyxl: inline strings, frozen pane
        {"gn_styled.xlsx", 85, false},   // gnumeric: inline strings, frozen pane
    };
    for (const Program& p : programs) {
        SCOPED_TRACE(p.file);
        std::string err;
        auto z = zip_open_file(fixture(p.file), &err);
        ASSERT_TRUE(z) << err;
        auto theme_text = read_zip_part_string(*z, "xl/theme/theme1.xml");
        // Theme, styles and shared strings may each be absent from a package; a default theme, an
        // empty styles text or an empty map then stands in.
        ThemeColours th = theme_text ? parse_theme_colours(*theme_text) : default_theme_colours();
        StylesTable styles = parse_styles_xml(read_zip_part_string(*z, "xl/styles.xml").value_or(""), th);
        auto sst_text = read_zip_part_string(*z, "xl/sharedStrings.xml");
        RichStrings rich = sst_text ? parse_shared_strings(*sst_text, th) : RichStrings{};
        bool any = false;
        for (const CellFormat& f : styles.cell_formats) any = any || cell_format_has_visible_style(f);

        ZipStream s;
        ASSERT_TRUE(zip_stream_open(*z, zip_find(*z, "xl/worksheets/sheet1.xml"), s, &err)) << err;
        XmlReader r;
        // The reader pulls 8192 bytes at a time through a pointer to s, so s has to stay alive
        // until parsing ends. This covers the streamed path that the buffer tests leave out.
        xml_reader_init_stream(r, zip_stream_xml_source, &s, 8192);
        SheetLayoutResult got = parse_sheet_visuals(r, styles.cell_formats, any, th, rich);
        const SheetLayout& l = got.layout;

        EXPECT_EQ(got.tab_colour, rgb(0x10, 0x72, 0xBA));
        EXPECT_EQ(l.zoom, p.zoom);
        EXPECT_EQ(l.column_widths.at(1), 140.0f);
        EXPECT_EQ(l.column_widths.at(7), 91.0f);
        // Searched for rather than compared as a whole list, so a program may mark further columns
        // as hidden; the rows below must match exactly.
        EXPECT_NE(std::find(l.hidden_columns.begin(), l.hidden_columns.end(), 7u), l.hidden_columns.end());
        EXPECT_EQ(l.hidden_rows, (std::vector<uint64_t>{4}));
        EXPECT_EQ(l.row_heights.at(5), 40.0f);
        EXPECT_EQ(l.row_outline_levels, (std::vector<std::pair<uint64_t, uint8_t>>{{5, 1}, {6, 2}}));
        EXPECT_EQ(l.merged_ranges, (std::vector<MergedRange>{{2, 1, 3, 2}}));
        // Presence is enough here, since each program numbers its styles in its own way.
        EXPECT_TRUE(l.cell_style_ids.count(CellKey{0, 0}));  // the bold red cell
        EXPECT_TRUE(l.cell_style_ids.count(CellKey{0, 6}));  // the wrapped cell
        if (p.rich) {
            ASSERT_EQ(l.rich_string_cells.size(), 1u);
            // The cell stores an index into the shared strings, and at() throws if that string has
            // no rich entry, which ties the two parsers' results together.
            uint64_t idx = l.rich_string_cells.at(CellKey{7, 0});
            const auto& runs = *rich.at(idx);
            ASSERT_EQ(runs.size(), 2u);
            EXPECT_EQ(runs[0].text, "Bold red");
            EXPECT_EQ(runs[0].bold, true);
            EXPECT_EQ(runs[0].colour, rgb(255, 0, 0));
            EXPECT_NEAR(*runs[0].font_size, 14.0f * 1.3333334f, 1e-4);
            EXPECT_EQ(runs[0].font_id, uint16_t(1));
            EXPECT_EQ(runs[1].text, " & italic");
            EXPECT_TRUE(runs[1].italic);
            EXPECT_TRUE(runs[1].underline);
        }
    }
}
