// Another program's table on the clipboard: the HTML scanner, CSS colours, "XML
// Spreadsheet" formulas and their R1C1 conversion, and the paste path that writes them.
// The fixtures are what LibreOffice and gnumeric wrote for a small block
// (tests/files/fixtures/clipboard/make_clipboard_fixtures.sh).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "files/clipboard/clipboard_formulas.h"
#include "files/clipboard/html_table.h"
#include "files/clipboard/paste.h"
#include "formula/calc/recalc_edits.h"
#include "model/undo.h"
#include "model/workbook.h"
#include "platform/clipboard_formats.h"

namespace {

// Binary mode keeps the bytes as the other program wrote them, line ends included. A file that
// can't be opened reads as an empty string and is reported here. EXPECT rather than ASSERT is
// needed because the function returns a value, so the test goes on with the empty string.
std::string fixture(const char* name) {
    std::ifstream in(std::string(QX_SOURCE_DIR) + "/tests/files/fixtures/clipboard/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_FALSE(ss.str().empty()) << name;
    return ss.str();
}

// Row lengths are kept as parsed, with no padding, so a comparison also fails when a short row
// gained or lost trailing cells.
std::vector<std::vector<std::string>> texts(const ClipboardTable& t) {
    std::vector<std::vector<std::string>> out;
    for (const auto& row : t) {
        out.emplace_back();
        for (const ClipboardCell& c : row) out.back().push_back(c.text);
    }
    return out;
}

std::string formula_at(const Sheet& s, uint64_t r, uint64_t c) {
    auto it = s.formulas.find(CellKey{uint32_t(r), uint32_t(c)});
    return it == s.formulas.end() ? std::string("<none>") : *it->second;
}

// The pointer leads into the sheet's own style map, so it must not be used after the entry is
// removed. Null means the cell has no style entry at all.
const CellStyle* style_at(const Sheet& s, uint64_t r, uint64_t c) {
    auto it = s.styles.find(CellKey{uint32_t(r), uint32_t(c)});
    return it == s.styles.end() ? nullptr : &it->second;
}

// ---------------------------------------------------------------- HTML cells

TEST(HtmlTable, CellTextsOfCraftedMarkup) {
    struct Case { const char* html; std::vector<std::vector<std::string>> rows; };
    // Spans are the hard part of the expected rows. With "a" followed by a 2 by 2 "big", row 0 is
    // a, big, blank, z. In row 1, "b" takes column 0, columns 1 and 2 are still covered, and "y"
    // lands in column 3. A rowspan reaching below the last row adds no rows.
    const std::vector<Case> cases = {
        {"<TABLE><TR><TD>Up</TD><Td>Case</tD></TR></TABLE>", {{"Up", "Case"}}},
        {"Version:0.9\r\nStartHTML:1\r\n<html><body><p><td>not</td></p><table><tr><td>in</td></tr></table>"
         "<table><tr><td>later</td></tr></table>",
         {{"in"}}},
        {"<table><tr><td>&nbsp;</td><td>a &amp;amp; b</td><td>&lt;x&gt; &quot;q&quot; &#39;s&#39;&#160;</td></tr></table>",
         {{"", "a &amp; b", "<x> \"q\" 's'"}}},
        {"<table><tr><td>1</td></tr><tr><td>1</td><td>2</td><td>3</td></tr><tr><th>h</th><td>d</td></tr></table>",
         {{"1"}, {"1", "2", "3"}, {"h", "d"}}},
        {"<table><tr><td>a<br>b <b>bold</b> > c</td></tr></table>", {{"ab bold  c"}}},
        // A cell of several columns or rows covers them: what follows moves past them.
        {"<table><tr><td colspan=2>wide</td><td rowspan=3>tall</td></tr></table>", {{"wide", "", "tall"}}},
        {"<table><tr><td colspan=\"2\">h</td><td>x</td></tr><tr><td>a</td><td>b</td><td>c</td></tr></table>",
         {{"h", "", "x"}, {"a", "b", "c"}}},
        {"<table><tr><td rowspan='2'>r</td><td>1</td></tr><tr><td>2</td></tr><tr><td>3</td><td>4</td></tr></table>",
         {{"r", "1"}, {"", "2"}, {"3", "4"}}},
        {"<table><tr><td>a</td><td rowspan=2 colspan=2>big</td><td>z</td></tr><tr><td>b</td><td>y</td></tr></table>",
         {{"a", "big", "", "z"}, {"b", "", "", "y"}}},
        // Zero, junk and a span written inside another attribute count as one.
        {"<table><tr><td colspan=0>a</td><td colspan=x>b</td><td data-colspan=3>c</td><td>d</td></tr></table>",
         {{"a", "b", "c", "d"}}},
        // A nested table ends the outer one.
        {"<table><tr><td>out<table><tr><td>in</td></tr></table></td><td>lost</td></tr></table>", {{"outin"}}},
        // A cell without ">" ends the row; one without its closing tag takes the row.
        {"<table><tr><td>a</td><td class='x'</tr><tr><td>b</td></tr></table>", {{"a"}, {"b"}}},
        {"<table><tr><td>a<td>b</tr><tr><td>last", {{"ab"}, {"last"}}},
        // Numeric references decode to their characters; a bad one stays as written.
        {"<table><tr><td>Caf&#233; &#x20AC;5 &#xD800; &#0;</td></tr></table>",
         {{"Caf\xC3\xA9 \xE2\x82\xAC" "5 &#xD800; &#0;"}}},
    };
    for (const Case& c : cases) {
        std::optional<ClipboardTable> t = parse_html_table(c.html);
        // Stops the test before the dereference below, so the cases after one without a table are
        // not run.
        ASSERT_TRUE(t) << c.html;
        EXPECT_EQ(texts(*t), c.rows) << c.html;
        // The HTML scanner leaves every formula unset, even for a text that looks like one;
        // formulas are put in later by merge_clipboard_formulas.
        for (const auto& row : *t)
            for (const ClipboardCell& cell : row) EXPECT_FALSE(cell.formula);
    }
}

// A table whose rows hold no cell counts as no table, just like markup without one. The paste path
// relies on this to fall back to plain text instead of pasting an empty block.
TEST(HtmlTable, NoTableGivesNone) {
    for (const char* html : {"", "<html><p>text</p></html>", "<table></table>", "<table><tr></tr><tr> </tr></table>",
                             "<table>just text", "<tr><td>no table</td></tr>"})
        EXPECT_FALSE(parse_html_table(html)) << html;
}

TEST(HtmlTable, InlineStyles) {
    struct Case {
        // The whole opening tag, and in the last case some cell content as well; the test adds "x"
        // and the closing tags.
        const char* tag;
        bool bold, italic;
        // An empty optional means the property must stay unset, which is not the same as black
        // text or a white fill.
        std::optional<Rgba> text, fill;
        // In the cases below 1 stands for centre and 2 for right.
        std::optional<uint8_t> align;
    };
    // Weights count as bold from 600: 600 and 700 do, 599 and "bolder" don't. A later declaration
    // replaces an earlier one when it has a usable value (left, then right, gives 2), but
    // "transparent" after #ABCDEF and "normal" after "bold" take nothing back. An unquoted style
    // value ends at the first space, so class=x is not part of it.
    const std::vector<Case> cases = {
        {"<td style='color:#F00; background-color: yellow ; font-weight:700; text-align:center'>", true, false,
         rgb(255, 0, 0), rgb(255, 255, 0), 1},
        {"<TD STYLE=\"Font-Weight: BOLD;FONT-STYLE:Oblique\">", true, true, {}, {}, {}},
        {"<td style=font-weight:+600;color:blue class=x>", true, false, rgb(0, 0, 255), {}, {}},
        {"<td style='font-weight:599'>", false, false, {}, {}, {}},
        {"<td style='font-weight:bolder;text-align:justify'>", false, false, {}, {}, {}},
        {"<td style='font-weight:bold;font-weight:normal;font-style:normal'>", true, false, {}, {}, {}},
        {"<td style='background:#abc;color:rgb(1,2,3);text-align:left;text-align:right'>", false, false, {},
         rgb(170, 187, 204), 2},
        {"<td style='color:#ABCDEF;color:transparent;nothing;:x'>", false, false, rgb(171, 205, 239), {}, {}},
        {"<td align=right bgcolor=red><b><i>tags</i></b>", false, false, {}, {}, {}},
    };
    for (const Case& c : cases) {
        const std::string html = std::string("<table><tr>") + c.tag + "x</td></tr></table>";
        std::optional<ClipboardTable> t = parse_html_table(html);
        ASSERT_TRUE(t) << c.tag;
        // The reference points into t, which has to outlive the checks. Index [0][0] exists
        // because a returned table has at least one cell.
        const CellStyle& st = (*t)[0][0].style;
        EXPECT_EQ(st.bold, c.bold) << c.tag;
        EXPECT_EQ(st.italic, c.italic) << c.tag;
        EXPECT_EQ(st.text_colour, c.text) << c.tag;
        EXPECT_EQ(st.fill_colour, c.fill) << c.tag;
        EXPECT_EQ(st.align, c.align) << c.tag;
        EXPECT_FALSE(st.font_size || st.font_id || st.number_format) << c.tag;
    }
}

TEST(CssColour, HexAndNames) {
    struct Case { const char* text; std::optional<Rgba> colour; };
    // Three digits are doubled one by one: #f80 becomes ff, 88, 00, which is 255, 136, 0. Five
    // digits or a non-hex digit give no colour, while blanks around the digits are ignored. Names
    // must already be in lower case here, so "red" matches and "Red" does not.
    const std::vector<Case> cases = {
        {"#abc", rgb(170, 187, 204)}, {"#ABCDEF", rgb(171, 205, 239)}, {"#f80", rgb(255, 136, 0)},
        {"# 00ff00 ", rgb(0, 255, 0)}, {"red", rgb(255, 0, 0)},       {"green", rgb(0, 128, 0)},
        {"white", rgb(255, 255, 255)}, {"#12345", {}},                 {"#ggg", {}},
        {"#\xC3\xA9\xC3\xA9", {}},     {"", {}},                       {"Red", {}},
        {"rgb(1,2,3)", {}},            {"transparent", {}},            {"#", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_css_colour(c.text), c.colour) << c.text;
}

// ---------------------------------------------------------------- other programs' HTML

TEST(HtmlTable, LibreOfficeExport) {
    std::optional<ClipboardTable> t = parse_html_table(fixture("libreoffice_table.html"));
    ASSERT_TRUE(t);
    // The blank cells of the last row must come through as empty strings; if they were dropped,
    // 44.75 would slide from column 3 to column 1.
    const std::vector<std::vector<std::string>> want = {{"Item", "Qty", "Price", "Total"},
                                                        {"Bolts", "12", "0.5", "6"},
                                                        {"Nuts & washers", "7", "1.25", "8.75"},
                                                        {"Caf\xC3\xA9 <b>", "3", "10", "30"},
                                                        {"Sum", "", "", "44.75"}};
    EXPECT_EQ(texts(*t), want);
    // LibreOffice marks bold and colours with tags and attributes, which are not read.
    for (const auto& row : *t)
        for (const ClipboardCell& c : row) EXPECT_TRUE(cell_style_is_empty(c.style)) << c.text;
}

TEST(HtmlTable, GnumericRange) {
    std::optional<ClipboardTable> t = parse_html_table(fixture("gnumeric_range.html"));
    ASSERT_TRUE(t);
    // An ASSERT, because the checks below index rows up to 4 and would read past the end of a
    // shorter table.
    ASSERT_EQ(t->size(), 5u);
    EXPECT_EQ((*t)[3][0].text, "Caf\xC3\xA9 <b>");
    EXPECT_EQ((*t)[2][0].text, "Nuts & washers");
    EXPECT_EQ((*t)[4][1].text, "");
    // Inline styles: white fills everywhere, the yellow total, the red label.
    EXPECT_EQ((*t)[0][0].style.fill_colour, rgb(255, 255, 255));
    EXPECT_EQ((*t)[4][3].style.fill_colour, rgb(255, 255, 0));
    EXPECT_EQ((*t)[4][0].style.text_colour, rgb(255, 0, 0));
    EXPECT_FALSE((*t)[0][0].style.bold) << "a <b> tag is not an inline style";
}

// ---------------------------------------------------------------- XML Spreadsheet formulas

std::string spreadsheet(const std::string& table_body) {
    // The body goes in unescaped, so a caller writes its own entities and can also pass broken
    // markup on purpose. Elements use the default namespace and attributes the ss prefix, hence
    // both declarations of the same name.
    return "<?xml version=\"1.0\"?><Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
           "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\"><Worksheet ss:Name=\"S\"><Table>" +
           table_body + "</Table></Worksheet></Workbook>";
}

// A formula's place and text in a form that can be compared and printed. Row and column count from
// zero at the table's first cell, while ss:Index counts from one.
struct Placed { uint64_t row, col; std::string text; };
// The reading order is kept, so comparing two lists checks the order of the formulas as well as
// their places.
std::vector<Placed> placed(const ClipboardFormulas& f) {
    std::vector<Placed> out;
    for (const ClipboardFormula& x : f.formulas) out.push_back({x.row, x.col, x.text});
    return out;
}
// This operator and the next share a namespace with Placed, so the vector comparison and
// googletest find them through argument-dependent lookup. Without the printer a failed comparison
// would show raw bytes instead of positions.
bool operator==(const Placed& a, const Placed& b) { return a.row == b.row && a.col == b.col && a.text == b.text; }
std::ostream& operator<<(std::ostream& o, const Placed& p) { return o << "(" << p.row << "," << p.col << " " << p.text << ")"; }

TEST(XmlSpreadsheetFormulas, PositionsAndTexts) {
    struct Case { std::string xml; std::vector<Placed> want; };
    // An element without ss:Index takes the place after the one before it. In the second case
    // column index 4 gives column 3 and the next cell column 4; row index 10 gives row 9 and the
    // next row 10. In the last case "2.0" is no number, so "=p" goes to column 0, and "=m" with
    // index -7 ends up there too and replaces it.
    const std::vector<Case> cases = {
        {spreadsheet("<Row><Cell ss:Formula=\"=R[-1]C+1\"><Data ss:Type=\"Number\">2</Data></Cell></Row>"),
         {{0, 0, "=R[-1]C+1"}}},
        // ss:Index jumps; an index 4 after the first column leaves two columns out.
        {spreadsheet("<Row><Cell ss:Formula=\"=1\"/><Cell ss:Index=\"4\" ss:Formula=\"=4\"/><Cell ss:Formula=\"=5\"/></Row>"
                     "<Row ss:Index=\"10\"><Cell ss:Formula=\"=10\"/></Row><Row><Cell/><Cell ss:Formula=\"=11\"/></Row>"),
         {{0, 0, "=1"}, {0, 3, "=4"}, {0, 4, "=5"}, {9, 0, "=10"}, {10, 1, "=11"}}},
        // A cell before any row is in row 0; merges move nothing.
        {spreadsheet("<Cell ss:Formula=\"=0\"/><Row><Cell ss:MergeAcross=\"2\" ss:Formula=\"=a\"/><Cell ss:Formula=\"=b\"/></Row>"),
         {{0, 0, "=a"}, {0, 1, "=b"}}},
        // Entities and character references are decoded; a later formula at a place wins.
        {spreadsheet("<Row><Cell ss:Formula=\"=IF(RC[1]&gt;1,&quot;&#233;&quot;,&amp;x)\"/>"
                     "<Cell ss:Index=\"1\" ss:Formula=\"=again\"/></Row>"),
         {{0, 0, "=again"}}},
        {spreadsheet("<Row><Cell ss:Formula=\"=IF(RC[1]&gt;1,&quot;&#233;&quot;,&amp;x)\"/></Row>"),
         {{0, 0, "=IF(RC[1]>1,\"\xC3\xA9\",&x)"}}},
        // Names compare with their case; cells outside the table are not read.
        {"<Workbook><Cell ss:Formula=\"=out\"/><Worksheet><table><row><cell ss:Formula=\"=x\"/></row></table></Worksheet></Workbook>",
         {}},
        {spreadsheet("<Row><Cell ss:Formula=\"=in\"/></Row>") + "<Table><Row><Cell ss:Formula=\"=after\"/></Row></Table>",
         {{0, 0, "=in"}}},
        // An index that is no number counts as none; signs are read.
        {spreadsheet("<Row ss:Index=\"x\"/><Row ss:Index=\"+3\"><Cell ss:Index=\"2.0\" ss:Formula=\"=p\"/>"
                     "<Cell ss:Index=\"-7\" ss:Formula=\"=m\"/></Row>"),
         {{2, 0, "=m"}}},
    };
    for (const Case& c : cases) {
        ClipboardFormulas f = read_xml_spreadsheet_formulas(c.xml);
        // No error is expected even for the case with more markup after the closing Workbook tag,
        // or for the one that yields no formulas.
        EXPECT_EQ(f.error, "") << c.xml;
        EXPECT_EQ(placed(f), c.want) << c.xml;
    }
}

TEST(XmlSpreadsheetFormulas, HugeIndexesCostNothing) {
    // Column 2000000000 is beyond the limits, and "=farther" follows on from it, so both are
    // dropped. Row 9223372036854775807 is the largest signed 64-bit number and leaves no room to
    // count further. The 20-digit index doesn't fit that type and counts as none.
    const std::string xml = spreadsheet(
        "<Row><Cell ss:Formula=\"=kept\"/><Cell ss:Index=\"2000000000\" ss:Formula=\"=far\"/>"
        "<Cell ss:Formula=\"=farther\"/></Row><Row ss:Index=\"9223372036854775807\"><Cell ss:Formula=\"=x\"/></Row>"
        "<Row><Cell ss:Formula=\"=y\"/></Row><Row ss:Index=\"99999999999999999999\"><Cell ss:Formula=\"=z\"/></Row>");
    ClipboardFormulas f = read_xml_spreadsheet_formulas(xml);
    EXPECT_EQ(placed(f), (std::vector<Placed>{{0, 0, "=kept"}})) << "the last row falls back to the next row, past the limits";
}

TEST(XmlSpreadsheetFormulas, DamagedDataKeepsWhatCameBefore) {
    // Each text has an intact first row and breaks later: a cell left open when its row closes, an
    // end in the middle of an attribute, and a stray "<" after a document that declares an entity.
    const std::vector<std::string> damaged = {
        spreadsheet("<Row><Cell ss:Formula=\"=1\"/></Row><Row><Cell ss:Formula=\"=2\"></Row>"),
        spreadsheet("<Row><Cell ss:Formula=\"=1\"/></Row><Row><Cell ss:Formula=\"=2\"/><Cell ss:Formula=\"=3"),
        "<!DOCTYPE x [<!ENTITY a \"aaaa\">]>" + spreadsheet("<Row><Cell ss:Formula=\"=1\"/></Row><Row><Cell ss:Formula=\"=&a;\"/></Row>") + "<",
    };
    for (const std::string& xml : damaged) {
        ClipboardFormulas f = read_xml_spreadsheet_formulas(xml);
        // Guards the [0] below; a reader that dropped everything on an error would fail here.
        ASSERT_FALSE(f.formulas.empty()) << xml;
        EXPECT_EQ(f.formulas[0].text, "=1") << xml;
    }
    EXPECT_NE(read_xml_spreadsheet_formulas(damaged[0]).error, "");
    // No entity of a document type is expanded.
    ClipboardFormulas f = read_xml_spreadsheet_formulas(damaged[2]);
    // What becomes of the "=&a;" formula is left open; the test demands only that the entity's
    // declared text appears in no formula.
    for (const ClipboardFormula& x : f.formulas) EXPECT_EQ(x.text.find("aaaa"), std::string::npos);
}

TEST(XmlSpreadsheetFormulas, LibreOfficeExport) {
    // LibreOffice writes its own formula syntax here, not R1C1; the positions and the
    // decoded texts are what is read.
    ClipboardFormulas f = read_xml_spreadsheet_formulas(fixture("libreoffice_block.xml"));
    EXPECT_EQ(f.error, "");
    // Row 1, column 3 is cell D2. In the third formula the &gt; and quote entities are already
    // decoded, and "R2C1" inside its string stays as it is because reading converts no references.
    EXPECT_EQ(placed(f), (std::vector<Placed>{{1, 3, "of:=[.B2]*[.C2]"},
                                              {2, 3, "of:=[.B3]*[.C3]"},
                                              {3, 2, "of:=IF([.B2]>10;\"R2C1 big\";\"small\")"},
                                              {3, 3, "of:=SUM([.$D$2:.D3])"}}));
}

TEST(MergeClipboardFormulas, ByPositionOnly) {
    // Dereferenced without a check because this literal does hold a table. Its rows differ in
    // length, two cells and then one, which the positions below make use of.
    ClipboardTable table = *parse_html_table("<table><tr><td>1</td><td>2</td></tr><tr><td>3</td></tr></table>");
    ClipboardFormulas f;
    // Position (1, 1) lies within the width of row 0 but past the end of row 1, so the column has
    // to be checked against its own row. (0, 2) and (5, 0) fall outside any cell and are dropped
    // too.
    f.formulas = {{0, 1, "=a"}, {0, 2, "=gone"}, {1, 0, "=b"}, {1, 1, "=gone"}, {5, 0, "=gone"}};
    merge_clipboard_formulas(table, f);
    EXPECT_FALSE(table[0][0].formula);
    EXPECT_EQ(table[0][1].formula, "=a");
    EXPECT_EQ(table[1][0].formula, "=b");
}

// ---------------------------------------------------------------- R1C1 to A1

TEST(ConvertR1C1Formula, References) {
    // Row and col are the zero-based sheet position of the cell that holds the formula; relative
    // references count from it.
    struct Case { const char* formula; int64_t row, col; const char* want; };
    // From row 4, column 1 (B5), R[-1]C is row 3, column 1, so B4. Columns run A to Z for 0 to 25
    // and AA to ZZ for 26 to 701, so C[702] from column 0 is AAA. A reference that would leave the
    // sheet, such as RC[-1] in column 0, stays as written, and so does one inside double quotes or
    // joined to a preceding letter, digit or underscore. Outer blanks go, and a formula lacking
    // "=" gets one.
    const std::vector<Case> cases = {
        {"=R[-1]C+1", 4, 1, "=B4+1"},
        {"=SUM(R1C1:R2C2)", 4, 1, "=SUM($A$1:$B$2)"},
        {"=SUM(R1C1:R2C2)", 900, 300, "=SUM($A$1:$B$2)"},
        {"=RC[-1]*2", 3, 0, "=RC[-1]*2"},
        {"=r[1]c[1]+rc", 0, 0, "=B2+A1"},
        {"=Data!R2C[1]", 0, 25, "=Data!AA$2"},
        {"=REPT(R[0]C[1],2)", 1, 1, "=REPT(C2,2)"},
        {"=\"R1C1\"&R1C1&\"R1C1", 0, 0, "=\"R1C1\"&$A$1&\"R1C1"},
        {"  R0C1+R[-5]C+R[x]C+R[1]C[-99] ", 2, 2, "=R0C1+R[-5]C+R[x]C+R[1]C[-99]"},
        {"=RCOUNT(1)", 1, 1, "=B2OUNT(1)"},
        {"='RC sheet'!R1C1", 0, 1, "='B1 sheet'!$A$1"},
        {"=\xC3\xA9t\xC3\xA9!RC&\"\xE2\x82\xAC\"", 9, 2, "=\xC3\xA9t\xC3\xA9!C10&\"\xE2\x82\xAC\""},
        {"=TR1C1+_R1C1+A1R1C1", 0, 0, "=TR1C1+_R1C1+A1R1C1"},
        {"=R[1]C[702]", 0, 0, "=AAA2"},
        {"=R", 0, 0, "=R"},
        {"", 0, 0, "="},
    };
    for (const Case& c : cases) EXPECT_EQ(convert_r1c1_formula(c.formula, c.row, c.col), c.want) << c.formula;
}

// ---------------------------------------------------------------- the paste path

struct Offer {
    // An unset value means the clipboard doesn't have that format, which differs from offering an
    // empty string.
    std::optional<std::string> html, xml;
};
// Global because offered receives only the format's name and has no other way to reach the test's
// data.
Offer g_offer;
// Any other format is answered with nothing. The data is returned as a copy, so a paste may ask
// for the same format more than once.
std::optional<std::string> offered(std::string_view format) {
    if (format == k_html_clipboard_format) return g_offer.html;
    if (format == k_xml_spreadsheet_clipboard_format) return g_offer.xml;
    return std::nullopt;
}

// Puts the test's data in place of the clipboard for as long as the object lives, so it must be
// declared before the paste. The destructor also runs when an ASSERT leaves the test early. Use
// one at a time: a second overwrites the first one's data, and its end resets the calls for both.
struct OfferScope {
    OfferScope(std::optional<std::string> html, std::optional<std::string> xml) {
        g_offer = Offer{std::move(html), std::move(xml)};
        clipboard_format_calls().read = offered;
    }
    ~OfferScope() { reset_clipboard_format_calls(); }
};

Workbook fresh_workbook() {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    return wb;
}

TEST(PasteClipboardTable, ValuesStylesAndFormulasLand) {
    const std::string html =
        "<table><tr><td style='font-weight:700;color:#F00'>12</td><td>abc</td></tr>"
        "<tr><td>1,234</td><td>50%</td><td> 7 </td></tr><tr><td>=A1</td><td style='text-align:right'>x</td></tr></table>";
    // The last formula is at row 2, column 2 of the table, but that HTML row has cells only in
    // columns 0 and 1.
    const std::string xml = spreadsheet(
        "<Row><Cell ss:Formula=\"=R[-1]C+1\"/><Cell ss:Formula=\"=SUM(R1C1:R2C2)\"/></Row>"
        "<Row ss:Index=\"3\"><Cell ss:Index=\"3\" ss:Formula=\"=RC[-5]\"/></Row>");
    OfferScope offer(html, xml);
    Workbook wb = fresh_workbook();
    Sheet& s = wb.sheets[0];
    set_cell_from_input(s, 5, 1, "=9");  // B6: its formula goes
    CellStyle old;
    old.italic = true;
    s.styles[CellKey{5, 2}] = old;  // C6: its style goes
    // Zero-based top, left, bottom, right: the single cell B5. The table's first cell lands there,
    // so its R[-1]C means B4.
    wb.selection = Selection{4, 1, 4, 1};
    // The plain text holds the same values as the table, as a spreadsheet would offer them; bold,
    // red and the converted formulas can come only from the other two formats.
    paste_from_clipboard(wb, "12\tabc\n1,234\t50%\t 7 \n=A1\tx");

    EXPECT_EQ(formula_at(s, 4, 1), "=B4+1");
    EXPECT_EQ(formula_at(s, 4, 2), "=SUM($A$1:$B$2)");
    EXPECT_EQ(formula_at(s, 5, 1), "<none>");
    EXPECT_EQ(formula_at(s, 6, 3), "<none>") << "the formula's position has no cell";
    EXPECT_EQ(s.grid[5][1].text(), "1,234");
    EXPECT_EQ(s.grid[5][2].text(), "50%");
    // Blanks around a number don't stop it from being read as one, unlike the thousands comma and
    // the percent sign above, which stay as written.
    EXPECT_EQ(s.grid[5][3].kind, CellKind::Number);
    EXPECT_EQ(s.grid[5][3].number, 7);
    EXPECT_EQ(s.grid[6][1].text(), "=A1") << "the HTML text is a value, never a formula";
    // Points into the sheet's style map, so it is used only before the undo further down.
    const CellStyle* b5 = style_at(s, 4, 1);
    ASSERT_TRUE(b5);
    EXPECT_TRUE(b5->bold);
    EXPECT_EQ(b5->text_colour, rgb(255, 0, 0));
    EXPECT_FALSE(style_at(s, 5, 2)) << "a cell without inline style removes the target's";
    ASSERT_TRUE(style_at(s, 6, 2));
    EXPECT_EQ(style_at(s, 6, 2)->align, 2);
    ASSERT_TRUE(wb.selection);
    // The new selection covers the widest row: the second row has three cells, so columns 1 to 3
    // are selected although the other rows have two.
    EXPECT_EQ(*wb.selection, (Selection{4, 1, 6, 3}));
    // A formula without a cell to land in is dropped silently; the status line mentions XML only
    // when the data is damaged.
    EXPECT_FALSE(wb.status_line && wb.status_line->find("XML") != std::string::npos);

    // The formulas were recalculated where they landed; undo brings the old cells back.
    undo_last_action(wb);
    EXPECT_EQ(formula_at(s, 5, 1), "=9");
    EXPECT_TRUE(style_at(s, 5, 2));
    EXPECT_TRUE(s.grid[4][1].is_empty());
}

TEST(PasteClipboardTable, FormulasFollowTheGridOrigin) {
    OfferScope offer("<table><tr><td>0</td></tr></table>",
                     spreadsheet("<Row><Cell ss:Formula=\"=R[-1]C[-1]+R1C1\"/></Row>"));
    Workbook wb = fresh_workbook();
    wb.sheets[0].origin_row = 4;  // grid (0, 0) is C5
    wb.sheets[0].origin_col = 2;
    wb.selection = Selection{0, 0, 0, 0};
    paste_from_clipboard(wb, "0");
    // The lookup uses the grid position (0, 0), while the conversion starts from the sheet
    // position, C5: one up and one left is B4. Counted from the grid position instead, R[-1]C[-1]
    // would leave the sheet and stay unconverted.
    EXPECT_EQ(formula_at(wb.sheets[0], 0, 0), "=B4+$A$1");
}

TEST(PasteClipboardTable, WithoutXmlOnlyValuesAndStyles) {
    OfferScope offer("<table><tr><td>5</td><td>t</td></tr></table>", std::nullopt);
    Workbook wb = fresh_workbook();
    set_cell_from_input(wb.sheets[0], 0, 0, "=1+1");
    wb.selection = Selection{0, 0, 0, 0};
    paste_from_clipboard(wb, "5\tt");
    // The old =1+1 has to go along with the old value; if it stayed, the next recalculation would
    // turn the pasted 5 back into 2.
    EXPECT_EQ(formula_at(wb.sheets[0], 0, 0), "<none>");
    EXPECT_EQ(wb.sheets[0].grid[0][0].number, 5);
    EXPECT_EQ(wb.sheets[0].grid[0][1].text(), "t");
}

TEST(PasteClipboardTable, NoTableFallsBackToPlainText) {
    for (const char* html : {"<p>no table</p>", "<table><tr></tr></table>"}) {
        // The formula data is intact, so a formula in A1 would show that it was used without a
        // table to go with it.
        OfferScope offer(std::string(html), spreadsheet("<Row><Cell ss:Formula=\"=1\"/></Row>"));
        Workbook wb = fresh_workbook();
        wb.selection = Selection{0, 0, 0, 0};
        paste_from_clipboard(wb, "p\tq");
        EXPECT_EQ(wb.sheets[0].grid[0][1].text(), "q") << html;
        EXPECT_EQ(formula_at(wb.sheets[0], 0, 0), "<none>") << html;
    }
}

TEST(PasteClipboardTable, DamagedFormulaDataPastesTheTableAndSaysSo) {
    OfferScope offer("<table><tr><td>1</td><td>2</td></tr></table>",
                     spreadsheet("<Row><Cell ss:Formula=\"=RC[1]\"/></Cell><Cell ss:Formula=\"=lost\"/></Row>"));
    Workbook wb = fresh_workbook();
    wb.selection = Selection{0, 0, 0, 0};
    paste_from_clipboard(wb, "1\t2");
    // The stray closing tag comes after this cell, so its formula has been read already and is
    // still pasted.
    EXPECT_EQ(formula_at(wb.sheets[0], 0, 0), "=B1");
    EXPECT_EQ(formula_at(wb.sheets[0], 0, 1), "<none>") << "read after the break";
    // The HTML gives 1 for this cell; 2 is the value of =B1, which shows that the formula was
    // recalculated after landing.
    EXPECT_EQ(wb.sheets[0].grid[0][0].number, 2);
    EXPECT_EQ(wb.sheets[0].grid[0][1].number, 2);
    ASSERT_TRUE(wb.status_line);
    // Searching backwards from position 0 is a prefix test. The parser's own message after the
    // colon is not compared.
    EXPECT_EQ(wb.status_line->rfind("Pasted the table; its formulas stop at an XML error: ", 0), 0u) << *wb.status_line;
}

TEST(PasteClipboardTable, OtherProgramsBlocks) {
    // gnumeric's range with LibreOffice's formula data of the same block.
    OfferScope offer(fixture("gnumeric_range.html"), fixture("libreoffice_block.xml"));
    Workbook wb = fresh_workbook();
    wb.selection = Selection{0, 0, 0, 0};
    // This plain text would appear in A1 if the table were not used.
    paste_from_clipboard(wb, "ignored");
    const Sheet& s = wb.sheets[0];
    EXPECT_EQ(s.grid[0][0].text(), "Item");
    EXPECT_EQ(s.grid[1][1].number, 12);
    EXPECT_EQ(s.grid[3][0].text(), "Caf\xC3\xA9 <b>");
    // The text begins with "of:", so the conversion puts a "=" in front; [.B2] holds no R1C1
    // reference and passes through.
    EXPECT_EQ(formula_at(s, 1, 3), "=of:=[.B2]*[.C2]") << "a formula in another syntax is kept as written";
    ASSERT_TRUE(style_at(s, 4, 3));
    EXPECT_EQ(style_at(s, 4, 3)->fill_colour, rgb(255, 255, 0));
    EXPECT_EQ(*wb.selection, (Selection{0, 0, 4, 3}));
}

TEST(ClipboardBytes, Utf16BehindAByteOrderMark) {
    struct Case { std::string bytes; std::string text; };
    // The lengths are given because the data has zero bytes, at which a plain literal would end.
    // In the second case D83D and DE00 are a surrogate pair: 0x10000 + 0xF400 + 0x200 is U+1F600,
    // four bytes in UTF-8. In the third a lone surrogate and the odd last byte each become U+FFFD.
    // Without a mark the bytes are taken as UTF-8 and a zero byte is kept.
    const std::vector<Case> cases = {
        {std::string("\xFF\xFE<\0t\0\xE9\0", 8), "<t\xC3\xA9"},
        {std::string("\xFE\xFF\0<\xD8\x3D\xDE\x00", 8), "<\xF0\x9F\x98\x80"},
        {std::string("\xFF\xFE\x00\xD8x\0y", 7), "\xEF\xBF\xBDx\xEF\xBF\xBD"},
        {std::string("ab\xff", 3), "ab\xEF\xBF\xBD"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) EXPECT_EQ(clipboard_bytes_as_text(c.bytes), c.text);
    std::string utf16 = "\xFF\xFE";
    // Every character here is ASCII, so following it with a zero byte gives little-endian UTF-16.
    for (char c : std::string("<table><tr><td>9")) utf16 += std::string{c, '\0'};
    OfferScope offer(utf16, std::nullopt);
    Workbook wb = fresh_workbook();
    // No selection is set, and the table goes to the first cell. The 9 there, rather than "other",
    // shows that the UTF-16 was decoded before the scan for a table.
    paste_from_clipboard(wb, "other");
    EXPECT_EQ(wb.sheets[0].grid[0][0].number, 9);
}

}  // namespace
