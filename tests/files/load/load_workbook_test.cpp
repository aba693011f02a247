/*
 * Writes small xlsx packages, loads them through load_workbook and checks the sheets, formulas,
 * notices and status text that come out. The tests go through load(), or fill a Workbook record
 * themselves when its state before the load matters, and many repeat the load for several
 * performance profiles, since these may read the same file in different ways. Further tests cover
 * the load trace and the reader beneath the loader. The last group compares loaded workbooks cell
 * by cell with what openpyxl reads from the same files, and is skipped where the tools it needs
 * are not installed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <tuple>

#include "files/load/load_workbook.h"
#include "files/load/load_trace.h"
#include "files/load/spreadsheet_reader.h"
#include "files/load/sheet_runs.h"
#include "files/xlsx_reader_fixture.h"
#include "formula/parse/tokens.h"
#include "model/cell_budget.h"
#include "model/format/display_text.h"

namespace {

// A failure does not throw or assert here; it is left in error_notice. Callers therefore check
// that field before they index sheets, which is empty in a fresh record whose load failed.
Workbook load(const std::filesystem::path& p, PerfProfile profile = PerfProfile::Balanced, bool header = false) {
    Workbook wb = new_workbook_record();
    wb.perf_profile = profile;
    wb.first_row_is_header = header;
    load_workbook(wb, p);
    return wb;
}

std::string formula_at(const Sheet& s, uint32_t r, uint32_t c) {
    auto it = s.formulas.find(CellKey{r, c});
    return it == s.formulas.end() ? std::string("<none>") : *it->second;
}

// Tests that claim something for all paths loop over this list, so a profile added to the program
// must be added here to be covered by them.
const PerfProfile k_profiles[] = {PerfProfile::MaxSpeed, PerfProfile::Balanced, PerfProfile::LowMemory, PerfProfile::MinMemory};

TEST(LoadWorkbook, FormulasWithoutCachedValuesSharedFormulasAndOffsetStart) {
    TempDir dir;
    FixtureBook b;
    // As openpyxl writes them: formulas with no <v>. The data starts at C3.
    b.sheets.push_back({"Calc",
                        "<row r=\"3\"><c r=\"C3\"><v>1</v></c><c r=\"D3\"><f>C3*2</f></c></row>"
                        "<row r=\"4\"><c r=\"C4\"><v>2</v></c><c r=\"D4\"><f t=\"shared\" ref=\"D4:D6\" si=\"0\">C4*2+$C$3</f><v>5</v></c>"
                        "<c r=\"F4\"><f>_xlfn.CONCAT(\"a\",\"b\")</f></c></row>"
                        "<row r=\"5\"><c r=\"C5\"><v>3</v></c><c r=\"D5\"><f t=\"shared\" si=\"0\"/><v>7</v></c></row>"
                        "<row r=\"6\"><c r=\"D6\"><f t=\"shared\" si=\"0\"/></c></row>"});
    auto p = write_fixture(dir, "calc.xlsx", b);
    for (PerfProfile profile : k_profiles) {
        Workbook wb = load(p, profile);
        // The text after << is evaluated only when the assertion fails, which is just when
        // error_notice holds a value to dereference. The same pattern is used throughout.
        ASSERT_FALSE(wb.error_notice) << *wb.error_notice;
        ASSERT_EQ(wb.sheets.size(), 1u);
        const Sheet& s = wb.sheets[0];
        // Padded up to A1: the sheet opens at A1 with the data in its own cells.
        EXPECT_EQ(s.origin_row, 0u);
        // The first cell in the file is C3, yet the origin stays 0, 0. Grid indexes below are thus
        // the worksheet row and column less one.
        EXPECT_EQ(s.origin_col, 0u);
        ASSERT_EQ(s.grid.size(), 6u);  // the formula-only row 6 is kept
        EXPECT_EQ(s.column_labels.size(), 6u);  // A..F: the formula-only F4 widens the sheet
        EXPECT_EQ(s.grid[0].size(), 0u);
        EXPECT_EQ(s.grid[2].size(), 3u);        // D3 has no value: trimmed
        // The cached value of D4, the cell that defines the shared formula. It is taken from the
        // file and not worked out: C4*2+$C$3 would be 2*2+1, which also gives 5, but D5 is stored
        // the same way with its own cached 7.
        EXPECT_EQ(s.grid[3][3].number, 5);
        EXPECT_EQ(formula_at(s, 2, 3), "=C3*2");
        EXPECT_EQ(formula_at(s, 3, 3), "=C4*2+$C$3");
        // D5 and D6 carry no formula text, just the shared index 0. Their text is the one from D4
        // moved down by one and two rows: C4 becomes C5, then C6, while the absolute $C$3 stays
        // put. D6 has no cached value either and must still get its formula.
        EXPECT_EQ(formula_at(s, 4, 3), "=C5*2+$C$3");
        EXPECT_EQ(formula_at(s, 5, 3), "=C6*2+$C$3");
        // The _xlfn. prefix that the file format puts before newer functions is removed on load,
        // so formula texts hold the plain function name.
        EXPECT_EQ(formula_at(s, 3, 5), "=CONCAT(\"a\",\"b\")");
        EXPECT_EQ(*wb.path, p);
    }
}

TEST(LoadWorkbook, CellTypesAndSharedStrings) {
    TempDir dir;
    FixtureBook b;
    // Covers what a shared string may hold: plain text, runs of rich text that are joined, a
    // phonetic run that must not leak into the text, an _x000D_ escape that becomes a carriage
    // return, XML entities, and an empty element that still takes up index 3.
    b.shared_strings = {"<t>plain</t>", "<r><t>rich </t></r><r><rPr><b/></rPr><t>run</t></r><rPh sb=\"0\" eb=\"1\"><t>ignored</t></rPh>",
                        "<t>line_x000D_break &amp; &#233;</t>", "<t/>"};
    b.sheets.push_back({"Types",
                        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c><c r=\"C1\" t=\"s\"><v>2</v></c>"
                        "<c r=\"D1\" t=\"inlineStr\"><is><r><t>in</t></r><r><t>line</t></r></is></c>"
                        "<c r=\"E1\" t=\"b\"><v>1</v></c><c r=\"F1\" t=\"e\"><v>#DIV/0!</v></c>"
                        "<c r=\"G1\" t=\"str\"><f>\"x\"&amp;\"y\"</f><v>xy</v></c><c r=\"H1\"><v>1.5e3</v></c>"
                        "<c r=\"I1\" t=\"e\"><f>1/0</f><v>#N/A</v></c><c r=\"J1\" t=\"s\"><v>99</v></c>"
                        "<c r=\"K1\" t=\"d\"><v>2024-03-01T10:00:00</v></c><c r=\"L1\" t=\"s\"><v>3</v></c>"
                        "<c r=\"M1\"><v></v></c><c r=\"N1\" t=\"b\"><v></v></c></row>"
                        "<row r=\"2\"><c r=\"A2\"><v>nan</v></c><c r=\"B2\"><v>-inf</v></c><c r=\"C2\"><v>-.5</v></c></row>"});
    Workbook wb = load(write_fixture(dir, "types.xlsx", b));
    ASSERT_FALSE(wb.error_notice) << *wb.error_notice;
    // Cells A1 to L1 remain, twelve in all. M1 and N1 have an empty value element, so they count
    // as empty and are trimmed off the end of the row.
    const auto& r = wb.sheets[0].grid[0];
    // L1, the empty shared string, is a Text cell; empty numbers and booleans are no values.
    ASSERT_EQ(r.size(), 12u);
    EXPECT_EQ(r[0].text(), "plain");
    EXPECT_EQ(r[1].text(), "rich run");
    EXPECT_EQ(r[2].text(), "line\rbreak & \xC3\xA9");
    EXPECT_EQ(r[3].text(), "inline");
    EXPECT_EQ(r[4].kind, CellKind::Bool);
    EXPECT_TRUE(r[4].boolean);
    // Error values are held as text, with the spelling the file gives them.
    EXPECT_EQ(r[5].text(), "#DIV/0!");
    EXPECT_EQ(r[6].text(), "xy");
    EXPECT_EQ(r[7].number, 1500);
    // The formula 1/0 would give #DIV/0!, but the file caches #N/A. Seeing #N/A shows that the
    // load keeps the cached value and does not calculate.
    EXPECT_EQ(r[8].text(), "#N/A");
    EXPECT_TRUE(r[9].is_empty());  // an index past the table holds nothing
    EXPECT_EQ(r[10].kind, CellKind::DateTime);
    // 45352 is the day number of 2024-03-01 in the 1900 system, and ten o'clock adds 10/24 of a
    // day. That fraction has no exact binary form, hence the tolerance.
    EXPECT_NEAR(r[10].number, 45352 + 10.0 / 24, 1e-9);
    EXPECT_EQ(r[11].kind, CellKind::Text);
    EXPECT_EQ(r[11].text(), "");
    // The XML entity is decoded in formula text as well: the file has &amp; where the formula has
    // a plain &.
    EXPECT_EQ(formula_at(wb.sheets[0], 0, 6), "=\"x\"&\"y\"");
    // The words stay text; only digit syntax is a number.
    const auto& r2 = wb.sheets[0].grid[1];
    EXPECT_EQ(r2[0].text(), "nan");
    EXPECT_EQ(r2[1].text(), "-inf");
    // The file writes -.5 without a leading zero; that still counts as digit syntax, unlike the
    // two words before it.
    EXPECT_EQ(r2[2].number, -0.5);
}

TEST(LoadWorkbook, DatesAndDurationsInBothDateSystems) {
    TempDir dir;
    // The same cells are loaded under both date systems, so the 1900 pass shows the raw numbers
    // and the 1904 pass shows which of them are moved.
    for (bool date1904 : {false, true}) {
        FixtureBook b;
        b.date1904 = date1904;
        b.styles = fixture_date_styles();
        b.sheets.push_back({"D", "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>100</v></c><c r=\"B1\" s=\"2\"><v>1.25</v></c>"
                                 "<c r=\"C1\" s=\"3\"><v>200</v></c><c r=\"D1\" s=\"4\"><v>0.5</v></c><c r=\"E1\"><v>7</v></c>"
                                 "<c r=\"F1\" s=\"1\"><v>0.75</v></c></row>"});
        Workbook wb = load(write_fixture(dir, date1904 ? "d1904.xlsx" : "d1900.xlsx", b));
        ASSERT_FALSE(wb.error_notice);
        const auto& r = wb.sheets[0].grid[0];
        // The 1904 system starts 1462 days after the 1900 one, and the loaded workbook holds 1900
        // numbers. A1 is therefore 100 in one pass and 1562 in the other; C1 is 200 and then 1662.
        double shift = date1904 ? 1462 : 0;
        EXPECT_EQ(r[0].kind, CellKind::DateTime);
        EXPECT_EQ(r[0].number, 100 + shift);
        EXPECT_EQ(r[1].kind, CellKind::DateTime);
        EXPECT_EQ(r[1].number, 1.25);  // a duration is not moved
        EXPECT_EQ(r[2].number, 200 + shift);
        EXPECT_EQ(r[3].number, 0.5);
        // E1 has no style, so its 7 remains a plain number and is not shifted in either pass.
        EXPECT_EQ(r[4].kind, CellKind::Number);
        // F1 has the same date style as A1, but its value is below 1 and so names no day. Adding
        // 1462 to it would turn a time into a date in 1904.
        EXPECT_EQ(r[5].number, 0.75);  // a time of day stays a time of day
    }
}

TEST(LoadWorkbook, ArrayAndDataTableFormulas) {
    TempDir dir;
    FixtureBook b;
    b.sheets.push_back({"F", "<row r=\"1\"><c r=\"A1\"><f t=\"array\" ref=\"A1:A2\">ROW(1:2)</f><v>1</v></c>"
                             "<c r=\"B1\"><f t=\"dataTable\" ref=\"B1:B2\" dt2D=\"0\" dtr=\"0\" r1=\"C1\"/><v>9</v></c></row>"
                             "<row r=\"2\"><c r=\"A2\"><v>2</v></c><c r=\"B2\"><v>8</v></c></row>"});
    Workbook wb = load(write_fixture(dir, "f.xlsx", b), PerfProfile::LowMemory);
    ASSERT_FALSE(wb.error_notice);
    const Sheet& s = wb.sheets[0];
    // An array formula is recorded at the cell that carries it. A2 lies inside its ref A1:A2 but
    // gets no entry of its own, just its cached 2.
    EXPECT_EQ(formula_at(s, 0, 0), "=ROW(1:2)");
    EXPECT_EQ(formula_at(s, 1, 0), "<none>");
    // A data table element has no formula text to keep, so no formula is stored for B1, while its
    // cached 9 is loaded like any other value.
    EXPECT_EQ(formula_at(s, 0, 1), "<none>");
    EXPECT_EQ(s.grid[0][1].number, 9);
}

// Writers that prefix the main namespace name every element with it.
TEST(LoadWorkbook, PrefixedElementNames) {
    TempDir dir;
    FixtureBook b;
    // Rows, cells, values, formulas and inline strings all carry the prefix here. A reader that
    // compared whole element names would find no cells at all, so names have to be matched without
    // their prefix.
    b.sheets.push_back({"P", "<x:row r=\"1\"><x:c r=\"A1\"><x:v>1</x:v></x:c><x:c r=\"B1\"><x:f>A1+1</x:f><x:v>2</x:v></x:c>"
                             "<x:c r=\"C1\" t=\"inlineStr\"><x:is><x:t>in</x:t></x:is></x:c></x:row>"});
    for (PerfProfile profile : {PerfProfile::Balanced, PerfProfile::LowMemory}) {
        Workbook wb = load(write_fixture(dir, "p.xlsx", b), profile);
        ASSERT_FALSE(wb.error_notice);
        const Sheet& s = wb.sheets[0];
        ASSERT_EQ(s.grid[0].size(), 3u);
        EXPECT_EQ(s.grid[0][2].text(), "in");
        EXPECT_EQ(formula_at(s, 0, 1), "=A1+1");
    }
}

TEST(LoadWorkbook, PositionsBeyondTheWorksheetAreIgnored) {
    TempDir dir;
    FixtureBook b;
    // The limits are column XFD (16384) and row 1048576. XFE1 and row 1048577 lie one past them,
    // and the twenty-digit row number does not fit 64 bits. The cell after B2 has no reference and
    // follows on as C2. The last row has no number, so it counts on from 1048576 and falls off the
    // sheet.
    b.sheets.push_back({"Big", "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"XFE1\"><v>2</v></c></row>"
                               "<row r=\"1048577\"><c><v>3</v></c></row>"
                               "<row r=\"99999999999999999999\"><c r=\"B2\"><v>4</v></c><c><v>5</v></c></row>"
                               "<row r=\"1048576\"><c r=\"XFD1048576\"><v>6</v></c></row>"
                               "<row><c><v>7</v></c></row>"});
    Workbook wb = load(write_fixture(dir, "big.xlsx", b));
    ASSERT_FALSE(wb.error_notice) << *wb.error_notice;
    const Sheet& s = wb.sheets[0];
    // A1, B2 (its own reference), C2 (after B2) and XFD1048576 remain; a sparse read
    // keeps the 1,048,576 rows as empty vectors, not 17 billion cells.
    ASSERT_EQ(s.grid.size(), 1048576u);
    // One cell in XFD makes the sheet 16384 columns wide, although the other rows stay short.
    EXPECT_EQ(s.column_labels.size(), 16384u);
    EXPECT_EQ(s.grid[1][1].number, 4);
    EXPECT_EQ(s.grid[1][2].number, 5);
    EXPECT_EQ(s.grid[1048575][16383].number, 6);
    // Row 1 holds A1 alone. XFE1 was dropped without widening the row and without failing the
    // load.
    EXPECT_EQ(s.grid[0].size(), 1u);
}

TEST(LoadWorkbook, ChartSheetBetweenWorksheetsLoadsEmpty) {
    TempDir dir;
    FixtureBook b;
    b.sheets.push_back({"One", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"});
    // The chart sheet sits in the middle on purpose of position: were it left out, "Two" would
    // move to index 1 and the checks on index 2 would fail.
    b.sheets.push_back({"Chart", "", "chartsheets"});
    b.sheets.push_back({"Two", "<row r=\"1\"><c r=\"A1\"><v>2</v></c></row>", "worksheets", "veryHidden"});
    Workbook wb = load(write_fixture(dir, "charts.xlsx", b));
    ASSERT_FALSE(wb.error_notice);
    ASSERT_EQ(wb.sheets.size(), 3u);
    EXPECT_EQ(wb.sheets[1].name, "Chart");
    EXPECT_TRUE(wb.sheets[1].grid.empty());
    // This sheet is marked veryHidden and is loaded with its data all the same; visibility does
    // not filter sheets.
    EXPECT_EQ(wb.sheets[2].grid[0][0].number, 2);
}

TEST(LoadWorkbook, HeaderFlagDropsFormulasOfTheHeaderRow) {
    TempDir dir;
    FixtureBook b;
    b.sheets.push_back({"H", "<row r=\"2\"><c r=\"B2\" t=\"inlineStr\"><is><t>Name</t></is></c><c r=\"C2\"><f>1+1</f><v>2</v></c></row>"
                             "<row r=\"3\"><c r=\"B3\"><v>5</v></c><c r=\"C3\"><f>B3*2</f><v>10</v></c></row>"});
    auto p = write_fixture(dir, "h.xlsx", b);
    for (PerfProfile profile : {PerfProfile::Balanced, PerfProfile::LowMemory}) {
        Workbook wb = load(p, profile, true);
        const Sheet& s = wb.sheets[0];
        // Row 2, the first row with data, gives the labels. C2 is a formula, so its label is the
        // cached 2 written as text, not the formula.
        EXPECT_EQ(s.column_labels, (std::vector<std::string>{"Name", "2"}));
        // With a header the grid is not padded up to A1. Its first row is worksheet row 3, which
        // is index 2 counted from zero.
        EXPECT_EQ(s.origin_row, 2u);
        EXPECT_EQ(s.formulas.size(), 1u);
        // C3 is found at (0, 1) because formula keys are relative to the grid, whose first column
        // is B here. The formula of C2 went away with the header row, which leaves one entry.
        EXPECT_EQ(formula_at(s, 0, 1), "=B3*2");
    }
}

// Each broken package fails with its plain notice and leaves the Workbook as it was.
TEST(LoadWorkbook, FailuresKeepSheetsAndPath) {
    TempDir dir;
    // An empty notice marks a case that must load. The other notices are compared as a prefix of
    // the real one, so a reader may add detail after them.
    struct Case {
        std::string file;
        std::string bytes;
        std::string notice;
    };
    std::vector<Case> cases;
    {
        FixtureBook b;
        b.sheets.push_back({"S", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"});
        b.omit_parts = {"xl/workbook.xml"};
        cases.push_back({"noworkbook.xlsx", fixture_bytes(b),
                         "Failed to open workbook: the archive has no workbook part (xl/workbook.xml is missing)"});
    }
    {
        FixtureBook b;
        b.sheets.push_back({"First", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"});
        // An empty sheet stands between a good one and the missing one, so the failure comes at
        // the third sheet. The sheets before it must not reach the workbook.
        b.sheets.push_back({"Second", ""});
        b.sheets.push_back({"Third", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"});
        b.omit_parts = {"xl/worksheets/sheet3.xml"};
        cases.push_back({"nosheet.xlsx", fixture_bytes(b),
                         "Failed to read sheet 'Third': the worksheet part xl/worksheets/sheet3.xml is missing"});
    }
    {
        FixtureBook b;
        // The cell element is still open when the row closes, which makes the XML not well formed.
        b.sheets.push_back({"Bad", "<row r=\"1\"><c r=\"A1\"><v>1</v></row>"});
        Case c{"malformed.xlsx", fixture_bytes(b), "Failed to read sheet 'Bad': the worksheet part xl/worksheets/sheet1.xml is malformed"};
        cases.push_back(c);
    }
    {
        FixtureBook b;
        b.shared_strings = {"<t>a</t>"};
        b.sheets.push_back({"S", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"});
        std::string bytes = fixture_bytes(b);
        // The same fixture builder with nothing left out has to load, which shows that the
        // failures in this list come from the damage and not from the builder.
        cases.push_back({"sst.xlsx", bytes, ""});  // a sound control case
    }
    {
        FixtureBook b;
        b.sheets.clear();
        cases.push_back({"nosheets.xlsx", fixture_bytes(b), "Workbook contains no sheets."});
    }
    // A 512-byte block of zeros with the signature at its front is enough to be taken for a
    // compound file. Nothing behind the signature is filled in, which is what the "damaged" notice
    // of old.xls rests on.
    std::string ole(512, '\0');
    const unsigned char magic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(&ole[0], magic, 8);
    std::string enc = ole;
    const char* name = "EncryptedPackage";
    // Writes one letter to every second byte. The zeros between them come from the buffer, so the
    // name reads as UTF-16 little endian. It takes up bytes 300 to 331, inside the 512.
    for (int i = 0; i < 16; ++i) enc[300 + 2 * i] = name[i];
    // The name ends in .xlsx although the bytes are a compound file: the kind of file is told from
    // its content, and the entry name found in it selects the notice about encryption.
    cases.push_back({"locked.xlsx", enc, "Failed to open workbook: encrypted workbooks are not supported"});
    cases.push_back({"old.xls", ole, "Failed to open workbook: the compound file header is damaged"});
    cases.push_back({"text.xlsx", "hello, world", "Failed to open workbook: the file is not a workbook this program can read"});
    // The hex escape ends at the g of "garbage" because g is no hex digit. A word starting with a
    // to f would be swallowed into the escape and change the signature.
    cases.push_back({"broken.xlsx", "PK\x03\x04garbage", "Failed to open workbook: not a valid zip archive"});
    for (const Case& c : cases) {
        auto p = dir.path / c.file;
        write_file_text(p, c.bytes);
        Workbook wb = new_workbook_record();
        // Gives the record an open workbook with one sheet, "Sheet1", and the path set next. Both
        // must still be there after a failed load.
        new_workbook(wb);
        wb.path = "/previous.xlsx";
        load_workbook(wb, p);
        if (c.notice.empty()) {
            EXPECT_FALSE(wb.error_notice) << c.file;
            continue;
        }
        ASSERT_TRUE(wb.error_notice) << c.file;
        // substr cuts the real notice to the expected length before comparing; a shorter notice is
        // compared whole and fails. The full text is printed on a mismatch.
        EXPECT_EQ(wb.error_notice->substr(0, c.notice.size()), c.notice) << c.file << ": " << *wb.error_notice;
        ASSERT_EQ(wb.sheets.size(), 1u) << c.file;
        EXPECT_EQ(wb.sheets[0].name, "Sheet1");
        EXPECT_EQ(*wb.path, "/previous.xlsx");
    }
    Workbook wb = new_workbook_record();
    // Here the whole notice is compared. It names the file without its folder and ends with the
    // system's own words for a missing file.
    load_workbook(wb, dir.path / "missing.xlsx");
    ASSERT_TRUE(wb.error_notice);
    EXPECT_EQ(*wb.error_notice, "Failed to open workbook: couldn't read missing.xlsx: No such file or directory");
}

// A cell in column A and one in XFD on each of 50,000 rows: a file of a few hundred KB
// whose rows would be 819,200,000 cells. Every path refuses it before building a grid,
// and the open workbook stays as it was.
TEST(LoadWorkbook, GridPastTheCellBudgetIsRefusedAndNothingChanges) {
    TempDir dir;
    FixtureBook wide;
    std::string rows;
    // Two cells a row are enough: a row is stored up to its last cell, so XFD makes it 16384 cells
    // long, and 50,000 * 16,384 = 819,200,000.
    for (int r = 1; r <= 50000; ++r) {
        std::string n = std::to_string(r);
        rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>1</v></c><c r=\"XFD" + n + "\"><v>2</v></c></row>";
    }
    wide.sheets.push_back({"Wide", rows});
    wide.sheets.push_back({"Empty", ""});  // two sheets, so the parallel path runs too
    // Ragged rows of 3, 1 and 2 cells: 6 cells, or 3 when the first row is the header.
    FixtureBook small;
    small.sheets.push_back({"Small", "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"C1\"><v>1</v></c></row>"
                                     "<row r=\"2\"><c r=\"A2\"><v>1</v></c></row><row r=\"3\"><c r=\"B3\"><v>1</v></c></row>"});
    small.sheets.push_back({"Empty", ""});
    struct Case { std::string file; uint64_t limit; bool header; const char* notice; };
    // For 24 GiB the limit is 402653184 cells, as the notice below spells out; that is the byte
    // count divided by 64. Passing a fixed size keeps the test independent of the memory of the
    // machine it runs on.
    const uint64_t limit_24g = workbook_cell_limit_for_memory(uint64_t(24) << 30);
    // The small book is tried on both sides of the limit. Without a header it has 3+1+2 = 6 cells:
    // 5 refuses and 6 loads, so the limit itself is allowed. With a header the first row is not
    // counted, leaving 1+2 = 3: 2 refuses and 3 loads. The later entries reuse small.xlsx, which
    // the second entry writes; a braced list is evaluated in order.
    const std::vector<Case> cases = {
        {write_fixture(dir, "wide.xlsx", wide).string(), limit_24g, false,
         "Failed to open workbook: workbook too large: 819200000 cells (limit 402653184)"},
        {write_fixture(dir, "small.xlsx", small).string(), 5, false, "Failed to open workbook: workbook too large: 6 cells (limit 5)"},
        {dir.path / "small.xlsx", 6, false, nullptr},
        {dir.path / "small.xlsx", 2, true, "Failed to open workbook: workbook too large: 3 cells (limit 2)"},
        {dir.path / "small.xlsx", 3, true, nullptr},
    };
    // Confirms that the file is small, so a check on file size could not have caught it.
    EXPECT_LT(std::filesystem::file_size(cases[0].file), 400000u);
    for (const Case& c : cases)
        for (PerfProfile profile : k_profiles) {
            SCOPED_TRACE(testing::Message() << c.file << " limit " << c.limit << " profile " << (int)profile);
            Workbook wb = new_workbook_record();
            new_workbook(wb);
            wb.path = "/previous.xlsx";
            wb.perf_profile = profile;
            wb.first_row_is_header = c.header;
            // The limit belongs to the record and has to be set before the load, like the profile
            // and the header flag.
            wb.cell_limit = c.limit;
            load_workbook(wb, c.file);
            // A null notice marks a case within the limit. Both sheets then replace the single one
            // that was open.
            if (!c.notice) {
                EXPECT_FALSE(wb.error_notice) << *wb.error_notice;
                EXPECT_EQ(wb.sheets.size(), 2u);
                continue;
            }
            EXPECT_EQ(wb.error_notice, c.notice);
            ASSERT_EQ(wb.sheets.size(), 1u);
            EXPECT_EQ(wb.sheets[0].name, "Sheet1");
            // The blank sheet from new_workbook has 100 rows. Finding them all shows that a
            // refused load did not clear or partly replace the grid.
            EXPECT_EQ(wb.sheets[0].grid.size(), 100u);
            EXPECT_EQ(*wb.path, "/previous.xlsx");
        }
}

// A part that inflates past the ratio cap fails the sheet before it is inflated.
TEST(LoadWorkbook, ZipBombPartFailsWithANotice) {
    TempDir dir;
    FixtureBook b;
    // 80 MiB of spaces after the last row is legal XML whitespace and deflates to very little, so
    // the part is well formed and the ratio alone is the reason to refuse it.
    b.sheets.push_back({"Bomb", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>" + std::string(80u << 20, ' ')});
    Workbook wb = load(write_fixture(dir, "bomb.xlsx", b), PerfProfile::LowMemory);
    ASSERT_TRUE(wb.error_notice);
    EXPECT_EQ(*wb.error_notice, "Failed to read sheet 'Bomb': the worksheet part xl/worksheets/sheet1.xml cannot be read: "
                                "part compressed beyond a plausible ratio")
        << *wb.error_notice;
}

// Package entries that inflate far past their size are refused on every path with the readers' words.
TEST(LoadWorkbook, BombPartsAreRefusedOnEveryPath) {
    TempDir dir;
    FixtureBook sheet_bomb;
    // 40 MiB of spaces in the worksheet of one book and in the shared strings of the other, so the
    // cap is checked for both kinds of part.
    sheet_bomb.sheets.push_back({"S", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>" + std::string(40u << 20, ' ')});
    FixtureBook strings_bomb;
    strings_bomb.sheets.push_back({"S", "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"});
    strings_bomb.shared_strings = {"<t>a</t>" + std::string(40u << 20, ' ')};
    const std::filesystem::path books[] = {write_fixture(dir, "sheet.xlsx", sheet_bomb),
                                           write_fixture(dir, "strings.xlsx", strings_bomb)};
    for (const std::filesystem::path& p : books)
        for (PerfProfile profile : k_profiles) {
            Workbook wb = load(p, profile);
            ASSERT_TRUE(wb.error_notice) << p << " " << int(profile);
            // Looks for the phrase alone, as the words before it name the part that failed and
            // differ between the two books.
            EXPECT_NE(wb.error_notice->find("part compressed beyond a plausible ratio"), std::string::npos)
                << p << " " << int(profile) << ": " << *wb.error_notice;
        }
}

// Bombs padded with a stretch of letters to a plausible ratio overall pass both caps at
// open; they are refused on every path while streaming, a one-sheet book's kept part too.
TEST(LoadWorkbook, PaddedBombPartsAreRefusedOnEveryRoad) {
    // Random letters hardly compress: 26 equally likely letters carry about 4.7 bits each, so 1
    // MiB cannot shrink much below 0.6 MiB. That brings the ratio of the whole part down, while
    // the stretch of spaces stays as extreme as before.
    std::string letters(1u << 20, 'a');
    // A fixed nonzero seed makes the file the same on each run. The three shifts below never turn
    // a nonzero state into zero, which would otherwise yield the same letter from there on.
    uint32_t x = 88172645u;
    for (char& c : letters) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = char('a' + x % 26);
    }
    // An XML comment keeps the letters out of the data. They contain no hyphen, so they cannot end
    // the comment early.
    const std::string padding = "<!--" + letters + "-->";
    // Each part's text is made in one buffer of its size and moved into its book: 60 MiB
    // of spaces copied a few times over is most of this test's time under ThreadSanitizer.
    auto padded = [&](std::string_view lead, std::string_view before_spaces, std::string_view after_spaces) {
        const size_t spaces = 60u << 20;
        std::string text;
        // Reserves the exact final length, so the four appends fill one buffer and do not move 60
        // MiB while growing it.
        text.reserve(lead.size() + before_spaces.size() + spaces + after_spaces.size());
        text.append(lead).append(before_spaces).append(spaces, ' ').append(after_spaces);
        return text;
    };
    FixtureBook sheet_bomb;
    // In the worksheet the spaces come first and the letters last. The shared strings below use
    // the reverse order, so the extreme stretch is met both early and after a megabyte of ordinary
    // data.
    sheet_bomb.sheets.push_back({"S", padded("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", "", padding)});
    FixtureBook strings_bomb;
    strings_bomb.sheets.push_back({"S", "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"});
    strings_bomb.shared_strings.push_back(padded("<t>a</t>", padding, ""));
    TempDir dir;
    const std::filesystem::path books[] = {write_fixture(dir, "sheet.xlsx", sheet_bomb),
                                           write_fixture(dir, "strings.xlsx", strings_bomb)};
    for (const std::filesystem::path& p : books)
        for (PerfProfile profile : k_profiles) {
            Workbook wb = load(p, profile);
            ASSERT_TRUE(wb.error_notice) << p << " " << int(profile);
            EXPECT_NE(wb.error_notice->find("part compressed beyond a plausible ratio"), std::string::npos)
                << p << " " << int(profile) << ": " << *wb.error_notice;
        }
}

// Two sheets of one name (letter case aside) are refused on every path: their formulas
// could not be told apart.
TEST(LoadWorkbook, TwoSheetsOfOneNameAreRefused) {
    TempDir dir;
    FixtureBook b;
    b.sheets.push_back({"Data", "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><f>A1*2</f><v>2</v></c></row>"});
    // The names differ in letter case alone. The notice quotes the second one, at which the clash
    // is found.
    b.sheets.push_back({"DATA", "<row r=\"1\"><c r=\"A1\"><v>5</v></c><c r=\"B1\"><f>A1+1</f><v>6</v></c></row>"});
    const std::filesystem::path p = write_fixture(dir, "twice.xlsx", b);
    for (PerfProfile profile : k_profiles) {
        // The refusal is a notice about the whole workbook, not about one sheet, and it has to
        // read the same for all four profiles.
        Workbook wb = load(p, profile);
        ASSERT_TRUE(wb.error_notice) << int(profile);
        EXPECT_EQ(*wb.error_notice, "Failed to open workbook: the workbook lists two sheets named 'DATA'") << int(profile);
    }
}

TEST(LoadWorkbook, SharedStringsMissingAreNotedOnEveryPath) {
    TempDir dir;
    // Builds a cell of type s, whose value is an index into the shared strings. The index is
    // passed as text so that cases can hold "-1" and "x".
    auto s_cell = [](const std::string& ref, const std::string& v) { return "<c r=\"" + ref + "\" t=\"s\"><v>" + v + "</v></c>"; };
    // A sheet large enough to be read in runs of rows: every row's A holds the table's one
    // string, but each 1000th row points past it.
    std::string big;
    // Twenty rows of the 20,000 are multiples of 1000 and point at index 7 of a table with one
    // entry; these are the 20 cells the big case expects in its note.
    for (int r = 1; r <= 20000; ++r)
        big += "<row r=\"" + std::to_string(r) + "\">" + s_cell("A" + std::to_string(r), r % 1000 == 0 ? "7" : "0") +
               "<c r=\"B" + std::to_string(r) + "\"><v>" + std::to_string(r) + "</v></c></row>";
    struct Case {
        const char* file;
        std::vector<std::string> strings;
        std::vector<FixtureSheet> sheets;
        // Counted over the whole workbook: in two_sheets.xlsx, A1 of S and B1 of T make 2. An
        // index that is negative or no number counts the same as one past the end, which gives 3
        // in past_end.xlsx.
        uint64_t missing;  // 0: no note
        const char* first;  // A1 of the first sheet, "" when empty
    };
    const Case cases[] = {
        {"no_part.xlsx", {}, {{"S", "<row r=\"1\">" + s_cell("A1", "0") + s_cell("B1", "1") + "</row>"}}, 2, ""},
        {"past_end.xlsx", {"<t>a</t>"},
         {{"S", "<row r=\"1\">" + s_cell("A1", "0") + s_cell("B1", "1") + s_cell("C1", "-1") + s_cell("D1", "x") + "</row>"}}, 3, "a"},
        {"two_sheets.xlsx", {"<t>a</t>"},
         {{"S", "<row r=\"1\">" + s_cell("A1", "3") + "</row>"}, {"T", "<row r=\"1\">" + s_cell("A1", "0") + s_cell("B1", "9") + "</row>"}},
         2, ""},
        {"big.xlsx", {"<t>a</t>"}, {{"S", big}}, 20, "a"},
        {"whole.xlsx", {"<t>a</t>"}, {{"S", "<row r=\"1\">" + s_cell("A1", "0") + "</row>"}}, 0, "a"},
    };
    for (const Case& c : cases) {
        FixtureBook b;
        b.shared_strings = c.strings;
        b.sheets = c.sheets;
        const std::filesystem::path p = write_fixture(dir, c.file, b);
        for (PerfProfile profile : k_profiles) {
            SCOPED_TRACE(testing::Message() << c.file << " profile " << int(profile));
            // The counter keeps growing over the loads of this process, so the check further down
            // compares it with its value before this load and not with a fixed number.
            const uint64_t runs_before = sheet_runs_loads();
            Workbook wb = load(p, profile);
            // Bad indexes do not fail the load. The cells stay empty, the rest is read, and the
            // status line says how many were lost.
            ASSERT_FALSE(wb.error_notice) << *wb.error_notice;
            ASSERT_EQ(wb.sheets.size(), c.sheets.size());
            // Read through cell_at and not by indexing the grid, since A1 may be empty and
            // trailing empty cells are trimmed from a row.
            const Cell& a1 = cell_at(wb.sheets[0], 0, 0);
            if (*c.first) EXPECT_EQ(a1.text(), c.first);
            else EXPECT_TRUE(a1.is_empty());
            if (c.missing) {
                ASSERT_TRUE(wb.status_line);
                EXPECT_EQ(*wb.status_line, "shared strings missing: " + std::to_string(c.missing) + " cells left empty");
            } else {
                // A table that covers all indexes must leave the status line unset, not report
                // zero missing cells.
                EXPECT_FALSE(wb.status_line) << *wb.status_line;
            }
            // The big sheet is read in runs where the profile reads a one-sheet book so.
            if (std::string(c.file) == "big.xlsx" && (profile == PerfProfile::MaxSpeed || profile == PerfProfile::Balanced))
                EXPECT_GT(sheet_runs_loads(), runs_before);
        }
    }
}

TEST(LoadWorkbook, EmbeddedMacroAndStatusLine) {
    TempDir dir;
    FixtureBook b;
    b.sheets.push_back({"S", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"});
    // The macro travels as an extra part of the package. It is picked up from there, named after
    // the workbook file and announced in the status line; nothing here runs it.
    b.extra_parts = {{"xl/lua/macro.lua", "set(\"A1\", 2)\n"}};
    Workbook wb = load(write_fixture(dir, "Model.xlsm", b));
    ASSERT_TRUE(wb.embedded_macro);
    EXPECT_EQ(wb.embedded_macro->name, "Model.xlsm");
    EXPECT_EQ(wb.embedded_macro->text, "set(\"A1\", 2)\n");
    EXPECT_EQ(*wb.status_line, "This workbook has a Lua macro \xE2\x80\x94 Formulas \xE2\x96\xB8 Macros \xE2\x96\xB8 Run embedded");

    FixtureBook plain;
    plain.sheets.push_back({"S", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"});
    // The byte FF cannot occur in UTF-8, so this part is not text. It is passed over as if the
    // workbook had no macro, and the load still succeeds.
    plain.extra_parts = {{"xl/lua/macro.lua", "\xFF\xFE not text"}};
    Workbook wb2 = new_workbook_record();
    // These fields are filled to see what a load does with old state. The status line stays when
    // the load has nothing to say, while the selection and the open edit are dropped, since they
    // refer to cells of the sheets that were replaced.
    wb2.status_line = "kept";
    wb2.selection = Selection{1, 1, 2, 2};
    wb2.open_edit = CellEdit{3, 3};
    load_workbook(wb2, write_fixture(dir, "Plain.xlsx", plain));
    EXPECT_FALSE(wb2.embedded_macro);
    EXPECT_EQ(*wb2.status_line, "kept");
    EXPECT_FALSE(wb2.selection);
    EXPECT_FALSE(wb2.open_edit);
}

TEST(LoadWorkbook, AutoCalcFrames) {
    // A value counts when it is digits with at most a plus before them, from end to end. All else
    // gives 0, including a space, a sign alone and trailing letters. 4294967295 is the largest
    // 32-bit value; one more gives 0 and does not wrap or stop at the maximum.
    struct Case { const char* value; uint32_t frames; } cases[] = {
        {"3", 3}, {"+3", 3}, {"-3", 0}, {"3x", 0}, {"", 0}, {"4294967295", 4294967295u}, {"4294967296", 0}, {"+", 0}, {" 3", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_auto_calc_frames(std::string(c.value)), c.frames) << c.value;
    // A variable that is not set is passed as nullopt and means the same as an unusable one.
    EXPECT_EQ(parse_auto_calc_frames(std::nullopt), 0u);

    TempDir dir;
    FixtureBook b;
    b.sheets.push_back({"S", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"});
    auto p = write_fixture(dir, "calc.xlsx", b);
    // Has to be set before the load, which takes the frame count from the environment and stores
    // it in the workbook.
    EnvVar env("QX_AUTO_CALC", "+3");
    EXPECT_EQ(load(p).auto_calc_frames, 3u);
}

TEST(LoadTrace, DurationFormat) {
    // The largest unit that gives at least 1 is chosen, and the fraction is kept in full without
    // trailing zeros: 12045100 ns is 12.0451ms, 1000 ns is already 1µs, and 1000000001 ns needs
    // nine decimals. Zero falls to ns.
    struct Case { uint64_t ns; const char* text; } cases[] = {
        {2000000000ull, "2s"}, {1500000000ull, "1.5s"}, {12045100, "12.0451ms"}, {850000, "850\xC2\xB5s"},
        {75, "75ns"}, {0, "0ns"}, {1000, "1\xC2\xB5s"}, {812400, "812.4\xC2\xB5s"}, {1000000001ull, "1.000000001s"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_trace_duration(c.ns), c.text) << c.ns;
}

TEST(LoadTrace, LinesInOrderWhenSetEvenEmpty) {
    TempDir dir;
    FixtureBook b;
    b.sheets.push_back({"S", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"});
    auto p = write_fixture(dir, "t.xlsx", b);
    {
        // An empty value still counts as set, so tracing is on.
        EnvVar env("QX_LOAD_TRACE", "");
        StderrCapture cap;
        load(p, PerfProfile::LowMemory);
        std::string err = cap.finish();
        // The three lines are searched for by their fixed beginnings, because the durations after
        // them change from run to run. Their positions in the captured text then show the order:
        // values, formulas, visuals.
        size_t a = err.find("[load] values parsed: "), f = err.find("[load] formulas joined+merged: "),
               v = err.find("[load] visuals joined+applied: ");
        ASSERT_NE(a, std::string::npos) << err;
        ASSERT_NE(f, std::string::npos) << err;
        ASSERT_NE(v, std::string::npos) << err;
        EXPECT_LT(a, f);
        EXPECT_LT(f, v);
    }
    {
        // Null removes the variable, unlike the empty string above, and no trace line may appear.
        EnvVar env("QX_LOAD_TRACE", nullptr);
        StderrCapture cap;
        load(p, PerfProfile::LowMemory);
        EXPECT_EQ(cap.finish().find("[load]"), std::string::npos);
    }
}

TEST(SpreadsheetReader, TwoReadersOnOneFileAtOnce) {
    TempDir dir;
    FixtureBook b;
    b.shared_strings = {"<t>a</t>", "<t>b</t>"};
    b.sheets.push_back({"One", "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\"><f>A1</f><v>0</v></c></row>"});
    b.sheets.push_back({"Two", "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c></row>"});
    auto p = write_fixture(dir, "two.xlsx", b);
    // Both readers stay open on the same file, and the calls below alternate between them and
    // between sheets. Each must keep its own place in the package, or the ranges would come out
    // mixed.
    SpreadsheetReaderOpen r1 = open_spreadsheet_reader(p), r2 = open_spreadsheet_reader(p);
    ASSERT_TRUE(r1.reader && r2.reader);
    EXPECT_EQ(spreadsheet_sheet_names(*r1.reader), (std::vector<std::string>{"One", "Two"}));
    ValueRange v1, v2;
    FormulaRange f2;
    std::string err;
    ASSERT_TRUE(spreadsheet_value_range(*r1.reader, "Two", v1, err));
    ASSERT_TRUE(spreadsheet_formula_range(*r2.reader, "One", f2, err));
    ASSERT_TRUE(spreadsheet_value_range(*r2.reader, "One", v2, err));
    // The value ranges are turned into text together with their cells: A1 of "Two" has string
    // index 1 and gives "b", while A1 of "One" has index 0 and gives "a".
    EXPECT_EQ(reader_cell_text(v1, v1.cells[0]), "b");
    EXPECT_EQ(reader_cell_text(v2, v2.cells[0]), "a");
    ASSERT_EQ(f2.cells.size(), 1u);
    // The reader returns formula text as the file holds it. The leading = seen in Workbook
    // formulas is added later, by the load.
    EXPECT_EQ(f2.cells[0].text, "A1");
    // An unknown name is reported by the return value and in err, with no throw, and the reader
    // stays usable for the calls that follow.
    EXPECT_FALSE(spreadsheet_value_range(*r1.reader, "Three", v1, err));
    EXPECT_EQ(err, "sheet 'Three' not found");
    const auto& sheets = spreadsheet_sheets(*r1.reader);
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_EQ(sheets[1].kind, SheetKind::Worksheet);
    EXPECT_EQ(sheets[1].visibility, SheetVisibility::Visible);

    // Kinds and visibility as the workbook gives them, an unknown state read as visible.
    FixtureBook k;
    k.sheets.push_back({"W", "", "worksheets", "veryHidden"});
    k.sheets.push_back({"C", "", "chartsheets", "hidden"});
    // The state is written "Hidden" with a capital. States are matched by exact case, so this one
    // is unknown and the sheet is expected to be visible further down.
    k.sheets.push_back({"M", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", "macrosheets", "Hidden"});
    SpreadsheetReaderOpen rk = open_spreadsheet_reader(write_fixture(dir, "kinds.xlsm", k));
    ASSERT_TRUE(rk.reader) << rk.error;
    const auto& ks = spreadsheet_sheets(*rk.reader);
    EXPECT_EQ(ks[0].visibility, SheetVisibility::VeryHidden);
    EXPECT_EQ(ks[1].kind, SheetKind::ChartSheet);
    EXPECT_EQ(ks[1].visibility, SheetVisibility::Hidden);
    EXPECT_EQ(ks[2].kind, SheetKind::MacroSheet);
    EXPECT_EQ(ks[2].visibility, SheetVisibility::Visible);
    ValueRange macro;
    ASSERT_TRUE(spreadsheet_value_range(*rk.reader, "M", macro, err));  // read as a worksheet
    EXPECT_EQ(macro.cells.size(), 1u);
}

}  // namespace

#include <nlohmann/json.hpp>

namespace {


// The command succeeds just when python3 exists and can import the module, so a machine without
// Python also skips the comparison.
bool have_openpyxl() { return run_command("python3 -c 'import openpyxl' 2>/dev/null") == 0; }

// What openpyxl reads from the files: values (data_only=True) or formula texts.
nlohmann::json openpyxl_dump(const std::vector<std::filesystem::path>& files, bool formulas) {
    TempDir dir;
    // The script writes its result to a file in the temporary folder, so that warnings or other
    // output of Python cannot get into the JSON.
    std::string cmd = "python3 " + std::string(QX_SOURCE_DIR) + "/tests/files/peers/openpyxl_values.py " +
                      (formulas ? "--formulas " : "") + (dir.path / "v.json").string();
    for (const auto& f : files) cmd += " '" + f.string() + "'";
    // nullptr becomes a JSON null, which callers can tell from a valid but empty result with
    // is_null().
    if (run_command(cmd + " 2>/dev/null") != 0) return nullptr;
    return nlohmann::json::parse(read_file_text(dir.path / "v.json"));
}

// Cell by cell, both ways: every value openpyxl reads is ours, and we hold no other.
size_t expect_values_match(const std::vector<std::filesystem::path>& files, const nlohmann::json& peer) {
    // Returned so that callers can demand a minimum. Without that, a peer file with no entries and
    // a workbook with no cells would agree and prove nothing.
    size_t compared = 0;
    for (const auto& f : files) {
        Workbook wb = load(f);
        EXPECT_FALSE(wb.error_notice) << f;
        std::map<std::string, const Sheet*> by_name;
        for (const Sheet& s : wb.sheets) by_name[s.name] = &s;
        // openpyxl leaves out a formula's cached empty string, which we keep as the empty text.
        auto peer_skips = [](const Sheet& s, size_t r, size_t c) {
            // Such a cell is left out of our count as well as out of the search for extra cells;
            // otherwise the totals at the end would differ for each cached empty string.
            const Cell& cell = s.grid[r][c];
            return cell.kind == CellKind::Text && cell.text().empty() && s.formulas.count(CellKey{uint32_t(r), uint32_t(c)});
        };
        size_t ours = 0, theirs = 0;
        for (const Sheet& s : wb.sheets)
            for (size_t r = 0; r < s.grid.size(); ++r)
                for (size_t c = 0; c < s.grid[r].size(); ++c) ours += !s.grid[r][c].is_empty() && !peer_skips(s, r, c);
        // Holds the positions openpyxl reports, as worksheet positions counted from zero. Our grid
        // positions need the sheet's origin added before they are looked up here.
        std::set<std::tuple<std::string, uint32_t, uint32_t>> seen;
        for (const auto& item : peer[f.string()]) seen.insert({item[0].get<std::string>(), item[1].get<uint32_t>(), item[2].get<uint32_t>()});
        for (const Sheet& s : wb.sheets)
            for (size_t r = 0; r < s.grid.size(); ++r)
                for (size_t c = 0; c < s.grid[r].size(); ++c)
                    if (!s.grid[r][c].is_empty() && !peer_skips(s, r, c) &&
                        !seen.count({s.name, uint32_t(r + s.origin_row), uint32_t(c + s.origin_col)}))
                        ADD_FAILURE() << f.filename() << " " << s.name << " r" << r + s.origin_row << "c" << c + s.origin_col
                                      << ": we hold " << cell_display_text(s.grid[r][c]) << ", openpyxl nothing";
        for (const auto& item : peer[f.string()]) {
            const std::string sheet = item[0];
            uint32_t r = item[1], c = item[2];
            const std::string kind = item[3];
            // This function returns a value, so the ASSERT macros, which return nothing, cannot be
            // used in it. It records the failure and goes on with the next entry; the entry is
            // then missing from theirs too.
            if (!by_name.count(sheet)) {
                ADD_FAILURE() << f << " has no sheet " << sheet;
                continue;
            }
            const Sheet& s = *by_name[sheet];
            // The opposite conversion: the origin is taken off the worksheet position to get an
            // index into the grid.
            const Cell& cell = cell_at(s, r - s.origin_row, c - s.origin_col);
            std::string where = f.filename().string() + " " + sheet + " r" + std::to_string(r) + "c" + std::to_string(c);
            // The fourth field is the kind: s for text, b for boolean, d for a date, and the
            // remaining ones are taken as plain numbers. The kind of our cell is compared too, so
            // a date loaded as a bare number fails even if its value is right.
            if (kind == "s") {
                std::string t = item[4];
                EXPECT_EQ(cell.kind, CellKind::Text) << where;
                EXPECT_EQ(cell.text(), t) << where;
            } else if (kind == "b") {
                EXPECT_EQ(cell.kind, CellKind::Bool) << where;
                EXPECT_EQ(cell.boolean, item[4].get<bool>()) << where;
            } else {
                double v = item[4];
                EXPECT_EQ(cell.kind, kind == "d" ? CellKind::DateTime : CellKind::Number) << where;
                // The tolerance grows with the value but not below 1e-9: for a date near 45352 it
                // is about 0.000045 days, roughly four seconds.
                EXPECT_NEAR(cell.number, v, 1e-9 * std::max(1.0, std::fabs(v))) << where;
            }
            ++theirs;
            ++compared;
        }
        // A last check by count, which also catches what the position search cannot, such as the
        // peer listing one cell twice.
        EXPECT_EQ(ours, theirs) << f << ": we hold cells openpyxl does not";
    }
    return compared;
}

size_t expect_formulas_match(const std::vector<std::filesystem::path>& files, const nlohmann::json& peer) {
    size_t compared = 0;
    for (const auto& f : files) {
        Workbook wb = load(f);
        std::map<std::string, const Sheet*> by_name;
        for (const Sheet& s : wb.sheets) by_name[s.name] = &s;
        size_t ours = 0, theirs = 0;
        for (const Sheet& s : wb.sheets) ours += s.formulas.size();
        for (const auto& item : peer[f.string()]) {
            const std::string sheet = item[0];
            uint32_t r = item[1], c = item[2];
            // A sheet name we do not hold makes at() throw, which GoogleTest reports as a failure
            // of the running test.
            const Sheet& s = *by_name.at(sheet);
            std::string where = f.filename().string() + " " + sheet + " r" + std::to_string(r) + "c" + std::to_string(c);
            auto it = s.formulas.find(CellKey{r - s.origin_row, c - s.origin_col});
            ++theirs;
            if (it == s.formulas.end()) {
                ADD_FAILURE() << where << ": no formula";
                continue;
            }
            // Loaded formulas have lost their function prefixes, as CONCAT shows further up, so
            // the peer's text is stripped as well before the two are compared.
            EXPECT_EQ(*written_formula(s, it->first, it->second), strip_function_prefixes(item[4].get<std::string>())) << where;
            ++compared;
        }
        // The loop above finds formulas we lack; the totals find those we hold and openpyxl does
        // not report.
        EXPECT_EQ(ours, theirs) << f;
    }
    return compared;
}

TEST(LoadWorkbookPeers, CorpusValuesAndFormulasMatchOpenpyxl) {
    std::vector<std::filesystem::path> files = corpus_files();
    ASSERT_FALSE(files.empty());
    // This pass needs no Python, so it stands before the skip: a machine without openpyxl still
    // checks that each corpus file loads and has sheets.
    for (const auto& f : files) {
        Workbook wb = load(f);
        EXPECT_FALSE(wb.error_notice) << f << ": " << wb.error_notice.value_or("");
        EXPECT_FALSE(wb.sheets.empty()) << f;
    }
    if (!have_openpyxl()) GTEST_SKIP() << "openpyxl missing";
    nlohmann::json values = openpyxl_dump(files, false), formulas = openpyxl_dump(files, true);
    ASSERT_FALSE(values.is_null());
    ASSERT_FALSE(formulas.is_null());
    // The minimums guard against a comparison that passes because hardly anything was compared.
    EXPECT_GT(expect_values_match(files, values), 1000u);
    EXPECT_GT(expect_formulas_match(files, formulas), 500u);
}

// Workbooks openpyxl writes: formulas without cached values, both date systems.
TEST(LoadWorkbookPeers, WorkbooksWrittenByOpenpyxl) {
    if (!have_openpyxl()) GTEST_SKIP() << "openpyxl missing";
    TempDir dir;
    ASSERT_EQ(run_command("python3 " + std::string(QX_SOURCE_DIR) + "/tests/files/peers/openpyxl_write_sample.py " +
                          dir.path.string()),
              0);
    std::vector<std::filesystem::path> files = {dir.path / "openpyxl_1900.xlsx", dir.path / "openpyxl_1904.xlsx"};
    nlohmann::json values = openpyxl_dump(files, false), formulas = openpyxl_dump(files, true);
    EXPECT_GT(expect_values_match(files, values), 100u);
    // The sample script puts 22 formulas into each of its two files. The exact count makes a lost
    // formula fail here even if both sides missed it.
    EXPECT_EQ(expect_formulas_match(files, formulas), 2u * 22);
    Workbook wb = load(files[1]);
    const Sheet& offset = wb.sheets[1];
    EXPECT_EQ(offset.origin_row, 0u);  // padded up to A1
    EXPECT_EQ(offset.origin_col, 0u);
    // E5 has no cached value and would be trimmed as an empty cell, yet its formula has to keep
    // both row 5 and column E in the sheet.
    EXPECT_EQ(offset.grid.size(), 5u);  // the formula-only E5 keeps its row
    EXPECT_EQ(offset.column_labels.size(), 5u);
}

// Workbooks LibreOffice writes (its own conventions for strings, styles and formulas), one
// converted from delimited text and one re-saved from a 1904 package of ours: all
// converted in one call, then compared with openpyxl on the same files.
TEST(LoadWorkbookPeers, WorkbooksWrittenByLibreOffice) {
    if (!have_program("soffice") || !have_openpyxl()) GTEST_SKIP() << "soffice or openpyxl missing";
    TempDir dir;
    // The quoted field holds a line break, so the last record spans two lines of the text. The
    // fields that start with = have to arrive as formulas: D2, D3 and D4, the 3 in the final
    // count.
    write_file_text(dir.path / "lo_text.csv",
                    "name,qty,when,calc\nalpha,1,2024-03-01,=B2*2\nbeta,2.5,2024-03-02,=B3*2\n\"multi\nline\",,,=SUM(B2:B3)\n");
    FixtureBook b;
    b.date1904 = true;
    b.styles = fixture_date_styles();
    b.shared_strings = {"<t>one</t>", "<t>two &amp; three</t>"};
    std::string data;
    // Rows 2 to 30 are 29 rows with one formula each, the 29 of the final count. The cached value
    // of E is r, which equals D*2 with D = r*0.5, so a recalculation during the conversion does
    // not change it.
    for (int r = 2; r <= 30; ++r) {
        std::string rs = std::to_string(r);
        data += "<row r=\"" + rs + "\"><c r=\"B" + rs + "\" t=\"s\"><v>" + std::to_string(r % 2) + "</v></c><c r=\"C" + rs +
                "\" s=\"1\"><v>" + std::to_string(1000 + r) + "</v></c><c r=\"D" + rs + "\"><v>" + std::to_string(r * 0.5) +
                "</v></c><c r=\"E" + rs + "\"><f>D" + rs + "*2</f><v>" + std::to_string(r) + "</v></c></row>";
    }
    b.sheets.push_back({"Data", data});
    b.sheets.push_back({"Second", "<row r=\"3\"><c r=\"C3\" t=\"inlineStr\"><is><t>x</t></is></c></row>"});
    write_fixture(dir, "lo_1904_src.xlsx", b);
    std::filesystem::path out = dir.path / "out";
    // The profile folder inside the temporary directory keeps this run apart from the user's own
    // settings and from an office instance that is already open. The input names are relative,
    // hence the cd.
    std::string cmd = "cd '" + dir.path.string() + "' && soffice -env:UserInstallation=file://" + (dir.path / "profile").string() +
                      " --headless --convert-to xlsx --outdir '" + out.string() + "' lo_text.csv lo_1904_src.xlsx >/dev/null 2>&1";
    ASSERT_EQ(run_command(cmd), 0);
    std::vector<std::filesystem::path> files = {out / "lo_text.xlsx", out / "lo_1904_src.xlsx"};
    // A zero exit code alone does not show that both files were converted, so their presence is
    // checked before they are read.
    for (const auto& f : files) ASSERT_TRUE(std::filesystem::exists(f)) << f;
    nlohmann::json values = openpyxl_dump(files, false), formulas = openpyxl_dump(files, true);
    // If all survives, the files hold 131 values: 29 rows of 4 in Data, 1 in Second, and 14 from
    // the text file. The minimum of 120 leaves a little room for what the conversion changes.
    EXPECT_GT(expect_values_match(files, values), 120u);
    EXPECT_EQ(expect_formulas_match(files, formulas), 3u + 29u);
}

}  // namespace
