// Rich shared strings and the worksheet layout reader: parts written by LibreOffice,
// openpyxl and gnumeric (tests/files/fixtures, see make_fixtures.py) and crafted parts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>

#include "files/package/ooxml_helpers.h"
#include "files/package/zip_archive.h"
#include "files/xlsx/read/shared_strings.h"
#include "files/xlsx/read/sheet_layout_reader.h"
#include "files/xlsx/read/styles_reader.h"

namespace {

// Parses shared strings and worksheet parts, crafted in place or taken from fixture books, and
// checks what is kept of runs, sizes, merges, styles, zoom and panes. Small builders wrap a body
// in its root element and call the parser with the default theme, so a test states just what
// matters to it. Two tests compare the reader that skips with parse_sheet_visuals_every_event,
// turning both results into text with describe. A parse uses up its XmlReader, so a new one is set
// up for each.
std::string fixture(const char* name) { return std::string(QX_SOURCE_DIR) + "/tests/files/fixtures/" + name; }

// Built on the first call and kept for the whole run, so the returned reference stays valid after
// the call.
const ThemeColours& theme() {
    static const ThemeColours t = default_theme_colours();
    return t;
}

RichStrings sst(std::string_view body) {
    std::string xml = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" + std::string(body) + "</sst>";
    return parse_shared_strings(xml, theme());
}

// Works out the flag that tells the parser whether a format is worth recording, as it takes that
// answer from its caller. The digit width stays at its default, with which 20 characters come out
// as 140 pixels.
SheetLayoutResult layout_of(const std::string& xml, const std::vector<CellFormat>& formats = {},
                            const RichStrings& rich = {}) {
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

// Everything a result holds, as text: two results are the same when these are.
std::string describe(const SheetLayoutResult& got) {
    // The lists are written in the order the reader stored them, repeats included, so two readers
    // must agree on order as well as on content. A new field of the layout has to be added here,
    // or a difference in it goes unnoticed.
    const SheetLayout& l = got.layout;
    std::ostringstream o;
    o << "widths";
    for (const auto& [c, w] : l.column_widths) o << ' ' << c << '=' << w;
    o << "\nheights";
    for (const auto& [r, h] : l.row_heights) o << ' ' << r << '=' << h;
    o << "\nmerges";
    for (const MergedRange& m : l.merged_ranges) o << ' ' << m.first_row << ',' << m.first_col << ':' << m.last_row << ',' << m.last_col;
    o << "\nhidden cols";
    for (uint64_t c : l.hidden_columns) o << ' ' << c;
    o << "\nhidden rows";
    for (uint64_t r : l.hidden_rows) o << ' ' << r;
    o << "\ncol levels";
    for (const auto& [c, v] : l.column_outline_levels) o << ' ' << c << '=' << int(v);
    o << "\nrow levels";
    for (const auto& [r, v] : l.row_outline_levels) o << ' ' << r << '=' << int(v);
    o << "\nzoom " << (l.zoom ? int(*l.zoom) : -1) << " defaults " << l.default_column_width << ' ' << l.default_row_height;
    std::map<std::pair<uint32_t, uint32_t>, uint64_t> styles, rich;  // ordered, to compare
    for (const auto& [k, v] : l.cell_style_ids) styles[{k.row, k.col}] = v;
    for (const auto& [k, v] : l.rich_string_cells) rich[{k.row, k.col}] = v;
    o << "\nstyles";
    for (const auto& [k, v] : styles) o << ' ' << k.first << ',' << k.second << '=' << v;
    o << "\nrich";
    for (const auto& [k, v] : rich) o << ' ' << k.first << ',' << k.second << '=' << v;
    o << "\nfrozen " << l.frozen_rows << ',' << l.frozen_cols << " split";
    // The top left cell is packed into one number, row times 100000 plus column, so D6 at row 5,
    // column 3 gives 500003. A sheet has 16384 columns, so two cells cannot share a number, and -1
    // is free to mean no cell.
    if (l.pane_split)
        o << ' ' << l.pane_split->x_twips << ',' << l.pane_split->y_twips << ' '
          << (l.pane_split->top_left ? int64_t(l.pane_split->top_left->row) * 100000 + l.pane_split->top_left->col : -1)
          << ' ' << sheet_pane_name(l.pane_split->active);
    // The three channels become one number, with -1 for no colour so that it differs from black,
    // which is 0. The colour 16, 32, 48 gives 1056816.
    o << "\ntab " << (got.tab_colour ? int(got.tab_colour->r) * 65536 + int(got.tab_colour->g) * 256 + int(got.tab_colour->b) : -1);
    return o.str();
}

// Hands out at most five bytes a call, so that tags, names and quoted values are split between
// calls. The context holds the text and the position reached, and the position moves on with each
// read. At the end of the text the result is 0.
int64_t chunked_read(void* ctx, char* dst, size_t cap, std::string*) {
    auto* src = static_cast<std::pair<std::string_view, size_t>*>(ctx);
    size_t n = std::min({cap, size_t(5), src->first.size() - src->second});
    std::memcpy(dst, src->first.data() + src->second, n);
    src->second += n;
    return int64_t(n);
}

// Gives each key a single default run. The layout reader is tested on which indexes have runs, so
// their content does not matter.
RichStrings some_rich(std::initializer_list<uint64_t> keys) {
    RichStrings r;
    for (uint64_t k : keys) r[k] = std::make_shared<const std::vector<RichTextRun>>(1);
    return r;
}

}  // namespace

TEST(SharedStrings, RunsAndProperties) {
    // Runs without properties add nothing to the plain text, so such a string is not kept at all.
    EXPECT_TRUE(sst("<si><r><t>a</t></r><r><t>b</t></r></si>").empty());
    // With a prefix on all its elements the item gives nothing, although a prefix on a property
    // alone is accepted further down.
    EXPECT_TRUE(sst("<x:si><x:r><x:rPr><x:b/></x:rPr><x:t>a</x:t></x:r></x:si>").empty());

    // Five items are numbered 0 to 4, the plain and empty ones included, but the map holds only 3
    // and 4, which have runs with properties. Text outside the runs, such as the leading piece and
    // the phonetic one, does not become a run.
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
    ASSERT_EQ(a.size(), 2u);
    // Entities are decoded exactly once: &amp;lt; ends as &lt; and &amp;#65; as &#65;, while the
    // direct references &#10; and &#x41; become a line break and A.
    EXPECT_EQ(a[0].text, "a &lt; b \nA&#65;");
    EXPECT_EQ(a[0].bold, true);
    // Sizes in the file are points and are kept in pixels, 4/3 as many: 11 points are 14.6667.
    EXPECT_NEAR(*a[0].font_size, 14.666667f, 1e-5);
    EXPECT_EQ(a[0].font_id, uint16_t(0));
    EXPECT_EQ(a[0].colour, rgb(0, 0, 0));  // theme slot 1 is kept in runs
    EXPECT_FALSE(a[0].italic);
    // The two t elements of the run are joined. CDATA is taken literally, so its &amp; is not
    // decoded.
    EXPECT_EQ(a[1].text, "two<&amp;>");
    // A val of 0 sets bold to false, which is not the same as leaving it unset: a run without
    // properties, checked below, has no value at all.
    EXPECT_EQ(a[1].bold, false);
    EXPECT_TRUE(a[1].underline);
    EXPECT_FALSE(a[1].font_size);
    EXPECT_EQ(a[1].font_id, uint16_t(1));
    EXPECT_TRUE(a[1].italic);
    EXPECT_FALSE(a[1].strike);
    EXPECT_FALSE(a[1].colour);

    const auto& b = *m.at(4);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].text, "caf\xEF\xBF\xBD");
    EXPECT_EQ(b[0].bold, true);
    EXPECT_FALSE(b[0].underline);
    // The size was written with a space before the 12, and a size that does not parse is left
    // unset and not guessed. The colour zz is treated the same way.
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

// Items nested in the wrong place: never a write outside the runs, and the numbering stays
// the one the values reader gives (a nested item is part of the item around it).
TEST(SharedStrings, NestingInTheWrongPlace) {
    struct Case {
        const char* body;
        std::vector<uint64_t> rich;  // indexes that keep runs
    };
    // The cases differ in how the nesting goes wrong. When the tags do not match, as in the third,
    // reading ends there and the well-formed item after it is lost too. When they do match, a
    // nested si takes no number: in the fourth case the next outer item is 1, not 2. Properties
    // outside a run keep nothing, so the sixth gives just index 1.
    const Case cases[] = {
        {"<si><r><rPr><si><b/>", {}},
        {"<si><r><rPr><si><b></b><color rgb=\"FFFF0000\"></color>", {}},
        {"<si><r><rPr><si><b/></rPr><t>x</t></r></si><si><r><rPr><b/></rPr><t>y</t></r></si>", {}},
        {"<si><r><rPr><b/></rPr><t>a</t></r><si/></si><si><r><rPr><i/></rPr><t>b</t></r></si>", {0, 1}},
        {"<si><r><rPr><b/></rPr><t>a</t></r><si><r><rPr><i/></rPr><t>in</t></r></si></si>"
         "<si><r><rPr><i/></rPr><t>b</t></r></si>",
         {0, 1}},
        {"<si><rPr><b/></rPr><t>loose</t></si><si><r><rPr><b/></rPr><t>c</t></r></si>", {1}},
        {"<rPr><b/></rPr><t>outside</t><si><r><rPr><b/></rPr><t>d</t></r></si>", {0}},
        {"<si><r><rPr><si><r><t>deep</t></r></si><b/></rPr><t>e</t></r></si>", {0}},
    };
    for (const Case& c : cases) {
        RichStrings m = sst(c.body);
        std::vector<uint64_t> got;
        for (const auto& [index, runs] : m) got.push_back(index);
        // Sorted so that the comparison does not depend on the order in which the map gives its
        // entries.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.rich) << c.body;
    }
    // The item after a nested one keeps its own number and text.
    RichStrings m = sst("<si><r><rPr><b/></rPr><t>a</t></r><si><t>in</t></si></si><si><r><rPr><i/></rPr><t>b</t></r></si>");
    // Index 1 has to be the second outer item. Had the nested one been counted, its runs would be
    // stored at 2, and a cell pointing at string 1 would lose them.
    ASSERT_TRUE(m.count(1));
    ASSERT_EQ(m.at(1)->size(), 1u);
    EXPECT_EQ(m.at(1)->at(0).text, "b");
    EXPECT_TRUE(m.at(1)->at(0).italic);
    EXPECT_EQ(m.at(0)->at(0).text, "a");
}

TEST(SheetLayout, ColumnsRowsAndDefaults) {
    // Valid and unusable entries are mixed on purpose: ranges that start at 0, run backwards or
    // begin past the last column, numbers that do not parse, and rows without a number or outside
    // the sheet. The unusable ones must leave no trace in the results below.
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
    // Row heights are points in the file and pixels here: 15 points are 20.
    EXPECT_EQ(l.default_row_height, 20.0f);
    EXPECT_EQ(l.default_column_width, 80.0f);  // the base width comes first here
    EXPECT_EQ(l.column_widths.size(), 4097u);   // one col touches at most 4097 columns
    EXPECT_EQ(l.column_widths.at(0), 64.0f);
    // The later, narrower col replaces the width that the wide one gave this column: 20 characters
    // of 7 pixels are 140.
    EXPECT_EQ(l.column_widths.at(2), 140.0f);
    EXPECT_EQ(l.column_widths.rbegin()->first, 4096u);
    // Columns are counted from 0, so file column 3 is 2. Both true and 1 hide a column, yes does
    // not, and the range starting at 16385 is past the sheet.
    EXPECT_EQ(l.hidden_columns, (std::vector<uint64_t>{2, 3, 4}));
    // The level +2 is read, but the one with a leading space is not, so column 6 has no entry.
    EXPECT_EQ(l.column_outline_levels, (std::vector<std::pair<uint64_t, uint8_t>>{{3, 2}, {4, 2}}));
    // Row 5 at 30 points gives 40 pixels and row 9 at 7.5 gives 10. The second is a prefixed row
    // element, which is accepted, while its prefixed ht of 99 is not taken for ht. A height of inf
    // is dropped.
    EXPECT_EQ(l.row_heights, (std::map<uint64_t, float>{{4, 40.0f}, {8, 10.0f}}));
    EXPECT_EQ(l.hidden_rows, (std::vector<uint64_t>{4, 5}));
    EXPECT_EQ(l.row_outline_levels, (std::vector<std::pair<uint64_t, uint8_t>>{{4, 2}}));

    // A wide span gives the default width when sheetFormatPr gave none.
    l = layout_of(ws("<cols><col min=\"1\" max=\"16384\" width=\"9.140625\"/></cols>")).layout;
    EXPECT_EQ(l.default_column_width, 64.0f);
    l = layout_of(ws("<sheetFormatPr defaultColWidth=\"12.5\" baseColWidth=\"8\"/>")).layout;
    // An explicit defaultColWidth wins over baseColWidth, which alone would give 64. 12.5 times 7
    // is 87.5, cut down to 87.
    EXPECT_EQ(l.default_column_width, 87.0f);  // truncated, as Excel does
    l = layout_of(ws("<sheetFormatPr baseColWidth=\"8\"/>")).layout;
    EXPECT_EQ(l.default_column_width, 64.0f);
}

// Widths in characters become pixels with the default font's widest digit:
// characters times the digit width plus the rounding term, truncated.
TEST(SheetLayout, ColumnWidthsUseTheDefaultFontsDigitWidth) {
    struct Case { float digit; const char* width; float px; };
    // The rounding term is below one half for a digit of 9: 12.5 times 9 is 112.5 and still gives
    // 112. It is large enough to lift 9.140625 times 7, which is 63.98, to 64.
    const Case cases[] = {
        {7, "9.140625", 64}, {7, "8.33", 58}, {8, "9.140625", 73}, {8, "10", 80}, {6, "10", 60},
        {9, "12.5", 112}, {7, "0", 0},
    };
    for (const Case& c : cases) {
        XmlReader r;
        std::string xml = ws(std::string("<cols><col min=\"2\" max=\"2\" width=\"") + c.width + "\"/></cols>");
        xml_reader_init_buffer(r, xml);
        SheetLayout l = parse_sheet_visuals(r, {}, false, theme(), {}, c.digit).layout;
        EXPECT_EQ(l.column_widths.at(1), c.px) << c.width << " at " << c.digit;
    }
    XmlReader r;
    std::string xml = ws("<sheetFormatPr baseColWidth=\"8\"/>");
    xml_reader_init_buffer(r, xml);
    // The base widths in these tests fit characters times digit width plus 5, taken up to a
    // multiple of 8. Here 8 times 8 plus 5 is 69, which gives 72; with a digit of 7 it is 61,
    // which gives 64.
    EXPECT_EQ(parse_sheet_visuals(r, {}, false, theme(), {}, 8).layout.default_column_width, 72.0f);
}

// A wide col repeated many times must not grow the lists past one entry per column
// (a small part would otherwise expand to gigabytes); the last level of a column wins.
TEST(SheetLayout, RepeatedWideColumnsStayBounded) {
    std::string cols;
    // Each of these reaches 4097 columns, so fifty of them would add 204850 entries to a list
    // without a bound.
    for (int i = 0; i < 50; ++i) cols += "<col min=\"1\" max=\"16384\" hidden=\"1\" outlineLevel=\"1\"/>";
    cols += "<col min=\"2\" max=\"2\" outlineLevel=\"3\"/>";
    SheetLayout l = layout_of(ws("<cols>" + cols + "</cols>")).layout;
    EXPECT_LE(l.hidden_columns.size(), 2 * WORKSHEET_COLUMNS);
    EXPECT_LE(l.column_outline_levels.size(), 2 * WORKSHEET_COLUMNS);
    // The lists may name a column more than once, so they are spread over one slot per column
    // before checking. Levels are applied in list order, which lets the last one win: column 1
    // goes from 1 to 3.
    std::vector<uint8_t> hidden(WORKSHEET_COLUMNS), level(WORKSHEET_COLUMNS);
    for (uint64_t c : l.hidden_columns) hidden[c] = 1;
    for (const auto& [c, v] : l.column_outline_levels) level[c] = v;
    for (uint64_t c = 0; c < WORKSHEET_COLUMNS; ++c) {
        EXPECT_EQ(hidden[c], c <= 4096 ? 1 : 0) << c;
        EXPECT_EQ(level[c], c == 1 ? 3 : c <= 4096 ? 1 : 0) << c;
    }
}

TEST(SheetLayout, ZoomTabColourMergesAndStop) {
    // Zoom is held between 10 and 400, so 5 becomes 10 and 1000 becomes 400. A text that is no
    // number, or one too large to read, leaves the zoom unset and is not brought to the limit.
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

    // The first tab colour and the first mergeCells list count, later ones are ignored. References
    // may hold dollar signs, outer spaces or corners in reverse: C3:A1 becomes rows 0 to 2,
    // columns 0 to 2. A single cell is no merge, a range across the sheet's edge is cut back to
    // the last row and column, and one wholly below the sheet is dropped.
    SheetLayoutResult got = layout_of(ws(
        "<sheetPr><tabColor rgb=\"FF00B050\"/></sheetPr><sheetPr><tabColor theme=\"99\"/></sheetPr>"
        "<mergeCells><mergeCell ref=\"$A$1:$C$1\"/><mergeCell ref=\"C3:A1\"/><mergeCell ref=\"B2\"/>"
        "<mergeCell ref=\"B2:B2\"/><mergeCell ref=\"bad\"/><mergeCell ref=\" D4:E4 \"/>"
        "<mergeCell ref=\"A1048576:XFE1048577\"/><mergeCell ref=\"A1048577:B1048578\"/></mergeCells>"
        "<mergeCells><mergeCell ref=\"A1:Z9\"/></mergeCells>"));
    EXPECT_EQ(got.tab_colour, rgb(0, 176, 80));
    EXPECT_EQ(got.layout.merged_ranges,
              (std::vector<MergedRange>{{0, 0, 0, 2}, {0, 0, 2, 2}, {3, 3, 3, 4}, {1048575, 0, 1048575, 16383}}));

    // Nothing after the print set-up is read.
    for (const char* stop : {"<printOptions/>", "<pageMargins left=\"1\"/>", "<pageSetup/>"}) {
        SheetLayout l = layout_of(ws(std::string("<cols><col min=\"1\" max=\"1\" width=\"2\"/></cols>") + stop +
                                     "<cols><col min=\"2\" max=\"2\" width=\"2\"/></cols><mergeCells>"
                                     "<mergeCell ref=\"A1:B2\"/></mergeCells>"))
                          .layout;
        EXPECT_EQ(l.column_widths.size(), 1u) << stop;
        EXPECT_TRUE(l.merged_ranges.empty()) << stop;
    }
}

TEST(SheetLayout, StyledAndRichCells) {
    // Format 7 is bold and so visible. Format 8 has just a white fill, which does not count as a
    // visible style, and the remaining ones are plain.
    std::vector<CellFormat> formats(9);
    formats[7].bold = true;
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
    // C3, F3 and F2 are left. The others fail on a plain format, on style 99 past the end of the
    // table, on a missing or prefixed r, or on a position outside the sheet. Row 3 comes before
    // row 2 here, and the position still comes from the cell's own reference.
    EXPECT_EQ(l.cell_style_ids.size(), 3u);
    EXPECT_EQ(l.cell_style_ids.at(CellKey{2, 2}), 7);
    EXPECT_EQ(l.cell_style_ids.at(CellKey{2, 5}), 7);
    EXPECT_EQ(l.cell_style_ids.at(CellKey{1, 5}), 7);
    // A cell is listed when its type is s and its string has runs: C2 and F2 point at 12. D2
    // points at 11, which has none, and the 12 in E2 is the text of a string result, not an index.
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
    // The second row's height came from its start tag, which was complete, so it stays although
    // the cell after it is cut off.
    EXPECT_EQ(l.row_heights.size(), 2u);
}

TEST(SheetLayout, WorkbooksFromOtherPrograms) {
    // The three programs wrote the same sheet, so the checks are shared and just the zoom and the
    // presence of rich shared strings differ. Inline strings have no shared index, so they cannot
    // appear among the rich cells.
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
        // The theme has to be read before the styles and the strings, since both parsers take it
        // to resolve colours. A book without a theme part gets the default colours.
        ThemeColours th = theme_text ? parse_theme_colours(*theme_text) : default_theme_colours();
        StylesTable styles = parse_styles_xml(read_zip_part_string(*z, "xl/styles.xml").value_or(""), th);
        auto sst_text = read_zip_part_string(*z, "xl/sharedStrings.xml");
        RichStrings rich = sst_text ? parse_shared_strings(*sst_text, th) : RichStrings{};
        bool any = false;
        for (const CellFormat& f : styles.cell_formats) any = any || cell_format_has_visible_style(f);

        ZipStream s;
        ASSERT_TRUE(zip_stream_open(*z, zip_find(*z, "xl/worksheets/sheet1.xml"), s, &err)) << err;
        XmlReader r;
        // Reads the sheet as a stream from the archive, so the stream and the archive have to stay
        // alive until the parse is done.
        xml_reader_init_stream(r, zip_stream_xml_source, &s, 8192);
        SheetLayoutResult got = parse_sheet_visuals(r, styles.cell_formats, any, th, rich);
        const SheetLayout& l = got.layout;

        EXPECT_EQ(got.tab_colour, rgb(0x10, 0x72, 0xBA));
        EXPECT_EQ(l.zoom, p.zoom);
        EXPECT_EQ(l.column_widths.at(1), 140.0f);
        EXPECT_EQ(l.column_widths.at(7), 91.0f);
        EXPECT_NE(std::find(l.hidden_columns.begin(), l.hidden_columns.end(), 7u), l.hidden_columns.end());
        EXPECT_EQ(l.hidden_rows, (std::vector<uint64_t>{4}));
        EXPECT_EQ(l.row_heights.at(5), 40.0f);
        EXPECT_EQ(l.row_outline_levels, (std::vector<std::pair<uint64_t, uint8_t>>{{5, 1}, {6, 2}}));
        EXPECT_EQ(l.merged_ranges, (std::vector<MergedRange>{{2, 1, 3, 2}}));
        EXPECT_TRUE(l.cell_style_ids.count(CellKey{0, 0}));  // the bold red cell
        EXPECT_TRUE(l.cell_style_ids.count(CellKey{0, 6}));  // the wrapped cell
        if (p.rich) {
            ASSERT_EQ(l.rich_string_cells.size(), 1u);
            // The cell gives an index into the shared strings and the runs are found there, which
            // ties the numbering of the two readers together.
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

// The layout pass skips what it cannot use; on every input it must give what the walk
// over every event of the tokenizer gives, from a part in memory or streamed in pieces.
TEST(SheetLayout, SkimmingGivesWhatEveryEventGives) {
    // Repeated in most of the cases: a row with a height and a styled cell, then a hidden row. The
    // merges that go with it come in two lists, of which the first counts, so a reader that skips
    // past its end would show a difference.
    const std::string rows = "<row r=\"2\" ht=\"30\"><c r=\"A2\" s=\"1\"><v>1</v></c></row><row r=\"3\" hidden=\"1\"/>";
    const std::string merges = "<mergeCells><mergeCell ref=\"A1:B2\"/></mergeCells><mergeCells><mergeCell ref=\"C1:D2\"/></mergeCells>";
    // Many of these hold text that looks like a row inside a comment, CDATA, an instruction or a
    // quoted value, where a plain search for the next tag would go wrong. Others have rows outside
    // sheetData, prefixes, spaces in end tags, end tags that do not match, or an early end of the
    // part.
    const std::string cases[] = {
        ws("<sheetData>" + rows + "</sheetData>" + merges),
        ws("<x:sheetData xmlns:x=\"u\"><x:row r=\"2\" ht=\"30\"><x:c r=\"A2\" s=\"1\"><x:v>1</x:v></x:c></x:row>"
           "<y:row xmlns:y=\"w\" r=\"4\" outlineLevel=\"2\"/></x:sheetData>" + merges),
        ws("<sheetData><row r=\"2\"><c r=\"A2\"><v>1<!-- <row r=\"7\" ht=\"9\"/> --></v></c></row>"
           "<row r=\"3\" ht=\"12\"/></sheetData>"),
        ws("<sheetData><row r=\"2\"><c r=\"A2\" t=\"str\"><v><![CDATA[<row r=\"7\" ht=\"9\"/>]]></v></c></row>"
           "<?pi <row r=\"8\" ht=\"9\"/>?><row r=\"3\" ht=\"12\"/></sheetData>"),
        ws("<sheetData><row r=\"2\"><c r=\"A2\"><v>1</v><!-- a > <row r=\"7\" ht=\"9\"/> --></c></row>"
           "<![CDATA[a > <row r=\"8\" ht=\"9\"/>]]><?pi a > <row r=\"9\" ht=\"9\"/> ?><row r=\"3\" ht=\"12\"/></sheetData>"),
        ws("<sheetData><row r=\"2\"><c r=\"A2\" x='<row r=\"7\" ht=\"9\"/>'><v>1</v></c></row></sheetData>"),
        ws("<sheetData><row ht=\"30\"><c><v>1</v></c></row><row/><row></row><row r=\"5\"/><row r=\"6\" ht=\"15\"></row>"
           "</sheetData>"),
        ws("<sheetData>" + rows + "</sheetData><row r=\"9\" ht=\"30\"/><c r=\"A9\" s=\"1\"/>" + merges),
        ws("<sheetData/><row r=\"9\" ht=\"30\"/>" + merges),
        ws("<sheetData>" + rows + "</sheetData><mergeCells></mergeCells>" + merges),
        ws("<sheetData>" + rows + "</sheetData><x:mergeCells>text</x:mergeCells>" + merges),
        ws("<sheetData><row r=\"2\"><c r=\"A2\"><v>1</w></c></row><row r=\"3\" ht=\"12\"/></sheetData>" + merges),
        ws("<sheetData><row r=\"2\"><c r=\"A2\"><v>1</v></c></row ><row r=\"3\" ht=\"12\"/></sheetData >" + merges),
        ws("<sheetData><row r=\"2\"><c r=\"A2\"><sheetData/><row r=\"4\" ht=\"12\"/></c><row r=\"5\" ht=\"12\"/>"
           "</row></sheetData>"),
        ws("<sheetData><row r=\"2\"><c r=\"A2\"><v>1</v></c></row></mergeCells><row r=\"3\" ht=\"12\"/></sheetData>"),
        ws("<sheetData><row r=\"2\"><c><cols><col min=\"1\" max=\"2\" width=\"3\"/></cols><pageSetup/></c>"
           "<row r=\"3\" ht=\"12\"/></row></sheetData>"),
        ws("<sheetData><row r=\"2\"><c><is><t>a</t></is></c><c r=\"B2\" s=\"1\" t=\"s\"><f t=\"shared\" si=\"0\"/>"
           "<v>7</v></c><c r=\"C2\" t=\"s\"><v> 7 </v></c></row></sheetData>"),
        "<worksheet><cols><col min=\"1\" max=\"1\" width=\"2\"/></cols><sheetData><row r=\"2\" ht=\"15\"/>"
        "<row r=\"3\" ht=\"15\"><c r=\"C3\" s=\"1\"><v>1</v></c><c r=\"D3\"",
        "<worksheet><sheetData><row r=\"2\" ht=\"15\"><c r=\"C3\"><v>1</v></c></row><row r=\"3\" ht=\"15\">",
        ws("<sheetData><row r=\"2\"><a><b><c r=\"A2\" s=\"1\"/></b></a></row>" + std::string(40, ' ') +
           "<row r=\"3\" ht=\"15\"/></sheetData>"),
    };
    std::vector<CellFormat> plain(3), styled(3);
    styled[1].bold = true;
    const RichStrings none, rich = some_rich({7});
    // What may be skipped depends on the formats and strings, so each part is read three ways:
    // with no reason to look at cells, for their styles, and for the rich string 7.
    struct Reading {
        const char* name;
        const std::vector<CellFormat>* formats;
        const RichStrings* rich;
    } readings[] = {{"no cells", &plain, &none}, {"styles", &styled, &none}, {"rich", &plain, &rich}};
    for (const std::string& xml : cases) {
        for (const Reading& how : readings) {
            SCOPED_TRACE(std::string(how.name) + ": " + xml);
            // Has to agree with the formats handed over: of the two tables, just the styled one
            // holds a visible format, the bold one at index 1.
            const bool any = how.formats == &styled;
            XmlReader a, b;
            xml_reader_init_buffer(a, xml);
            xml_reader_init_buffer(b, xml);
            const std::string want = describe(parse_sheet_visuals_every_event(a, *how.formats, any, theme(), *how.rich));
            EXPECT_EQ(describe(parse_sheet_visuals(b, *how.formats, any, theme(), *how.rich)), want);
            // Starts at 0 for each reading, because chunked_read moves the position on. With five
            // bytes a call and a buffer of 64, tags reach the reader in pieces.
            std::pair<std::string_view, size_t> src{xml, 0};
            XmlReader s;
            xml_reader_init_stream(s, chunked_read, &src, 64);
            EXPECT_EQ(describe(parse_sheet_visuals(s, *how.formats, any, theme(), *how.rich)), want) << "streamed";
        }
    }
}

// Attributes are read in one walk over a tag: the first of a repeated name counts,
// even when its value is not UTF-8; numbers read as parse_unsigned_text reads them.
TEST(SheetLayout, RowAndCellAttributesReadInOneWalk) {
    // The first value of a name is final. An ht that is not UTF-8 uses up the name, so the good
    // one after it is ignored, and a bad r costs the whole row. Row numbers may have leading
    // zeros, a plus or outer spaces; 2x and numbers past 1048576 are refused.
    struct Row {
        const char* attrs;
        std::map<uint64_t, float> heights;
        std::vector<uint64_t> hidden;
    } rows[] = {
        {"r=\"2\" r=\"3\" ht=\"15\" ht=\"30\"", {{1, 20.0f}}, {}},
        {"ht=\"\xff\" ht=\"15\" r=\"2\" hidden=\"1\"", {}, {1}},
        {"r=\"\xff\" r=\"2\" ht=\"15\"", {}, {}},
        {"r=\"0002\" ht=\"15\"", {{1, 20.0f}}, {}},
        {"r=\" 2 \" ht=\"15\"", {{1, 20.0f}}, {}},
        {"r=\"+2\" ht=\"15\"", {{1, 20.0f}}, {}},
        {"r=\"2x\" ht=\"15\"", {}, {}},
        {"r=\"1048576\" hidden=\"true\"", {}, {1048575}},
        {"r=\"1048577\" ht=\"15\"", {}, {}},
        {"r=\"99999999999999999999\" ht=\"15\"", {}, {}},
        {"r=\"000000000000000002\" ht=\"15\"", {{1, 20.0f}}, {}},
        {"x:r=\"5\" r=\"2\" x:ht=\"1\" ht=\"15\" hidden=\"0\" hidden=\"1\"", {{1, 20.0f}}, {}},
    };
    for (const Row& row : rows) {
        SheetLayout l = layout_of(ws(std::string("<sheetData><row ") + row.attrs + "/></sheetData>")).layout;
        EXPECT_EQ(l.row_heights, row.heights) << row.attrs;
        EXPECT_EQ(l.hidden_rows, row.hidden) << row.attrs;
    }

    std::vector<CellFormat> formats(9);
    formats[7].bold = true;
    // A1 and B1 carry the same two styles in opposite order, and only A1 starts with the bold 7,
    // so only A1 is kept. C1 loses its position to the unreadable first r, D1 keeps its first r
    // and reads 07 as 7, and F1 shows that the order of attributes does not matter.
    SheetLayout l = layout_of(ws("<sheetData><row r=\"1\"><c r=\"A1\" s=\"7\" s=\"8\"/><c r=\"B1\" s=\"8\" s=\"7\"/>"
                                 "<c r=\"\xff\" r=\"C1\" s=\"7\"/><c r=\"D1\" r=\"E1\" s=\"07\"/><c s=\"7\" r=\"F1\"/></row>"
                                 "</sheetData>"),
                              formats)
                      .layout;
    std::map<std::pair<uint32_t, uint32_t>, uint16_t> got;
    for (const auto& [k, v] : l.cell_style_ids) got[{k.row, k.col}] = v;
    EXPECT_EQ(got, (std::map<std::pair<uint32_t, uint32_t>, uint16_t>{{{0, 0}, 7}, {{0, 3}, 7}, {{0, 5}, 7}}));
}

namespace {

// A sheet-like part grown at random from the shapes parts hold, some of them odd:
// prefixes, comments and CDATA holding markup, quotes holding '>' and '<'.
void random_content(std::mt19937& rng, int depth, std::string& out) {
    // Pieces that are complete in themselves. Several look like layout elements but stand in odd
    // places, and some hide a row inside a comment, CDATA or quotes.
    static const char* const leaves[] = {
        "<v>1</v>", "<f>A1*2</f>", "<v></v>", "<f t=\"shared\" si=\"0\"/>", "text", " ", "<is><t>a</t></is>",
        "<!-- a > <row r=\"7\" ht=\"9\"/> -->", "<![CDATA[a > <row r=\"8\" ht=\"9\"/>]]>", "<?pi a > <row r=\"9\"?>",
        "<row r=\"4\" ht=\"21\" hidden=\"1\"/>", "<x:row xmlns:x=\"u\" r=\"5\" outlineLevel=\"2\"/>", "<row/>",
        "<c r=\"B2\" s=\"1\"/>", "<c r=\"C3\" t=\"s\"><v>7</v></c>", "<mergeCell ref=\"A1:B2\"/>", "<sheetData/>",
        "<col min=\"1\" max=\"3\" width=\"4\"/>", "<sheetView zoomScale=\"50\"/>", "<tabColor rgb=\"FF102030\"/>",
        "<e a='x>y' b=\"<row r='6'/>\">t</e>", "<sheetFormatPr defaultRowHeight=\"18\"/>",
    };
    // Start and end tags in pairs, so that the generated content is nested correctly; faults are
    // added later by the caller.
    static const char* const opens[][2] = {
        {"<row r=\"2\" ht=\"30\">", "</row>"}, {"<row>", "</row>"}, {"<row r=\"3\" hidden=\"true\">", "</row >"},
        {"<c r=\"A2\" s=\"1\">", "</c>"}, {"<c r=\"D4\" t=\"s\">", "</c>"}, {"<x:c r=\"E5\">", "</x:c>"},
        {"<sheetData>", "</sheetData>"}, {"<mergeCells>", "</mergeCells>"}, {"<cols>", "</cols>"}, {"<a>", "</a>"},
    };
    const int n = int(rng() % 5);
    for (int i = 0; i < n; ++i) {
        // The depth limit ends the recursion, as an element is opened at depths 0 to 4 only. One
        // item in three is nested on average, and a level holds up to four items.
        if (depth < 5 && rng() % 3 == 0) {
            const auto& o = opens[rng() % std::size(opens)];
            out += o[0];
            random_content(rng, depth + 1, out);
            out += o[1];
        } else {
            out += leaves[rng() % std::size(leaves)];
        }
    }
}

}  // namespace

TEST(SheetLayout, SkimmingGivesWhatEveryEventGivesOnRandomParts) {
    // The seed is fixed and the numbers are used directly with a remainder, so each run tests the
    // same parts and a failure can be repeated.
    std::mt19937 rng(20261217);
    // No visible format and no rich strings, the case in which cells need not be looked at and the
    // reader may skip most.
    std::vector<CellFormat> plain(3);
    const RichStrings none;
    int differ = 0;
    for (int i = 0; i < 3000; ++i) {
        std::string body;
        random_content(rng, 0, body);
        std::string xml = ws("<sheetData>" + body + "</sheetData>" + (rng() % 2 ? "<mergeCells><mergeCell ref=\"C1:D2\"/></mergeCells>" : ""));
        // Now and then one fault: a tag cut, a stray end tag, the part truncated.
        switch (rng() % 4) {
        case 0: xml.erase(rng() % xml.size(), 1); break;
        case 1: xml.insert(rng() % xml.size(), "</v>"); break;
        case 2: xml.resize(rng() % xml.size()); break;
        default: break;
        }
        XmlReader a, b;
        xml_reader_init_buffer(a, xml);
        xml_reader_init_buffer(b, xml);
        const std::string want = describe(parse_sheet_visuals_every_event(a, plain, false, theme(), none));
        const std::string got = describe(parse_sheet_visuals(b, plain, false, theme(), none));
        std::pair<std::string_view, size_t> src{xml, 0};
        XmlReader s;
        xml_reader_init_stream(s, chunked_read, &src, 64);
        const std::string streamed = describe(parse_sheet_visuals(s, plain, false, theme(), none));
        if (got != want || streamed != want) {
            ADD_FAILURE() << xml << "\nwant " << want << "\ngot " << got << "\nstreamed " << streamed;
            // Ends after three differing parts, as each failure prints a whole part and three
            // results.
            if (++differ == 3) break;
        }
    }
}

// The first frozen pane of the sheet views; splits that are not frozen are no frozen panes.
TEST(SheetLayout, FrozenPaneOfTheFirstView) {
    // Both frozen and frozenSplit freeze, and 3.0 reads as 3. Counts of -2 or 99999999 are ignored
    // and not limited to the sheet. A view without a pane passes the choice to the next one, but
    // once a pane has been found later ones are not used.
    struct Case {
        const char* views;
        uint64_t rows, cols;
    } cases[] = {
        {"<sheetView><pane xSplit=\"1\" ySplit=\"2\" topLeftCell=\"B3\" state=\"frozen\"/></sheetView>", 2, 1},
        {"<sheetView><pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/></sheetView>", 1, 0},
        {"<sheetView><pane xSplit=\"3.0\" state=\"frozenSplit\"/></sheetView>", 0, 3},
        {"<sheetView><pane xSplit=\"1500\" ySplit=\"900\" state=\"split\"/></sheetView>", 0, 0},
        {"<sheetView><pane xSplit=\"2\" ySplit=\"2\"/></sheetView>", 0, 0},
        {"<sheetView><pane xSplit=\"-2\" ySplit=\"99999999\" state=\"frozen\"/></sheetView>", 0, 0},
        {"<sheetView/><sheetView><pane xSplit=\"1\" state=\"frozen\"/></sheetView>", 0, 1},
        {"<sheetView><pane ySplit=\"4\" state=\"frozen\"/></sheetView><sheetView><pane xSplit=\"1\" state=\"frozen\"/></sheetView>",
         4, 0},
    };
    for (const Case& c : cases) {
        SheetLayout l = layout_of(ws(std::string("<sheetViews>") + c.views + "</sheetViews>")).layout;
        EXPECT_EQ(l.frozen_rows, c.rows) << c.views;
        EXPECT_EQ(l.frozen_cols, c.cols) << c.views;
    }
}

// A pane that is not frozen ("split", or no state: its default) is kept as the file gives it;
// what does not parse is left out, and a split of no distance is none.
TEST(SheetLayout, SplitPaneOfTheFirstView) {
    const std::optional<CellKey> none;
    // Distances are kept as given, fractions included. In the case with 1e12 each bad value falls
    // back alone: that distance to 0, the cell XFE1, past the last column, to none, and the pane
    // named middle to the top left, while the 300 stays. An unknown state gives no split.
    struct Case {
        const char* views;
        std::optional<PaneSplit> want;
    } cases[] = {
        {"<pane xSplit=\"2400\" ySplit=\"1200\" topLeftCell=\"D6\" activePane=\"bottomRight\" state=\"split\"/>",
         PaneSplit{2400, 1200, CellKey{5, 3}, SheetPane::BottomRight}},
        {"<pane xSplit=\"8260\" ySplit=\"3440\"/>", PaneSplit{8260, 3440, none, SheetPane::TopLeft}},
        {"<pane xSplit=\"1500.5\" topLeftCell=\"B1\" activePane=\"topRight\"/>",
         PaneSplit{1500.5, 0, CellKey{0, 1}, SheetPane::TopRight}},
        {"<pane ySplit=\"-5\" xSplit=\"nan\" state=\"split\"/>", std::nullopt},
        {"<pane xSplit=\"0\" ySplit=\"0\" topLeftCell=\"B2\"/>", std::nullopt},
        {"<pane xSplit=\"1e12\" ySplit=\"300\" topLeftCell=\"XFE1\" activePane=\"middle\"/>",
         PaneSplit{0, 300, none, SheetPane::TopLeft}},
        {"<pane xSplit=\"2\" ySplit=\"2\" state=\"frozen\"/>", std::nullopt},
        {"<pane xSplit=\"2\" state=\"unknown\"/>", std::nullopt},
    };
    for (const Case& c : cases) {
        SheetLayout l = layout_of(ws(std::string("<sheetViews><sheetView>") + c.views + "</sheetView></sheetViews>")).layout;
        EXPECT_EQ(l.pane_split, c.want) << c.views;
        // A pane is either split or frozen, so a kept split must leave both frozen counts at 0.
        if (l.pane_split) EXPECT_EQ(l.frozen_rows + l.frozen_cols, 0u) << c.views;
    }
    // Only the first pane counts: a frozen one after a split does not freeze.
    SheetLayout l = layout_of(ws("<sheetViews><sheetView><pane xSplit=\"900\"/></sheetView>"
                                 "<sheetView><pane ySplit=\"1\" state=\"frozen\"/></sheetView></sheetViews>"))
                        .layout;
    EXPECT_EQ(l.pane_split, (PaneSplit{900, 0, none, SheetPane::TopLeft}));
    EXPECT_EQ(l.frozen_rows, 0u);
}

// A load asked to stop: the layout's read ends at the sheet's next row, keeping none of the
// rows after it (here, with the stop asked for before, none at all).
TEST(SheetLayoutReader, StopAskedForEndsTheReadAtTheNextRow) {
    std::string rows;
    for (int r = 1; r <= 100; r++) rows += "<row r=\"" + std::to_string(r) + "\" ht=\"30\" customHeight=\"1\"/>";
    const std::string xml = ws("<cols><col min=\"1\" max=\"1\" width=\"20\" customWidth=\"1\"/></cols><sheetData>" + rows +
                               "</sheetData>");
    // Shows that the part gives all 100 rows when no stop is asked for, so the empty result below
    // comes from the stop.
    EXPECT_EQ(layout_of(xml).layout.row_heights.size(), 100u);
    std::stop_source stop;
    // Asked for before the read begins, so the outcome does not depend on timing between threads.
    stop.request_stop();
    XmlReader r;
    xml_reader_init_buffer(r, xml);
    // The digit width is given just to reach the token, the last argument. The cols stand before
    // sheetData and are read before the stop takes effect at the first row.
    SheetLayoutResult got = parse_sheet_visuals(r, {}, false, theme(), {}, 7, stop.get_token());
    EXPECT_TRUE(got.layout.row_heights.empty());
    EXPECT_EQ(got.layout.column_widths.size(), 1u) << "what came before the rows is kept";
}
