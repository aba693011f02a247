/*
 * Checks the reading of OpenDocument spreadsheets from the smallest step up: formula text turned
 * into A1 notation, ISO durations turned into days, and whole packages built in memory, written to
 * a temporary directory and read back. The sheet tests state their input as raw table XML, which
 * the helpers wrap into a content part and zip. Results are then looked at either on a loaded
 * Workbook, where a failure shows as an error notice, or on an opened reader, which hands out
 * values and formulas as separate ranges and reports errors as text. Cell positions in the checks
 * count from 0, while the formulas in the XML and in the results count rows from 1.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "files/load/load_workbook.h"
#include "files/load/spreadsheet_reader.h"
#include "files/ods/ods_formula.h"
#include "files/ods/ods_reader.h"
#include "files/xlsx_reader_fixture.h"
#include "formula/parse/tokens.h"

namespace {

// An .ods package around the inside of office:spreadsheet, with optional automatic styles.
std::string ods_bytes(const std::string& spreadsheet, const std::string& styles = "",
                      const std::string& mimetype = "application/vnd.oasis.opendocument.spreadsheet") {
    // The prefixes used by the tests' XML are all declared here, so a test can write bare elements
    // such as table:table-row. The styles go ahead of the body, inside office:automatic-styles,
    // and the caller's text is pasted in unescaped: an & in a cell must arrive as &amp;.
    std::string content =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\" "
        "xmlns:of=\"urn:oasis:names:tc:opendocument:xmlns:of:1.2\" "
        "xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\" office:version=\"1.3\">"
        "<office:automatic-styles>" + styles + "</office:automatic-styles>"
        "<office:body><office:spreadsheet>" + spreadsheet + "</office:spreadsheet></office:body></office:document-content>";
    ZipWriter w;
    // An empty mimetype leaves the entry out altogether instead of writing an empty one, which is
    // how the detection test gets a package that does not name its type. When present it goes in
    // ahead of the content, as OpenDocument packages have it.
    if (!mimetype.empty()) zip_writer_add(w, "mimetype", mimetype);
    zip_writer_add(w, "content.xml", content);
    std::string out, err;
    zip_writer_finish(w, out, &err);
    return out;
}

// Always writes the spreadsheet mimetype; a test that needs another one calls ods_bytes itself.
// The file lies in the caller's TempDir, so that directory has to outlive each use of the returned
// path.
std::filesystem::path write_ods(const TempDir& dir, const std::string& name, const std::string& spreadsheet,
                                const std::string& styles = "") {
    std::filesystem::path p = dir.path / name;
    write_file_text(p, ods_bytes(spreadsheet, styles));
    return p;
}

// A failed load does not throw here but leaves its reason in error_notice, so a caller has to look
// at that before it touches the sheets: after a failure this fresh record may have none to index.
Workbook load(const std::filesystem::path& p) {
    Workbook wb = new_workbook_record();
    load_workbook(wb, p);
    return wb;
}

std::string formula_at(const Sheet& s, uint32_t r, uint32_t c) {
    auto it = s.formulas.find(CellKey{r, c});
    return it == s.formulas.end() ? std::string("<none>") : *it->second;
}

// A sheet name ends at the last dot before the cell, so [Q1.2024.B2] is cell B2 of sheet Q1.2024.
// Names that would read as something else get quotes, as 'A1'!C3 does. A range over rows 1 to
// 1048576 shrinks to whole columns and one over A to XFD to whole rows, but A$2:A$1048576 starts
// at row 2 and stays as it is. A semicolon becomes a comma between arguments, while inside braces
// ; and | become , and ;.
TEST(OdsFormula, ReferencesSeparatorsAndNames) {
    struct Case {
        const char* odf;
        const char* a1;
    } cases[] = {
        {"of:=[.A1]*2", "A1*2"},
        {"of:=SUM([.A1:.B2])", "SUM(A1:B2)"},
        {"of:=[Sheet1.A1]+[Q1.2024.B2]+[$'A1'.C3]", "Sheet1!A1+Q1.2024!B2+'A1'!C3"},
        {"of:=[$Other.$A$1]+[$'My Sheet'.A1:.A2]", "Other!$A$1+'My Sheet'!A1:A2"},
        {"of:=['It''s'.B$3]", "'It''s'!B$3"},
        {"of:=SUM([.A:.A])+SUM([.$1:.$2])", "SUM(A:A)+SUM($1:$2)"},
        {"of:=SUM([.A$1:.B$1048576])+SUM([.$C1:.C1048576])+[.A$2:.A$1048576]", "SUM(A:B)+SUM($C:C)+A$2:A$1048576"},
        {"of:=SUM([.A1:.XFD2])+SUM([.$A$3:.$XFD$3])+[.B1:.XFD1]", "SUM(1:2)+SUM($3:$3)+B1:XFD1"},
        {"of:=SUM([Sheet1.A1:Sheet3.B2])", "SUM(Sheet1:Sheet3!A1:B2)"},
        {"of:=SUM(['a b'.A1:'c'.B2])", "SUM('a b:c'!A1:B2)"},
        {"of:=IF([.A1]>0;\"a;b [.X9]\";\"no\")", "IF(A1>0,\"a;b [.X9]\",\"no\")"},
        {"of:=\"say \"\"hi\"\"\"&[.A1]", "\"say \"\"hi\"\"\"&A1"},
        {"of:=IF([.A1];;1)", "IF(A1,,1)"},
        {"of:=TRUE()+FALSE()", "TRUE+FALSE"},
        {"of:=LEGACY.NORMSDIST(1)+LEGACY.NORMSINV(0.5)", "NORMSDIST(1)+NORMSINV(0.5)"},
        {"of:=COM.MICROSOFT.IFS([.A1]>1;1;TRUE();2)", "_xlfn.IFS(A1>1,1,TRUE,2)"},
        {"of:=ORG.GNUMERIC.SUM(1)+org.openoffice.weeknum(1)", "SUM(1)+weeknum(1)"},
        {"of:=SUM({1;2|3;4})", "SUM({1,2;3,4})"},
        {"of:=[.A1]%+1E+3-2.5e-2", "A1%+1E+3-2.5e-2"},
        {"of:=[.#REF!]+[#REF!.A1]", "#REF!+#REF!"},
        {"of:=ISERROR(#N/A)+#DIV/0!", "ISERROR(#N/A)+#DIV/0!"},
        {"of:=my_name*2", "my_name*2"},
        {"of:=SUM([.A1:.B2]![.B1:.C3])", "SUM(A1:B2 B1:C3)"},
        {"msoxl:=SUM(A1:B2)", "SUM(A1:B2)"},
        {"oooc:=[.A1]", "A1"},
        {"=[.a1]", "A1"},
    };
    // The ASSERT comes first because the optional is dereferenced on the next line. The expected
    // text has no leading "=", whichever prefix (of:=, msoxl:=, oooc:= or a plain =) the input
    // had.
    for (const Case& c : cases) {
        std::optional<std::string> got = ods_formula_to_a1(c.odf);
        ASSERT_TRUE(got) << c.odf;
        EXPECT_EQ(*got, c.a1) << c.odf;
    }
    // Unreadable input has to give no result at all, not the part converted so far: an unclosed
    // bracket, an unclosed string, a sheet without a cell, a range without its end and an unclosed
    // quoted sheet name. The sheet reader builds on this and keeps the stored value when the
    // formula cannot be converted.
    for (const char* bad : {"of:=[.A1", "of:=\"open", "of:=[Sheet1]", "of:=[.A1:]", "of:=['x.A1]"})
        EXPECT_FALSE(ods_formula_to_a1(bad)) << bad;
}

// Every engine function reads back under its own name, whatever namespace the writer used.
TEST(OdsFormula, EveryEngineFunctionMapsToItsXlsxSpelling) {
    // Covers the ids from 0 up to the count, so a function added to the engine is tested without a
    // change here. It relies on each id having a name, since the result is dereferenced unchecked.
    for (unsigned id = 0; id < BUILTIN_FUNCTION_COUNT; ++id) {
        std::string name(*builtin_function_name(id));
        for (std::string odf : {name, "COM.MICROSOFT." + name, "ORG.GNUMERIC." + name}) {
            std::optional<std::string> got = ods_formula_to_a1("of:=" + odf + "(1)");
            ASSERT_TRUE(got) << odf;
            // Newer functions come back with a storage prefix, XLOOKUP as _xlfn.XLOOKUP for one,
            // and older ones without. Stripping the prefixes lets one expectation, the plain name
            // and its argument, serve for both sorts.
            EXPECT_EQ(strip_function_prefixes(*got), name + "(1)") << odf;
        }
    }
    // Here the prefixes are compared as they stand, since the loop above strips them and would not
    // notice a wrong one: FILTER needs _xlfn._xlws. and XLOOKUP just _xlfn. The lookup ignores
    // case, and "xor" comes back in capitals.
    EXPECT_EQ(ods_function_to_xlsx("LEGACY.NORMSDIST"), "NORMSDIST");
    EXPECT_EQ(ods_function_to_xlsx("COM.MICROSOFT.XLOOKUP"), "_xlfn.XLOOKUP");
    EXPECT_EQ(ods_function_to_xlsx("COM.MICROSOFT.FILTER"), "_xlfn._xlws.FILTER");
    EXPECT_EQ(ods_function_to_xlsx("xor"), "_xlfn.XOR");
    EXPECT_EQ(ods_function_to_xlsx("ORG.OPENOFFICE.WEEKNUM"), "WEEKNUM");
}

// Durations are fractions of a day: PT12H30M is 12.5 hours, so 12.5 / 24. Hours may run past a
// day, PT36H being 1.5, a leading minus turns the whole value, and the seconds take a decimal
// point or a comma.
TEST(OdsDuration, DaysHoursMinutesSeconds) {
    struct Case {
        const char* text;
        double days;
    } cases[] = {
        {"PT12H30M00S", 12.5 / 24}, {"PT36H00M00S", 1.5}, {"-PT01H00M00S", -1.0 / 24}, {"P1DT12H", 1.5},
        {"PT0.5S", 0.5 / 86400},    {"PT1,5S", 1.5 / 86400}, {"P2D", 2},
    };
    for (const Case& c : cases) {
        std::optional<double> d = iso_duration_days(c.text);
        ASSERT_TRUE(d) << c.text;
        EXPECT_NEAR(*d, c.days, 1e-12) << c.text;
    }
    // Years and months have no fixed number of days, so P1Y and P1M are refused rather than
    // estimated. The others break the grammar: no parts at all, units out of order or given twice,
    // hours without the T, days after it, and a number missing its digits or its unit.
    for (const char* bad : {"", "P", "PT", "12:30", "P1Y", "P1M", "PT1S2H", "PT1H1H", "P1H", "PT1D", "PTxS", "PT1"})
        EXPECT_FALSE(iso_duration_days(bad)) << bad;
}

// One sheet with every value kind, paragraph rules and a formula of each sort.
TEST(OdsReader, ValueKindsTextAndFormulas) {
    // The sheet has five rows: typed values, text in its various forms, formulas with and without
    // stored results, numbers whose kind comes from a cell or row style, and two equal numbers of
    // which one sits in a column with a default style. The checks below go through them in that
    // order.
    TempDir dir;
    std::string sheet =
        "<table:table table:name=\"Kinds\">"
        "<table:table-column table:number-columns-repeated=\"1024\"/>"
        "<table:table-row>"
        "<table:table-cell office:value-type=\"float\" office:value=\"1.5\"><text:p>1.5</text:p></table:table-cell>"
        "<table:table-cell office:value-type=\"percentage\" office:value=\"0.25\"><text:p>25%</text:p></table:table-cell>"
        "<table:table-cell office:value-type=\"currency\" office:currency=\"EUR\" office:value=\"-3\"/>"
        "<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"true\"/>"
        "<table:table-cell office:value-type=\"date\" office:date-value=\"2024-03-01T10:00:00\"/>"
        "<table:table-cell office:value-type=\"date\" office:date-value=\"2024-01-01\"/>"
        "<table:table-cell office:value-type=\"time\" office:time-value=\"PT12H30M00S\"/>"
        "<table:table-cell office:value-type=\"date\" office:date-value=\"-0044-03-15\"/>"
        "<table:table-cell office:value-type=\"time\" office:time-value=\"P1Y\"/>"
        "</table:table-row>"
        "<table:table-row>"
        "<table:table-cell office:value-type=\"string\"><text:p>  two <text:s/>spaces\tand\n tab<text:tab/>x</text:p>"
        "<text:p>second <text:span>line</text:span><text:line-break/>third</text:p></table:table-cell>"
        "<table:table-cell office:value-type=\"string\"><office:annotation><dc:creator>me</dc:creator><text:p>note</text:p>"
        "</office:annotation><text:p>shown<text:note><text:note-body><text:p>foot</text:p></text:note-body></text:note></text:p>"
        "</table:table-cell>"
        "<table:table-cell office:value-type=\"string\" office:string-value=\"attr &amp; text\"><text:p>ignored</text:p></table:table-cell>"
        "<table:table-cell office:value-type=\"string\"><text:p/></table:table-cell>"
        "<table:table-cell><text:p>untyped</text:p></table:table-cell>"
        "<table:table-cell office:value-type=\"float\" office:value=\"nan\"/>"
        "<table:table-cell><text:p>a<text:s text:c=\"3\"/>b</text:p></table:table-cell>"
        "</table:table-row>"
        "<table:table-row>"
        "<table:table-cell table:formula=\"of:=[.A1]*2\" office:value-type=\"float\" office:value=\"3\"/>"
        "<table:table-cell table:formula=\"of:=1/0\" office:value-type=\"float\" office:value=\"0\" calcext:value-type=\"error\">"
        "<text:p>#DIV/0!</text:p></table:table-cell>"
        "<table:table-cell table:formula=\"of:=OR([.D1])\" office:value-type=\"float\" office:value=\"1\"><text:p>TRUE</text:p>"
        "</table:table-cell>"
        "<table:table-cell table:formula=\"of:=[.Z99]\"/>"
        "<table:table-cell table:formula=\"of:=[.A1\" office:value-type=\"float\" office:value=\"7\"/>"
        "<table:table-cell table:formula=\"of:=&quot;x&quot;&amp;&quot;y&quot;\" office:value-type=\"string\" "
        "office:string-value=\"xy\"><text:p>xy</text:p></table:table-cell>"
        "<table:table-cell table:formula=\"of:=FALSE()\" office:value-type=\"float\" office:value=\"0\"><text:p>0</text:p>"
        "</table:table-cell>"
        "</table:table-row>"
        "<table:table-row table:default-cell-style-name=\"asBool\">"
        "<table:table-cell table:style-name=\"dated\" office:value-type=\"float\" office:value=\"45292.25\"/>"
        "<table:table-cell office:value-type=\"float\" office:value=\"2\"/>"
        "<table:table-cell table:style-name=\"loop\" office:value-type=\"float\" office:value=\"3\"/>"
        "</table:table-row>"
        "<table:table-row><table:table-cell table:number-columns-repeated=\"3\"/>"
        "<table:table-cell office:value-type=\"float\" office:value=\"0.5\"/>"
        "<table:table-cell office:value-type=\"float\" office:value=\"0.5\"/></table:table-row>"
        "</table:table>";
    // A column whose cells default to a time style; styles inherited from a parent; a loop.
    sheet.insert(sheet.find("<table:table-row>"), "<table:table-column table:number-columns-repeated=\"3\"/>"
                                               "<table:table-column table:default-cell-style-name=\"timed\"/>");
    // Takes out the 1024-column run, whose tag is exactly 58 characters long; a change to that tag
    // needs a new count. Left in, it would stand for columns A to AMJ and push the "timed" default
    // far to the right. Without it, the three plain columns inserted above are A to C and "timed"
    // falls on D.
    sheet.erase(sheet.find("<table:table-column table:number-columns-repeated=\"1024\"/>"), 58);
    // A cell style gets its kind from its data style: N1 date, N2 time, N3 boolean. "dated" has
    // none of its own and must find N1 through its parent "base". "loop" and "loop2" name each
    // other as parent, so a lookup that follows parents without a bound would never return.
    std::string styles =
        "<number:date-style style:name=\"N1\"/><number:time-style style:name=\"N2\"/><number:boolean-style style:name=\"N3\"/>"
        "<style:style style:name=\"base\" style:family=\"table-cell\" style:data-style-name=\"N1\"/>"
        "<style:style style:name=\"dated\" style:family=\"table-cell\" style:parent-style-name=\"base\"/>"
        "<style:style style:name=\"asBool\" style:family=\"table-cell\" style:data-style-name=\"N3\"/>"
        "<style:style style:name=\"timed\" style:family=\"table-cell\" style:data-style-name=\"N2\"/>"
        "<style:style style:name=\"loop\" style:family=\"table-cell\" style:parent-style-name=\"loop2\"/>"
        "<style:style style:name=\"loop2\" style:family=\"table-cell\" style:parent-style-name=\"loop\"/>";
    Workbook wb = load(write_ods(dir, "kinds.ods", sheet, styles));
    // The notice is dereferenced in the message, which gtest evaluates only when the assertion
    // fails, and then the notice holds a value.
    ASSERT_FALSE(wb.error_notice) << *wb.error_notice;
    ASSERT_EQ(wb.sheets.size(), 1u);
    const Sheet& s = wb.sheets[0];
    EXPECT_EQ(s.name, "Kinds");
    ASSERT_EQ(s.grid.size(), 5u);
    const auto& r0 = s.grid[0];
    ASSERT_EQ(r0.size(), 9u);
    EXPECT_EQ(r0[0].number, 1.5);
    EXPECT_EQ(r0[1].number, 0.25);
    EXPECT_EQ(r0[2].number, -3);
    EXPECT_EQ(r0[3].kind, CellKind::Bool);
    EXPECT_TRUE(r0[3].boolean);
    EXPECT_EQ(r0[4].kind, CellKind::DateTime);
    // 2024-01-01 is serial 45292. January's 31 days and the 29 of February in a leap year make 1
    // March 45352, and ten o'clock adds 10 / 24.
    EXPECT_NEAR(r0[4].number, 45352 + 10.0 / 24, 1e-9);  // the time of day is kept
    EXPECT_EQ(r0[5].number, 45292);
    EXPECT_EQ(r0[6].kind, CellKind::DateTime);
    EXPECT_NEAR(r0[6].number, 12.5 / 24, 1e-12);
    EXPECT_EQ(r0[7].kind, CellKind::Text);  // a date we cannot place keeps its text
    EXPECT_EQ(r0[7].text(), "-0044-03-15");
    // A duration of one year cannot be turned into days, so iso_duration_days refuses it and the
    // cell keeps the attribute's text, as the date before it does.
    EXPECT_EQ(r0[8].text(), "P1Y");
    const auto& r1 = s.grid[1];
    ASSERT_EQ(r1.size(), 7u);
    // White space in a paragraph collapses as OpenDocument asks: the leading blanks go, and the
    // raw tab and the line break with its blank each end up as one space. The elements are what
    // add characters: text:s a second space after "two", text:tab a real tab, text:line-break a
    // newline. A new paragraph also starts on a new line.
    EXPECT_EQ(r1[0].text(), "two  spaces and tab\tx\nsecond line\nthird");
    // The paragraphs of the annotation and of the footnote sit inside the cell too, but they are
    // not the cell's content and must not be joined to "shown".
    EXPECT_EQ(r1[1].text(), "shown");
    // The string-value attribute wins over the paragraph, and its entity is decoded: &amp; in the
    // XML is a single & in the cell.
    EXPECT_EQ(r1[2].text(), "attr & text");
    EXPECT_EQ(r1[3].kind, CellKind::Text);  // an empty string is kept as one
    EXPECT_EQ(r1[3].text(), "");
    EXPECT_EQ(r1[4].text(), "untyped");
    // "nan" in a float cell does not count as a number. The attribute's text is kept, so no NaN
    // reaches the grid.
    EXPECT_EQ(r1[5].text(), "nan");
    EXPECT_EQ(r1[6].text(), "a   b");
    const auto& r2 = s.grid[2];
    EXPECT_EQ(r2[0].number, 3);
    // The stored float is 0, but calcext:value-type marks the cell as an error, so the shown text
    // is taken instead. Reading the float alone would turn a failed formula into a plain zero.
    EXPECT_EQ(r2[1].text(), "#DIV/0!");
    // The file stores a logical result as the float 1, and what tells it from a number is the
    // shown text TRUE. The last cell of this row is the counterpart: its formula is FALSE() but
    // "0" is shown, so it remains a number.
    EXPECT_EQ(r2[2].kind, CellKind::Bool);
    EXPECT_TRUE(r2[2].boolean);
    EXPECT_TRUE(r2[3].is_empty());  // no stored result
    EXPECT_EQ(r2[4].number, 7);
    EXPECT_EQ(r2[5].text(), "xy");
    EXPECT_EQ(r2[6].kind, CellKind::Number);  // "0" shown: a number, not FALSE
    EXPECT_EQ(formula_at(s, 2, 0), "=A1*2");
    EXPECT_EQ(formula_at(s, 2, 1), "=1/0");
    EXPECT_EQ(formula_at(s, 2, 2), "=OR(D1)");
    EXPECT_EQ(formula_at(s, 2, 3), "=Z99");
    EXPECT_EQ(formula_at(s, 2, 4), "<none>");  // unreadable reference: the value stays
    EXPECT_EQ(formula_at(s, 2, 5), "=\"x\"&\"y\"");
    EXPECT_EQ(formula_at(s, 2, 6), "=FALSE");
    // Seven cells of the third row have a formula attribute; the one with the unclosed bracket is
    // left out, which makes six. The formula without a stored result still counts.
    EXPECT_EQ(s.formulas.size(), 6u);
    const auto& r3 = s.grid[3];
    // The value type is float; the date kind comes from "dated", which inherits it from "base".
    // The number itself is left alone, with .25 for six in the morning.
    EXPECT_EQ(r3[0].kind, CellKind::DateTime);
    EXPECT_EQ(r3[0].number, 45292.25);
    EXPECT_EQ(r3[1].kind, CellKind::Bool);  // the row's default style
    // The row's boolean default applies because the cell names no style, and the nonzero value 2
    // reads as true.
    EXPECT_TRUE(r3[1].boolean);
    EXPECT_EQ(r3[2].kind, CellKind::Number);  // its own style wins, even a looping one
    // Both cells hold 0.5 and name no style. Column D defaults to "timed" and gives a time, noon;
    // E has no default and stays a number.
    EXPECT_EQ(s.grid[4][3].kind, CellKind::DateTime);  // the column's default
    EXPECT_EQ(s.grid[4][4].kind, CellKind::Number);
}

// Repeats expand only cells that hold something; trailing empty runs cost nothing.
TEST(OdsReader, RowAndColumnRepeats) {
    // Sheet R fills the grid exactly: 2 + 3 + 1 + 1048570 rows make 1048576, and 2 + 2 + 1 + 16379
    // columns make 16384. Sheet Edge runs over on purpose: after 1048575 empty rows one more fits,
    // in it one of the five repeated cells fits, and the row after that lies outside.
    TempDir dir;
    std::string sheet =
        "<table:table table:name=\"R\">"
        "<table:table-header-rows><table:table-row table:number-rows-repeated=\"2\"/></table:table-header-rows>"
        "<table:table-row-group><table:table-row table:number-rows-repeated=\"3\">"
        "<table:table-cell table:number-columns-repeated=\"2\"/>"
        "<table:table-cell office:value-type=\"float\" office:value=\"5\" table:number-columns-repeated=\"2\"/>"
        "<table:covered-table-cell office:value-type=\"string\"><text:p>under</text:p></table:covered-table-cell>"
        "<table:table-cell table:number-columns-repeated=\"16379\"/>"
        "</table:table-row></table:table-row-group>"
        "<table:table-row><table:table-cell table:formula=\"of:=$A$1\" table:number-columns-repeated=\"2\"/></table:table-row>"
        "<table:table-row table:number-rows-repeated=\"1048570\"><table:table-cell table:number-columns-repeated=\"16384\"/>"
        "</table:table-row>"
        "</table:table>"
        "<table:table table:name=\"Edge\" table:style-name=\"ta2\">"
        "<table:table-row table:number-rows-repeated=\"1048575\"/>"
        "<table:table-row><table:table-cell table:number-columns-repeated=\"16383\"/>"
        "<table:table-cell office:value-type=\"float\" office:value=\"1\" table:number-columns-repeated=\"5\"/></table:table-row>"
        "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"2\"/></table:table-row>"
        "</table:table>"
        "<table:table table:name=\"Empty\"/>";
    std::string styles =
        "<style:style style:name=\"ta1\" style:family=\"table\"><style:table-properties table:display=\"true\"/></style:style>"
        "<style:style style:name=\"ta2\" style:family=\"table\"><style:table-properties table:display=\"false\"/></style:style>";
    auto p = write_ods(dir, "repeats.ods", sheet, styles);
    Workbook wb = load(p);
    ASSERT_FALSE(wb.error_notice) << *wb.error_notice;
    ASSERT_EQ(wb.sheets.size(), 3u);
    const Sheet& s = wb.sheets[0];
    EXPECT_EQ(s.origin_row, 0u);  // padded up to A1
    EXPECT_EQ(s.origin_col, 0u);
    ASSERT_EQ(s.grid.size(), 6u);  // two empty rows, three repeated rows and the formula row; no trailing rows
    // Columns A to E: two empty ones, two holding 5 and the covered cell, whose text is read like
    // that of any other cell. The 16379 empty cells after them add no width.
    EXPECT_EQ(s.column_labels.size(), 5u);
    for (int r = 2; r < 5; ++r) {
        ASSERT_EQ(s.grid[r].size(), 5u);
        EXPECT_EQ(s.grid[r][2].number, 5);
        EXPECT_EQ(s.grid[r][3].number, 5);
        EXPECT_EQ(s.grid[r][4].text(), "under");
    }
    EXPECT_EQ(formula_at(s, 5, 0), "=$A$1");
    EXPECT_EQ(formula_at(s, 5, 1), "=$A$1");
    const Sheet& edge = wb.sheets[1];
    EXPECT_EQ(edge.origin_row, 0u);  // a million empty rows and 16383 cells cost little
    EXPECT_EQ(edge.origin_col, 0u);
    ASSERT_EQ(edge.grid.size(), 1048576u);  // the row past the sheet is dropped
    EXPECT_EQ(edge.grid.back().size(), 16384u);  // repeats past the last column are dropped
    EXPECT_TRUE(wb.sheets[2].grid.empty());

    // Visibility is looked up on the reader's sheet list, which follows the order of the file. The
    // first table names no style and is visible; the second is hidden by the display="false" of
    // its style ta2. A hidden sheet is still loaded, as the three sheets above show.
    SpreadsheetReaderOpen r = open_spreadsheet_reader(p);
    ASSERT_TRUE(r.reader) << r.error;
    const auto& meta = spreadsheet_sheets(*r.reader);
    EXPECT_EQ(meta[0].visibility, SheetVisibility::Visible);
    EXPECT_EQ(meta[1].visibility, SheetVisibility::Hidden);
    EXPECT_EQ(meta[1].kind, SheetKind::Worksheet);
}

// Each copy of a repeated row holds the row's cells, kinds, styles and formulas at its own
// row: column repeats inside row repeats, empty repeats between filled rows, a repeat that
// runs past the last row. The range is row-major with each position once.
TEST(OdsReader, RepeatedRowsCopyEveryCell) {
    // The row runs add up to 3 + 4 + 2 + 1048561 = 1048570, so the last run of ten begins at index
    // 1048570. Six of its copies fit, and the other four must be dropped without disturbing those
    // kept.
    TempDir dir;
    const std::string sheet =
        "<table:table table:name=\"Runs\">"
        "<table:table-row table:number-rows-repeated=\"3\">"  // rows 1-3
        "<table:table-cell/>"
        "<table:table-cell office:value-type=\"float\" office:value=\"5\" table:number-columns-repeated=\"2\"/>"
        "<table:table-cell table:style-name=\"dated\" office:value-type=\"float\" office:value=\"45292\"/>"
        "<table:table-cell office:value-type=\"string\" table:number-columns-repeated=\"2\"><text:p>run</text:p></table:table-cell>"
        "<table:table-cell table:formula=\"of:=[.B1]*2\" office:value-type=\"float\" office:value=\"10\"/>"
        "<table:table-cell table:number-columns-repeated=\"16377\"/></table:table-row>"
        "<table:table-row table:number-rows-repeated=\"4\"><table:table-cell table:number-columns-repeated=\"16384\"/>"
        "</table:table-row>"  // rows 4-7: nothing
        "<table:table-row table:number-rows-repeated=\"2\" table:default-cell-style-name=\"dated\">"  // rows 8-9
        "<table:table-cell office:value-type=\"float\" office:value=\"1\"/>"
        "<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"true\"/>"
        "<table:table-cell table:formula=\"of:=[.A1]\" table:number-columns-repeated=\"2\"/></table:table-row>"
        "<table:table-row table:number-rows-repeated=\"1048561\"/>"  // rows 10-1048570: nothing
        "<table:table-row table:number-rows-repeated=\"10\">"  // rows 1048571-1048576, and four past the end
        "<table:table-cell office:value-type=\"float\" office:value=\"7\" table:number-columns-repeated=\"3\"/>"
        "<table:table-cell table:formula=\"of:=1+1\" office:value-type=\"float\" office:value=\"2\"/></table:table-row>"
        "</table:table>";
    const std::string styles = "<number:date-style style:name=\"N1\"/>"
                               "<style:style style:name=\"dated\" style:family=\"table-cell\" style:data-style-name=\"N1\"/>";
    auto p = write_ods(dir, "runs.ods", sheet, styles);
    Workbook wb = load(p);
    ASSERT_FALSE(wb.error_notice) << *wb.error_notice;
    const Sheet& s = wb.sheets[0];
    ASSERT_EQ(s.grid.size(), 1048576u);
    // A row as "kind:value" per cell, "" for an empty one.
    auto row_text = [&](size_t r) {
        // Each cell starts with a bar, so an empty first cell shows as "||" and a row of empty
        // cells as bars alone. The letter before the number keeps a date apart from a plain number
        // of the same value.
        std::string out;
        for (const Cell& c : s.grid[r]) {
            out += "|";
            if (c.kind == CellKind::Number) out += "n" + std::to_string((int)c.number);
            else if (c.kind == CellKind::DateTime) out += "d" + std::to_string((int)c.number);
            else if (c.kind == CellKind::Bool) out += c.boolean ? "TRUE" : "FALSE";
            else if (c.kind == CellKind::Text) out += "t" + std::string(c.text());
        }
        return out;
    };
    // Rows outside the three filled runs are counted when they hold anything but bars, and the
    // count is checked once after the loop.
    size_t filled_elsewhere = 0;
    for (size_t r = 0; r < s.grid.size(); ++r) {
        // Rows keep their own length: those at index 7 and 8 end after two cells although the
        // sheet is seven columns wide. There the row's default style turns the float 1 into a
        // date, while the boolean keeps the kind its value type gives it.
        if (r < 3) EXPECT_EQ(row_text(r), "||n5|n5|d45292|trun|trun|n10") << r;
        else if (r == 7 || r == 8) EXPECT_EQ(row_text(r), "|d1|TRUE") << r;  // the formulas without a result show empty
        else if (r >= 1048570) EXPECT_EQ(row_text(r), "|n7|n7|n7|n2") << r;
        else if (row_text(r).find_first_not_of('|') != std::string::npos) ++filled_elsewhere;
    }
    EXPECT_EQ(filled_elsewhere, 0u);
    // Formula text is copied as written, with no shift of relative references: B1*2 is the same in
    // all three rows, and A1 the same in columns C and D of both rows. That makes 3 + 4 + 6 = 13
    // formulas.
    std::map<std::pair<uint32_t, uint32_t>, std::string> expected;
    for (uint32_t r = 0; r < 3; ++r) expected[{r, 6}] = "=B1*2";
    for (uint32_t r : {7u, 8u}) expected[{r, 2}] = expected[{r, 3}] = "=A1";
    for (uint32_t r = 1048570; r < 1048576; ++r) expected[{r, 3}] = "=1+1";
    EXPECT_EQ(s.formulas.size(), expected.size());
    for (const auto& [at, text] : expected) EXPECT_EQ(formula_at(s, at.first, at.second), text) << at.first << "," << at.second;

    SpreadsheetReaderOpen open = open_spreadsheet_reader(p);
    ASSERT_TRUE(open.reader) << open.error;
    ValueRange v;
    FormulaRange f;
    std::string err;
    ASSERT_TRUE(spreadsheet_value_range(*open.reader, "Runs", v, err)) << err;
    ASSERT_TRUE(spreadsheet_formula_range(*open.reader, "Runs", f, err)) << err;
    // Filled cells per row times rows: 18 + 8 + 24 = 50. The four in rows 8 and 9 take in the two
    // formulas without a result, which have an entry in the range though the grid shows nothing
    // for them. The empty first cell of rows 1 to 3 has none.
    EXPECT_EQ(v.cells.size(), 3u * 6 + 2 * 4 + 6 * 4);
    EXPECT_EQ(f.cells.size(), expected.size());
    // Strictly less on (row, column) proves two things at once: the cells run row by row, and no
    // position comes twice. With <= a doubled cell would pass.
    for (size_t i = 1; i < v.cells.size(); ++i)
        EXPECT_TRUE(std::make_pair(v.cells[i - 1].row, v.cells[i - 1].col) < std::make_pair(v.cells[i].row, v.cells[i].col)) << i;
    for (size_t i = 1; i < f.cells.size(); ++i)
        EXPECT_TRUE(std::make_pair(f.cells[i - 1].row, f.cells[i - 1].col) < std::make_pair(f.cells[i].row, f.cells[i].col)) << i;
}

// A few bytes asking for billions of cells are refused with the count, before any allocation.
TEST(OdsReader, HugeRepeatsAreRefused) {
    // The row repeat does not even fit in 64 bits, so it must neither wrap round nor fail to
    // parse. Both repeats are cut to the sheet's size first, and 1048576 rows times 16384 columns
    // give the 17179869184 cells of the notice, against a limit of 33554432.
    TempDir dir;
    std::string bomb =
        "<table:table table:name=\"Fine\"><table:table-row><table:table-cell office:value-type=\"float\" office:value=\"1\"/>"
        "</table:table-row></table:table>"
        "<table:table table:name=\"Bomb\"><table:table-row table:number-rows-repeated=\"99999999999999999999\">"
        "<table:table-cell office:value-type=\"string\" table:number-columns-repeated=\"4000000000\"><text:p>x</text:p>"
        "</table:table-cell></table:table-row></table:table>";
    Workbook wb = new_workbook_record();
    // Puts a Sheet1 in place before the load, so the test can see that it survives. The good sheet
    // "Fine" read ahead of the bomb must not get into the workbook either.
    new_workbook(wb);
    load_workbook(wb, write_ods(dir, "bomb.ods", bomb));
    ASSERT_TRUE(wb.error_notice);
    EXPECT_EQ(*wb.error_notice, "Failed to read sheet 'Bomb': sheet 'Bomb' is too large: 17179869184 cells (limit 33554432)");
    EXPECT_EQ(wb.sheets[0].name, "Sheet1");  // the workbook is unchanged

    // The limit counts across rows: many rows each under it still add up.
    std::string rows;
    // Each of the five row elements stands for 10 rows of 10 cells, each with a value and a
    // formula: 100 values and 100 formulas. Together that is 500 of each, 1000 cells against the
    // limit.
    for (int i = 0; i < 5; ++i)
        rows += "<table:table-row table:number-rows-repeated=\"10\"><table:table-cell office:value-type=\"float\" office:value=\"1\" "
                "table:formula=\"of:=1\" table:number-columns-repeated=\"10\"/></table:table-row>";
    auto p = write_ods(dir, "many.ods", "<table:table table:name=\"Many\">" + rows + "</table:table>");
    SpreadsheetReaderOpen r = open_spreadsheet_reader(p);
    ASSERT_TRUE(r.reader);
    ValueRange v;
    std::string err;
    ASSERT_TRUE(spreadsheet_value_range(*r.reader, "Many", v, err));
    EXPECT_EQ(v.cells.size(), 500u);
    // One element counts 200, far below both limits, so the refusal at 999 can come only from the
    // running sum. At exactly 1000 the sheet is read: the limit itself is still allowed.
    for (uint64_t limit : {999u, 1000u}) {  // values and formulas count alike: 1000 cells
        OdsReaderState st;
        // Set before the open, because an .ods book's sheets are read there. The open succeeds
        // even when a sheet is too large; the refusal comes when that sheet is asked for.
        st.cell_limit = limit;
        ASSERT_TRUE(open_ods_reader(st, zip_open_file(p, &err), err));
        EXPECT_EQ(read_ods_values(st, "Many", v, err), limit == 1000) << limit;
        if (limit == 999) { EXPECT_EQ(err, "sheet 'Many' is too large: 1000 cells (limit 999)"); }
    }
}

// Each broken package fails with its own notice and leaves the workbook as it was.
TEST(OdsReader, FailuresAndDetection) {
    TempDir dir;
    struct Case {
        std::string file, bytes, notice;
    } cases[] = {
        {"text.ods", ods_bytes("", "", "application/vnd.oasis.opendocument.text"),
         "Failed to open workbook: the OpenDocument package is not a spreadsheet (application/vnd.oasis.opendocument.text)"},
        {"cut.ods", ods_bytes("<table:table table:name=\"A\"><table:table-row>").substr(0), ""},
        {"nomime.ods", ods_bytes("<table:table table:name=\"A\"/>", "", ""), ""},
        {"nosheet.ods", ods_bytes(""), "Workbook contains no sheets."},
    };
    // An unclosed table is an XML error in a well-formed zip.
    cases[1].notice = "Failed to open workbook: the content part content.xml is malformed";
    // An empty notice means the file must load. By now that holds for nomime.ods alone, which
    // shows that a package without a mimetype entry is still recognised as a spreadsheet.
    for (const Case& c : cases) {
        auto p = dir.path / c.file;
        write_file_text(p, c.bytes);
        Workbook wb = new_workbook_record();
        new_workbook(wb);
        load_workbook(wb, p);
        if (c.notice.empty()) {
            EXPECT_FALSE(wb.error_notice) << c.file << ": " << wb.error_notice.value_or("");
            continue;
        }
        ASSERT_TRUE(wb.error_notice) << c.file;
        // Compares the beginning only, as the message for a malformed part goes on with the
        // parser's own detail.
        EXPECT_EQ(wb.error_notice->substr(0, c.notice.size()), c.notice) << *wb.error_notice;
        EXPECT_EQ(wb.sheets[0].name, "Sheet1");
    }
    // A content part that stops inside the spreadsheet body.
    ZipWriter w;
    zip_writer_add(w, "mimetype", "application/vnd.oasis.opendocument.spreadsheet");
    // Three elements are still open when the text ends, inside the table. The zip around it is
    // whole, so the failure has to come from reading the XML.
    zip_writer_add(w, "content.xml", "<office:document-content><office:body><office:spreadsheet><table:table table:name=\"A\">");
    std::string bytes, err;
    zip_writer_finish(w, bytes, &err);
    write_file_text(dir.path / "early.ods", bytes);
    SpreadsheetReaderOpen r = open_spreadsheet_reader(dir.path / "early.ods");
    EXPECT_FALSE(r.reader);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The text lacks "Failed to open workbook: ", which load_workbook puts in front and the reader
    // does not.
    EXPECT_EQ(r.error.rfind("the content part content.xml is malformed: ", 0), 0u) << r.error;
    ZipWriter nc;
    zip_writer_add(nc, "mimetype", "application/vnd.oasis.opendocument.spreadsheet");
    // The mimetype promises a spreadsheet but there is no content.xml, so the package is not taken
    // for an .ods and the error is the one for an .xlsx without its workbook part.
    zip_writer_add(nc, "styles.xml", "<x/>");
    zip_writer_finish(nc, bytes, &err);
    write_file_text(dir.path / "nocontent.ods", bytes);
    r = open_spreadsheet_reader(dir.path / "nocontent.ods");
    EXPECT_EQ(r.error, "the archive has no workbook part (xl/workbook.xml is missing)");
}

// Two readers of one file at once, each range asked for twice, and the general road's trace.
TEST(OdsReader, ReadersAreIndependentAndRangesCanBeAskedAgain) {
    TempDir dir;
    auto p = write_ods(dir, "two.ods",
                       "<table:table table:name=\"One\"><table:table-row><table:table-cell office:value-type=\"string\"><text:p>a</text:p>"
                       "</table:table-cell><table:table-cell table:formula=\"of:=[.A1]\" office:value-type=\"string\" "
                       "office:string-value=\"a\"/></table:table-row></table:table>"
                       "<table:table table:name=\"Two\"><table:table-row><table:table-cell office:value-type=\"string\"><text:p>b</text:p>"
                       "</table:table-cell></table:table-row></table:table>");
    SpreadsheetReaderOpen r1 = open_spreadsheet_reader(p), r2 = open_spreadsheet_reader(p);
    ASSERT_TRUE(r1.reader && r2.reader);
    EXPECT_EQ(r1.reader->format, SpreadsheetFormat::Ods);
    EXPECT_EQ(spreadsheet_sheet_names(*r1.reader), (std::vector<std::string>{"One", "Two"}));
    // The second round must give the same results as the first, so handing out a range may not use
    // it up. The readers are asked for different sheets in turn, and r2 gives formulas before
    // values, so neither order nor the other reader may matter.
    for (int round = 0; round < 2; ++round) {
        ValueRange v1, v2;
        FormulaRange f2;
        std::string err;
        ASSERT_TRUE(spreadsheet_value_range(*r1.reader, "Two", v1, err)) << err;
        ASSERT_TRUE(spreadsheet_formula_range(*r2.reader, "One", f2, err)) << err;
        ASSERT_TRUE(spreadsheet_value_range(*r2.reader, "One", v2, err)) << err;
        ASSERT_EQ(v1.cells.size(), 1u);
        EXPECT_EQ(reader_cell_text(v1, v1.cells[0]), "b");
        ASSERT_EQ(v2.cells.size(), 2u);
        EXPECT_EQ(reader_cell_text(v2, v2.cells[1]), "a");
        ASSERT_EQ(f2.cells.size(), 1u);
        EXPECT_EQ(f2.cells[0].text, "A1");
        // An unknown sheet name fails that one request and leaves the reader usable: r1 answers
        // for "Two" again in the next round.
        EXPECT_FALSE(spreadsheet_value_range(*r1.reader, "Three", v1, err));
        EXPECT_EQ(err, "sheet 'Three' not found");
    }

    // No layout and no macro are read: two trace lines, in order.
    EnvVar env("QX_LOAD_TRACE", "");
    // Capturing starts right before the load and ends before the checks, so the trace holds what
    // this load wrote and gtest's own messages are not swallowed.
    StderrCapture cap;
    Workbook wb = load(p);
    std::string trace = cap.finish();
    ASSERT_FALSE(wb.error_notice);
    size_t v = trace.find("[load] values parsed: "), f = trace.find("[load] formulas joined+merged: ");
    ASSERT_NE(v, std::string::npos) << trace;
    ASSERT_NE(f, std::string::npos) << trace;
    // Needs the two npos checks above: npos is the largest size_t, so a missing formulas line
    // would otherwise pass as coming later.
    EXPECT_LT(v, f);
    EXPECT_EQ(trace.find("visuals"), std::string::npos) << trace;
    EXPECT_TRUE(wb.sheets[0].column_widths.empty());
    EXPECT_FALSE(wb.embedded_macro);
    EXPECT_EQ(formula_at(wb.sheets[0], 0, 1), "=A1");
}

}  // namespace
