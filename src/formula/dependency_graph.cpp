// dependency_graph.cpp: building the same-sheet dependency graph.
//
// Index:
//   sheet-name resolution
//   adding point and range references
//   build_dependency_graph
//   append_direct_dependents
#include "formula/dependency_graph.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "formula/ast.h"
#include "formula/formula_cache.h"
#include "formula/ref_rewrite.h"
#include "model/workbook.h"

// ---------------------------------------------------------------------------
// sheet-name resolution

static char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

static std::string ascii_lower_copy(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

enum class SheetMatch : uint8_t { ThisSheet, OtherSheet, NoSheet };

// Names resolve to the first sheet whose name matches ignoring ASCII case.
// The lower-cased index is built on the first named reference only.
struct SheetResolver {
    const std::vector<Sheet>& sheets;
    uint64_t this_sheet;
    std::unordered_map<std::string, uint64_t> first_by_name;
    bool built = false;

    SheetMatch resolve(const std::optional<std::string>& name) {
        if (!name) return SheetMatch::ThisSheet;
        if (!built) {
            for (uint64_t i = 0; i < sheets.size(); ++i) first_by_name.try_emplace(ascii_lower_copy(sheets[i].name), i);
            built = true;
        }
        auto it = first_by_name.find(ascii_lower_copy(*name));
        if (it == first_by_name.end()) return SheetMatch::NoSheet;
        return it->second == this_sheet ? SheetMatch::ThisSheet : SheetMatch::OtherSheet;
    }
};

// The sheet a range reads, as the evaluator decides it: the first end's name,
// or when that matches no sheet the second end's. A name that does not
// resolve never falls back to this sheet (the evaluator gives such a range no
// value), so the range is dropped rather than read here.
static SheetMatch resolve_range_sheet(SheetResolver& resolver, const FormulaRef& r) {
    if (r.sheet_first) {
        SheetMatch m = resolver.resolve(r.sheet_first);
        if (m != SheetMatch::NoSheet) return m;
        return r.sheet_second ? resolver.resolve(r.sheet_second) : SheetMatch::NoSheet;
    }
    if (r.sheet_second && resolver.resolve(r.sheet_second) == SheetMatch::NoSheet) return SheetMatch::NoSheet;
    return SheetMatch::ThisSheet;
}

bool formula_ref_on_sheet(const std::vector<Sheet>& sheets, uint64_t sheet_index, const FormulaRef& ref) {
    SheetResolver resolver{sheets, sheet_index, {}, false};
    SheetMatch m = ref.is_range ? resolve_range_sheet(resolver, ref) : resolver.resolve(ref.sheet_first);
    return m == SheetMatch::ThisSheet;
}

// ---------------------------------------------------------------------------
// adding point and range references

static void add_point(DependencyGraph& g, CellKey precedent, CellKey formula_cell) {
    g.points[precedent].push_back(formula_cell);
}

static void add_range(DependencyGraph& g, const Sheet& sheet, const FormulaRef& r, CellKey formula_cell) {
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

static void add_formula_refs(DependencyGraph& g, const Sheet& sheet, SheetResolver& resolver,
                             const std::vector<FormulaRef>& refs, CellKey formula_cell) {
    for (const FormulaRef& r : refs) {
        if (r.is_range) {
            if (resolve_range_sheet(resolver, r) == SheetMatch::ThisSheet) add_range(g, sheet, r, formula_cell);
            continue;
        }
        if (resolver.resolve(r.sheet_first) != SheetMatch::ThisSheet) continue;
        if (r.row_min < sheet.origin_row || r.col_min < sheet.origin_col) continue;
        add_point(g, {r.row_min - sheet.origin_row, r.col_min - sheet.origin_col}, formula_cell);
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
    graph->points.reserve(sheet.formulas.size());  // most formulas read a cell or two
    SheetResolver resolver{wb.sheets, sheet_index, {}, false};
    std::vector<FormulaRef> refs;
    for (const auto& [cell, text] : sheet.formulas) {
        if (!text) continue;
        // Texts not seen before are parsed once and cached, failures too.
        std::optional<SharedAst> tree = get_or_parse_ast(engine_cache(wb.ast_cache), nullptr, text);
        if (!tree || !*tree) continue;
        refs.clear();
        collect_formula_refs(**tree, refs);
        add_formula_refs(*graph, sheet, resolver, refs, cell);
    }
    wb.dependency_graph = std::move(graph);
}

// ---------------------------------------------------------------------------
// append_direct_dependents

void append_direct_dependents(const DependencyGraph& graph, CellKey cell, std::vector<CellKey>& out) {
    auto it = graph.points.find(cell);
    if (it != graph.points.end()) out.insert(out.end(), it->second.begin(), it->second.end());
    for (const RangeDependency& r : graph.ranges) {
        if (cell.row >= r.row_min && cell.row <= r.row_max && cell.col >= r.col_min && cell.col <= r.col_max)
            out.push_back({r.dependent_row, r.dependent_col});
    }
}
