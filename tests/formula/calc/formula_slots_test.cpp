// A formula store's slots by position, and the store kept between batches: after the formula
// map changed (edited, typed into, a sheet put in its place with the same revision, a sheet
// inserted before it, a copied workbook) the kept store is the one built from the map again.
//
// Index:
//   sheets and comparisons
//   tests
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "formula/calc/formula_cache.h"
#include "formula/calc/formula_store.h"
#include "formula/calc/recalc.h"
#include "formula/graph/dependency_graph.h"
#include "model/workbook.h"

namespace {

// ---- sheets and comparisons ----

// Three filled-down columns and a few cells sharing one text; `salt` changes every text.
Workbook index_workbook(uint32_t rows, int salt) {
    Workbook wb = new_workbook_record();
    wb.sheets.push_back(new_sheet("Sheet1", rows + 5, 8));
    wb.sheets.push_back(new_sheet("Data", 10, 4));
    Sheet& s = wb.sheets[0];
    SharedText shared = make_shared_text("=Data!A1*" + std::to_string(salt));
    for (uint32_t r = 0; r < rows; ++r) {
        std::string n = std::to_string(r + 1);
        s.formulas[{r, 3}] = make_shared_text("=A" + n + "*" + std::to_string(salt) + "+B" + n);
        s.formulas[{r, 4}] = make_shared_text("=SUM(A" + n + ":C" + n + ")");
        s.formulas[{r, 5}] = r % 7 == 0 ? shared : make_shared_text("=ROUND(D" + n + "/3,2)");
    }
    s.formula_revision += 1;
    return wb;
}

// What a batch reads of a store: slots by position, the map's order, the map entries (and so
// the texts), each slot's shape and base.
void expect_same_slots(const FormulaStore& a, const FormulaStore& b, const std::string& what) {
    ASSERT_EQ(a.slots.size(), b.slots.size()) << what;
    EXPECT_EQ(a.map_order, b.map_order) << what;
    for (uint32_t s = 0; s < a.slots.size(); ++s) {
        const CellKey k = a.slots[s].key;
        EXPECT_EQ(k, b.slots[s].key) << what << ", slot " << s;
        EXPECT_EQ(a.slots[s].entry, b.slots[s].entry) << what << ", slot " << s;
        EXPECT_EQ(formula_slot(a, k.row, k.col), formula_slot(b, k.row, k.col)) << what;
        const ShapeAt sa = formula_slot_shape(a, s), sb = formula_slot_shape(b, s);
        EXPECT_EQ(sa.shape, sb.shape) << what << ", slot " << s;
        EXPECT_EQ(sa.base_row, sb.base_row) << what << ", slot " << s;
        EXPECT_EQ(sa.base_col, sb.base_col) << what << ", slot " << s;
    }
    EXPECT_EQ(formula_slot(b, 100000, 3), NO_FORMULA_SLOT) << what;
}

void expect_kept_store_built_again(Workbook& wb, const std::string& what) {
    FormulaStore built;  // the shapes found from the map's texts now
    build_formula_store(built, wb.sheets[0], engine_cache(wb.ast_cache), {});
    build_formula_slots(built, wb.sheets[0]);
    expect_same_slots(built, kept_formula_slots(wb, 0, nullptr), what);
}

// ---- tests ----

// Slots number the formula cells by position, whether they fill their box (a flat table) or
// lie far apart (a map by cell), and whether the map holds them in that order (as a load
// leaves it) or not, with an erased entry before them or none; every other cell has none.
TEST(FormulaStoreSlots, ByPositionCloseTogetherAndFarApart) {
    const std::vector<std::vector<CellKey>> layouts = {
        {{2, 3}, {0, 1}, {1, 1}, {0, 0}, {2, 0}},
        {{400000, 2}, {7, 9000}, {0, 0}, {7, 3}, {1048575, 16383}, {400000, 1}},
        {{0, 0}, {0, 1}, {1, 1}, {2, 0}, {2, 3}},
        {{0, 0}, {7, 3}, {7, 9000}, {400000, 1}, {400000, 2}, {1048575, 16383}},
        {{0, 1}, {0, 0}, {1, 1}, {2, 0}, {2, 3}},
    };
    for (bool erased : {false, true})
    for (const std::vector<CellKey>& cells : layouts) {
        Sheet s = new_sheet("Sheet1", 3, 4);
        if (erased) s.formulas[CellKey{900000, 9}] = make_shared_text("=2");
        for (CellKey k : cells) s.formulas[k] = make_shared_text("=1");
        if (erased) s.formulas.erase(CellKey{900000, 9});
        FormulaStore index;
        index.cells.assign(s.formulas.entry_count(), StoreCell{});
        build_formula_slots(index, s);
        std::vector<CellKey> by_position = cells;
        std::sort(by_position.begin(), by_position.end(),
                  [](CellKey a, CellKey b) { return a.row != b.row ? a.row < b.row : a.col < b.col; });
        ASSERT_EQ(index.slots.size(), by_position.size());
        for (uint32_t slot = 0; slot < by_position.size(); ++slot) EXPECT_EQ(index.slots[slot].key, by_position[slot]);
        EXPECT_EQ(index.dense, cells.size() == 5);
        for (uint32_t slot = 0; slot < by_position.size(); ++slot)
            EXPECT_EQ(formula_slot(index, by_position[slot].row, by_position[slot].col), slot);
        for (CellKey k : {CellKey{1, 0}, CellKey{400000, 3}, CellKey{7, 8999}, CellKey{0, 4}, CellKey{UINT32_MAX, 0},
                          CellKey{900000, 9}})
            EXPECT_EQ(formula_slot(index, k.row, k.col), NO_FORMULA_SLOT) << k.row << "," << k.col;
        // The map's order names each cell's slot, and each slot its cell's entry.
        ASSERT_EQ(index.map_order.size(), cells.size());
        for (uint32_t m = 0; m < cells.size(); ++m) {
            const FormulaSlot& slot = index.slots[index.map_order[m]];
            EXPECT_EQ(slot.key, cells[m]);
            EXPECT_EQ(s.formulas.entry_at(slot.entry).first, cells[m]);
        }
    }
}

TEST(KeptFormulaStore, ChangedMapsAreBuiltAgain) {
    struct Change {
        const char* name;
        std::function<void(Workbook&)> apply;
    };
    const Change changes[] = {
        {"unchanged", [](Workbook&) {}},
        {"a formula typed", [](Workbook& wb) { set_cell_from_input(wb.sheets[0], 3, 3, "=Z9*2"); }},
        {"a formula erased", [](Workbook& wb) { set_cell_from_input(wb.sheets[0], 0, 3, ""); }},
        {"another sheet put in its place, same revision",
         [](Workbook& wb) {
             uint64_t revision = wb.sheets[0].formula_revision;
             wb.sheets[0] = index_workbook(300, 5).sheets[0];
             wb.sheets[0].formula_revision = revision;
         }},
        {"a sheet inserted before it", [](Workbook& wb) { wb.sheets.insert(wb.sheets.begin(), wb.sheets[1]); }},
        {"a copy of the map put back after an erase, same revision",
         [](Workbook& wb) {
             set_cell_from_input(wb.sheets[0], 0, 4, "");
             kept_formula_slots(wb, 0, nullptr);
             CellKeyMap<SharedText> copy = wb.sheets[0].formulas;  // without the erased entry
             wb.sheets[0].formulas = copy;
         }},
    };
    for (const Change& change : changes) {
        Workbook wb = index_workbook(300, 2);
        build_dependency_graph(wb, 0);  // the texts' shapes known to the caches
        kept_formula_slots(wb, 0, nullptr);
        change.apply(wb);
        expect_kept_store_built_again(wb, change.name);
    }
    Workbook wb = index_workbook(300, 2);
    kept_formula_slots(wb, 0, nullptr);
    Workbook copy = wb;
    copy.sheets[0] = index_workbook(300, 3).sheets[0];
    copy.sheets[0].formula_revision = wb.sheets[0].formula_revision;
    expect_kept_store_built_again(copy, "a copied workbook, its sheet replaced");
    expect_kept_store_built_again(wb, "the original after the copy");
}

}  // namespace

namespace {

// Filled-down copies with a "$" part each run a program of their own: a later batch runs the
// ones the first compiled by slot, leaves among them evaluated first, and every result is
// still the text's own after the fixed cell changes.
TEST(FormulaStoreSlots, OwnProgramsOfAnchoredCopiesGiveEachTextsValue) {
    const uint32_t rows = 3000;
    Workbook wb = new_workbook_record();
    wb.sheets.push_back(new_sheet("Sheet1", rows, 4));
    Sheet& s = wb.sheets[0];
    set_cell_from_input(s, 0, 1, "3");
    for (uint32_t r = 0; r < rows; ++r) {
        set_cell_from_input(s, r, 0, std::to_string(r));
        set_cell_from_input(s, r, 2, "=A" + std::to_string(r + 1) + "*$B$1");
    }
    auto expect_values = [&](double b1, const char* when) {
        for (uint32_t r = 0; r < rows; r += 499) {
            const Cell& c = cell_at(wb.sheets[0], r, 2);
            ASSERT_EQ(c.kind, CellKind::Number) << when << ", row " << r;
            EXPECT_EQ(c.number, r * b1) << when << ", row " << r;
        }
    };
    recalc_all_sheets(wb);
    expect_values(3, "first");
    const FormulaStore& store = kept_formula_store(wb, 0);
    ASSERT_EQ(store.own.size(), rows);  // every copy has a program of its own
    recalc_all_sheets(wb);
    expect_values(3, "again");
    EXPECT_EQ(store.own_missing, 0u);
    set_cell_from_input(wb.sheets[0], 0, 1, "5");
    recalc_all_sheets(wb);
    expect_values(5, "after the fixed cell changed");
    ASSERT_EQ(store.leaf.size(), rows);
    EXPECT_EQ(store.leaf[rows - 1], 1);  // reads no formula cell
}

}  // namespace
