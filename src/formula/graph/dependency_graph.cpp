// dependency_graph.cpp: building the same-sheet dependency graph.
//
// Index:
//   sheet-name resolution
//   PointDependents
//   adding point and range references
//   runs of one shape down a column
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
#include "formula/calc/formula_store.h"
#include "formula/parse/ast.h"
#include "formula/parse/ref_rewrite.h"
#include "model/workbook.h"

// ---------------------------------------------------------------------------
// sheet-name resolution

namespace {

enum class SheetMatch : uint8_t { ThisSheet, OtherSheet, NoSheet };

// The lower-cased index is built on the first named reference only.
struct SheetResolver {
    const std::vector<Sheet>& sheets;
    uint64_t this_sheet;
    SheetsByName first_by_name;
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

static std::string ascii_lower_copy(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return out;
}

SheetsByName sheets_by_name(const std::vector<Sheet>& sheets) {
    SheetsByName out;
    for (uint32_t i = 0; i < sheets.size(); ++i) out.try_emplace(ascii_lower_copy(sheets[i].name), i);
    return out;
}

int64_t sheet_named(const SheetsByName& by_name, const std::optional<std::string>& name) {
    if (!name) return -1;
    auto it = by_name.find(ascii_lower_copy(*name));
    return it == by_name.end() ? -1 : (int64_t)it->second;
}

SheetMatch SheetResolver::resolve(const std::optional<std::string>& name) {
    if (!name) return SheetMatch::ThisSheet;
    if (!built) first_by_name = sheets_by_name(sheets), built = true;
    int64_t s = sheet_named(first_by_name, name);
    return s < 0 ? SheetMatch::NoSheet : (uint64_t)s == this_sheet ? SheetMatch::ThisSheet : SheetMatch::OtherSheet;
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

void build_point_dependents(PointDependents& out, const std::vector<std::pair<CellKey, CellKey>>& pairs) {
    build_cell_key_lists(out.lists, pairs);
}

// ---------------------------------------------------------------------------
// adding point and range references

static void add_point(GraphBuild& g, CellKey precedent, CellKey formula_cell) {
    g.pairs.emplace_back(precedent, formula_cell);
}

// Whether a range (grid corners) is expanded into points rather than kept whole.
static bool range_expands(uint32_t row_min, uint32_t col_min, uint32_t row_max, uint32_t col_max) {
    // Counted in 64 bits: a factor of 2^32 must not wrap to a small range.
    uint64_t rows = (uint64_t)row_max - row_min + 1;
    uint64_t cols = (uint64_t)col_max - col_min + 1;
    return rows <= MAX_EXPANDED_RANGE_CELLS && cols <= MAX_EXPANDED_RANGE_CELLS &&
           rows * cols <= MAX_EXPANDED_RANGE_CELLS;
}

static void add_range(GraphBuild& g, const Sheet& sheet, const RefBox& r, CellKey formula_cell) {
    // Cut to the part at or after the origin; the rest reads as Empty.
    if (r.row_max < sheet.origin_row || r.col_max < sheet.origin_col) return;
    uint32_t row_min = std::max(r.row_min, sheet.origin_row) - sheet.origin_row;
    uint32_t col_min = std::max(r.col_min, sheet.origin_col) - sheet.origin_col;
    uint32_t row_max = r.row_max - sheet.origin_row;
    uint32_t col_max = r.col_max - sheet.origin_col;
    if (!range_expands(row_min, col_min, row_max, col_max)) {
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

// The same for one reference of a shared tree read at the text's base.
static void add_shape_ref(GraphBuild& g, const Sheet& sheet, SheetResolver& resolver, const ShapeRef& r,
                          uint32_t base_row, uint32_t base_col, CellKey formula_cell) {
    if (r.is_range) {
        if (resolve_range_sheet(resolver, r.sheet_first, r.sheet_second) == SheetMatch::ThisSheet)
            add_range(g, sheet, range_box_at(r.first, r.second, base_row, base_col), formula_cell);
        return;
    }
    if (resolver.resolve(r.sheet_first) != SheetMatch::ThisSheet) return;
    add_cell(g, sheet, ref_row_at(r.first, base_row), ref_col_at(r.first, base_col), formula_cell);
}

// ---------------------------------------------------------------------------
// runs of one shape down a column
//
// The sheet's store has the runs (formula cells in map order that continue the run open in
// their column: the next row, the same shape, the base one row further). A run of
// MIN_RUN_CELLS or more then keeps one RunDependency per point reference that reads the same
// way at every cell of it: a reference whose rows all move with the cell, or all stay, and
// that the sheet's origin does not cut. The others, and large ranges, are added cell by cell.

namespace {

enum class RunRefMode : uint8_t { PerCell, InRun, Nothing };

}  // namespace

// How a run reads through one reference of its shape; an InRun one adds its RunDependency.
static RunRefMode run_ref_mode(std::vector<RunDependency>& out, const Sheet& sheet, SheetResolver& resolver,
                               const ShapeRun& run, const ShapeRef& r) {
    const uint32_t steps = run.row_last - run.row_first;
    const uint32_t base_first = run.base_row, base_last = run.base_row + steps;
    const uint32_t origin_row = sheet.origin_row, origin_col = sheet.origin_col;
    RunDependency d;
    d.dependent_col = run.col, d.row_first = run.row_first, d.row_last = run.row_last;
    uint32_t row_min0, row_max0, row_min1, row_max1, col_min, col_max;
    bool rows_move, rows_stay;
    if (r.is_range) {
        if (resolve_range_sheet(resolver, r.sheet_first, r.sheet_second) != SheetMatch::ThisSheet) return RunRefMode::Nothing;
        RefBox b0 = range_box_at(r.first, r.second, base_first, run.base_col);
        RefBox b1 = range_box_at(r.first, r.second, base_last, run.base_col);
        row_min0 = b0.row_min, row_max0 = b0.row_max, row_min1 = b1.row_min, row_max1 = b1.row_max;
        col_min = b0.col_min, col_max = b0.col_max;
        rows_move = r.first.row_relative && r.second.row_relative;
        rows_stay = !r.first.row_relative && !r.second.row_relative;
    } else {
        if (resolver.resolve(r.sheet_first) != SheetMatch::ThisSheet) return RunRefMode::Nothing;
        row_min0 = row_max0 = ref_row_at(r.first, base_first);
        row_min1 = row_max1 = ref_row_at(r.first, base_last);
        col_min = col_max = ref_col_at(r.first, run.base_col);
        rows_move = r.first.row_relative;
        rows_stay = !rows_move;
    }
    if (col_max < origin_col) return RunRefMode::Nothing;  // the same at every cell of the run
    if (rows_stay && row_max0 < origin_row) return RunRefMode::Nothing;
    // Rows moving one a cell, none past the end of the numbers, none cut by the origin.
    bool moves = rows_move && (uint64_t)row_min0 + steps == row_min1 && (uint64_t)row_max0 + steps == row_max1 &&
                 row_min0 >= origin_row;
    bool stays = rows_stay && row_min0 >= origin_row;
    if (!moves && !stays) return RunRefMode::PerCell;
    d.col_min = std::max(col_min, origin_col) - origin_col;
    d.col_max = col_max - origin_col;
    uint32_t grid_min = row_min0 - origin_row, grid_max = row_max0 - origin_row;
    if (r.is_range && !range_expands(grid_min, d.col_min, grid_max, d.col_max)) return RunRefMode::PerCell;
    d.relative = moves;
    d.row_min = moves ? (int64_t)grid_min - run.row_first : grid_min;
    d.row_max = moves ? (int64_t)grid_max - run.row_first : grid_max;
    out.push_back(d);
    return RunRefMode::InRun;
}

// Every run dependency under each (row block, column) of the precedents it reads.
static void build_run_blocks(DependencyGraph& g) {
    std::vector<std::pair<CellKey, uint32_t>> pairs;
    for (uint32_t i = 0; i < g.runs.size(); ++i) {
        const RunDependency& d = g.runs[i];
        int64_t first = d.relative ? d.row_first + d.row_min : d.row_min;
        int64_t last = d.relative ? d.row_last + d.row_max : d.row_max;
        first = std::max<int64_t>(first, 0), last = std::min<int64_t>(last, UINT32_MAX);
        for (int64_t block = first >> RUN_BLOCK_SHIFT; block <= last >> RUN_BLOCK_SHIFT; ++block)
            for (uint32_t col = d.col_min;; ++col) {
                pairs.push_back({CellKey{(uint32_t)block, col}, i});
                if (col == d.col_max) break;
            }
    }
    build_cell_key_lists(g.run_blocks, pairs);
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
    GraphBuild build;
    build.pairs.reserve(sheet.formulas.size() * 2);  // most formulas read a cell or two
    SheetResolver resolver{wb.sheets, sheet_index, {}, false};
    if (!wb.engine.shapes) {
        // Texts not seen before are parsed once and cached, failures too.
        AstCache& cache = engine_cache(wb.ast_cache);
        std::vector<FormulaRef> refs;
        for (const auto& [cell, text] : sheet.formulas) {
            if (!text) continue;
            std::optional<SharedAst> tree = get_or_parse_ast(cache, nullptr, text);
            if (!tree || !*tree) continue;
            refs.clear();
            collect_formula_refs(**tree, refs);
            add_formula_refs(build, sheet, resolver, refs, cell);
        }
    } else {
        // In map order: a long run's references once, at its first cell; the rest cell by cell,
        // each shape's references read at the cell's base.
        const FormulaStore& store = kept_formula_store(wb, (uint32_t)sheet_index);
        std::vector<uint32_t> run_modes(store.runs.size(), UINT32_MAX);  // the first of its references' modes
        std::vector<RunRefMode> modes;
        for (size_t e = 0; e < store.cells.size(); ++e) {
            const StoreCell& c = store.cells[e];
            if (c.shape == NO_STORE_SHAPE) continue;
            const FormulaShape& shape = *store.shapes[c.shape];
            if (!shape.tree) continue;
            const CellKey cell = sheet.formulas.entry_at(e).first;
            const ShapeRun* run = c.run == NO_STORE_RUN ? nullptr : &store.runs[c.run];
            if (!run || run->row_last - run->row_first + 1 < MIN_RUN_CELLS) {
                for (const ShapeRef& r : shape.refs) add_shape_ref(build, sheet, resolver, r, c.base_row, c.base_col, cell);
                continue;
            }
            if (run_modes[c.run] == UINT32_MAX) {
                run_modes[c.run] = (uint32_t)modes.size();
                for (const ShapeRef& r : shape.refs) modes.push_back(run_ref_mode(graph->runs, sheet, resolver, *run, r));
            }
            for (size_t i = 0; i < shape.refs.size(); ++i)
                if (modes[run_modes[c.run] + i] == RunRefMode::PerCell)
                    add_shape_ref(build, sheet, resolver, shape.refs[i], c.base_row, c.base_col, cell);
        }
    }
    build_run_blocks(*graph);
    build_point_dependents(graph->points, build.pairs);
    graph->ranges = std::move(build.ranges);
    wb.dependency_graph = std::move(graph);
}

// ---------------------------------------------------------------------------
// append_direct_dependents

void append_direct_dependents(const DependencyGraph& graph, CellKey cell, std::vector<CellKey>& out) {
    std::span<const CellKey> points = graph.points.find(cell);
    out.insert(out.end(), points.begin(), points.end());
    for (uint32_t i : graph.run_blocks.find(CellKey{cell.row >> RUN_BLOCK_SHIFT, cell.col})) {
        const RunDependency& d = graph.runs[i];
        int64_t first = d.row_first, last = d.row_last;
        if (d.relative) {
            first = std::max<int64_t>(first, (int64_t)cell.row - d.row_max);
            last = std::min<int64_t>(last, (int64_t)cell.row - d.row_min);
        } else if ((int64_t)cell.row < d.row_min || (int64_t)cell.row > d.row_max) {
            continue;
        }
        for (int64_t r = first; r <= last; ++r) out.push_back({(uint32_t)r, d.dependent_col});
    }
    for (const RangeDependency& r : graph.ranges) {
        if (cell.row >= r.row_min && cell.row <= r.row_max && cell.col >= r.col_min && cell.col <= r.col_max)
            out.push_back({r.dependent_row, r.dependent_col});
    }
}
