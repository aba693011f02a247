// Recalculation: incremental reach, whole sheets, spills and blocking, caches.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "formula/graph/dependency_graph.h"
#include "formula/calc/formula_cache.h"
#include "formula/calc/eval_batch.h"
#include "formula/calc/recalc.h"
#include "formula/calc/recalc_edits.h"
#include "formula/parse/ref_rewrite.h"
#include "model/workbook.h"

namespace {

Workbook one_sheet(uint32_t rows = 20, uint32_t cols = 8) {
    Workbook wb = new_workbook_record();
    wb.sheets.push_back(new_sheet("Sheet1", rows, cols));
    return wb;
}

// What a cell shows: numbers with %.15g, texts as they are, "" for Empty.
std::string shown(const Sheet& s, uint64_t row, uint64_t col) {
    const Cell& c = cell_at(s, row, col);
    char buf[40];
    switch (c.kind) {
    case CellKind::Empty: return "";
    case CellKind::Number:
    case CellKind::DateTime: snprintf(buf, sizeof buf, "%.15g", c.number); return buf;
    case CellKind::Text: return std::string(c.text());
    case CellKind::Bool: return c.boolean ? "TRUE" : "FALSE";
    }
    return "?";
}

// Column of a sheet as "1,2,3" over rows [first, last].
std::string column_text(const Sheet& s, uint64_t col, uint64_t first, uint64_t last) {
    std::string out;
    for (uint64_t r = first; r <= last; ++r) out += (r == first ? "" : ",") + shown(s, r, col);
    return out;
}

// Types into one cell the way an edit does: the cell, then the edit's recalculation.
void edit(Workbook& wb, uint64_t row, uint64_t col, const std::string& text) {
    set_cell_from_input(wb.sheets[0], row, col, text);
    recalc_edited_range(wb, 0, row, col, row, col);
}

TEST(RecalcIncremental, ReachesDependentsThroughChainsAndRanges) {
    Workbook wb = one_sheet(400, 8);
    Sheet& s = wb.sheets[0];
    set_cell_from_input(s, 0, 0, "1");
    set_cell_from_input(s, 0, 1, "=A1*2");                  // B1
    set_cell_from_input(s, 0, 2, "=B1+1");                  // C1, through B1
    set_cell_from_input(s, 0, 3, "=SUMPRODUCT(A1:A300)");   // D1, a large range
    set_cell_from_input(s, 0, 4, "=A2*1");                  // E1, not a dependent
    set_cell_from_input(s, 0, 5, "=A1+G1");                 // F1 reads G1, which is not dirty
    set_cell_from_input(s, 0, 6, "=2");                     // G1
    recalc_all_sheets(wb);
    EXPECT_EQ(shown(s, 0, 2), "3");
    s.grid[0][4] = Cell::make_text("stale");
    s.grid[0][6] = Cell::make_number(7);  // G1's stored result, out of date on purpose

    edit(wb, 0, 0, "5");
    EXPECT_EQ(shown(s, 0, 1), "10");
    EXPECT_EQ(shown(s, 0, 2), "11");
    EXPECT_EQ(shown(s, 0, 3), "5");
    EXPECT_EQ(shown(s, 0, 4), "stale");  // outside the dirty set: not evaluated
    EXPECT_EQ(shown(s, 0, 5), "12");     // G1 read as stored
    EXPECT_EQ(shown(s, 0, 6), "7");

    // An edited formula cell is evaluated itself, and its dependents with it.
    edit(wb, 0, 1, "=A1*3");
    EXPECT_EQ(shown(s, 0, 1), "15");
    EXPECT_EQ(shown(s, 0, 2), "16");
    // A value at the far end of the large range.
    edit(wb, 299, 0, "10");
    EXPECT_EQ(shown(s, 0, 3), "15");
    edit(wb, 300, 0, "1000");  // outside it
    EXPECT_EQ(shown(s, 0, 3), "15");
}

// Whole-column and whole-row formulas follow their inputs through an undoable edit and
// its undo, and a formula copied right and down keeps $C:$C while D:D becomes E:E.
TEST(RecalcIncremental, WholeColumnsAndRowsFollowEditsAndUndo) {
    Workbook wb = one_sheet(10, 8);
    Sheet& s = wb.sheets[0];
    for (uint32_t r = 0; r < 5; ++r) set_cell_from_input(s, r, 0, std::to_string(r + 1));  // A1:A5 = 1..5
    set_cell_from_input(s, 0, 2, "x");
    set_cell_from_input(s, 1, 2, "y");
    set_cell_from_input(s, 2, 2, "x");
    set_cell_from_input(s, 7, 4, "=SUM(A:A)");                              // E8
    set_cell_from_input(s, 7, 5, "=SUMIFS($A:$A,$C:$C,\"x\")");           // F8
    set_cell_from_input(s, 7, 6, "=SUM(2:2)");                              // G8
    set_cell_from_input(s, 8, 4, "=IF(TRUE(),COUNTA(C:C),FALSE())");        // E9
    recalc_all_sheets(wb);
    EXPECT_EQ(shown(s, 7, 4), "15");
    EXPECT_EQ(shown(s, 7, 5), "4");
    EXPECT_EQ(shown(s, 7, 6), "2");
    EXPECT_EQ(shown(s, 8, 4), "3");
    set_cell_value_undoable(wb, CellRange{1, 0, 1, 0}, std::nullopt, std::nullopt, "40", 1, 0);  // A2
    EXPECT_EQ(shown(s, 7, 4), "53");
    EXPECT_EQ(shown(s, 7, 6), "40");
    set_cell_value_undoable(wb, CellRange{1, 2, 1, 2}, std::nullopt, std::nullopt, "x", 1, 2);   // C2
    EXPECT_EQ(shown(s, 7, 5), "44");
    undo_last_action(wb);
    EXPECT_EQ(shown(s, 7, 5), "4");
    undo_last_action(wb);
    EXPECT_EQ(shown(s, 7, 4), "15");
    EXPECT_EQ(shown(s, 7, 6), "2");
    redo_last_action(wb);
    EXPECT_EQ(shown(s, 7, 4), "53");

    auto copied = shift_formula_references("=SUMIFS(D:D,$C:$C,\"x\")", 1, 1);
    ASSERT_TRUE(copied);
    EXPECT_EQ(*copied, "=SUMIFS(E:E,$C:$C,\"x\")");
}

TEST(RecalcIncremental, CycleShowsCircAndEmptySheetsDoNothing) {
    Workbook wb = one_sheet();
    Sheet& s = wb.sheets[0];
    set_cell_from_input(s, 0, 0, "=B1");
    set_cell_from_input(s, 0, 1, "=A1+1");
    recalc_edited_range(wb, 0, 0, 0, 0, 1);
    EXPECT_EQ(shown(s, 0, 0), "#CIRC!");
    EXPECT_EQ(shown(s, 0, 1), "#CIRC!");

    Workbook values = one_sheet();
    set_cell_from_input(values.sheets[0], 0, 0, "1");
    uint64_t generation = values.sheets[0].generation;
    recalc_edited_range(values, 0, 0, 0, 0, 0);
    EXPECT_EQ(values.sheets[0].generation, generation);
    EXPECT_FALSE(values.dependency_graph);  // no formulas: no graph built
}

TEST(RecalcEditedRange, ManualModeOnlyMarksPending) {
    Workbook wb = one_sheet();
    Sheet& s = wb.sheets[0];
    set_cell_from_input(s, 0, 0, "1");
    set_cell_from_input(s, 0, 1, "=A1+1");
    recalc_all_sheets(wb);
    wb.manual_calculation = true;
    edit(wb, 0, 0, "5");
    EXPECT_EQ(shown(s, 0, 1), "2");
    EXPECT_TRUE(wb.recalculation_pending);
    recalc_all_sheets(wb);
    EXPECT_EQ(shown(s, 0, 1), "6");
    EXPECT_FALSE(wb.recalculation_pending);
}

TEST(RecalcEditedRange, MoreThanTenThousandCellsRecalculateTheSheet) {
    // An unrelated formula with a stale stored result shows which path ran.
    struct { uint64_t rows, cols; bool whole_sheet; } cases[] = {
        {10001, 1, true},
        {100, 100, false},
        {1, 1, false},
        {UINT64_MAX, UINT64_MAX, true},  // the count overflows 64 bits
    };
    for (auto& c : cases) {
        Workbook wb = one_sheet(30, 4);
        Sheet& s = wb.sheets[0];
        set_cell_from_input(s, 0, 3, "=1+1");
        s.grid[0][3] = Cell::make_text("stale");
        recalc_edited_range(wb, 0, 5, 0, 5 + (c.rows == UINT64_MAX ? UINT64_MAX - 5 : c.rows - 1),
                            c.cols == UINT64_MAX ? UINT64_MAX : c.cols - 1);
        EXPECT_EQ(shown(s, 0, 3), c.whole_sheet ? "2" : "stale") << c.rows << " x " << c.cols;
    }
}

TEST(RecalcSheet, OtherSheetsFollowEditsThroughTheWorkbookOrder) {
    Workbook wb = new_workbook_record();
    wb.sheets.push_back(new_sheet("Sheet1", 5, 3));
    wb.sheets.push_back(new_sheet("Sheet2", 5, 3));
    set_cell_from_input(wb.sheets[0], 0, 0, "1");
    set_cell_from_input(wb.sheets[1], 0, 0, "=Sheet1!A1*10");
    recalc_all_sheets(wb);
    EXPECT_EQ(shown(wb.sheets[1], 0, 0), "10");
    edit(wb, 0, 0, "2");
    EXPECT_EQ(shown(wb.sheets[1], 0, 0), "20");  // refreshed through the links between sheets
    wb.sheets[0].grid[0][0] = Cell::make_number(3);
    recalc_sheet(wb, 1, false);  // one sheet alone reads the other as stored
    EXPECT_EQ(shown(wb.sheets[1], 0, 0), "30");
    EXPECT_FALSE(recalc_sheet(wb, 7, true));  // no such sheet: nothing
}

// C1 anchors an array of the values in column A.
TEST(Spills, FillReportAndRespill) {
    Workbook wb = one_sheet();
    Sheet& s = wb.sheets[0];
    for (int r = 0; r < 4; ++r) set_cell_from_input(s, r, 0, std::to_string(r + 1));
    set_cell_from_input(s, 0, 2, "=LET(x,A1:A3,x)");
    set_cell_from_input(s, 0, 3, "=C2+1");  // reads a spilled cell
    recalc_all_sheets(wb);
    EXPECT_EQ(column_text(s, 2, 0, 3), "1,2,3,");
    ASSERT_EQ(s.spills.size(), 1u);
    EXPECT_EQ(s.spills.at({0, 2}), (SpillArea{0, 2, 3, 1}));
    EXPECT_TRUE(s.blocked_spills.empty());

    // An input of the array changes: the spill moves and D1 follows in the second pass.
    edit(wb, 1, 0, "5");
    EXPECT_EQ(column_text(s, 2, 0, 3), "1,5,3,");
    EXPECT_EQ(shown(s, 0, 3), "6");

    // A smaller array leaves the old cells empty; tracking reports them.
    set_cell_from_input(s, 0, 2, "=LET(x,A1:A2,x)");
    std::optional<std::vector<CellKey>> changed = recalc_sheet(wb, 0, true);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->size(), 1u);  // only C3 differs
    EXPECT_EQ(column_text(s, 2, 0, 3), "1,5,,");
    EXPECT_FALSE(recalc_sheet(wb, 0, true));  // nothing changes the second time

    // A two-dimensional array.
    set_cell_from_input(s, 5, 2, "=LET(x,A1:B2,x)");
    recalc_all_sheets(wb);
    EXPECT_EQ(s.spills.at({5, 2}), (SpillArea{5, 2, 2, 2}));
    EXPECT_EQ(shown(s, 6, 2), "5");
    EXPECT_EQ(shown(s, 5, 3), "0");  // B1 empty: an empty element is written as 0
}

TEST(Spills, BlockingByValuesFormulasAndEarlierSpills) {
    Workbook wb = one_sheet();
    Sheet& s = wb.sheets[0];
    for (int r = 0; r < 4; ++r) set_cell_from_input(s, r, 0, std::to_string(r + 1));
    set_cell_from_input(s, 0, 2, "=LET(x,A1:A3,x)");
    recalc_all_sheets(wb);

    // A value below the area blocks the larger array; clearing it lets it spill.
    edit(wb, 3, 2, "x");
    edit(wb, 0, 2, "=LET(x,A1:A4,x)");
    EXPECT_EQ(shown(s, 0, 2), "#SPILL!");
    EXPECT_TRUE(s.blocked_spills.count({0, 2}));
    EXPECT_TRUE(s.spills.empty());
    EXPECT_EQ(column_text(s, 2, 1, 3), ",,x");  // the old spill is cleared
    edit(wb, 3, 2, "");
    EXPECT_EQ(column_text(s, 2, 0, 3), "1,2,3,4");
    EXPECT_TRUE(s.blocked_spills.empty());

    // A formula inside the area blocks it too.
    edit(wb, 2, 2, "=1+1");
    EXPECT_EQ(shown(s, 0, 2), "#SPILL!");
    EXPECT_EQ(shown(s, 2, 2), "2");
    edit(wb, 2, 2, "");
    EXPECT_EQ(column_text(s, 2, 0, 3), "1,2,3,4");

    // Overlapping arrays: the first in (row, column) order spills.
    set_cell_from_input(s, 1, 1, "=LET(x,D10:E10,x)");  // B2:C2, overlapping C2
    recalc_all_sheets(wb);
    EXPECT_EQ(shown(s, 0, 2), "1");
    EXPECT_EQ(shown(s, 1, 1), "#SPILL!");
    EXPECT_TRUE(s.blocked_spills.count({1, 1}));
}

// A value typed into a spilled cell is kept and blocks the spill; clearing it
// lets the array spill again.
TEST(Spills, TypedValueInsideTheAreaIsKept) {
    Workbook wb = one_sheet();
    Sheet& s = wb.sheets[0];
    for (int r = 0; r < 3; ++r) set_cell_from_input(s, r, 0, std::to_string(r + 1));
    set_cell_from_input(s, 0, 2, "=LET(x,A1:A3,x)");
    recalc_all_sheets(wb);
    edit(wb, 1, 2, "99");
    EXPECT_EQ(shown(s, 1, 2), "99");
    EXPECT_EQ(shown(s, 0, 2), "#SPILL!");
    EXPECT_EQ(shown(s, 2, 2), "");
    EXPECT_TRUE(s.blocked_spills.count({0, 2}));
    // Later edits elsewhere keep it blocked and the value in place.
    edit(wb, 5, 5, "1");
    EXPECT_EQ(shown(s, 1, 2), "99");
    recalc_all_sheets(wb);
    EXPECT_EQ(shown(s, 1, 2), "99");
    EXPECT_EQ(shown(s, 0, 2), "#SPILL!");
    edit(wb, 1, 2, "");
    EXPECT_EQ(column_text(s, 2, 0, 2), "1,2,3");
    // The same for a pasted rectangle over the area (anchor excluded).
    set_cell_from_input(s, 1, 2, "7");
    set_cell_from_input(s, 2, 2, "8");
    recalc_edited_range(wb, 0, 1, 2, 2, 2);
    EXPECT_EQ(column_text(s, 2, 0, 2), "#SPILL!,7,8");
}

TEST(Spills, GrowthAndSizeLimits) {
    // Near the last row and column the sheet grows, even when blocked; only
    // labels and the written rows are added.
    Workbook wb = one_sheet(10, 4);
    Sheet& s = wb.sheets[0];
    for (int r = 0; r < 5; ++r) set_cell_from_input(s, r, 0, std::to_string(r + 1));
    set_cell_from_input(s, 8, 1, "=LET(x,A1:A5,x)");
    set_cell_from_input(s, 0, 3, "=LET(x,F20:I20,x)");  // 1 x 4 from D1: to column G
    recalc_all_sheets(wb);
    EXPECT_EQ(sheet_row_count(s), 13u);
    EXPECT_EQ(column_text(s, 1, 8, 12), "1,2,3,4,5");
    EXPECT_EQ(sheet_column_count(s), 7u);
    EXPECT_EQ(s.column_labels.back(), "G");
    EXPECT_EQ(s.grid[5].size(), 4u);  // rows the spills do not write stay as they were
    EXPECT_EQ(shown(s, 0, 6), "0");

    Workbook blocked = one_sheet(10, 4);
    Sheet& b = blocked.sheets[0];
    set_cell_from_input(b, 9, 0, "=1+1");             // A10, the last row
    set_cell_from_input(b, 8, 0, "=LET(x,C1:C4,x)");  // A9:A12, blocked by A10
    recalc_all_sheets(blocked);
    EXPECT_EQ(shown(b, 8, 0), "#SPILL!");
    EXPECT_EQ(sheet_row_count(b), 12u);  // grown all the same

    // 200,000 cells spill; one more shows "#SPILL!" without blocking or growing.
    Workbook big = one_sheet(10, 4);
    Sheet& g = big.sheets[0];
    set_cell_from_input(g, 0, 2, "=LET(x,A1:A200000,x)");
    set_cell_from_input(g, 0, 3, "=LET(x,A1:A200001,x)");
    recalc_all_sheets(big);
    EXPECT_EQ(g.spills.size(), 1u);
    EXPECT_EQ(g.spills.at({0, 2}).rows, 200000u);
    EXPECT_EQ(shown(g, 0, 3), "#SPILL!");
    EXPECT_TRUE(g.blocked_spills.empty());
    EXPECT_EQ(sheet_row_count(g), 200000u);

    // An area past the worksheet's last row or column shows "#SPILL!" and grows nothing.
    struct { uint32_t origin_row, origin_col; const char* formula; bool spills; } edge[] = {
        {1048570, 0, "=LET(x,B1048571:B1048576,x)", true},   // ends on the last row
        {1048570, 0, "=LET(x,B1048571:B1048577,x)", false},
        {0, 16380, "=LET(x,XFA2:XFD2,x)", true},            // ends on the last column
        {0, 16380, "=LET(x,XFA2:XFE2,x)", false},
    };
    for (auto& e : edge) {
        Workbook w = one_sheet(3, 3);
        Sheet& sh = w.sheets[0];
        sh.origin_row = e.origin_row;
        sh.origin_col = e.origin_col;
        set_cell_from_input(sh, 0, 0, e.formula);
        recalc_all_sheets(w);
        EXPECT_EQ(sh.spills.size(), e.spills ? 1u : 0u) << e.formula;
        if (!e.spills) {
            EXPECT_EQ(shown(sh, 0, 0), "#SPILL!") << e.formula;
            EXPECT_EQ(sheet_row_count(sh), 3u);
            EXPECT_EQ(sheet_column_count(sh), 3u);
        }
    }
}

// The same paths with an array function rather than a LET-bound range.
TEST(Spills, SequenceFillsBlocksAndRespills) {
    Workbook wb = one_sheet();
    Sheet& s = wb.sheets[0];
    edit(wb, 0, 0, "=SEQUENCE(3)");
    EXPECT_EQ(column_text(s, 0, 0, 3), "1,2,3,");
    EXPECT_EQ(s.spills.at({0, 0}), (SpillArea{0, 0, 3, 1}));
    edit(wb, 3, 0, "7");
    edit(wb, 0, 0, "=SEQUENCE(4)");
    EXPECT_EQ(column_text(s, 0, 0, 3), "#SPILL!,,,7");
    EXPECT_TRUE(s.blocked_spills.count({0, 0}));
    edit(wb, 3, 0, "");
    EXPECT_EQ(column_text(s, 0, 0, 3), "1,2,3,4");
    edit(wb, 0, 2, "=SEQUENCE(200001)");
    EXPECT_EQ(shown(s, 0, 2), "#SPILL!");
    EXPECT_FALSE(s.blocked_spills.count({0, 2}));
    EXPECT_EQ(sheet_row_count(s), 20u);
}

TEST(StoreComputedCell, ComparesBeforeWriting) {
    Workbook wb = one_sheet(3, 3);
    Sheet& s = wb.sheets[0];
    uint64_t g0 = s.generation;
    store_computed_cell(wb.sheets, 0, 1, 1, Cell::make_number(4));
    store_computed_cell(wb.sheets, 0, 1, 1, Cell::make_number(4));
    EXPECT_EQ(s.generation, g0 + 1);
    store_computed_cell(wb.sheets, 0, 1, 1, Cell::make_datetime(4));  // another kind
    EXPECT_EQ(s.generation, g0 + 2);
    store_computed_cell(wb.sheets, 0, 3, 0, Cell::make_number(1));  // past the last row
    store_computed_cell(wb.sheets, 0, 0, 3, Cell::make_number(1));  // past the last column
    EXPECT_EQ(s.generation, g0 + 2);
    EXPECT_EQ(sheet_row_count(s), 3u);
    s.grid[2].resize(1);  // a short row is lengthened only for a real change
    store_computed_cell(wb.sheets, 0, 2, 2, Cell{});
    EXPECT_EQ(s.grid[2].size(), 1u);
    store_computed_cell(wb.sheets, 0, 2, 2, Cell::make_text("t"));
    EXPECT_EQ(s.grid[2].size(), 3u);
    EXPECT_EQ(shown(s, 2, 2), "t");
}

TEST(CalcDurationText, LargestUnitWithoutTrailingZeros) {
    struct { uint64_t ns; const char* text; } cases[] = {
        {0, "0ns"}, {999, "999ns"}, {1000, "1\xC2\xB5s"}, {1500, "1.5\xC2\xB5s"}, {1001, "1.001\xC2\xB5s"},
        {12500000, "12.5ms"}, {999999999, "999.999999ms"}, {1000000000, "1s"}, {1234567891, "1.234567891s"},
        {61000000000ull, "61s"}, {1000010, "1.00001ms"},
    };
    for (auto& c : cases) EXPECT_EQ(calc_duration_text(c.ns), c.text) << c.ns;
}

TEST(RecalcAllTraced, OneLineWithFormulaAndSheetCounts) {
    Workbook wb = new_workbook_record();
    for (int i = 0; i < 3; ++i) wb.sheets.push_back(new_sheet("S" + std::to_string(i), 2000, 2));
    uint32_t placed = 0;
    for (uint32_t r = 0; placed < 5000; ++r)
        for (int i = 0; i < 3 && placed < 5000; ++i, ++placed) set_cell_from_input(wb.sheets[i], r, 1, "=A" + std::to_string(r + 1) + "+1");
    wb.recalculation_pending = true;
    setenv("QX_CALC_TRACE", "1", 1);
    testing::internal::CaptureStderr();
    recalc_all_traced(wb);
    std::string err = testing::internal::GetCapturedStderr();
    unsetenv("QX_CALC_TRACE");
    EXPECT_TRUE(std::regex_match(err, std::regex("\\[calc\\] in-app full recalc: [0-9]+(\\.[0-9]*[1-9])?(s|ms|\xC2\xB5s|ns) "
                                                 "\\(5000 formulas, 3 sheets\\)\n")))
        << err;
    EXPECT_FALSE(wb.recalculation_pending);
    EXPECT_EQ(shown(wb.sheets[2], 0, 1), "1");

    testing::internal::CaptureStderr();
    recalc_all_traced(wb);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(ReleaseEvalCaches, ByProfile) {
    for (PerfProfile p : {PerfProfile::MaxSpeed, PerfProfile::Balanced, PerfProfile::LowMemory, PerfProfile::MinMemory}) {
        Workbook wb = one_sheet();
        wb.perf_profile = p;
        Sheet& s = wb.sheets[0];
        set_cell_from_input(s, 0, 1, "=A1+1");
        recalc_all_sheets(wb);
        build_dependency_graph(wb, 0);
        s.charts.emplace_back();
        s.charts[0].render_cache.data = ChartRenderData{};
        s.display_text_cache.cache.stamp = 5;
        s.display_text_cache.cache.entries[{0, 0}] = DisplayTextEntry{};
        wb.redo_stack.resize(2);
        release_eval_caches(wb);
        bool max = p == PerfProfile::MaxSpeed, low = p == PerfProfile::LowMemory || p == PerfProfile::MinMemory;
        EXPECT_EQ(engine_cache(wb.ast_cache).shapes.empty(), !max);
        EXPECT_EQ(engine_cache(wb.ast_cache).texts.entries.empty(), !max);
        EXPECT_EQ(s.display_text_cache.cache.entries.empty(), !max);
        EXPECT_EQ(s.display_text_cache.cache.stamp, max ? 5u : 0u);
        EXPECT_EQ(!wb.dependency_graph, low);
        EXPECT_EQ(!s.charts[0].render_cache.data, low);
        EXPECT_EQ(wb.redo_stack.empty(), p == PerfProfile::MinMemory);
    }
}

// A running total evaluated on demand from any cell: deep chains of cells
// compute on both paths.
TEST(RecalcSheet, RunningTotalOfTwoHundredThousandRows) {
    // Every worker walks the whole chain on its own; two are enough to show it holds.
    for (PerfProfile p : {PerfProfile::Balanced, PerfProfile::LowMemory}) {
        Workbook wb = one_sheet(200000, 2);
        wb.perf_profile = p;
        wb.engine.eval_threads = 2;
        Sheet& s = wb.sheets[0];
        for (uint32_t r = 0; r < 200000; ++r) {
            s.grid[r][0] = Cell::make_number(1);
            s.formulas[{r, 1}] = make_shared_text(r == 0 ? "=A1" : "=B" + std::to_string(r) + "+A" + std::to_string(r + 1));
        }
        s.formula_revision += 1;
        recalc_all_sheets(wb);
        uint32_t wrong = 0;
        for (uint32_t r = 0; r < 200000; ++r)
            if (s.grid[r][1].kind != CellKind::Number || s.grid[r][1].number != r + 1) ++wrong;
        EXPECT_EQ(wrong, 0u) << (p == PerfProfile::Balanced ? "parallel" : "sequential");
    }
}

}  // namespace
