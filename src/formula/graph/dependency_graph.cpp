// dependency_graph.cpp: building the same-sheet dependency graph.
//
// Index:
//   sheet-name resolution
//   PointDependents
//   adding point and range references
//   build_dependency_graph
//   append_direct_dependents
#include "formula/graph/dependency_graph.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "formula/calc/formula_cache.h"
#include "formula/parse/ast.h"
#include "formula/parse/ref_rewrite.h"
#include "model/workbook.h"

// ---------------------------------------------------------------------------
// sheet-name resolution

namespace {

enum class SheetMatch : uint8_t { ThisSheet, OtherSheet, NoSheet };

// Names resolve to the first sheet whose name matches ignoring ASCII case.
// The lower-cased index is built on the first named reference only.
struct SheetResolver {
    const std::vector<Sheet>& sheets;
    uint64_t this_sheet;
    std::unordered_map<std::string, uint64_t> first_by_name;
    bool built = false;

    SheetMatch resolve(const std::optional<std::string>& name);
};

using PointPairs = std::vector<std::pair<CellKey, CellKey>>;

// Points are gathered as pairs while the formulas are read, then laid out flat at once.
struct GraphBuild {
    PointPairs pairs;
    std::vector<RangeDependency> ranges;
};

}  // namespace

static char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

static std::string ascii_lower_copy(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

SheetMatch SheetResolver::resolve(const std::optional<std::string>& name) {
    if (!name) return SheetMatch::ThisSheet;
    if (!built) {
        for (uint64_t i = 0; i < sheets.size(); ++i) first_by_name.try_emplace(ascii_lower_copy(sheets[i].name), i);
        built = true;
    }
    auto it = first_by_name.find(ascii_lower_copy(*name));
    if (it == first_by_name.end()) return SheetMatch::NoSheet;
    return it->second == this_sheet ? SheetMatch::ThisSheet : SheetMatch::OtherSheet;
}

// The sheet a range reads, as the evaluator decides it: the first end's name,
// or when that matches no sheet the second end's. A name that does not
// resolve never falls back to this sheet (the evaluator gives such a range no
// value), so the range is dropped rather than read here.
static SheetMatch resolve_range_sheet(SheetResolver& resolver, const std::optional<std::string>& first,
                                      const std::optional<std::string>& second) {
    if (first) {
        SheetMatch m = resolver.resolve(first);
        if (m != SheetMatch::NoSheet) return m;
        return second ? resolver.resolve(second) : SheetMatch::NoSheet;
    }
    if (second && resolver.resolve(second) == SheetMatch::NoSheet) return SheetMatch::NoSheet;
    return SheetMatch::ThisSheet;
}

static SheetMatch resolve_range_sheet(SheetResolver& resolver, const FormulaRef& r) {
    return resolve_range_sheet(resolver, r.sheet_first, r.sheet_second);
}

bool formula_ref_on_sheet(const std::vector<Sheet>& sheets, uint64_t sheet_index, const FormulaRef& ref) {
    SheetResolver resolver{sheets, sheet_index, {}, false};
    SheetMatch m = ref.is_range ? resolve_range_sheet(resolver, ref) : resolver.resolve(ref.sheet_first);
    return m == SheetMatch::ThisSheet;
}

// ---------------------------------------------------------------------------
// PointDependents

static uint64_t point_hash(CellKey k) {
    uint64_t h = ((uint64_t)k.row << 32 | k.col) * 0x9e3779b97f4a7c15ull;
    return h ^ (h >> 29);
}

std::span<const CellKey> PointDependents::find(CellKey cell) const {
    if (table.empty()) return {};
    uint64_t mask = table.size() - 1;
    for (uint64_t i = point_hash(cell) & mask;; i = (i + 1) & mask) {
        uint32_t e = table[i];
        if (e == 0) return {};
        if (keys[e - 1] == cell) return dependents_of(e - 1);
    }
}

static size_t point_table_size(size_t pairs) {
    uint64_t size = 16;
    while (size < (uint64_t)pairs * 2) size *= 2;  // distinct precedents are at most the pairs
    return (size_t)size;
}

static uint32_t& point_slot(PointDependents& out, CellKey k) {
    uint64_t mask = out.table.size() - 1;
    for (uint64_t i = point_hash(k) & mask;; i = (i + 1) & mask) {
        uint32_t& e = out.table[i];
        if (e == 0 || out.keys[e - 1] == k) return e;
    }
}

// Distinct precedents numbered in the order first added, then each one's dependents laid
// out in the order of the pairs.
void build_point_dependents(PointDependents& out, const std::vector<std::pair<CellKey, CellKey>>& pairs) {
    out = PointDependents{};
    if (pairs.empty()) return;
    out.table.assign(point_table_size(pairs.size()), 0);
    std::vector<uint32_t> key_of(pairs.size());  // by pair
    std::vector<uint32_t> counts;                // by distinct precedent
    uint64_t mask = out.table.size() - 1;
    for (size_t q = 0; q < pairs.size(); ++q) {
        // The table is far larger than the caches: fetch a slot ahead.
        if (q + 16 < pairs.size()) __builtin_prefetch(&out.table[point_hash(pairs[q + 16].first) & mask]);
        CellKey k = pairs[q].first;
        uint32_t& e = point_slot(out, k);
        if (e == 0) {
            out.keys.push_back(k);
            counts.push_back(0);
            e = (uint32_t)out.keys.size();
        }
        key_of[q] = e - 1;
        counts[e - 1] += 1;
    }
    out.starts.resize(out.keys.size() + 1);
    out.starts[0] = 0;
    for (size_t k = 0; k < counts.size(); ++k) out.starts[k + 1] = out.starts[k] + counts[k];
    out.deps.resize(pairs.size());
    std::vector<uint32_t> fill(out.starts.begin(), out.starts.end() - 1);
    for (size_t q = 0; q < pairs.size(); ++q) out.deps[fill[key_of[q]]++] = pairs[q].second;
}

// ---------------------------------------------------------------------------
// adding point and range references

static void add_point(GraphBuild& g, CellKey precedent, CellKey formula_cell) {
    g.pairs.emplace_back(precedent, formula_cell);
}

static void add_range(GraphBuild& g, const Sheet& sheet, const RefBox& r, CellKey formula_cell) {
    // Cut to the part at or after the origin; the rest reads as Empty.
    if (r.row_max < sheet.origin_row || r.col_max < sheet.origin_col) return;
    uint32_t row_min = std::max(r.row_min, sheet.origin_row) - sheet.origin_row;
    uint32_t col_min = std::max(r.col_min, sheet.origin_col) - sheet.origin_col;
    uint32_t row_max = r.row_max - sheet.origin_row;
    uint32_t col_max = r.col_max - sheet.origin_col;
    // Counted in 64 bits: a factor of 2^32 must not wrap to a small range.
    uint64_t rows = (uint64_t)row_max - row_min + 1;
    uint64_t cols = (uint64_t)col_max - col_min + 1;
    bool expand = rows <= MAX_EXPANDED_RANGE_CELLS && cols <= MAX_EXPANDED_RANGE_CELLS &&
                  rows * cols <= MAX_EXPANDED_RANGE_CELLS;
    if (!expand) {
        g.ranges.push_back({row_min, col_min, row_max, col_max, formula_cell.row, formula_cell.col});
        return;
    }
    for (uint32_t row = row_min;; ++row) {
        for (uint32_t col = col_min;; ++col) {
            add_point(g, {row, col}, formula_cell);
            if (col == col_max) break;
        }
        if (row == row_max) break;
    }
}

static void add_cell(GraphBuild& g, const Sheet& sheet, uint32_t row, uint32_t col, CellKey formula_cell) {
    if (row < sheet.origin_row || col < sheet.origin_col) return;
    add_point(g, {row - sheet.origin_row, col - sheet.origin_col}, formula_cell);
}

static void add_formula_refs(GraphBuild& g, const Sheet& sheet, SheetResolver& resolver,
                             const std::vector<FormulaRef>& refs, CellKey formula_cell) {
    for (const FormulaRef& r : refs) {
        if (r.is_range) {
            if (resolve_range_sheet(resolver, r) == SheetMatch::ThisSheet)
                add_range(g, sheet, RefBox{r.row_min, r.col_min, r.row_max, r.col_max}, formula_cell);
            continue;
        }
        if (resolver.resolve(r.sheet_first) != SheetMatch::ThisSheet) continue;
        add_cell(g, sheet, r.row_min, r.col_min, formula_cell);
    }
}

// The same for a shared tree's references read at the text's base.
static void add_shape_refs(GraphBuild& g, const Sheet& sheet, SheetResolver& resolver, std::span<const ShapeRef> refs,
                    uint32_t base_row, uint32_t base_col, CellKey formula_cell) {
    for (const ShapeRef& r : refs) {
        if (r.is_range) {
            if (resolve_range_sheet(resolver, r.sheet_first, r.sheet_second) == SheetMatch::ThisSheet)
                add_range(g, sheet, range_box_at(r.first, r.second, base_row, base_col), formula_cell);
            continue;
        }
        if (resolver.resolve(r.sheet_first) != SheetMatch::ThisSheet) continue;
        add_cell(g, sheet, ref_row_at(r.first, base_row), ref_col_at(r.first, base_col), formula_cell);
    }
}

// ---------------------------------------------------------------------------
// build_dependency_graph

[[noreturn]] static void fatal_bad_sheet_index(uint64_t index, size_t count) {
    std::fprintf(stderr, "build_dependency_graph: sheet index %llu of %zu sheets\n", (unsigned long long)index,
                 count);
    std::abort();
}

void build_dependency_graph(Workbook& wb, uint64_t sheet_index) {
    if (sheet_index >= wb.sheets.size()) fatal_bad_sheet_index(sheet_index, wb.sheets.size());
    const Sheet& sheet = wb.sheets[sheet_index];
    const DependencyGraph* current = wb.dependency_graph.get();
    if (current && current->sheet_index == sheet_index && current->formula_revision == sheet.formula_revision) return;

    auto graph = std::make_shared<DependencyGraph>();
    graph->sheet_index = sheet_index;
    graph->formula_revision = sheet.formula_revision;
    const bool shapes = wb.engine.shapes;
    GraphBuild build;
    build.pairs.reserve(sheet.formulas.size() * 2);  // most formulas read a cell or two
    SheetResolver resolver{wb.sheets, sheet_index, {}, false};
    std::vector<FormulaRef> refs;
    AstCache& cache = engine_cache(wb.ast_cache);
    if (shapes) reserve_shaped_texts(cache, sheet.formulas.size());  // at most one new entry per text
    // The texts lie apart from the map's entries, their bytes apart again: fetch both ahead.
    auto text_ahead = sheet.formulas.begin(), bytes_ahead = text_ahead;
    for (int k = 0; k < 4 && text_ahead != sheet.formulas.end(); ++k) ++text_ahead;
    for (int k = 0; k < 2 && bytes_ahead != sheet.formulas.end(); ++k) ++bytes_ahead;
    for (const auto& [cell, text] : sheet.formulas) {
        if (text_ahead != sheet.formulas.end()) {
            if (text_ahead->second) __builtin_prefetch(text_ahead->second.get());
            ++text_ahead;
        }
        if (bytes_ahead != sheet.formulas.end()) {
            if (bytes_ahead->second) __builtin_prefetch(bytes_ahead->second->data());
            ++bytes_ahead;
        }
        if (!text) continue;
        if (shapes) {
            // One parse per relative form, failures too; each text is read at its base.
            ShapeAt at = resolve_formula_shape(cache, nullptr, text);
            if (at.shape && at.shape->tree)
                add_shape_refs(build, sheet, resolver, at.shape->refs, at.base_row, at.base_col, cell);
            continue;
        }
        // Texts not seen before are parsed once and cached, failures too.
        std::optional<SharedAst> tree = get_or_parse_ast(cache, nullptr, text);
        if (!tree || !*tree) continue;
        refs.clear();
        collect_formula_refs(**tree, refs);
        add_formula_refs(build, sheet, resolver, refs, cell);
    }
    build_point_dependents(graph->points, build.pairs);
    graph->ranges = std::move(build.ranges);
    wb.dependency_graph = std::move(graph);
}

// ---------------------------------------------------------------------------
// append_direct_dependents

void append_direct_dependents(const DependencyGraph& graph, CellKey cell, std::vector<CellKey>& out) {
    std::span<const CellKey> points = graph.points.find(cell);
    out.insert(out.end(), points.begin(), points.end());
    for (const RangeDependency& r : graph.ranges) {
        if (cell.row >= r.row_min && cell.row <= r.row_max && cell.col >= r.col_min && cell.col <= r.col_max)
            out.push_back({r.dependent_row, r.dependent_col});
    }
}
