#include <gtest/gtest.h>

#include "files/load/sheet_from_range.h"

namespace {

// Worksheet coordinates from an A1 text, for readable fixtures.
void at(const char* a1, uint32_t& row, uint32_t& col) {
    col = 0;
    const char* p = a1;
    while (*p >= 'A' && *p <= 'Z') col = col * 26 + (uint32_t)(*p++ - 'A' + 1);
    col -= 1;
    row = (uint32_t)std::atoi(p) - 1;
}

void text(ValueRange& r, const char* a1, const char* t, ReaderValueKind kind = ReaderValueKind::Text) {
    uint32_t row, col;
    at(a1, row, col);
    value_range_push_text(r, row, col, kind, t);
}

void number(ValueRange& r, const char* a1, double v, ReaderValueKind kind = ReaderValueKind::Float) {
    uint32_t row, col;
    at(a1, row, col);
    value_range_push_number(r, row, col, kind, v);
}

void formula(FormulaRange& f, const char* a1, const char* t) {
    uint32_t row, col;
    at(a1, row, col);
    f.cells.push_back({row, col, t});
}

std::string formula_at(const Sheet& s, uint32_t r, uint32_t c) {
    auto it = s.formulas.find(CellKey{r, c});
    return it == s.formulas.end() ? std::string("<none>") : *it->second;
}

// C3..E4 with a formula in row 3, one left of the range and one right of it.
struct OffsetSheet {
    ValueRange values;
    FormulaRange formulas;
    OffsetSheet() {
        number(values, "C3", 1);
        text(values, "D3", "x");
        number(values, "E3", 3);
        number(values, "C4", 4);
        number(values, "D4", 5);
        value_range_finish(values);
        formula(formulas, "E3", "C3+1");
        formula(formulas, "B4", "1");
        formula(formulas, "G4", "_xlfn.XLOOKUP(A1,B:B,C:C)");
        formula_range_finish(formulas);
    }
};

// Data from C3 is padded up to A1: the sheet opens at A1, the cells in their own places.
TEST(RangeToSheet, OffsetSheetStartsAtA1) {
    OffsetSheet f;
    Sheet s = range_to_sheet("Data", f.values, &f.formulas, false);
    EXPECT_EQ(s.name, "Data");
    EXPECT_EQ(s.origin_row, 0u);
    EXPECT_EQ(s.origin_col, 0u);
    ASSERT_EQ(s.grid.size(), 4u);
    EXPECT_EQ(s.grid[0].size(), 0u);
    EXPECT_EQ(s.grid[2].size(), 5u);
    EXPECT_EQ(s.grid[3].size(), 4u);
    EXPECT_EQ(s.column_labels, (std::vector<std::string>{"A", "B", "C", "D", "E"}));
    EXPECT_EQ(s.grid[2][3].text(), "x");
    EXPECT_EQ(formula_at(s, 2, 4), "=C3+1");
    // Left of the data: kept now, in its own cell. Right of the last: kept beyond every row's end.
    EXPECT_EQ(s.formulas.size(), 3u);
    EXPECT_EQ(formula_at(s, 3, 1), "=1");
    EXPECT_EQ(formula_at(s, 3, 6), "=XLOOKUP(A1,B:B,C:C)");
    EXPECT_EQ(range_grid_cells(f.values, false), 9u) << "the padding counts like cells";
}

// Padding is given up when it would cost millions of cells: the data's start is kept.
TEST(RangeToSheet, FarAwayDataKeepsItsOrigin) {
    struct Case { uint32_t row, col, end_row; bool header; uint32_t want_row, want_col; };
    const Case cases[] = {
        {2, 2, 3, false, 0, 0},
        {1'000'000, 0, 1'000'001, false, 0, 0},       // a million empty rows cost little
        {0, 16000, 1000, false, 0, 16000},            // 16 million cells left of the data
        {10, 300, 20'000, false, 10, 300},
        {2, 2, 3, true, 2, 2},                        // a header row stays the first row
    };
    for (const Case& c : cases) {
        SheetGridStart at = sheet_grid_start(c.row, c.col, c.end_row, c.header);
        EXPECT_EQ(at.row, c.want_row) << c.row << "," << c.col;
        EXPECT_EQ(at.col, c.want_col) << c.row << "," << c.col;
    }
}

TEST(RangeToSheet, HeaderRowBecomesLabelsAndMovesTheOrigin) {
    OffsetSheet f;
    Sheet s = range_to_sheet("Data", f.values, &f.formulas, true);
    EXPECT_EQ(s.origin_row, 3u);
    EXPECT_EQ(s.origin_col, 2u);
    ASSERT_EQ(s.grid.size(), 1u);
    EXPECT_EQ(s.column_labels, (std::vector<std::string>{"1", "x", "3"}));
    // The formula in the header row lies above the origin.
    EXPECT_EQ(formula_at(s, 0, 2), "<none>");
    EXPECT_EQ(formula_at(s, 0, 4), "=XLOOKUP(A1,B:B,C:C)");
}

TEST(RangeToSheet, HeaderWithGapIsPaddedWithLetters) {
    ValueRange v;
    text(v, "A1", "Name");
    text(v, "C1", "Qty");
    number(v, "D2", 7);
    value_range_finish(v);
    Sheet s = range_to_sheet("S", v, nullptr, true);
    EXPECT_EQ(s.column_labels, (std::vector<std::string>{"Name", "", "Qty", "D"}));
    ASSERT_EQ(s.grid.size(), 1u);
    EXPECT_EQ(s.grid[0].size(), 4u);
}

TEST(RangeToSheet, SingleRowWithHeaderLeavesNoRows) {
    ValueRange v;
    text(v, "B5", "a");
    text(v, "C5", "b");
    value_range_finish(v);
    Sheet s = range_to_sheet("S", v, nullptr, true);
    EXPECT_TRUE(s.grid.empty());
    EXPECT_EQ(s.column_labels, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(s.origin_row, 5u);
    EXPECT_EQ(s.origin_col, 1u);
}

TEST(RangeToSheet, EmptyRangeWithAndWithoutHeader) {
    ValueRange v;
    value_range_finish(v);
    for (bool header : {false, true}) {
        Sheet s = range_to_sheet("S", v, nullptr, header);
        EXPECT_TRUE(s.grid.empty());
        EXPECT_TRUE(s.column_labels.empty());
        EXPECT_EQ(s.origin_row, 0u);
        EXPECT_EQ(s.origin_col, 0u);
    }
}

TEST(RangeToSheet, ValueKindsConvert) {
    ValueRange v;
    value_range_push_number(v, 0, 0, ReaderValueKind::DateTime, 45000.5);
    text(v, "B1", "2024-03-01T10:00", ReaderValueKind::IsoDateTime);
    text(v, "C1", "2024-13-45", ReaderValueKind::IsoDateTime);
    text(v, "D1", "#DIV/0!", ReaderValueKind::Error);
    ReaderCell i;
    i.row = 0; i.col = 4; i.kind = ReaderValueKind::Integer; i.integer = 3;
    v.cells.push_back(i);
    ReaderCell b;
    b.row = 0; b.col = 5; b.kind = ReaderValueKind::Bool; b.boolean = true;
    v.cells.push_back(b);
    text(v, "G1", "PT12H", ReaderValueKind::IsoDuration);
    text(v, "H1", "");  // a stored empty string is a value: MATCH finds it, ISBLANK does not
    value_range_finish(v);
    Sheet s = range_to_sheet("S", v, nullptr, false);
    ASSERT_EQ(s.grid.size(), 1u);
    const auto& r = s.grid[0];
    ASSERT_EQ(r.size(), 8u);
    EXPECT_EQ(s.column_labels.size(), 8u);
    EXPECT_EQ(r[0].kind, CellKind::DateTime);
    EXPECT_EQ(r[0].number, 45000.5);
    EXPECT_EQ(r[1].kind, CellKind::DateTime);
    EXPECT_EQ(r[1].number, 45352.0);  // parse_iso_date: the date alone
    EXPECT_EQ(r[2].kind, CellKind::Text);
    EXPECT_EQ(r[2].text(), "2024-13-45");
    EXPECT_EQ(r[3].text(), "#DIV/0!");
    EXPECT_EQ(r[4].kind, CellKind::Number);
    EXPECT_EQ(r[4].number, 3.0);
    EXPECT_EQ(r[5].kind, CellKind::Bool);
    EXPECT_TRUE(r[5].boolean);
    EXPECT_EQ(r[6].text(), "PT12H");
    EXPECT_EQ(r[7].kind, CellKind::Text);
    EXPECT_EQ(r[7].text(), "");
}

TEST(RangeToSheet, EmptyRowsStayInPlaceAndRowsAreExactSize) {
    ValueRange v;
    number(v, "A1", 1);
    value_range_push_number(v, 1, 3, ReaderValueKind::Empty, 0);  // a formula cell without a value
    number(v, "B3", 2);
    value_range_finish(v);
    Sheet s = range_to_sheet("S", v, nullptr, false);
    ASSERT_EQ(s.grid.size(), 3u);
    EXPECT_EQ(s.grid[0].size(), 1u);
    EXPECT_TRUE(s.grid[1].empty());
    EXPECT_EQ(s.grid[2].size(), 2u);
    EXPECT_EQ(s.column_labels.size(), 4u);  // the formula-only cell widens the sheet
}

TEST(FormulaRangeToMap, StripsPrefixesOutsideLiteralsAndLaterWins) {
    FormulaRange f;
    formula(f, "A1", "_xlfn.CONCAT(\"_xlfn.\",B1)");
    formula(f, "A2", "");
    formula(f, "B2", "1");
    formula(f, "B2", "2");
    auto map = formula_range_to_map(f, 0, 0);
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(*map[(CellKey{0, 0})], "=CONCAT(\"_xlfn.\",B1)");
    EXPECT_EQ(*map[(CellKey{1, 1})], "=2");
}

// The map in the order it is walked: two maps built alike list their cells alike.
std::vector<std::pair<std::string, std::string>> walk(const CellKeyMap<SharedText>& map) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [key, text] : map) out.push_back({std::to_string(key.row) + "," + std::to_string(key.col), *text});
    return out;
}

// The range's texts, prepared, in its order; the range is left without them.
std::vector<PreparedFormula> prepare_formulas(FormulaRange&& formulas) {
    std::vector<PreparedFormula> out;
    // An empty text stays in the list, without a text: the map is sized for the whole range.
    for (FormulaCell& f : formulas.cells)
        out.push_back({f.row, f.col, f.text.empty() ? SharedText() : prepare_formula_text(std::move(f.text))});
    formulas.cells.clear();
    return out;
}

// Texts made on one thread and put in the map on another give the map the range gives.
TEST(PreparedFormulas, MapMatchesTheRangesMapForEachOrigin) {
    FormulaRange f;
    formula(f, "A1", "_xlfn.CONCAT(\"_xlfn.\",B1)");
    formula(f, "C1", "SUM(A1:B1)");
    formula(f, "A2", "");
    formula(f, "B2", "1");
    formula(f, "B2", "IF(D30000>E30000,D30000-E30000,0)");
    for (uint32_t r = 2; r < 40; ++r) formula(f, ("D" + std::to_string(r + 1)).c_str(), "_xlfn.STDEV.S(A1:A3)*2+B1");
    struct Origin { uint32_t row, col; } origins[] = {{0, 0}, {1, 0}, {0, 2}, {2, 1}, {50, 0}};
    for (const Origin& o : origins) {
        FormulaRange copy = f;
        CellKeyMap<SharedText> prepared = prepared_formulas_to_map(prepare_formulas(std::move(copy)), o.row, o.col);
        CellKeyMap<SharedText> direct = formula_range_to_map(f, o.row, o.col);
        EXPECT_EQ(walk(prepared), walk(direct)) << o.row << "," << o.col;
    }
}

TEST(PreparedFormulas, TextWithCapacityInFrontKeepsItsBytes) {
    std::string body;
    body.reserve(40);
    body = "IF(D30000>E30000,D30000-E30000,0)";
    const char* before = body.data();
    SharedText t = prepare_formula_text(std::move(body));
    EXPECT_EQ(*t, "=IF(D30000>E30000,D30000-E30000,0)");
    EXPECT_EQ(t->data(), before);
    EXPECT_EQ(*prepare_formula_text("_xlfn._xlws.SORT(A1:A3)"), "=SORT(A1:A3)");
}

TEST(ValueRangeFinish, OutOfOrderCellsAreSortedAndLaterDuplicatesWin) {
    ValueRange v;
    number(v, "C2", 1);
    number(v, "A1", 2);
    number(v, "C2", 3);
    value_range_finish(v);
    ASSERT_EQ(v.cells.size(), 2u);
    EXPECT_EQ(v.cells[0].row, 0u);
    EXPECT_EQ(v.cells[1].number, 3);
    EXPECT_EQ(v.start_col, 0u);
    EXPECT_EQ(v.end_col, 2u);
    EXPECT_EQ(v.end_row, 1u);
}

}  // namespace
