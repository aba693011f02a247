// The dependency graph built on one thread and on workers: the same graph (points with their
// hash table, ranges) and the same shape tables (texts in order, their bases and shapes, the
// forms, the parse count), on generated sheets of filled-down blocks with "$" anchors,
// references to other and missing sheets, large ranges, texts that do not parse or tokenize,
// texts shared by several cells, empty handles, and caches warmed by an earlier build; also
// with the workers' tables cut into small regions. The workers' listing of the formula map
// gives the evaluation's index the one walking the map gives, and only while it describes it.
//
// Index:
//   generated sheets
//   comparing graphs and shape tables
//   tests
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "formula/calc/eval_batch.h"
#include "formula/calc/formula_cache.h"
#include "formula/calc/formula_index.h"
#include "formula/eval/vm.h"
#include "formula/graph/dependency_graph.h"
#include "model/workbook.h"

namespace {

// ---- generated sheets ----

std::string cell(const char* col, int64_t row) { return row < 1 ? std::string("#REF!") : col + std::to_string(row); }

// Each block fills one column down with copies of one formula, written for row r (1-based).
using BlockText = std::function<std::string(int64_t r)>;
const BlockText BLOCKS[] = {
    [](int64_t r) { return "=" + cell("A", r) + "*2+" + cell("B", r); },
    [](int64_t r) { return "=SUM(" + cell("A", r) + ":" + cell("C", r) + ")"; },
    [](int64_t r) {
        return "=IF(" + cell("D", r) + ">" + cell("E", r) + "," + cell("D", r) + "-" + cell("E", r) + ",0)";
    },
    [](int64_t r) { return "=ROUND(" + cell("F", r) + "/3,2)"; },
    [](int64_t r) { return "=$A$1+" + cell("B", r) + "-" + cell("C", r - 3); },  // the top copies fall off the sheet
    [](int64_t r) { return "=A$1*$B" + std::to_string(r) + "+" + cell("$C", r + 1); },
    [](int64_t r) { return "=Data!" + cell("A", r) + "+" + cell("A", r) + "+sheet1!" + cell("B", r); },
    [](int64_t r) { return "='Other Sheet'!" + cell("B", r) + "*NoSuch!A1+" + cell("G", r); },
    [](int64_t r) {
        return "=SUM(A1:" + cell("A", r + 300) + ")+COUNT(" + cell("B", r) + ":" + cell("C", r + 2) + ")";
    },
    [](int64_t r) {
        return "=SUM(Data!A1:" + cell("B", r) + ")+SUM(" + cell("A", r) + ":Data!B2)+SUM(NoSuch!A1:Sheet1!B3)";
    },
    [](int64_t r) { return "=SUM(" + cell("A", r); },                // does not parse
    [](int64_t r) { return "=" + cell("A", r) + "+"; },              // does not parse
    [](int64_t r) { return "=\"x" + std::to_string(r) + "\"&" + cell("A", r); },
    [](int64_t r) { return "=\"open " + cell("A", r); },              // does not tokenize
    [](int64_t r) { return "='Data!" + cell("A", r); },               // does not tokenize
    [](int64_t r) { return "=LET(x," + cell("A", r) + ":" + cell("B", r) + ",SUM(x)+x)"; },
    [](int64_t r) { return "=SUM(C:C)+" + cell("XFD", r) + "+A1048576"; },
    [](int64_t r) { return " = +" + cell("a", r) + " * " + cell("b", r) + " "; },
};
constexpr size_t BLOCK_KINDS = sizeof BLOCKS / sizeof BLOCKS[0];

struct SheetGen {
    std::mt19937 rng;
    uint32_t pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng); }
};

// A workbook whose first sheet holds `blocks` filled-down blocks of `rows` rows, some cells
// holding another cell's text (one handle) and a few an empty handle.
Workbook generated_workbook(uint32_t seed, uint32_t blocks, uint32_t rows) {
    SheetGen g{std::mt19937(seed)};
    Workbook wb = new_workbook_record();
    wb.sheets.push_back(new_sheet("Sheet1", rows + 10, blocks + 10));
    wb.sheets.push_back(new_sheet("Data", 20, 10));
    wb.sheets.push_back(new_sheet("Other Sheet", 20, 10));
    Sheet& sheet = wb.sheets[0];
    if (seed % 3 == 1) {
        sheet.origin_row = 2;
        sheet.origin_col = 1;
    }
    SharedText last;
    for (uint32_t b = 0; b < blocks; ++b) {
        const BlockText& text = BLOCKS[(b + seed) % BLOCK_KINDS];
        uint32_t col = 3 + b;
        uint32_t first = g.pick(5);
        for (uint32_t r = first; r < rows; ++r) {
            SharedText t = make_shared_text(text((int64_t)r + 1));
            uint32_t roll = g.pick(100);
            if (roll < 8 && last) t = last;  // one text at several cells
            if (roll == 99) t = nullptr;
            sheet.formulas[{r, col}] = t;
            if (t) last = t;
        }
    }
    sheet.formula_revision += 1;
    return wb;
}

// New texts in some cells (a few of them texts the sheet holds elsewhere).
void edit_some_formulas(Workbook& wb, uint32_t seed) {
    SheetGen g{std::mt19937(seed * 7 + 1)};
    Sheet& sheet = wb.sheets[0];
    std::vector<SharedText> texts;
    for (const auto& [key, text] : sheet.formulas) texts.push_back(text);
    for (auto& [key, text] : sheet.formulas) {
        uint32_t roll = g.pick(100);
        if (roll < 10) text = make_shared_text("=" + cell("A", key.row + 2) + "*3+Data!B1");
        else if (roll < 13) text = texts[g.pick((uint32_t)texts.size())];
    }
    sheet.formula_revision += 1;
}

// ---- comparing graphs and shape tables ----

struct GraphPath {
    const char* name;
    unsigned threads;  // 1: the one-thread path
};

Workbook built_on(const Workbook& from, const GraphPath& graph_path) {
    Workbook wb = from;
    wb.dependency_graph = nullptr;
    wb.engine.eval_threads = graph_path.threads;
    wb.engine.parallel_graph_min_formulas = graph_path.threads > 1 ? 1 : 0;
    EXPECT_EQ(dependency_graph_workers(wb, 0), graph_path.threads > 1 ? graph_path.threads : 0u) << graph_path.name;
    build_dependency_graph(wb, 0);
    wb.engine = {};
    return wb;
}

bool same_refs(const std::vector<ShapeRef>& a, const std::vector<ShapeRef>& b) {
    auto same_point = [](const RefPoint& x, const RefPoint& y) {
        return x.row == y.row && x.col == y.col && x.row_relative == y.row_relative && x.col_relative == y.col_relative;
    };
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].is_range != b[i].is_range || !same_point(a[i].first, b[i].first) ||
            !same_point(a[i].second, b[i].second) || a[i].sheet_first != b[i].sheet_first ||
            a[i].sheet_second != b[i].sheet_second)
            return false;
    }
    return true;
}

bool same_program(const SharedProgram& a, const SharedProgram& b) {
    if (!a || !b) return !a && !b;
    if (a->ops.size() != b->ops.size()) return false;
    for (size_t i = 0; i < a->ops.size(); ++i)
        if (!program_ops_equal(a->ops[i], b->ops[i])) return false;
    return true;
}

// Shapes made by each build are distinct objects: they must pair one to one, and paired
// shapes must be alike.
struct ShapePairing {
    std::map<const FormulaShape*, const FormulaShape*> a_to_b, b_to_a;
    bool pair(const FormulaShape* a, const FormulaShape* b) {
        if (!a || !b) return !a && !b;
        auto [ia, new_a] = a_to_b.try_emplace(a, b);
        auto [ib, new_b] = b_to_a.try_emplace(b, a);
        if (ia->second != b || ib->second != a) return false;
        if (!new_a) return true;
        bool same_tree = a->tree.has_value() == b->tree.has_value() &&
                         (!a->tree || (*a->tree != nullptr) == (*b->tree != nullptr));
        return same_tree && same_refs(a->refs, b->refs) && a->program_per_text == b->program_per_text &&
               same_program(a->program, b->program);
    }
};

void expect_same_build(const Workbook& one, const Workbook& many, const std::string& what) {
    const DependencyGraph& a = *one.dependency_graph;
    const DependencyGraph& b = *many.dependency_graph;
    EXPECT_EQ(a.points.keys, b.points.keys) << what;
    EXPECT_EQ(a.points.starts, b.points.starts) << what;
    EXPECT_EQ(a.points.deps, b.points.deps) << what;
    EXPECT_EQ(a.points.table, b.points.table) << what;
    EXPECT_EQ(a.ranges, b.ranges) << what;

    const AstCache& ca = engine_cache(one.ast_cache);
    const AstCache& cb = engine_cache(many.ast_cache);
    EXPECT_EQ(ca.parse_count, cb.parse_count) << what;
    EXPECT_EQ(ca.texts.table, cb.texts.table) << what;
    ASSERT_EQ(ca.texts.entries.size(), cb.texts.entries.size()) << what;
    ShapePairing pairing;
    for (size_t i = 0; i < ca.texts.entries.size(); ++i) {
        const ShapedText& x = ca.texts.entries[i];
        const ShapedText& y = cb.texts.entries[i];
        ASSERT_EQ(x.text.get(), y.text.get()) << what << ", entry " << i;
        EXPECT_EQ(x.base_row, y.base_row) << what << ", " << *x.text;
        EXPECT_EQ(x.base_col, y.base_col) << what << ", " << *x.text;
        EXPECT_TRUE(pairing.pair(x.shape.get(), y.shape.get())) << what << ", " << *x.text;
    }
    ASSERT_EQ(ca.shapes.size(), cb.shapes.size()) << what;
    for (const auto& [form, shape] : ca.shapes) {
        auto it = cb.shapes.find(form);
        ASSERT_NE(it, cb.shapes.end()) << what;
        EXPECT_TRUE(pairing.pair(shape.get(), it->second.get())) << what;
    }
}

// Two indexes of one sheet alike: slots, the map's order, positions, texts, plans.
void expect_same_index(const FormulaIndex& a, const FormulaIndex& b, const std::string& what) {
    EXPECT_EQ(a.keys, b.keys) << what;
    EXPECT_EQ(a.map_order, b.map_order) << what;
    EXPECT_EQ(a.dense, b.dense) << what;
    EXPECT_EQ(a.cells, b.cells) << what;
    EXPECT_EQ(a.table, b.table) << what;
    EXPECT_EQ(a.allowed, b.allowed) << what;
    ASSERT_EQ(a.texts.size(), b.texts.size()) << what;
    for (size_t s = 0; s < a.texts.size(); ++s) ASSERT_EQ(a.texts[s].get(), b.texts[s].get()) << what << ", slot " << s;
    EXPECT_EQ(a.unknown_plans, b.unknown_plans) << what;
    ASSERT_EQ(a.slot_plans.size(), b.slot_plans.size()) << what;
    for (size_t s = 0; s < a.slot_plans.size(); ++s) {
        EXPECT_EQ(a.slot_plans[s].plan, b.slot_plans[s].plan) << what << ", slot " << s;
        EXPECT_EQ(a.slot_plans[s].base_row, b.slot_plans[s].base_row) << what << ", slot " << s;
        EXPECT_EQ(a.slot_plans[s].base_col, b.slot_plans[s].base_col) << what << ", slot " << s;
    }
    ASSERT_EQ(a.plans.size(), b.plans.size()) << what;
    for (size_t r = 0; r < a.plans.size(); ++r) {
        EXPECT_EQ(a.plans[r].program, b.plans[r].program) << what << ", road " << r;
        EXPECT_EQ(a.plans[r].ast, b.plans[r].ast) << what << ", road " << r;
    }
}

// The kept index of sheet 0 against one built by walking the map; `listed`: whether it must
// have come from the graph's listing.
void expect_kept_index_walks_map(Workbook& wb, bool listed, const std::string& what) {
    FormulaIndex walked;
    build_formula_index(walked, wb.sheets[0], nullptr, &engine_cache(wb.program_cache), &engine_cache(wb.ast_cache));
    finish_formula_texts(walked);
    FormulaIndex& kept = kept_formula_index(wb, 0, nullptr);
    EXPECT_EQ((bool)kept.listed_texts, listed) << what;
    finish_formula_texts(kept);
    expect_same_index(walked, kept, what);
}

const GraphPath ONE{"one thread", 1};
const GraphPath WORKERS[] = {{"2 workers", 2}, {"3 workers", 3}, {"8 workers", 8}};

// ---- tests ----

TEST(DependencyGraphPaths, WorkersBuildWhatOneThreadBuilds) {
    struct { uint32_t seed, blocks, rows; } cases[] = {
        {1, 6, 600},             // several runs, few forms
        {2, BLOCK_KINDS, 250},   // every kind of block
        {3, 2 * BLOCK_KINDS, 130},
        {4, 3, 1400},
        {5, 9, 90},              // one run only
    };
    for (auto& c : cases) {
        Workbook fresh = generated_workbook(c.seed, c.blocks, c.rows);
        Workbook warm = built_on(fresh, ONE);  // a cache that knows most texts and forms
        edit_some_formulas(warm, c.seed);
        for (const Workbook* from : {&fresh, &warm}) {
            Workbook a = built_on(*from, ONE);
            for (const GraphPath& graph_path : WORKERS) {
                std::string what =
                    "seed " + std::to_string(c.seed) + (from == &warm ? " warm, " : " cold, ") + graph_path.name;
                Workbook b = built_on(*from, graph_path);
                expect_same_build(a, b, what);
            }
        }
    }
}

// The tables are filled region by region, items running off a region's end carried into the
// next (round the table's end into the first): small regions carry often, and through
// several regions.
TEST(DependencyGraphPaths, SmallRegionsCarryItemsAsOneThreadPlacesThem) {
    struct { uint32_t seed, blocks, rows; } cases[] = {{1, 6, 600}, {2, BLOCK_KINDS, 250}, {4, 3, 1400}};
    for (size_t slots : {2, 16, 128}) {
        set_graph_region_slots(slots);
        for (auto& c : cases) {
            Workbook fresh = generated_workbook(c.seed, c.blocks, c.rows);
            Workbook warm = built_on(fresh, ONE);
            edit_some_formulas(warm, c.seed);
            for (const Workbook* from : {&fresh, &warm}) {
                Workbook a = built_on(*from, ONE);
                for (const GraphPath& graph_path : WORKERS)
                    expect_same_build(a, built_on(*from, graph_path),
                                      "regions of " + std::to_string(slots) + ", seed " + std::to_string(c.seed) +
                                          (from == &warm ? " warm, " : " cold, ") + graph_path.name);
            }
        }
        set_graph_region_slots(0);
    }
}

// The points table is sized from the pairs of a leading part of the map order: a sheet whose
// leading half reads cells and trailing half reads none (or the reverse) gets a wrong size
// from any such part, and the table laid anew must be the one-thread path's.
TEST(DependencyGraphPaths, PointsTableSizedFromAPartOfTheSheet) {
    for (bool reading_first : {true, false}) {
        Workbook wb = new_workbook_record();
        wb.sheets.push_back(new_sheet("Sheet1", 600, 10));
        Sheet& sheet = wb.sheets[0];
        for (uint32_t r = 0; r < 600; ++r)
            for (uint32_t c = 4; c < 9; ++c) sheet.formulas[{r, c}] = nullptr;
        size_t i = 0, half = sheet.formulas.size() / 2;
        for (auto& [key, text] : sheet.formulas) {
            bool reads = (i++ < half) == reading_first;
            std::string row = std::to_string(key.row + 1);
            text = make_shared_text(reads ? "=A" + row + "+B" + row + "*C" + row : "=1+2");
        }
        sheet.formula_revision += 1;
        Workbook a = built_on(wb, ONE);
        for (const GraphPath& graph_path : WORKERS)
            expect_same_build(a, built_on(wb, graph_path), std::string(reading_first ? "reading first, " : "reading last, ") +
                                                         graph_path.name);
    }
}

// The index taken from the workers' listing is the map's, on fresh and warm caches, shared
// texts and empty handles; a map that changed since, or a copied workbook, walks its own map.
TEST(DependencyGraphPaths, IndexFromTheWorkersListingIsTheMapsIndex) {
    struct Change {
        const char* name;
        bool listed;  // the listing still describes the map
        std::function<void(Workbook&)> apply;
    };
    const Change changes[] = {
        {"unchanged", true, [](Workbook&) {}},
        {"formulas edited", false, [](Workbook& wb) { edit_some_formulas(wb, 9); }},
        {"a formula typed", false, [](Workbook& wb) { set_cell_from_input(wb.sheets[0], 3, 3, "=Z9*2"); }},
        {"another sheet put in its place, same revision", false,
         [](Workbook& wb) {
             uint64_t revision = wb.sheets[0].formula_revision;
             wb.sheets[0] = generated_workbook(7, 4, 300).sheets[0];
             wb.sheets[0].formula_revision = revision;
         }},
        {"a sheet inserted before it", false,
         [](Workbook& wb) { wb.sheets.insert(wb.sheets.begin(), wb.sheets[1]); }},
    };
    struct { uint32_t seed, blocks, rows; } cases[] = {{1, 6, 600}, {2, BLOCK_KINDS, 250}, {5, 9, 90}};
    for (auto& c : cases) {
        Workbook fresh = generated_workbook(c.seed, c.blocks, c.rows);
        Workbook warm = built_on(fresh, ONE);
        edit_some_formulas(warm, c.seed);
        for (const Workbook* from : {&fresh, &warm}) {
            for (const Change& change : changes) {
                std::string what = "seed " + std::to_string(c.seed) + (from == &warm ? " warm, " : " cold, ") + change.name;
                Workbook wb = built_on(*from, WORKERS[2]);
                change.apply(wb);
                expect_kept_index_walks_map(wb, change.listed, what);
            }
            Workbook wb = built_on(*from, WORKERS[2]);
            Workbook copy = wb;  // the copy's map has nodes of its own
            expect_kept_index_walks_map(copy, false, "seed " + std::to_string(c.seed) + ", a copied workbook");
            expect_kept_index_walks_map(wb, true, "seed " + std::to_string(c.seed) + ", the original after the copy");
        }
    }
}

// The comparison above is only worth something when the workers are really used.
TEST(DependencyGraphPaths, LargeSheetsTakeWorkersSmallOnesDoNot) {
    Workbook large = generated_workbook(1, 6, PARALLEL_GRAPH_MIN_FORMULAS / 6 + 100);
    Workbook small = generated_workbook(1, 2, 100);
    large.engine.eval_threads = 4;
    small.engine.eval_threads = 4;
    EXPECT_EQ(dependency_graph_workers(large, 0), 4u);
    EXPECT_EQ(dependency_graph_workers(small, 0), 0u);
    large.perf_profile = PerfProfile::LowMemory;  // evaluation would not take workers either
    EXPECT_EQ(dependency_graph_workers(large, 0), 0u);
    large.perf_profile = PerfProfile::Balanced;
    large.engine.shapes = false;  // texts parsed alone: the one-thread path only
    EXPECT_EQ(dependency_graph_workers(large, 0), 0u);
    large.engine.shapes = true;
    large.engine.eval_threads = 1;
    EXPECT_EQ(dependency_graph_workers(large, 0), 0u);
    Workbook three = generated_workbook(1, 3, 200);
    three.engine.parallel_graph_min_formulas = 1;
    three.engine.eval_threads = 3;
    EXPECT_EQ(dependency_graph_workers(three, 0), 3u);
}

}  // namespace
