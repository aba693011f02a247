// The sheet's formula store: built in ranges on workers it equals the store built on one
// thread, every text's shape and base are what the text-keyed road finds for it alone, and
// runs of one shape down a column stop where the shape, the base or the rows do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formula/calc/eval_threads.h"
#include "formula/calc/formula_cache.h"
#include "formula/calc/formula_store.h"
#include "formula/calc/formula_store.h"
#include "model/workbook.h"

namespace {

// Columns of filled copies (the map's order interleaves them by row), a copy of another
// shape and one of the same shape at another base in the middle of runs, copies with "$"
// anchors, a text that does not tokenize, one that does not parse, an empty text and an
// erased entry.
Sheet mixed_sheet(uint32_t rows) {
    Sheet s = new_sheet("S", rows, 8);
    for (uint32_t r = 0; r < rows; ++r) {
        std::string n = std::to_string(r + 1);
        s.formulas[{r, 3}] = make_shared_text("=A" + n + (r == rows / 3 ? "*3+B" : "*2+B") + n);
        s.formulas[{r, 4}] = make_shared_text(r == rows / 2 ? "=SUM(A1:C1)" : "=SUM(A" + n + ":C" + n + ")");
        s.formulas[{r, 5}] = make_shared_text("=$A$1+D" + n);
        if (r % 97 == 5) s.formulas[{r, 6}] = make_shared_text("=\"open");
        if (r % 97 == 30) s.formulas[{r, 6}] = make_shared_text("=A1+)");
        if (r % 89 == 3) s.formulas[{r, 7}] = SharedText();
    }
    s.formulas.erase(CellKey{7, 3});
    s.formula_revision += 1;
    return s;
}

TEST(FormulaStore, RangesOnWorkersGiveTheOneThreadStore) {
    eval_workers_ready(4);
    Sheet s = mixed_sheet(3000);
    AstCache cache;
    FormulaStore one;
    build_formula_store(one, s, cache, {});
    ASSERT_EQ(one.cells.size(), s.formulas.entry_count());
    EXPECT_EQ(one.shapes.size(), 5u);  // D, the odd D, E, F, and the form that does not parse
    const std::vector<std::vector<size_t>> cuts = {{1, 1, 1}, {1000, 1000, 1000, 1000}, {4500}, {7, 3000, 13}};
    for (const std::vector<size_t>& cut : cuts) {
        FormulaStore parts;
        build_formula_store(parts, s, cache, cut);
        ASSERT_EQ(parts.shapes.size(), one.shapes.size()) << cut.size();
        for (size_t i = 0; i < one.shapes.size(); ++i) EXPECT_EQ(parts.shapes[i], one.shapes[i]);
        ASSERT_EQ(parts.cells.size(), one.cells.size());
        for (size_t e = 0; e < one.cells.size(); ++e) {
            EXPECT_EQ(parts.cells[e].shape, one.cells[e].shape) << e;
            EXPECT_EQ(parts.cells[e].run, one.cells[e].run) << e;
        }
        ASSERT_EQ(parts.runs.size(), one.runs.size());
    }
}

TEST(FormulaStore, EachTextHasTheShapeItHasAlone) {
    Sheet s = mixed_sheet(600);
    AstCache cache;
    FormulaStore store;
    build_formula_store(store, s, cache, {200, 200});
    AstCache alone;  // the text-keyed road, on a cache of its own
    for (size_t e = 0; e < s.formulas.entry_count(); ++e) {
        const auto& [cell, text] = s.formulas.entry_at(e);
        const StoreCell& c = store.cells[e];
        if (CellKeyMap<SharedText>::entry_erased(s.formulas.entry_at(e)) || !text) {
            EXPECT_EQ(c.shape, NO_STORE_SHAPE) << e;
            continue;
        }
        ShapeAt at = resolve_formula_shape(alone, nullptr, text);
        if (!at.shape) {
            EXPECT_EQ(c.shape, NO_STORE_SHAPE) << *text;
            continue;
        }
        ASSERT_NE(c.shape, NO_STORE_SHAPE) << *text;
        const FormulaShape& mine = *store.shapes[c.shape];
        EXPECT_EQ(mine.tree.has_value(), at.shape->tree.has_value()) << *text;
        EXPECT_EQ(mine.program != nullptr, at.shape->program != nullptr) << *text;
        EXPECT_EQ(mine.refs.size(), at.shape->refs.size()) << *text;
        EXPECT_EQ(c.base_row, at.base_row) << *text;
        EXPECT_EQ(c.base_col, at.base_col) << *text;
    }
    // One parse per form, whatever the cut; the text that does not tokenize counts per text.
    EXPECT_EQ(cache.parse_count, alone.parse_count);
}

TEST(FormulaStore, RunsStopWhereTheShapeOrTheRowsDo) {
    Sheet s = mixed_sheet(40);
    AstCache cache;
    FormulaStore store;
    build_formula_store(store, s, cache, {});
    auto run_of = [&](uint32_t row, uint32_t col) -> const ShapeRun* {
        for (size_t e = 0; e < s.formulas.entry_count(); ++e)
            if (s.formulas.entry_at(e).first == CellKey{row, col}) {
                uint32_t r = store.cells[e].run;
                return r == NO_STORE_RUN ? nullptr : &store.runs[r];
            }
        return nullptr;
    };
    struct Case {
        uint32_t row, col, first, last;
    };
    // D loses row 8 (erased) and has a copy of another shape at row 14; E one at another base
    // at row 21; F's "$" part keeps one shape.
    const Case cases[] = {{0, 3, 0, 6},   {8, 3, 8, 12},   {13, 3, 13, 13}, {14, 3, 14, 39},
                          {0, 4, 0, 19},  {20, 4, 20, 20}, {21, 4, 21, 39}, {39, 5, 0, 39}};
    for (const Case& c : cases) {
        const ShapeRun* r = run_of(c.row, c.col);
        ASSERT_TRUE(r) << c.row << "," << c.col;
        EXPECT_EQ(r->row_first, c.first) << c.row << "," << c.col;
        EXPECT_EQ(r->row_last, c.last) << c.row << "," << c.col;
    }
    EXPECT_EQ(run_of(5, 6), nullptr);   // no shape
    EXPECT_EQ(run_of(30, 6), nullptr);  // a form without a tree joins no run
}

// The kept store follows the map: a changed formula is read again.
TEST(FormulaStore, KeptStoreFollowsTheMap) {
    Workbook wb = new_workbook_record();
    wb.sheets.push_back(mixed_sheet(50));
    const FormulaStore* kept = &kept_formula_store(wb, 0);
    size_t shapes = kept->shapes.size();
    EXPECT_EQ(&kept_formula_store(wb, 0), kept);
    wb.sheets[0].formulas[{0, 3}] = make_shared_text("=A1/4");
    wb.sheets[0].formula_revision += 1;
    kept = &kept_formula_store(wb, 0);
    EXPECT_EQ(kept->shapes.size(), shapes + 1);
}

// A copy of the map put back at the same revision squeezes out the erased entry: every entry
// after it has another number, and the kept store is read again.
TEST(FormulaStore, KeptStoreFollowsACopiedMap) {
    Workbook wb = new_workbook_record();
    wb.sheets.push_back(mixed_sheet(50));
    kept_formula_store(wb, 0);
    Sheet& s = wb.sheets[0];
    CellKeyMap<SharedText> copy = s.formulas;
    s.formulas = copy;
    ASSERT_EQ(s.formulas.entry_count(), s.formulas.size());
    const FormulaStore& kept = kept_formula_store(wb, 0);
    FormulaStore fresh;
    build_formula_store(fresh, s, engine_cache(wb.ast_cache), {});
    ASSERT_EQ(kept.cells.size(), fresh.cells.size());
    for (size_t e = 0; e < fresh.cells.size(); ++e) {
        EXPECT_EQ(kept.cells[e].base_row, fresh.cells[e].base_row) << e;
        EXPECT_EQ(kept.cells[e].base_col, fresh.cells[e].base_col) << e;
    }
}

}  // namespace
