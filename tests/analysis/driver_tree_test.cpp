// Driver-tree tracing on the TRACE workbook (openpyxl, re-saved by LibreOffice for cached
// values) and on sheets built in memory, and the reference scanner.
#include <gtest/gtest.h>

#include <chrono>

#include "analysis/analysis_fixtures.h"
#include "analysis/driver_tree.h"

namespace {

std::string trace_ok(const std::vector<Sheet>& sheets, const char* sheet, const char* cell, uint64_t depth = 6,
                     uint64_t nodes = 200) {
    TraceResult r = trace_cell(sheets, sheet, cell, depth, nodes);
    EXPECT_TRUE(r.ok) << r.text;
    return r.text;
}

size_t line_count(const std::string& s) { return (size_t)std::count(s.begin(), s.end(), '\n'); }

TEST(DriverTree, TraceWorkbookTreeExactly) {
    Workbook wb = load_analysis_fixture("trace.xlsx");
    const char* want =
        "- Model!B4 = 255 \xc2\xb7 Check \xc2\xb7 =SUM(C1:C20)+B3\n"
        "  - Model!C1:C20 (20 cells, 10 numeric, sum 55)\n"
        "  - Model!B3 = 200 \xc2\xb7 Revenue \xc2\xb7 =B1*B2\n"
        "    - Model!B1 = 10 \xc2\xb7 Volume\n"
        "    - Model!B2 = 20 \xc2\xb7 Price\n";
    EXPECT_EQ(trace_ok(wb.sheets, "model", "b4"), want);
    for (const char* cell : {"$b$4", " B4 ", "B$4"}) EXPECT_EQ(trace_ok(wb.sheets, "MODEL", cell), want) << cell;
    // Depth 1: the cell and what its formula names, not opened.
    EXPECT_EQ(line_count(trace_ok(wb.sheets, "Model", "B4", 1)), 3u);
    EXPECT_EQ(trace_ok(wb.sheets, "Model", "B4", 0), trace_ok(wb.sheets, "Model", "B4", 1));
    EXPECT_EQ(trace_ok(wb.sheets, "Model", "B4", 4294967296ull), want);  // clamped, not narrowed to 0
}

TEST(DriverTree, ErrorsAreErrors) {
    Workbook wb = load_analysis_fixture("trace.xlsx");
    TraceResult r = trace_cell(wb.sheets, "nosuch", "B4", 6, 200);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "no sheet named nosuch; workbook has [\"Model\"]");
    EXPECT_EQ(trace_cell({}, "x", "A1", 6, 200).text, "no sheet named x; workbook has []");
    EXPECT_EQ(trace_cell(wb.sheets, "Mode", "B4", 6, 200).ok, false);  // equal length only
    for (const char* bad : {"B0", "ABCD1", "B", "B7:B9", "B99999999999", "", "7", "B-1", "B1C"}) {
        SCOPED_TRACE(bad);
        TraceResult e = trace_cell(wb.sheets, "Model", bad, 6, 200);
        EXPECT_FALSE(e.ok);
        EXPECT_EQ(e.text, std::string("bad cell reference ") + bad + " (expected A1 style)");
    }
    // The largest row that fits 32 bits reads; one more does not.
    EXPECT_EQ(parse_a1_cell_ref("A4294967296"), (std::pair<uint32_t, uint32_t>{4294967295u, 0}));
    EXPECT_FALSE(parse_a1_cell_ref("A4294967297"));
    EXPECT_EQ(parse_a1_cell_ref("zz10"), (std::pair<uint32_t, uint32_t>{9, 701}));
}

TEST(DriverTree, RevisitsCyclesLimitsAndOddCells) {
    Workbook wb = new_workbook_record();
    Sheet s = sheet_from_rows("Calc", {{"=B1|1", "=A1|1", "=\"B5\"&C1|0", "=A5|0", "=Z1|0"},
                                       {"=A1+A1+B1|2", "=C3|0", "'My Sheet'!A1|0", "=Other!A1|0", ""},
                                       {"", "", "Notes"}});
    // Cell texts of the formula cells, as the loader would store them.
    s.formulas[CellKey{1, 2}] = make_shared_text("='My Sheet'!A1");
    s.grid[1][2] = Cell::make_number(0);
    Sheet my = sheet_from_rows("My Sheet", {{"7"}});
    wb.sheets = {s, my};
    // A cycle: the second visit of A1 carries the mark and ends there.
    EXPECT_EQ(trace_ok(wb.sheets, "Calc", "A1"),
              "- Calc!A1 = 1 \xc2\xb7 =B1\n"
              "  - Calc!B1 = 1 \xc2\xb7 =A1\n"
              "    - Calc!A1 = 1 \xc2\xb7 =B1 \xe2\x86\xa9\n");
    // One input named twice in one formula is followed once.
    EXPECT_EQ(line_count(trace_ok(wb.sheets, "Calc", "A2")), 5u);
    // Text literals are skipped; an empty cell in a row and a row below the grid.
    EXPECT_EQ(trace_ok(wb.sheets, "Calc", "C1"),
              "- Calc!C1 = 0 \xc2\xb7 =\"B5\"&C1\n"
              "  - Calc!C1 = 0 \xc2\xb7 =\"B5\"&C1 \xe2\x86\xa9\n");
    EXPECT_EQ(trace_ok(wb.sheets, "Calc", "D1"), "- Calc!D1 = 0 \xc2\xb7 =A5\n  - Calc!A5 (outside grid)\n");
    EXPECT_EQ(trace_ok(wb.sheets, "Calc", "E1"), "- Calc!E1 = 0 \xc2\xb7 =Z1\n  - Calc!Z1 = (empty)\n");
    EXPECT_EQ(trace_ok(wb.sheets, "Calc", "B3"), "- Calc!B3 = (empty) \xc2\xb7 Notes\n");
    // A quoted sheet is followed; a missing one costs no node.
    EXPECT_EQ(trace_ok(wb.sheets, "Calc", "C2"),
              "- Calc!C2 = 0 \xc2\xb7 ='My Sheet'!A1\n  - My Sheet!A1 = 7\n");
    EXPECT_EQ(trace_ok(wb.sheets, "Calc", "D2"), "- Calc!D2 = 0 \xc2\xb7 =Other!A1\n  - Other!A1 (sheet not found)\n");

    // Cells left of or above the origin are outside the grid.
    Sheet offset = sheet_from_rows("Off", {{"=A1+C1|0"}});
    offset.origin_row = 2;
    offset.origin_col = 2;
    wb.sheets = {offset};
    EXPECT_EQ(trace_ok(wb.sheets, "Off", "C3"), "- Off!C3 = 0 \xc2\xb7 =A1+C1\n  - Off!A1 (outside grid)\n  - Off!C1 (outside grid)\n");
}

TEST(DriverTree, CapsOnReferencesNodesAndRanges) {
    // A formula naming 30 cells follows the first 24.
    std::string formula = "=";
    std::vector<std::string> row(31, "1");
    for (int k = 1; k <= 30; ++k) formula += (k > 1 ? "+" : "") + std::string("A") + std::to_string(k + 1);
    std::vector<std::vector<std::string>> rows = {{formula + "|30"}};
    for (int k = 0; k < 30; ++k) rows.push_back({"1"});
    Workbook wb = new_workbook_record();
    wb.sheets = {sheet_from_rows("S", rows)};
    std::string text = trace_ok(wb.sheets, "S", "A1", 6, 2000);
    EXPECT_EQ(line_count(text), 25u);
    EXPECT_NE(text.find("- S!A25 = 1\n"), std::string::npos);
    EXPECT_EQ(text.find("S!A26"), std::string::npos);
    // A cap of 3 acts as 8: seven cells and exactly one limit line, at the next cell's depth.
    text = trace_ok(wb.sheets, "S", "A1", 6, 3);
    EXPECT_EQ(line_count(text), 9u);
    EXPECT_EQ(text.substr(text.size() - 27), "  \xe2\x80\xa6 (node limit reached)\n");
    EXPECT_EQ(text.find("node limit"), text.rfind("node limit"));

    // Eight cells open one by one, rows outermost; nine are summarised.
    wb.sheets = {sheet_from_rows("S", {{"=SUM(B1:C4)|0", "1", "2"}, {"", "3", "4"}, {"", "5"}, {"", "6", "x"}})};
    text = trace_ok(wb.sheets, "S", "A1");
    EXPECT_EQ(line_count(text), 9u);
    EXPECT_NE(text.find("  - S!B1 = 1\n  - S!C1 = 2\n  - S!B2 = 3\n"), std::string::npos);
    wb.sheets[0].formulas[CellKey{0, 0}] = make_shared_text("=SUM(B1:D3)");
    EXPECT_EQ(trace_ok(wb.sheets, "S", "A1"), "- S!A1 = 0 \xc2\xb7 =SUM(B1:D3)\n  - S!B1:D3 (9 cells, 5 numeric, sum 15)\n");
    // A range of 10^13 cells over a small sheet answers at once.
    wb.sheets[0].formulas[CellKey{0, 0}] = make_shared_text("=SUM(A1:ZZZ9999999)+SUM(B:B)+SUM($B$1:$C$1048576)");
    auto start = std::chrono::steady_clock::now();
    text = trace_ok(wb.sheets, "S", "A1");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_NE(text.find("  - S!A1:ZZZ9999999 (182779981722 cells, 7 numeric, sum 21)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  - S!B1:C1048576 (2097152 cells, 6 numeric, sum 21)\n"), std::string::npos);
}

TEST(DriverTree, ScannerTable) {
    struct ScanCase {
        const char* formula;
        std::vector<std::string> refs;
    };
    const ScanCase cases[] = {
        {"=SUM(B2:B4)", {"B2:B4"}},
        {"=$A$1:$B$2*c3", {"A1:B2", "C3"}},
        {"='My Sheet'!A1+'It''s'!B2", {"My Sheet!A1", "It's!B2"}},
        {"=Q1!A1+Q1", {"Q1!A1", "Q1"}},
        {"=LOG10(A1)", {"A1"}},
        {"=SUM(A:A)+B:B", {}},
        {"=\"B5\"&C1", {"C1"}},
        {"=Sheet1!A1:B3+Data_2.x!C7", {"Sheet1!A1:B3", "Data_2.x!C7"}},
        {"=A1+A1+a1", {"A1"}},
        {"=ABCD1+AB12345678+AB1234567", {"AB1234567"}},
        {"=Inputs! B7", {"Inputs!B7"}},
        {"=Inputs!(B7)", {"B7"}},
        {"=A1:B2(", {"A1"}},
        {"='unclosed!A1", {}},
        {"=Sheet\xc2\xa0!A1", {"A1"}},  // a word must be directly followed by "!"
        {"=IF(TRUE,A01,B2)", {"A01", "B2"}},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.formula);
        EXPECT_EQ(extract_formula_refs(c.formula), c.refs);
    }
}

}  // namespace
