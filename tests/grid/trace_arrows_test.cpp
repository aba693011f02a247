// Tracing precedents and dependents: self and duplicate skips, ranges with their
// rectangle, other and missing sheets, the dependents' order, levels, the cap, grid
// cells on a sheet with an origin, and the state's life.
#include <gtest/gtest.h>

#include "grid/trace_arrows.h"
#include "model/sheet.h"
#include "model/workbook.h"

namespace {

Workbook book(std::initializer_list<const char*> names = {"Sheet1"}) {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    wb.sheets.clear();
    for (const char* n : names) wb.sheets.push_back(new_sheet(n, 30, 30));
    return wb;
}

// Writes to sheet 0 and moves its formula_revision on. A trace state made before the edit then
// counts as old, which EditsAndSheetSwitchesStartAgain checks.
void put(Workbook& wb, uint32_t row, uint32_t col, const char* input) {
    set_cell_from_input(wb.sheets[0], row, col, input);
    wb.sheets[0].formula_revision++;
}

void at(Workbook& wb, uint32_t row, uint32_t col) { wb.selection = Selection{row, col, row, col}; }

// An arrow flattened for comparing: from row and column, to row and column, all counted from 0. A
// range is only noted as present; its rectangle is compared separately.
struct Seen {
    uint32_t fr, fc, tr, tc;
    bool range;
    friend bool operator==(const Seen&, const Seen&) = default;
};
// A missing state gives the same empty vector as a state without arrows, so a test that must tell
// them apart checks wb.trace_arrows as well.
std::vector<Seen> arrows(const Workbook& wb) {
    std::vector<Seen> out;
    if (!wb.trace_arrows) return out;
    for (const TraceArrow& a : wb.trace_arrows->arrows)
        out.push_back({a.from.row, a.from.col, a.to.row, a.to.col, a.range.has_value()});
    return out;
}

}  // namespace

// A repeated reference gives one arrow, a one-cell range counts as a plain cell, and sheet names
// match in any case. References to another sheet or a missing one draw nothing: =Sheet2!A1+A2
// keeps only A2, which is (1, 0).
TEST(TraceArrows, PrecedentsOfOneFormula) {
    struct Case {
        const char* formula;
        std::vector<Seen> expected;  // C1 (0, 2) traced, or A1 for the self-reference
    } cases[] = {
        {"=A1+A1", {{0, 0, 0, 2, false}}},
        {"=SUM(A1:B5)", {{0, 0, 0, 2, true}}},
        {"=SUM(A1:A1)", {{0, 0, 0, 2, false}}},
        {"=Sheet2!A1+A2", {{1, 0, 0, 2, false}}},
        {"=sheet1!A2", {{1, 0, 0, 2, false}}},
        {"=Nosuch!A1", {}},
        {"=SUM(Nosuch!A1:A3)", {}},
        {"=SUM(A1:Nosuch!B2)", {}},
        {"=1+", {}},
        {"=5", {}},
    };
    for (const Case& c : cases) {
        // A new book for each case, because arrows add up in the state from one trace to the next.
        Workbook wb = book({"Sheet1", "Sheet2"});
        put(wb, 0, 2, c.formula);
        at(wb, 0, 2);
        trace_precedents_level(wb);
        EXPECT_EQ(arrows(wb), c.expected) << c.formula;
        EXPECT_EQ(wb.trace_arrows != nullptr, !c.expected.empty()) << c.formula << ": no arrow, no state";
    }
    Workbook self = book();
    put(self, 0, 0, "=A1+B1");
    at(self, 0, 0);
    trace_precedents_level(self);
    EXPECT_EQ(arrows(self), (std::vector<Seen>{{0, 1, 0, 0, false}})) << "no arrow from A1 to itself";
    // The range's rectangle is kept.
    Workbook r = book();
    put(r, 0, 2, "=SUM(A1:B5)");
    at(r, 0, 2);
    trace_precedents_level(r);
    ASSERT_TRUE(r.trace_arrows);
    // The rectangle holds first row, first column, last row and last column, the last ones
    // included: A1:B5 is rows 0 to 4 and columns 0 to 1.
    EXPECT_EQ(*r.trace_arrows->arrows[0].range, (TraceRect{0, 0, 4, 1}));
    // An empty cell leaves no state.
    Workbook empty = book();
    at(empty, 3, 3);
    trace_precedents_level(empty);
    EXPECT_FALSE(empty.trace_arrows);
}

// The arrow for A1:B5 starts at A1, so the second level follows A1's =D1, giving (0, 3) to (0, 0).
// A2 lies in the range but starts no arrow, so its =E1 is left alone.
TEST(TraceArrows, NextLevelsExpandOnlyTheFromCells) {
    Workbook wb = book();
    put(wb, 0, 2, "=SUM(A1:B5)");
    put(wb, 0, 0, "=D1");
    put(wb, 1, 0, "=E1");  // inside the range, not expanded
    at(wb, 0, 2);
    trace_precedents_level(wb);
    trace_precedents_level(wb);
    EXPECT_EQ(arrows(wb), (std::vector<Seen>{{0, 0, 0, 2, true}, {0, 3, 0, 0, false}}));
    trace_precedents_level(wb);  // D1 holds no formula
    trace_precedents_level(wb);
    EXPECT_EQ(arrows(wb).size(), 2u) << "every from cell expanded: nothing changes";
}

// The order is by row, then column, of the formula reached: B1, C1, B2. B1 reads A1 twice and
// still gets one arrow. The range flag stays false for dependents, even for C1, which reads A1
// through a range.
TEST(TraceArrows, DependentsSortedAndOnce) {
    Workbook wb = book();
    put(wb, 1, 1, "=A1*2");
    put(wb, 0, 1, "=A1+A1");
    put(wb, 0, 2, "=SUM(A1:Z1000)");
    at(wb, 0, 0);
    trace_dependents_level(wb);
    EXPECT_EQ(arrows(wb), (std::vector<Seen>{{0, 0, 0, 1, false}, {0, 0, 0, 2, false}, {0, 0, 1, 1, false}}));
    // The next level follows the formulas reached.
    put(wb, 5, 5, "=B2+1");
    at(wb, 0, 0);
    // The edit started a new state; trace twice again.
    trace_dependents_level(wb);
    trace_dependents_level(wb);
    // B1 and B2 are read by C1's range too; C1 reads itself, which is skipped.
    std::vector<Seen> got = arrows(wb);
    // The first three arrows are the first level again; only those added by the second are
    // compared.
    EXPECT_EQ(std::vector<Seen>(got.begin() + 3, got.end()),
              (std::vector<Seen>{{0, 1, 0, 2, false}, {1, 1, 0, 2, false}, {1, 1, 5, 5, false}}));
}

TEST(TraceArrows, ACapOf2000) {
    Workbook wb = book();
    wb.sheets[0] = new_sheet("Sheet1", 2100, 1);
    // Each cell reads the one above it, so a level can add only one arrow. The 2099 formulas would
    // give 2099 arrows in 2100 calls if the cap did not stop them.
    for (uint32_t r = 1; r < 2100; r++) set_cell_from_input(wb.sheets[0], r, 0, "=A" + std::to_string(r));
    wb.sheets[0].formula_revision++;
    at(wb, 0, 0);
    for (int k = 0; k < 2100; k++) trace_dependents_level(wb);
    ASSERT_TRUE(wb.trace_arrows);
    EXPECT_EQ(wb.trace_arrows->arrows.size(), TRACE_ARROW_CAP);
}

TEST(TraceArrows, GridCellsOnASheetWithAnOrigin) {
    Workbook wb = book();
    wb.sheets[0].origin_row = 1;
    wb.sheets[0].origin_col = 1;
    // put takes grid positions while the formula text uses worksheet addresses. With the origin at
    // 1, 1, B2 becomes (0, 0) and A1 would fall at -1, -1.
    put(wb, 2, 2, "=B2");  // B2 is grid (0, 0)
    put(wb, 3, 3, "=A1");  // left of the origin: dropped
    at(wb, 2, 2);
    trace_precedents_level(wb);
    EXPECT_EQ(arrows(wb), (std::vector<Seen>{{0, 0, 2, 2, false}}));
    at(wb, 3, 3);
    trace_precedents_level(wb);
    // Moving the selection keeps the state, so the first arrow is still counted and the dropped
    // reference adds none.
    EXPECT_EQ(arrows(wb).size(), 1u);
}

TEST(TraceArrows, EditsAndSheetSwitchesStartAgain) {
    Workbook wb = book({"Sheet1", "Sheet2"});
    put(wb, 0, 1, "=A1");
    at(wb, 0, 1);
    trace_precedents_level(wb);
    ASSERT_TRUE(wb.trace_arrows);
    drop_stale_trace_state(wb);
    EXPECT_TRUE(wb.trace_arrows);
    wb.active_sheet = 1;
    drop_stale_trace_state(wb);
    EXPECT_FALSE(wb.trace_arrows) << "another sheet";
    wb.active_sheet = 0;
    trace_precedents_level(wb);
    // F6 has no part in the traced formula: an edit anywhere on the sheet ends the state.
    put(wb, 5, 5, "=1");
    drop_stale_trace_state(wb);
    EXPECT_FALSE(wb.trace_arrows) << "a formula changed";
    wb.selection.reset();
    trace_precedents_level(wb);
    EXPECT_FALSE(wb.trace_arrows) << "no selection, nothing traced";
}
