// Dynamic-array results spilled through recalculation into the sheet.
#include <gtest/gtest.h>

#include "formula/calc/recalc.h"
#include "model/format/display_text.h"
#include "support/formula_harness.h"

namespace {

std::string cell_text(Workbook& wb, std::string_view ref) {
    ParsedRef r = harness_ref(wb, ref);
    const Sheet& s = wb.sheets[r.sheet];
    uint32_t gr = r.row - s.origin_row, gc = r.col - s.origin_col;
    if (gr >= s.grid.size() || gc >= s.grid[gr].size()) return "";
    return cell_display_text(s.grid[gr][gc]);
}

// The texts of a rectangle, rows split by ";" and cells by ",".
std::string area_text(Workbook& wb, uint32_t row0, uint32_t col0, uint32_t rows, uint32_t cols) {
    std::string out;
    for (uint32_t r = 0; r < rows; ++r) {
        if (r) out += ";";
        for (uint32_t c = 0; c < cols; ++c) {
            if (c) out += ",";
            std::string ref = std::string(1, (char)('A' + col0 + c)) + std::to_string(row0 + r + 1);
            out += cell_text(wb, ref);
        }
    }
    return out;
}

Workbook data_workbook() {
    Workbook wb;
    wb.sheets.push_back(new_sheet("Sheet1", 1, 1));
    // A1:C4: key, name, flag
    const char* cells[][2] = {{"A1", "3"}, {"B1", "c"}, {"C1", "=TRUE"},  {"A2", "1"}, {"B2", "a"}, {"C2", "=FALSE"},
                              {"A3", "2"}, {"B3", "b"}, {"C3", "=TRUE"},  {"A4", "1"}, {"B4", "a"}, {"C4", "=FALSE"}};
    for (auto& c : cells) type_cell(wb, c[0], c[1]);
    return wb;
}

// Each formula typed into E1 spills over E1 onwards; the expected texts cover the area
// and one row and column beyond it, which must stay empty.
TEST(ArraySpill, ResultsFillTheSheet) {
    struct Case {
        const char* formula;
        uint32_t rows, cols;  // area checked (result plus the empty margin)
        const char* expected;
    };
    const Case cases[] = {
        {"=SEQUENCE(2,3)", 3, 4, "1,2,3,;4,5,6,;,,,"},
        {"=SORT(A1:B4)", 5, 3, "1,a,;1,a,;2,b,;3,c,;,,"},
        {"=SORT(A1:B4,2,-1)", 5, 3, "3,c,;2,b,;1,a,;1,a,;,,"},
        {"=FILTER(A1:B4,C1:C4)", 3, 3, "3,c,;2,b,;,,"},
        {"=UNIQUE(A1:B4)", 4, 3, "3,c,;1,a,;2,b,;,,"},
        {"=MAP(A1:A4,LAMBDA(x,x*10))", 5, 2, "30,;10,;20,;10,;,"},
        {"=MAKEARRAY(2,2,LAMBDA(r,c,r*10+c))", 3, 3, "11,12,;21,22,;,,"},
        {"=SCAN(0,A1:A4,LAMBDA(a,x,a+x))", 5, 2, "3,;4,;6,;7,;,"},
        {"=BYROW(A1:B4,LAMBDA(r,REDUCE(\"\",r,LAMBDA(a,x,a&x))))", 5, 2, "3c,;1a,;2b,;1a,;,"},
        {"=BYCOL(A1:A4,LAMBDA(c,REDUCE(0,c,LAMBDA(a,x,a+x))))", 2, 2, "7,;,"},
        {"=REDUCE(0,A1:A4,LAMBDA(a,x,a+x))", 2, 2, "7,;,"},
        {"=FILTER(A1:A4,C2)", 2, 2, "#CALC!,;,"},  // one column, not selected
        {"=FILTER(B1:B4,A1:A4,\"none\")", 5, 2, "c,;a,;b,;a,;,"},
        {"=FILTER(B1,FALSE,\"none\")", 2, 2, "none,;,"},
        {"=SEQUENCE(1)", 2, 2, "1,;,"},  // a one-cell array stores its element
        {"=MAKEARRAY(2,2,LAMBDA(r,r))", 2, 2, "#VALUE!,;,"},
        {"=MAP(A1:A4,LAMBDA(x,nosuch))", 5, 2, "#CALC!,;#CALC!,;#CALC!,;#CALC!,;,"},
    };
    for (const Case& c : cases) {
        Workbook wb = data_workbook();
        type_cell(wb, "E1", c.formula);
        recalc_sheet(wb, 0, false);
        EXPECT_EQ(area_text(wb, 0, 4, c.rows, c.cols), c.expected) << c.formula;
    }
}

TEST(ArraySpill, SpillAreasAndBlockedSpills) {
    Workbook wb = data_workbook();
    type_cell(wb, "E1", "=SORT(A1:B4)");
    recalc_sheet(wb, 0, false);
    const Sheet& s = wb.sheets[0];
    auto area = s.spills.find(CellKey{0, 4});
    ASSERT_NE(area, s.spills.end());
    EXPECT_EQ(area->second.rows, 4u);
    EXPECT_EQ(area->second.cols, 2u);

    // A value typed inside the area blocks the spill and is kept.
    type_cell(wb, "F3", "keep");
    recalc_edited_range(wb, 0, 2, 5, 2, 5);
    EXPECT_EQ(cell_text(wb, "E1"), "#SPILL!");
    EXPECT_EQ(cell_text(wb, "F3"), "keep");
    EXPECT_EQ(cell_text(wb, "E2"), "");
    EXPECT_TRUE(wb.sheets[0].blocked_spills.count(CellKey{0, 4}));

    // Clearing the blocker lets the array spill again.
    type_cell(wb, "F3", "");
    recalc_edited_range(wb, 0, 2, 5, 2, 5);
    EXPECT_EQ(area_text(wb, 0, 4, 4, 2), "1,a;1,a;2,b;3,c");
    EXPECT_TRUE(wb.sheets[0].blocked_spills.empty());

    // A shrinking result empties the cells it no longer covers.
    type_cell(wb, "G1", "=FILTER(A1:A4,C1:C4)");
    recalc_sheet(wb, 0, false);
    EXPECT_EQ(area_text(wb, 0, 6, 3, 1), "3;2;");
    type_cell(wb, "C3", "=FALSE");
    recalc_edited_range(wb, 0, 2, 2, 2, 2);
    EXPECT_EQ(area_text(wb, 0, 6, 3, 1), "3;;");

    // An edit of the data a spilled array reads re-spills it.
    type_cell(wb, "A2", "0");
    recalc_edited_range(wb, 0, 1, 0, 1, 0);
    EXPECT_EQ(area_text(wb, 0, 4, 4, 2), "0,a;1,a;2,b;3,c");
}

TEST(ArraySpill, OverlapsAndSizeLimits) {
    // The earlier anchor in (row, column) order claims the shared cell B2.
    Workbook wb;
    wb.sheets.push_back(new_sheet("Sheet1", 1, 1));
    type_cell(wb, "B1", "=SEQUENCE(3)");
    type_cell(wb, "A2", "=SEQUENCE(1,2,7)");
    recalc_sheet(wb, 0, false);
    EXPECT_EQ(area_text(wb, 0, 0, 3, 2), ",1;#SPILL!,2;,3");
    EXPECT_TRUE(wb.sheets[0].blocked_spills.count(CellKey{1, 0}));

    // Past 200,000 cells the anchor shows "#SPILL!" without becoming a blocked anchor;
    // above 1,000,000 elements SEQUENCE itself refuses.
    Workbook big;
    big.sheets.push_back(new_sheet("Sheet1", 1, 1));
    type_cell(big, "A1", "=SEQUENCE(1000,201)");
    type_cell(big, "B1", "=SEQUENCE(1001,1000)");
    recalc_sheet(big, 0, false);
    EXPECT_EQ(cell_text(big, "A1"), "#SPILL!");
    EXPECT_TRUE(big.sheets[0].blocked_spills.empty());
    EXPECT_TRUE(big.sheets[0].spills.empty());
    EXPECT_EQ(cell_text(big, "B1"), "#NUM!");
}

}  // namespace
