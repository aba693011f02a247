/*
 * Checks the sheet model: cell values, the edits that write them and the small lookups built on a
 * sheet. Cell values live in a grid of rows that may differ in length, while formulas and styles
 * sit in maps keyed by position, so either can exist where the grid has no cell. Edits arrive
 * through write_cell_state, which takes a finished state, or set_cell_from_input, which interprets
 * typed text; the two grow the grid differently. Two counters record the writes: generation moves
 * on each write, formula_revision when a formula is added, changed or removed. The remaining tests
 * cover helpers for labels, colours, paths and cell text.
 */
#include <gtest/gtest.h>

#include "model/sheet.h"
#include "model/workbook.h"

namespace {

// The sheet is moved out of a temporary workbook, so it outlives it and starts at 100 rows by 26
// columns with both counters at 0.
Sheet fresh_sheet() {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    return std::move(wb.sheets[0]);
}

TEST(CellKeyHash, MatchesTheTwoMultiplicationRule) {
    // h = (rotl(h,32) ^ row) * K; h = (rotl(h,32) ^ col) * K, from 0.
    constexpr uint64_t K = 0x9e3779b97f4a7c15ull;
    auto reference = [&](uint32_t r, uint32_t c) {
        uint64_t h = 0;
        h = (((h << 32) | (h >> 32)) ^ r) * K;
        h = (((h << 32) | (h >> 32)) ^ c) * K;
        return h;
    };
    EXPECT_EQ(cell_key_hash({0, 0}), 0u);
    EXPECT_EQ(cell_key_hash({1, 0}), reference(1, 0));
    // Row 0 leaves h at 0 after the first step, and the second gives (0 ^ 1) * K = K. With row 1
    // and column 0 the first step gives K, and the second rotates it by 32 bits and multiplies
    // again.
    EXPECT_EQ(cell_key_hash({0, 1}), K);
    EXPECT_EQ(cell_key_hash({1, 0}), (((K << 32) | (K >> 32))) * K);
    // The rotation between the steps makes the order of row and column count, so mirrored cells do
    // not share a hash here.
    EXPECT_NE(cell_key_hash({1, 2}), cell_key_hash({2, 1}));
    EXPECT_EQ(cell_key_hash({0xffffffffu, 7}), reference(0xffffffffu, 7));
}

TEST(Cell, CopiesAndMovesText) {
    Cell a = Cell::make_text("hello");
    Cell b = a;
    Cell c = std::move(a);
    EXPECT_EQ(b.text(), "hello");
    EXPECT_EQ(c.text(), "hello");
    // A moved-from cell becomes Empty, which is a firm promise here and more than the language
    // gives for a moved-from object.
    EXPECT_TRUE(a.is_empty());
    b = Cell::make_number(2);
    EXPECT_EQ(b.kind, CellKind::Number);
    EXPECT_TRUE(cells_equal(Cell::make_text(""), Cell::make_text("")));
    // 0.0 and -0.0 compare equal as doubles but not in cells_equal. The kind counts as well, so a
    // number and a date of the same value differ.
    EXPECT_FALSE(cells_equal(Cell::make_number(0.0), Cell::make_number(-0.0)));
    EXPECT_FALSE(cells_equal(Cell::make_number(1), Cell::make_datetime(1)));
}

// The letters work like base 26 without a zero digit. One letter covers 0 to 25, and two letters
// cover the next 26 * 26 = 676 numbers, 26 to 701, so 702 is the first with three. 16383 is the
// last column an .xlsx sheet can have.
TEST(ColumnLabels, LettersRightToLeft) {
    struct { uint64_t n; const char* label; } cases[] = {
        {0, "A"}, {25, "Z"}, {26, "AA"}, {27, "AB"}, {51, "AZ"}, {52, "BA"},
        {701, "ZZ"}, {702, "AAA"}, {16383, "XFD"},
    };
    for (auto& c : cases) EXPECT_EQ(column_label(c.n), c.label) << c.n;
    auto v = column_labels(28);
    ASSERT_EQ(v.size(), 28u);
    EXPECT_EQ(v[26], "AA");
    EXPECT_EQ(v[27], "AB");
    EXPECT_TRUE(column_labels(0).empty());
}

TEST(NewWorkbook, OneSheetOfHundredByTwentySix) {
    Workbook wb = new_workbook_record();
    EXPECT_TRUE(wb.sheets.empty());
    EXPECT_EQ(wb.perf_profile, PerfProfile::Balanced);
    EXPECT_EQ(wb.ribbon_tab, 1);
    EXPECT_TRUE(wb.chat.attach_selection);
    EXPECT_EQ(wb.canvas_style.grid, (Rgba{216, 222, 232, 255}));
    // Leftovers of an earlier document, set so that the calls below have something to reset. The
    // status line is the one that must survive.
    wb.path = "/tmp/x.xlsx";
    wb.error_notice = "old";
    wb.status_line = "kept";
    wb.selection = Selection{1, 1, 2, 2};
    wb.open_edit = CellEdit{3, 3};
    wb.edit_text = "=1+";
    new_workbook(wb);
    // The second call shows that the number in the title counts up within one workbook record,
    // giving "Book2", and that the sheet list is replaced, not extended.
    new_workbook(wb);
    EXPECT_EQ(wb.title, "Book2");
    EXPECT_FALSE(wb.path);
    EXPECT_FALSE(wb.error_notice);
    EXPECT_EQ(wb.status_line, "kept");
    EXPECT_FALSE(wb.selection);
    EXPECT_FALSE(wb.open_edit);
    EXPECT_TRUE(wb.edit_text.empty());
    ASSERT_EQ(wb.sheets.size(), 1u);
    const Sheet& s = wb.sheets[0];
    EXPECT_EQ(s.name, "Sheet1");
    EXPECT_EQ(s.grid.size(), 100u);
    EXPECT_EQ(s.grid[99].size(), 26u);
    EXPECT_EQ(s.column_labels.back(), "Z");
}

TEST(ReadCellState, MapsAreConsultedOutsideTheGrid) {
    Sheet s = new_sheet("S", 3, 3);
    s.formulas[{5, 5}] = make_shared_text("=1");
    // A default style still counts as a style once it has a map entry. The reader reports its
    // presence, not whether anything in it is set.
    s.styles[{5, 5}] = CellStyle{};
    CellState st = read_cell_state(s, 5, 5);
    EXPECT_TRUE(st.cell.is_empty());
    ASSERT_TRUE(st.formula);
    EXPECT_EQ(*st.formula, "=1");
    EXPECT_TRUE(st.style);
    // This row does not fit the 32-bit row of a map key. It reads as empty instead of failing.
    EXPECT_TRUE(read_cell_state(s, 1ull << 40, 0).cell.is_empty());
}

// The grid grows to row 200, and the rows in between get the usual 26 cells. Column 30 widens the
// target row alone to 31 cells; the other rows and the column labels stay at 26.
// set_cell_from_input behaves differently and adds whole columns.
TEST(WriteCellState, GrowsRowsAndOnlyTheTargetRow) {
    Sheet s = fresh_sheet();
    CellState st;
    st.cell = Cell::make_number(4);
    write_cell_state(s, 200, 30, st);
    EXPECT_EQ(s.grid.size(), 201u);
    EXPECT_EQ(s.grid[200].size(), 31u);
    EXPECT_EQ(s.grid[150].size(), 26u);
    EXPECT_EQ(s.grid[0].size(), 26u);
    EXPECT_EQ(s.column_labels.size(), 26u);
    EXPECT_EQ(s.generation, 1u);
    EXPECT_EQ(cell_at(s, 200, 30).number, 4);
}

TEST(WriteCellState, FormulaRevisionOnlyOnChange) {
    Sheet s = fresh_sheet();
    CellState st;
    st.formula = make_shared_text("=A1");
    write_cell_state(s, 0, 0, st);
    EXPECT_EQ(s.formula_revision, 1u);
    st.formula = make_shared_text("=A1");  // equal text, new allocation
    write_cell_state(s, 0, 0, st);
    // Formulas are compared by text, not by pointer, so an equal formula in a new allocation does
    // not count as a change.
    EXPECT_EQ(s.formula_revision, 1u);
    st.formula.reset();
    write_cell_state(s, 0, 0, st);
    EXPECT_EQ(s.formula_revision, 2u);
    write_cell_state(s, 0, 0, st);  // removing an absent formula
    EXPECT_EQ(s.formula_revision, 2u);
    // Four writes give a generation of 4, including the two that changed nothing. Code that
    // watches the generation may see it move without a difference.
    EXPECT_EQ(s.generation, 4u);
    st.style = CellStyle{};
    write_cell_state(s, 1, 1, st);
    EXPECT_EQ(s.styles.count({1, 1}), 1u);
    st.style.reset();
    write_cell_state(s, 1, 1, st);
    EXPECT_EQ(s.styles.count({1, 1}), 0u);
    EXPECT_EQ(s.formula_revision, 2u);
}

// Column 27 is two past the last, so two whole columns are added: labels AA and AB, and 28 cells
// in each row, not just the one typed into.
TEST(SetCellFromInput, AppendsColumnsToEveryRow) {
    Sheet s = fresh_sheet();
    set_cell_from_input(s, 0, 27, "x");
    EXPECT_EQ(s.column_labels.size(), 28u);
    EXPECT_EQ(s.column_labels[26], "AA");
    EXPECT_EQ(s.column_labels[27], "AB");
    for (auto& r : s.grid) EXPECT_EQ(r.size(), 28u);
    EXPECT_EQ(cell_at(s, 0, 27).text(), "x");
}

TEST(SetCellFromInput, FormulaKeepsTrailingBlankAndLeavesCell) {
    Sheet s = fresh_sheet();
    s.grid[0][0] = Cell::make_number(9);
    set_cell_from_input(s, 0, 0, "  =SUM(A1:A3) ");
    ASSERT_EQ(s.formulas.count({0, 0}), 1u);
    // Blanks before the "=" are removed and the one at the end is kept as typed. The cell still
    // shows 9, because typing a formula leaves the old value until a recalculation replaces it.
    EXPECT_EQ(*s.formulas.at((CellKey{0, 0})), "=SUM(A1:A3) ");
    EXPECT_EQ(cell_at(s, 0, 0).number, 9);
    EXPECT_EQ(s.formula_revision, 1u);
    set_cell_from_input(s, 0, 0, "  =SUM(A1:A3) ");
    EXPECT_EQ(s.formula_revision, 1u);
    EXPECT_EQ(s.generation, 2u);
}

TEST(SetCellFromInput, StripsFunctionPrefixes) {
    Sheet s = fresh_sheet();
    set_cell_from_input(s, 0, 0, "=_xlfn.XLOOKUP(1,\"_xlfn.x\",_xlfn._xlws.SORT(A1))");
    // Both prefixes in front of SORT go, while the same letters inside the quoted text stay.
    EXPECT_EQ(*s.formulas.at((CellKey{0, 0})), "=XLOOKUP(1,\"_xlfn.x\",SORT(A1))");
}

TEST(SetCellFromInput, ValueReplacesFormula) {
    Sheet s = fresh_sheet();
    set_cell_from_input(s, 2, 2, "=1+1");
    set_cell_from_input(s, 2, 2, "12");
    EXPECT_EQ(s.formulas.count({2, 2}), 0u);
    EXPECT_EQ(cell_at(s, 2, 2).kind, CellKind::Number);
    EXPECT_EQ(cell_at(s, 2, 2).number, 12);
    // One step for adding the formula and one for the value that removed it. The 7 typed next
    // lands where no formula was, so the revision stays at 2.
    EXPECT_EQ(s.formula_revision, 2u);
    set_cell_from_input(s, 3, 3, "7");
    EXPECT_EQ(s.formula_revision, 2u);
}

TEST(SetCellFromInput, PadsAShortRaggedRow) {
    Sheet s = new_sheet("S", 2, 5);
    s.grid[1].resize(1);
    set_cell_from_input(s, 1, 3, "a");
    // The sheet already has five columns, so none are added. The short row is padded just far
    // enough to hold column 3, which makes four cells and not five.
    EXPECT_EQ(s.grid[1].size(), 4u);
    EXPECT_EQ(s.column_labels.size(), 5u);
}

TEST(NearestVisible, WalksForwardThenBack) {
    Sheet s = new_sheet("S", 1, 10);
    // The flags may be shorter than the column count; positions past their end count as visible.
    // From 3 the walk passes the hidden 3 and 4 and stops at 5.
    s.hidden_columns = {0, 0, 0, 1, 1};
    EXPECT_EQ(nearest_visible_column(s, 3, 1, 10), 5u);
    EXPECT_EQ(nearest_visible_column(s, 1, 1, 10), 1u);
    // A start outside the count comes back unchanged. With every column hidden, further down, the
    // start is returned too, so a caller can still end up on a hidden column.
    EXPECT_EQ(nearest_visible_column(s, 20, 1, 10), 20u);
    s.hidden_columns = {0, 0, 0, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(nearest_visible_column(s, 3, 1, 10), 2u);
    s.hidden_columns.assign(10, 1);
    EXPECT_EQ(nearest_visible_column(s, 3, 1, 10), 3u);
    s.hidden_rows = {1, 1, 0};
    // The walk goes towards 0 first, finds row 0 hidden, then turns round and lands on row 2.
    EXPECT_EQ(nearest_visible_row(s, 1, -1, 5), 2u);
}

// The last argument picks the direction: false goes down the column, true goes right along the
// row. From inside a run the edge is its last filled cell; from an empty cell or the end of a run
// it is the next filled cell, or the sheet's last position if there is none.
TEST(FindDataEdge, DownAndRight) {
    Sheet s = new_sheet("S", 10, 10);
    EXPECT_EQ(find_data_edge(s, 0, 0, false), 9u);  // empty column: last row
    for (int r = 2; r <= 6; ++r) s.grid[r][1] = Cell::make_number(r);
    EXPECT_EQ(find_data_edge(s, 2, 1, false), 6u);  // run of filled cells
    EXPECT_EQ(find_data_edge(s, 0, 1, false), 2u);  // next filled
    EXPECT_EQ(find_data_edge(s, 6, 1, false), 9u);  // end of a run: next filled or last
    EXPECT_EQ(find_data_edge(s, 9, 1, false), 9u);
    s.grid[0][3] = Cell::make_text("a");
    s.grid[0][4] = Cell::make_text("b");
    EXPECT_EQ(find_data_edge(s, 0, 3, true), 4u);
    for (int c = 0; c < 10; ++c) s.grid[5][c] = Cell::make_number(1);
    EXPECT_EQ(find_data_edge(s, 5, 0, true), 9u);  // run reaches the end
    s.grid[8].resize(0);  // ragged: short row counts as empty
    EXPECT_EQ(find_data_edge(s, 7, 0, false), 9u);
    Sheet empty;
    EXPECT_EQ(find_data_edge(empty, 0, 0, false), 0u);
}

TEST(CellFormatRuns, BinarySearchOverRows) {
    CellFormatRuns fr;
    format_runs_push(fr, 0, 0, 4);
    format_runs_push(fr, 2, 1, 7);
    format_runs_push(fr, 2, 2, 7);
    format_runs_push(fr, 2, 3, 7);
    format_runs_push(fr, 2, 6, 2);
    // Five pushes make three runs, because neighbouring columns of one row with the same format
    // are joined: columns 1 to 3 with format 7 become one. Column 6 leaves a gap, and lookups in 4
    // and 5 find nothing.
    ASSERT_EQ(fr.runs.size(), 3u);
    EXPECT_EQ(fr.runs[1].last_col, 3u);
    EXPECT_EQ(cell_format_id_at(fr, 2, 1), 7);
    EXPECT_EQ(cell_format_id_at(fr, 2, 3), 7);
    EXPECT_EQ(cell_format_id_at(fr, 2, 0), std::nullopt);
    EXPECT_EQ(cell_format_id_at(fr, 2, 4), std::nullopt);
    EXPECT_EQ(cell_format_id_at(fr, 2, 5), std::nullopt);
    EXPECT_EQ(cell_format_id_at(fr, 2, 6), 2);
    EXPECT_EQ(cell_format_id_at(fr, 1, 0), std::nullopt);
    EXPECT_EQ(cell_format_id_at(fr, 0, 0), 4);
    EXPECT_EQ(cell_format_id_at(fr, 3, 0), std::nullopt);
    EXPECT_EQ(cell_format_id_at(CellFormatRuns{}, 0, 0), std::nullopt);
}

// The index returned is what a cell's number format refers to, so a known format must give its old
// index again and a new one goes at the end.
TEST(InternCustomFormat, FirstMatchOrAppend) {
    Sheet s;
    EXPECT_EQ(intern_custom_format(s, "0.0"), 0u);
    EXPECT_EQ(intern_custom_format(s, "yyyy"), 1u);
    EXPECT_EQ(intern_custom_format(s, "0.0"), 0u);
    EXPECT_EQ(s.custom_formats.size(), 2u);
}

TEST(ParseHexColour, Cases) {
    EXPECT_EQ(parse_hex_colour("FF0000"), (Rgba{255, 0, 0, 255}));
    // Eight digits start with the alpha, which is dropped, and the colour comes out opaque. Its
    // digits must still be valid hex, as "ZZ000000" shows.
    EXPECT_EQ(parse_hex_colour("80FF0000"), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(parse_hex_colour("  00ff00 "), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(parse_hex_colour("F00"), std::nullopt);
    EXPECT_EQ(parse_hex_colour("GG0000"), std::nullopt);
    EXPECT_EQ(parse_hex_colour("ZZ000000"), std::nullopt);
    EXPECT_EQ(parse_hex_colour(""), std::nullopt);
}

TEST(PathStem, LastExtensionOnly) {
    EXPECT_EQ(path_stem_or_workbook("/a/b/report.final.xlsx"), "report.final");
    EXPECT_EQ(path_stem_or_workbook("model.csv"), "model");
    EXPECT_EQ(path_stem_or_workbook(""), "Workbook");
    EXPECT_EQ(path_stem_or_workbook("/"), "Workbook");
    // A byte that is not valid UTF-8 becomes U+FFFD, so the stem can be used as text.
    EXPECT_EQ(path_stem_or_workbook("/x/bad\xff.csv"), "bad\xEF\xBF\xBD");
}

TEST(NonblankCellText, TrimmedEmptinessOnly) {
    Grid g(1);
    g[0].push_back(Cell::make_text("  "));
    g[0].push_back(Cell::make_text(" a "));
    g[0].push_back(Cell::make_number(3));
    EXPECT_EQ(nonblank_cell_text(g, 0, 0), std::nullopt);
    // Trimming decides only whether the cell counts as blank; the text comes back with its spaces.
    // Positions outside the grid give nothing, like blank cells.
    EXPECT_EQ(nonblank_cell_text(g, 0, 1), " a ");
    EXPECT_EQ(nonblank_cell_text(g, 0, 2), "3");
    EXPECT_EQ(nonblank_cell_text(g, 0, 3), std::nullopt);
    EXPECT_EQ(nonblank_cell_text(g, 5, 0), std::nullopt);
}

}  // namespace
