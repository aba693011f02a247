// The index kept between batches: after the formula map changed (edited, typed into, a sheet
// put in its place with the same revision, a sheet inserted before it, a copied workbook) the
// kept index is the one built by walking the map again.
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
#include "formula/calc/formula_index.h"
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

// What a batch reads of an index: slots by position, the map's order, the texts, the plans.
void expect_same_index(const FormulaIndex& a, const FormulaIndex& b, const std::string& what) {
    EXPECT_EQ(a.keys, b.keys) << what;
    EXPECT_EQ(a.map_order, b.map_order) << what;
    ASSERT_EQ(a.texts.size(), b.texts.size()) << what;
    for (size_t s = 0; s < a.texts.size(); ++s) ASSERT_EQ(a.texts[s].get(), b.texts[s].get()) << what << ", slot " << s;
    for (const CellKey& k : a.keys) EXPECT_EQ(formula_slot(a, k.row, k.col), formula_slot(b, k.row, k.col)) << what;
    EXPECT_EQ(formula_slot(b, 100000, 3), NO_FORMULA_SLOT) << what;
    ASSERT_EQ(a.slot_plans.size(), b.slot_plans.size()) << what;
    for (size_t s = 0; s < a.slot_plans.size(); ++s) {
        EXPECT_EQ(a.slot_plans[s].base_row, b.slot_plans[s].base_row) << what << ", slot " << s;
        EXPECT_EQ(a.slot_plans[s].base_col, b.slot_plans[s].base_col) << what << ", slot " << s;
        const EvalPlan* pa = a.slot_plans[s].plan == UNKNOWN_PLAN ? nullptr : &a.plans[a.slot_plans[s].plan];
        const EvalPlan* pb = b.slot_plans[s].plan == UNKNOWN_PLAN ? nullptr : &b.plans[b.slot_plans[s].plan];
        ASSERT_EQ(pa == nullptr, pb == nullptr) << what << ", slot " << s;
        if (pa) EXPECT_EQ(pa->ast, pb->ast) << what << ", slot " << s;
    }
}

void expect_kept_index_walks_map(Workbook& wb, const std::string& what) {
    FormulaIndex walked;
    FormulaStore store;  // the shapes found from the map's texts now
    build_formula_store(store, wb.sheets[0], engine_cache(wb.ast_cache), {});
    build_formula_index(walked, wb.sheets[0], nullptr, &engine_cache(wb.program_cache), &engine_cache(wb.ast_cache),
                        &store);
    finish_formula_texts(walked);
    FormulaIndex& kept = kept_formula_index(wb, 0, nullptr);
    finish_formula_texts(kept);
    expect_same_index(walked, kept, what);
}

// ---- tests ----

// Slots number the formula cells by position, whether they fill their box (a flat table) or
// lie far apart (a map by cell); every other cell has none.
TEST(FormulaIndexSlots, ByPositionCloseTogetherAndFarApart) {
    const std::vector<std::vector<CellKey>> layouts = {
        {{2, 3}, {0, 1}, {1, 1}, {0, 0}, {2, 0}},
        {{400000, 2}, {7, 9000}, {0, 0}, {7, 3}, {1048575, 16383}, {400000, 1}},
    };
    for (const std::vector<CellKey>& cells : layouts) {
        Sheet s = new_sheet("Sheet1", 3, 4);
        for (CellKey k : cells) s.formulas[k] = make_shared_text("=1");
        FormulaIndex index;
        build_formula_index(index, s, nullptr, nullptr, nullptr);
        finish_formula_texts(index);
        std::vector<CellKey> by_position = cells;
        std::sort(by_position.begin(), by_position.end(),
                  [](CellKey a, CellKey b) { return a.row != b.row ? a.row < b.row : a.col < b.col; });
        EXPECT_EQ(index.keys, by_position);
        EXPECT_EQ(index.dense, cells.size() == 5);
        for (uint32_t slot = 0; slot < by_position.size(); ++slot)
            EXPECT_EQ(formula_slot(index, by_position[slot].row, by_position[slot].col), slot);
        for (CellKey k : {CellKey{1, 0}, CellKey{400000, 3}, CellKey{7, 8999}, CellKey{0, 4}, CellKey{UINT32_MAX, 0}})
            EXPECT_EQ(formula_slot(index, k.row, k.col), NO_FORMULA_SLOT) << k.row << "," << k.col;
    }
}

TEST(KeptFormulaIndex, ChangedMapsAreWalkedAgain) {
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
    };
    for (const Change& change : changes) {
        Workbook wb = index_workbook(300, 2);
        build_dependency_graph(wb, 0);  // the texts' shapes known to the caches
        kept_formula_index(wb, 0, nullptr);
        finish_formula_texts(kept_formula_index(wb, 0, nullptr));
        change.apply(wb);
        expect_kept_index_walks_map(wb, change.name);
    }
    Workbook wb = index_workbook(300, 2);
    finish_formula_texts(kept_formula_index(wb, 0, nullptr));
    Workbook copy = wb;
    copy.sheets[0] = index_workbook(300, 3).sheets[0];
    copy.sheets[0].formula_revision = wb.sheets[0].formula_revision;
    expect_kept_index_walks_map(copy, "a copied workbook, its sheet replaced");
    expect_kept_index_walks_map(wb, "the original after the copy");
}

}  // namespace
