/*
 * Tests the parallel road for loading multi-sheet workbooks, from its pieces up to the whole path.
 * Jobs are spread over shares by size, a strict open builds a reader state from the archive, and
 * shares read values and formulas from that state into sheets. load_xlsx_values_parallel gives no
 * result when it cannot or should not take a file, and load_workbook then falls back to the
 * general road. That road is therefore the reference: where both give sheets they must match, and
 * error notices come from it. Most inputs are fixture books built in memory, some of them written
 * to a temporary directory.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "files/load/load_workbook.h"
#include "files/load/parallel_values.h"
#include "files/load/xlsx_reader_threads.h"
#include "files/xlsx/read/xlsx_sheet_list.h"
#include "files/xlsx_reader_fixture.h"
#include "platform/processor_count.h"

namespace {

using Shares = std::vector<std::vector<size_t>>;

// Parts are placed from largest to smallest, each into the share with the least so far, and ties
// go to the lower index. For {1, 9, 4, 4}, the 9 goes to share 0, both 4s to share 1, and the 1
// joins them since 8 is less than 9. Zero sizes still spread out, and shares without parts are
// kept as empty lists.
TEST(PartitionPartsBySize, Examples) {
    EXPECT_EQ(partition_parts_by_size({5, 5, 3}, 2), (Shares{{0, 2}, {1}}));
    EXPECT_EQ(partition_parts_by_size({0, 0, 0, 0}, 3), (Shares{{0, 3}, {1}, {2}}));
    EXPECT_EQ(partition_parts_by_size({1, 9, 4, 4}, 2), (Shares{{1}, {2, 3, 0}}));
    EXPECT_EQ(partition_parts_by_size({}, 2), (Shares{{}, {}}));
    EXPECT_EQ(partition_parts_by_size({3, 1, 2}, 1), (Shares{{0, 2, 1}}));
    // Two sheets, four jobs (w0, w1, w0, w1).
    EXPECT_EQ(partition_parts_by_size({7, 7, 7, 7}, 2), (Shares{{0, 2}, {1, 3}}));
    // Both 9s are placed first, one per share, then a 5 follows each, so the shares total 14
    // apiece. The two jobs of one sheet end up in different shares.
    EXPECT_EQ(partition_parts_by_size({9, 5, 9, 5}, 2), (Shares{{0, 1}, {2, 3}}));
}

// A target is joined to the folder of the part that names it, unless it starts with a slash, which
// makes it absolute. Empty and "." segments drop out, and ".." steps above the root are ignored,
// so "../../a.xml" from "xl" gives "a.xml".
TEST(WorkbookPart, ResolvePartPath) {
    struct Case { const char* folder; const char* target; const char* want; } cases[] = {
        {"xl/worksheets", "../drawings/drawing1.xml", "xl/drawings/drawing1.xml"},
        {"xl/drawings", "../charts/chart3.xml", "xl/charts/chart3.xml"},
        {"xl", "../../a.xml", "a.xml"},
        {"xl/worksheets", "/xl/media/x.xml", "xl/media/x.xml"},
        {"", "a//b/./c", "a/b/c"},
        {"xl", "worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
    };
    for (const Case& c : cases) EXPECT_EQ(resolve_part_path(c.folder, c.target), c.want) << c.target;
}

TEST(WorkbookPart, SheetsAndRelationships) {
    // Three of the six sheets count. "P" has its id under a prefix other than r:, one has no name,
    // and "after" stands outside the sheets element. "veryHidden" is reported as hidden just like
    // "hidden" would be, and names come back with entities decoded.
    auto sheets = parse_workbook_sheets(
        "<workbook xmlns:r=\"r\"><sheets><sheet name=\"Q&amp;A\" r:id=\"rId1\"/><sheet name=\"V\" state=\"visible\" r:id=\"rId2\"/>"
        "<sheet name=\"H\" state=\"veryHidden\" r:id=\"rId3\"/><sheet name=\"P\" relationships:id=\"rId4\"/><sheet r:id=\"rId5\"/>"
        "</sheets><sheet name=\"after\" r:id=\"rId6\"/></workbook>");
    ASSERT_EQ(sheets.size(), 3u);
    EXPECT_EQ(sheets[0].name, "Q&A");
    EXPECT_FALSE(sheets[0].hidden);
    EXPECT_FALSE(sheets[1].hidden);
    EXPECT_TRUE(sheets[2].hidden);
    EXPECT_EQ(sheets[2].relationship_id, "rId3");
    // An XML error keeps what came before it.
    EXPECT_EQ(parse_workbook_sheets("<sheets><sheet name=\"A\" r:id=\"1\"/></x><sheet name=\"B\" r:id=\"2\"/>").size(), 1u);

    // For a repeated Id the last target wins, and a relationship without a Target is left out,
    // which leaves one entry.
    auto rels = parse_workbook_rels("<Relationships><Relationship Id=\"a\" Target=\"one\"/><Relationship Id=\"a\" Target=\"two&amp;\"/>"
                                    "<Relationship Id=\"b\"/></Relationships>");
    EXPECT_EQ(rels.size(), 1u);
    EXPECT_EQ(rels["a"], "two&");
    EXPECT_TRUE(parse_workbook_rels("").empty());
}

// Opens two archive handles on the same bytes, as the parallel opener takes a pair. The result is
// empty when the opener refuses the book, and that is what the failure cases below look for.
std::optional<XlsxReaderState> open_parallel(const std::string& bytes) {
    auto shared = std::make_shared<const std::string>(bytes);
    std::string err;
    return open_xlsx_reader_parallel_sst(zip_open_bytes(shared, &err), zip_open_bytes(shared, &err), false);
}

TEST(ParallelOpen, StateKindsTargetsAndFailures) {
    FixtureBook b;
    b.styles = fixture_date_styles();
    b.shared_strings = {"<t>x</t>"};
    b.sheets.push_back({"A", ""});
    b.sheets.push_back({"C", "", "chartsheets", "hidden"});
    auto st = open_parallel(fixture_bytes(b));
    // The state must exist before it is dereferenced; ASSERT ends the test here, where EXPECT
    // would go on to read an empty optional.
    ASSERT_TRUE(st);
    EXPECT_EQ(st->cell_format_kinds, (std::vector<uint8_t>{0, 1, 2, 1, 2}));
    EXPECT_EQ(st->shared_strings->size(), 1u);
    ASSERT_EQ(st->sheets.size(), 2u);
    EXPECT_EQ(st->sheets[0].part_path, "xl/worksheets/sheet1.xml");
    EXPECT_EQ(st->sheet_metadata[1].kind, SheetKind::ChartSheet);
    EXPECT_EQ(st->sheet_metadata[1].visibility, SheetVisibility::Hidden);
    EXPECT_TRUE(st->defined_names.empty());

    // Clones share the one string table.
    auto bytes = std::make_shared<const std::string>(fixture_bytes(b));
    auto clone = clone_xlsx_reader(*st, bytes);
    ASSERT_TRUE(clone);
    // Compares the pointers and not the strings: equal contents in a second table would be a copy
    // and fail this check.
    EXPECT_EQ(clone->shared_strings.get(), st->shared_strings.get());
    EXPECT_EQ(clone->cell_format_kinds, st->cell_format_kinds);
    EXPECT_FALSE(clone_xlsx_reader(*st, std::make_shared<const std::string>("not a zip")));

    // A book without strings or styles still opens. Its string table is a valid pointer to an
    // empty list, so readers need no null check.
    FixtureBook bare;
    bare.sheets.push_back({"A", ""});
    auto plain = open_parallel(fixture_bytes(bare));
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->shared_strings->empty());
    EXPECT_TRUE(plain->cell_format_kinds.empty());

    // Each case copies the bare book, which opened above, and changes one thing, so a refusal can
    // be put down to that change.
    struct Fail { const char* what; FixtureBook book; };
    std::vector<Fail> fails;
    {
        FixtureBook f = bare;
        f.omit_parts = {"xl/_rels/workbook.xml.rels"};
        fails.push_back({"no rels", f});
    }
    {
        FixtureBook f = bare;
        // The state differs from the accepted "hidden" by its capital letter alone, and the strict
        // open refuses it. The fallback test further down relies on this.
        f.sheets[0].state = "Hidden";
        fails.push_back({"state case", f});
    }
    {
        FixtureBook f = bare;
        f.sheets[0].folder = "macrosheets";
        fails.push_back({"macro sheet", f});
    }
    {
        FixtureBook f = bare;
        // The string table lacks its closing sst tag, so the part ends before the table does.
        f.extra_parts = {{"xl/sharedStrings.xml", "<sst><si><t>x</t></si>"}};
        fails.push_back({"strings end early", f});
    }
    {
        FixtureBook f = bare;
        // cellXfs is never closed, so the end tag of styleSheet does not match.
        f.styles = "<styleSheet><cellXfs><xf numFmtId=\"14\"/></styleSheet>";
        fails.push_back({"styles", f});
    }
    for (const Fail& f : fails) EXPECT_FALSE(open_parallel(fixture_bytes(f.book))) << f.what;
}

TEST(ParallelOpen, Date1904Flag) {
    struct Case { const char* value; bool set; } cases[] = {{"1", true}, {"true", true}, {"false", false}, {"0", false}};
    for (const Case& c : cases) {
        FixtureBook b;
        b.sheets.push_back({"A", ""});
        // Rebuild the workbook part with the flag written as given.
        FixtureBook g = b;
        // The fixture's own workbook part is left out and replaced, so the flag can be written in
        // each spelling. The sheet keeps the id rId1, which has to match the relationships the
        // fixture still writes.
        g.omit_parts = {"xl/workbook.xml"};
        g.extra_parts = {{"xl/workbook.xml", std::string("<workbook xmlns:r=\"r\"><workbookPr date1904=\"") + c.value +
                                                 "\"/><sheets><sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"}};
        auto st = open_parallel(fixture_bytes(g));
        ASSERT_TRUE(st) << c.value;
        EXPECT_EQ(st->date1904, c.set) << c.value;
    }
}

// A generated workbook that exercises every cell type on several sheets.
FixtureBook generated_book(size_t sheets, size_t rows, bool date1904) {
    FixtureBook b;
    b.date1904 = date1904;
    b.styles = fixture_date_styles();
    // Fifty strings, matching the modulo 50 in the index of column B below, so no cell points past
    // the table.
    for (int i = 0; i < 50; ++i) b.shared_strings.push_back("<t>text " + std::to_string(i) + "</t>");
    for (size_t s = 0; s < sheets; ++s) {
        std::string data;
        // Different first rows, together with data that starts in column B, give the sheets
        // origins that are not the first cell, and the comparison checks those too.
        size_t first = 1 + s;  // sheets start on different rows
        for (size_t r = first; r < first + rows; ++r) {
            std::string rs = std::to_string(r);
            data += "<row r=\"" + rs + "\">";
            data += "<c r=\"B" + rs + "\" t=\"s\"><v>" + std::to_string((r * 7 + s) % 50) + "</v></c>";
            data += "<c r=\"C" + rs + "\"><v>" + std::to_string(r * 1.5 + s) + "</v></c>";
            data += "<c r=\"D" + rs + "\" s=\"1\"><v>" + std::to_string(40000 + r) + "</v></c>";
            // The first row carries the text and range of a shared formula, and the rows below
            // refer to it by si="0". A reader must shift C2*2 for each of them, as they have no
            // text of their own.
            if (r == first) data += "<c r=\"E" + rs + "\"><f t=\"shared\" ref=\"E" + rs + ":E" + std::to_string(first + rows - 1) +
                                    "\" si=\"0\">C" + rs + "*2</f><v>1</v></c>";
            else data += "<c r=\"E" + rs + "\"><f t=\"shared\" si=\"0\"/><v>1</v></c>";
            // Booleans and errors on each fifth row make the rows uneven, so short and long rows
            // meet in one sheet.
            if (r % 5 == 0) data += "<c r=\"F" + rs + "\" t=\"b\"><v>1</v></c><c r=\"G" + rs + "\" t=\"e\"><v>#REF!</v></c>";
            // A lookup cell has a formula and no stored value, so it tests a formula that stands
            // where the values give nothing.
            if (r % 7 == 0) data += "<c r=\"H" + rs + "\"><f>_xlfn.XLOOKUP(B" + rs + ",B:B,C:C)</f></c>";
            data += "</row>";
        }
        b.sheets.push_back({"Sheet" + std::to_string(s + 1), data});
        // The chart sheet follows Sheet2, which shifts the later ones: Sheet3 has index 3 and part
        // sheet4.xml. Books with fewer than two sheets get no chart.
        if (s == 1) b.sheets.push_back({"Chart1", "", "chartsheets"});
    }
    return b;
}

// Compares names, labels, origins, cells and formulas. Sizes are asserted before indexing, since a
// shorter grid would otherwise be read past its end. A failed ASSERT leaves this helper but not
// the calling test, so what names the file and sheet in the output.
void expect_same_sheets(const std::vector<Sheet>& a, const std::vector<Sheet>& b, const std::string& what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    for (size_t i = 0; i < a.size(); ++i) {
        const Sheet& x = a[i];
        const Sheet& y = b[i];
        EXPECT_EQ(x.name, y.name) << what;
        EXPECT_EQ(x.column_labels, y.column_labels) << what << " " << x.name;
        EXPECT_EQ(x.origin_row, y.origin_row) << what << " " << x.name;
        EXPECT_EQ(x.origin_col, y.origin_col) << what << " " << x.name;
        ASSERT_EQ(x.grid.size(), y.grid.size()) << what << " " << x.name;
        for (size_t r = 0; r < x.grid.size(); ++r) {
            ASSERT_EQ(x.grid[r].size(), y.grid[r].size()) << what << " " << x.name << " row " << r;
            for (size_t c = 0; c < x.grid[r].size(); ++c)
                EXPECT_TRUE(cells_equal(x.grid[r][c], y.grid[r][c])) << what << " " << x.name << " " << r << "," << c;
        }
        // Equal sizes, and each key of x found in y, together mean that both sheets have formulas
        // in the same cells.
        ASSERT_EQ(x.formulas.size(), y.formulas.size()) << what << " " << x.name;
        for (const auto& [key, text] : x.formulas) {
            auto it = y.formulas.find(key);
            ASSERT_NE(it, y.formulas.end()) << what << " " << x.name;
            // As shown and saved: a path that expands defined names keeps the text read beside.
            EXPECT_EQ(*written_formula(x, key, text), *written_formula(y, key, it->second)) << what << " " << x.name;
        }
    }
}

// Fills and borders past the values widen a sheet when the general road applies the
// layout; the values-only path has none. The rows and columns they add must be empty.
void drop_layout_growth(std::vector<Sheet>& general, const std::vector<Sheet>& values) {
    // General sheets are cut down but never extended, so one that is smaller than its counterpart
    // still fails in expect_same_sheets. A different number of sheets is left to that check as
    // well.
    for (size_t i = 0; i < general.size() && i < values.size(); ++i) {
        Sheet& g = general[i];
        const Sheet& v = values[i];
        for (size_t r = v.grid.size(); r < g.grid.size(); ++r) EXPECT_TRUE(g.grid[r].empty()) << g.name << " row " << r;
        if (g.grid.size() > v.grid.size()) g.grid.resize(v.grid.size());
        if (g.column_labels.size() > v.column_labels.size()) g.column_labels.resize(v.column_labels.size());
    }
}

// Loads through load_workbook for use as the reference. The LowMemory profile is what this helper
// relies on to keep the load off the parallel path; otherwise that path could be compared with
// itself.
std::vector<Sheet> general_road(const std::filesystem::path& p, bool header) {
    Workbook wb = new_workbook_record();
    wb.perf_profile = PerfProfile::LowMemory;
    wb.first_row_is_header = header;
    load_workbook(wb, p);
    EXPECT_FALSE(wb.error_notice) << p << ": " << wb.error_notice.value_or("");
    return std::move(wb.sheets);
}

TEST(ParallelValues, SameSheetsAsTheGeneralRoad) {
    if (processor_count() < 2) GTEST_SKIP() << "one processor: the road gives no result";
    TempDir dir;
    std::vector<std::filesystem::path> files = {write_fixture(dir, "gen.xlsx", generated_book(5, 300, false)),
                                                write_fixture(dir, "gen1904.xlsx", generated_book(3, 40, true))};
    // The multi-sheet reference workbooks are most of the comparison.
    for (const auto& f : corpus_files()) files.push_back(f);
    size_t multi = 0;
    for (const auto& f : files) {
        for (bool header : {false, true}) {
            std::optional<std::vector<Sheet>> fast = load_xlsx_values_parallel(f, header);
            std::vector<Sheet> general = general_road(f, header);
            // A workbook with one sheet has no parallel result to compare, so the empty answer is
            // itself the expected outcome.
            if (general.size() < 2) {
                EXPECT_FALSE(fast) << f << ": one sheet takes the general road";
                continue;
            }
            ASSERT_TRUE(fast) << f;
            // Has to come before the comparison, which treats any difference in grid or label size
            // as a failure.
            drop_layout_growth(general, *fast);
            expect_same_sheets(*fast, general, f.filename().string());
            // Counts a file once although it is compared twice, with and without a header.
            multi += !header;
        }
    }
    // The two generated books give 2, so at least two multi-sheet reference workbooks must have
    // taken part.
    EXPECT_GE(multi, 4u);
    // The chart sheet keeps its place as an empty Sheet.
    auto fast = load_xlsx_values_parallel(files[0], false);
    ASSERT_TRUE(fast);
    EXPECT_EQ((*fast)[2].name, "Chart1");
    EXPECT_TRUE((*fast)[2].grid.empty());
    size_t lookups = 0;  // Sheet3 holds rows 3..302, an XLOOKUP on every seventh
    for (size_t r = 3; r <= 302; ++r) lookups += r % 7 == 0;
    // Column E gives 300 formulas, one per row, and the multiples of 7 from 7 to 301 add 43
    // lookups, 343 in all.
    EXPECT_EQ((*fast)[3].formulas.size(), 300u + lookups);
}

// One pass for values and formulas gives what the two separate jobs give, sheet by sheet.
TEST(ParallelValues, OneJobPerSheetMatchesValuesAndFormulasJobs) {
    TempDir dir;
    FixtureBook book = generated_book(3, 60, true);
    // An extra row after a gap, with the awkward cases: A90 refers to shared formula 7 before B90
    // defines it, C90 holds a data table formula, and D90 has a formula without a stored value.
    book.sheets[0].sheet_data += "<row r=\"90\"><c r=\"A90\"><f t=\"shared\" si=\"7\"/><v>3</v></c>"
                           "<c r=\"B90\"><f t=\"shared\" ref=\"A90:B90\" si=\"7\">C1+1</f><v>4</v></c>"
                           "<c r=\"C90\"><f t=\"dataTable\" ref=\"C90\"/><v>5</v></c><c r=\"D90\"><f>1/0</f></c></row>";
    auto bytes = std::make_shared<const std::string>(fixture_bytes(book));
    std::optional<XlsxReaderState> st = open_parallel(*bytes);
    ASSERT_TRUE(st);
    std::vector<std::string> names;
    for (const XlsxSheetPart& p : st->sheets) names.push_back(p.name);
    for (bool header : {false, true}) {
        for (size_t i = 0; i < names.size(); ++i) {
            // Each variant has its own budget, so the cells of one reading do not use up the
            // allowance of the other.
            CellBudget one(workbook_cell_limit()), two(workbook_cell_limit());
            std::optional<SheetShareResult> both = read_sheet_share(*st, names, {{SheetJobKind::Both, i}}, header, one);
            std::optional<SheetShareResult> split = read_sheet_share(
                *st, names, {{SheetJobKind::Values, i}, {SheetJobKind::Formulas, i}}, header, two);
            ASSERT_TRUE(both && split) << names[i];
            ASSERT_EQ(both->sheets.size(), 1u);
            ASSERT_EQ(split->sheets.size(), 1u);
            // The Both job's sheet carries its formulas; the split jobs' are put in as the path does.
            EXPECT_TRUE(both->formulas.empty());
            std::vector<Sheet> a, b;
            a.push_back(std::move(both->sheets[0].second));
            b.push_back(std::move(split->sheets[0].second));
            // A sheet without formulas may give no entry, so there is at most one list, and it is
            // attached only if present.
            ASSERT_LE(split->formulas.size(), 1u);
            if (!split->formulas.empty()) attach_formula_cells(b[0], std::move(split->formulas[0].second));
            expect_same_sheets(a, b, names[i]);
            // Sheet1 holds 60 formulas in column E and 8 lookups on rows 7 to 56, before row 90 is
            // counted. Asking for more than 60 rules out two readings that agree because both
            // missed formulas.
            if (i == 0) {
                EXPECT_GT(a[0].formulas.size(), 60u);
            }
        }
    }
}

TEST(ParallelValues, DamagedPartFallsBackWithoutAnErrorOfItsOwn) {
    if (processor_count() < 2) GTEST_SKIP();
    TempDir dir;
    FixtureBook b = generated_book(3, 10, false);
    b.sheets[0].state = "Hidden";  // the strict open refuses it, the general road reads it
    auto p = write_fixture(dir, "damaged.xlsx", b);
    EXPECT_FALSE(load_xlsx_values_parallel(p, false));
    Workbook wb = new_workbook_record();
    load_workbook(wb, p);
    EXPECT_FALSE(wb.error_notice);
    // Three generated sheets and the chart sheet.
    EXPECT_EQ(wb.sheets.size(), 4u);
    EXPECT_FALSE(wb.sheets[0].formulas.empty());  // from the pre-read thread

    // A worksheet part that is missing fails both paths; the notice is the general road's.
    FixtureBook m = generated_book(3, 10, false);
    // Because of the chart sheet, sheet4.xml is the part of Sheet3, which is the name the notice
    // gives.
    m.omit_parts = {"xl/worksheets/sheet4.xml"};
    auto pm = write_fixture(dir, "missing.xlsx", m);
    EXPECT_FALSE(load_xlsx_values_parallel(pm, false));
    Workbook wm = new_workbook_record();
    load_workbook(wm, pm);
    ASSERT_TRUE(wm.error_notice);
    EXPECT_EQ(*wm.error_notice, "Failed to read sheet 'Sheet3': the worksheet part xl/worksheets/sheet4.xml is missing");

    // A worksheet whose formulas cannot be read still loads with its values... except that
    // values and formulas share the part, so a malformed part fails the Values job too.
    FixtureBook one = generated_book(1, 10, false);
    // An undamaged workbook with one sheet also gets no result from the parallel path.
    EXPECT_FALSE(load_xlsx_values_parallel(write_fixture(dir, "one.xlsx", one), false));
}

TEST(ParallelValues, TraceLines) {
    if (processor_count() < 2) GTEST_SKIP();
    TempDir dir;
    // Several sheets are needed, since a one-sheet book takes the general road and would not print
    // the line about shares.
    auto p = write_fixture(dir, "trace.xlsx", generated_book(3, 20, false));
    // The variable must be set and the capture running before the load, or the trace lines would
    // be missed.
    EnvVar env("QX_LOAD_TRACE", "1");
    StderrCapture cap;
    Workbook wb = new_workbook_record();
    load_workbook(wb, p);
    std::string err = cap.finish();
    // These three steps may finish in any order, so the loop asks just that each line appears once
    // and before the "read+base open" line. If that line were missing, find would return npos and
    // the comparison would pass; the ordered list below checks that it exists.
    for (const char* line : {"[open] styles: ", "[open] rels+workbook: ", "[open] shared strings: "}) {
        size_t at = err.find(line);
        ASSERT_NE(at, std::string::npos) << line << "\n" << err;
        EXPECT_EQ(err.find(line, at + 1), std::string::npos) << line;
        EXPECT_LT(at, err.find("[load] read+base open: "));
    }
    const char* order[] = {"[load] read+base open: ", "[load] all shares joined at ", "[load] sheets assembled at ",
                           "[load] values parsed: ", "[load] formulas joined+merged: ", "[load] visuals joined+applied: "};
    // last holds the position of the previous line, so each phase has to be reported no earlier
    // than the one before it.
    size_t last = 0;
    for (const char* line : order) {
        size_t at = err.find(line);
        ASSERT_NE(at, std::string::npos) << line << "\n" << err;
        EXPECT_GE(at, last) << line;
        last = at;
    }
}

}  // namespace
