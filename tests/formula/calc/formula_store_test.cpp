// The sheet's formula store: built in ranges on workers it equals the store built on one
// thread, every text's shape and base are what the text-keyed road finds for it alone, and
// runs of one shape down a column stop where the shape, the base or the rows do; shared-formula
// groups a loader hands over give the store the texts give.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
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

// ---------------------------------------------------------------------------
// shared-formula groups handed over

std::string column_letters(uint32_t col) {
    std::string s;
    for (uint64_t c = (uint64_t)col + 1; c; c = (c - 1) / 26) s.insert(s.begin(), char('A' + (c - 1) % 26));
    return s;
}

// Cells of a sheet, each with its text and the group it belongs to (-1: none), inserted in row
// order as a load inserts them; the groups' anchors by cell.
struct GroupedCell {
    uint32_t row, col;
    std::string text;
    int group;
};
struct GroupedSheet {
    Sheet sheet;
    FormulaGroups groups;
};

GroupedSheet grouped_sheet(std::vector<GroupedCell> cells, const std::vector<CellKey>& anchors) {
    std::sort(cells.begin(), cells.end(), [](const GroupedCell& a, const GroupedCell& b) {
        return a.row != b.row ? a.row < b.row : a.col < b.col;
    });
    GroupedSheet g{new_sheet("S", 10, 10), {}};
    g.groups.anchors.assign(anchors.size(), UINT32_MAX);
    for (const GroupedCell& c : cells) {
        const uint32_t e = (uint32_t)g.sheet.formulas.entry_count();
        g.sheet.formulas[{c.row, c.col}] = make_shared_text("=" + c.text);
        for (size_t a = 0; a < anchors.size(); ++a)
            if (anchors[a] == CellKey{c.row, c.col}) g.groups.anchors[a] = e;
        const bool anchor = c.group >= 0 && g.groups.anchors[(size_t)c.group] == e;
        g.groups.group_of.push_back(c.group >= 0 && !anchor ? (uint32_t)c.group + 1 : 0);
    }
    g.sheet.formula_revision += 1;
    return g;
}

// Rows [first, last] of columns [col0, col1] in group `group`, each text made by `text`.
void add_block(std::vector<GroupedCell>& cells, uint32_t first, uint32_t last, uint32_t col0, uint32_t col1, int group,
               const std::function<std::string(uint32_t row, uint32_t col)>& text) {
    for (uint32_t r = first; r <= last; ++r)
        for (uint32_t c = col0; c <= col1; ++c) cells.push_back({r, c, text(r, c), group});
}

// Every cell's shape, base and run in the store built from the groups are those of the
// store built from the texts alone.
void expect_store_of_the_texts(const Sheet& s, const FormulaStore& handed, AstCache& cache, const char* what) {
    FormulaStore texts;
    build_formula_store(texts, s, cache, {});
    ASSERT_EQ(handed.cells.size(), texts.cells.size()) << what;
    auto shape = [](const FormulaStore& st, size_t e) {
        return st.cells[e].shape == NO_STORE_SHAPE ? nullptr : st.shapes[st.cells[e].shape].get();
    };
    for (size_t e = 0; e < texts.cells.size(); ++e) {
        const std::string& text = *s.formulas.entry_at(e).second;
        EXPECT_EQ(shape(handed, e), shape(texts, e)) << what << ": " << text;
        EXPECT_EQ(handed.cells[e].base_row, texts.cells[e].base_row) << what << ": " << text;
        EXPECT_EQ(handed.cells[e].base_col, texts.cells[e].base_col) << what << ": " << text;
        EXPECT_EQ(handed.cells[e].run, texts.cells[e].run) << what << ": " << text;
    }
    ASSERT_EQ(handed.runs.size(), texts.runs.size()) << what;
    for (size_t r = 0; r < texts.runs.size(); ++r) {
        EXPECT_EQ(handed.runs[r].row_first, texts.runs[r].row_first) << what;
        EXPECT_EQ(handed.runs[r].row_last, texts.runs[r].row_last) << what;
        EXPECT_EQ(handed.runs[r].base_row, texts.runs[r].base_row) << what;
    }
}

TEST(FormulaStore, HandedGroupsGiveTheStoreOfTheTexts) {
    eval_workers_ready(4);
    const uint32_t LAST = LAST_WORKSHEET_ROW;
    auto n = [](uint32_t r) { return std::to_string(r + 1); };
    struct Case {
        const char* what;
        std::function<void(std::vector<GroupedCell>&)> cells;
        std::vector<CellKey> anchors;
        size_t handed;  // members that take their anchor's shape unread
    };
    const std::vector<Case> cases = {
        {"filled down", [&](auto& v) { add_block(v, 0, 99, 3, 3, 0, [&](uint32_t r, uint32_t) { return "A" + n(r) + "*2+B" + n(r); }); },
         {{0, 3}}, 99},
        {"an anchor that is not the top left",
         [&](auto& v) { add_block(v, 0, 99, 4, 4, 0, [&](uint32_t r, uint32_t) { return "SUM(A" + n(r) + ":C" + n(r) + ")"; }); },
         {{50, 4}}, 99},
        {"absolute parts",
         [&](auto& v) {
             add_block(v, 0, 49, 5, 5, 0, [&](uint32_t r, uint32_t) { return "$A$1+D" + n(r); });
             add_block(v, 0, 49, 6, 6, 1, [&](uint32_t, uint32_t) { return std::string("$A$1*2"); });
             add_block(v, 0, 49, 7, 7, 2, [&](uint32_t r, uint32_t) { return "A$1+$B" + n(r); });
         },
         {{0, 5}, {0, 6}, {0, 7}}, 147},
        {"a block across columns",
         [&](auto& v) { add_block(v, 0, 19, 7, 9, 0, [&](uint32_t r, uint32_t c) { return column_letters(c - 4) + n(r) + "*3"; }); },
         {{0, 7}}, 59},
        {"members with their own text, other formulas inside the range",
         [&](auto& v) {
             add_block(v, 0, 59, 3, 3, 0, [&](uint32_t r, uint32_t) { return "A" + n(r) + "*2"; });
             v[30] = {30, 3, "A31/7", -1};
             add_block(v, 0, 59, 4, 4, 1, [&](uint32_t r, uint32_t) { return "D" + n(r) + "+1"; });
             for (uint32_t r = 20; r < 25; ++r) v[60 + r] = {r, 4, "1+1", -1};
         },
         {{0, 3}, {0, 4}}, 58 + 54},
        {"whole columns and texts that look like references",
         [&](auto& v) {
             add_block(v, 0, 39, 3, 3, 0, [&](uint32_t r, uint32_t) { return "SUM(A:A)+B" + n(r); });
             add_block(v, 0, 39, 4, 4, 1, [&](uint32_t r, uint32_t) { return "\"A1\"&B" + n(r); });
         },
         {{0, 3}, {0, 4}}, 78},
        {"a group cut by the sheet's edge",
         [&](auto& v) {
             add_block(v, LAST - 5, LAST, 2, 2, 0, [&](uint32_t r, uint32_t) { return r + 1 > LAST ? std::string("#REF!") : "A" + n(r + 1); });
             v.back().group = -1;  // the loader's text of it reads #REF!: no member
         },
         {{LAST - 5, 2}}, 4},
        {"a group its texts do not bear out",
         [&](auto& v) { add_block(v, 0, 29, 3, 3, 0, [&](uint32_t r, uint32_t) { return r == 0 ? std::string("A1+1") : "A" + n(r) + "*5"; }); },
         {{0, 3}}, 0},
        {"an anchor the map does not hold",
         [&](auto& v) { add_block(v, 1, 29, 3, 3, 0, [&](uint32_t r, uint32_t) { return "A" + n(r); }); }, {{0, 3}}, 0},
    };
    for (const Case& c : cases) {
        std::vector<GroupedCell> cells;
        c.cells(cells);
        GroupedSheet g = grouped_sheet(cells, c.anchors);
        for (const std::vector<size_t>& cut : {std::vector<size_t>{}, std::vector<size_t>{7, 30, 1}}) {
            AstCache cache;
            FormulaStore handed;
            build_formula_store(handed, g.sheet, cache, cut, &g.groups);
            EXPECT_EQ(handed.handed_cells, c.handed) << c.what;
            expect_store_of_the_texts(g.sheet, handed, cache, c.what);
        }
    }
}

// Groups handed over hold for the map they came with: the first store takes them, a store
// after a change of the map reads the texts.
TEST(FormulaStore, HandedGroupsHoldForTheirMapAlone) {
    std::vector<GroupedCell> cells;
    add_block(cells, 0, 99, 3, 3, 0, [](uint32_t r, uint32_t) { return "A" + std::to_string(r + 1) + "*2"; });
    for (bool edit : {false, true}) {
        GroupedSheet g = grouped_sheet(cells, {{0, 3}});
        Workbook wb = new_workbook_record();
        wb.sheets.push_back(g.sheet);
        hand_over_formula_groups(wb, 0, std::move(g.groups));
        if (edit) {
            wb.sheets[0].formulas[{40, 3}] = make_shared_text("=A41*3");
            wb.sheets[0].formula_revision += 1;
        }
        const FormulaStore& kept = kept_formula_store(wb, 0);
        EXPECT_EQ(kept.handed_cells, edit ? 0u : 99u);
        expect_store_of_the_texts(wb.sheets[0], kept, engine_cache(wb.ast_cache), edit ? "edited" : "as loaded");
        EXPECT_EQ(&kept_formula_store(wb, 0), &kept);
    }
}

}  // namespace
