// Files we write, loaded back by our own reader: the same cells and formulas, at the same addresses.
#include <gtest/gtest.h>

#include "files/load_workbook.h"
#include "files/save_workbook.h"
#include "model/workbook.h"
#include "support/test_support.h"

// Saves a workbook of two sheets with save_workbook, loads it with load_workbook and compares the
// two. The first sheet is compared by grid index, the second by worksheet address, because it
// starts away from A1 and the reader may choose another origin. formula_text gives "" for a cell
// without a formula, so presence can be compared as well as text.
static std::string formula_text(const Sheet& s, uint32_t r, uint32_t c) {
    auto it = s.formulas.find(CellKey{r, c});
    return it == s.formulas.end() || !it->second ? "" : *it->second;
}

TEST(XlsxRoundTrip, ValuesFormulasAndOriginsComeBack) {
    TempDir dir;
    Workbook wb;
    Sheet a = new_sheet("Values", 3, 3);
    a.grid[0] = {Cell::make_number(1.25), Cell::make_text("t <&> \"q\""), Cell::make_bool(false)};
    a.grid[1] = {Cell::make_number(-0.1), Cell::make_number(1e21), Cell::make_text("#DIV/0!")};
    a.grid[2] = {Cell::make_number(2.5), Cell::make_text("xy"), Cell::make_bool(true)};
    a.formulas[{1, 2}] = make_shared_text("=1/0");
    a.formulas[{2, 0}] = make_shared_text("=A1*2");
    a.formulas[{2, 1}] = make_shared_text("=\"x\"&\"y\"");
    // Here too the stored results fit the formulas: A1 is 1.25, so this one is true.
    a.formulas[{2, 2}] = make_shared_text("=A1>1");
    wb.sheets.push_back(std::move(a));
    Sheet b = new_sheet("Offset", 2, 2);
    b.origin_row = 4;
    b.origin_col = 2;
    b.grid[0][0] = Cell::make_number(5);
    b.grid[1][1] = Cell::make_number(10);
    // The formula sits in D6 and reads C5, the sheet's first stored cell: 5*2 is the stored 10.
    b.formulas[{1, 1}] = make_shared_text("=C5*2");
    b.hidden = true;
    wb.sheets.push_back(std::move(b));
    ASSERT_EQ(save_workbook(wb, dir.path / "r.xlsx"), std::nullopt);

    Workbook back;
    load_workbook(back, dir.path / "r.xlsx");
    ASSERT_FALSE(back.error_notice) << *back.error_notice;
    ASSERT_EQ(back.sheets.size(), 2u);
    const Sheet& va = back.sheets[0];
    EXPECT_EQ(va.name, "Values");
    for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t c = 0; c < 3; ++c) {
            EXPECT_TRUE(cells_equal(cell_at(va, r, c), cell_at(wb.sheets[0], r, c))) << r << "," << c;
            // Checks presence only, so a formula lost on a cell, or gained by a plain one, fails.
            EXPECT_EQ(formula_text(va, r, c).empty(), formula_text(wb.sheets[0], r, c).empty()) << r << "," << c;
        }
    EXPECT_NE(formula_text(va, 2, 0).find("A1*2"), std::string::npos);
    const Sheet& vb = back.sheets[1];
    EXPECT_EQ(vb.name, "Offset");
    // Wherever the reader puts its origin, A1 addresses are what must agree.
    auto at = [&](uint32_t row, uint32_t col) { return cell_at(vb, row - vb.origin_row, col - vb.origin_col); };
    EXPECT_EQ(at(4, 2).kind, CellKind::Number);
    EXPECT_EQ(at(4, 2).number, 5);
    // Row 5, column 3 is D6, whatever origin the sheet was loaded with.
    EXPECT_EQ(at(5, 3).number, 10);
    EXPECT_NE(formula_text(vb, 5 - vb.origin_row, 3 - vb.origin_col).find("C5*2"), std::string::npos);
}
