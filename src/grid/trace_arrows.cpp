// trace_arrows.cpp: tracing precedents and dependents one level at a time.
//
// Index:
//   is_sheet_at_index
//   take_trace_state, drop_stale_trace_state
//   frontier, add_arrow, store_or_discard
//   trace_precedents_level, trace_dependents_level
#include "grid/trace_arrows.h"

#include <algorithm>
#include <memory>

#include "formula/calc/formula_cache.h"
#include "formula/graph/dependency_graph.h"
#include "formula/parse/ast.h"
#include "formula/parse/ref_rewrite.h"
#include "model/workbook.h"

// Builds the arrows between a formula cell and the cells it reads or feeds, one level per call.
// Both level functions follow the same path: take_trace_state moves the workbook's state out,
// frontier picks the cells to expand, add_arrow records each new link and store_or_discard puts
// the state back. Arrows of both directions share one list and one cap, while each direction has
// its own set of expanded cells. A state counts only for the active sheet at the formula revision
// it was built on.
bool is_sheet_at_index(const FormulaRef& ref, uint64_t sheet_index, const Workbook& wb) {
    return formula_ref_on_sheet(wb.sheets, sheet_index, ref);
}

// ---- the state ----

static bool fits(const TraceArrowState& s, const Workbook& wb) {
    return s.sheet_index == wb.active_sheet && s.sheet_index < wb.sheets.size() &&
           s.formula_revision == wb.sheets[s.sheet_index].formula_revision;
}

std::optional<CellKey> take_trace_state(Workbook& wb, TraceArrowState& out) {
    if (!wb.selection || wb.active_sheet >= wb.sheets.size()) return std::nullopt;
    std::shared_ptr<TraceArrowState> held = std::move(wb.trace_arrows);
    wb.trace_arrows.reset();
    // A held state that no longer fits is dropped here with its arrows and expanded cells, since
    // an edited formula may read other cells.
    if (held && fits(*held, wb)) {
        out = std::move(*held);
    } else {
        out = TraceArrowState{};
        out.sheet_index = wb.active_sheet;
        out.formula_revision = wb.sheets[wb.active_sheet].formula_revision;
    }
    const Selection& s = *wb.selection;
    // CellKey holds 32-bit indexes, so a larger cursor position would wrap to another cell.
    if (s.cursor_row > UINT32_MAX || s.cursor_col > UINT32_MAX) return std::nullopt;
    return CellKey{(uint32_t)s.cursor_row, (uint32_t)s.cursor_col};
}

void drop_stale_trace_state(Workbook& wb) {
    if (wb.trace_arrows && !fits(*wb.trace_arrows, wb)) wb.trace_arrows.reset();
}

// ---- shared steps ----

static bool cell_less(CellKey a, CellKey b) { return a.row != b.row ? a.row < b.row : a.col < b.col; }

static void sort_unique(std::vector<CellKey>& cells) {
    if (cells.size() < 2) return;
    std::sort(cells.begin(), cells.end(), cell_less);
    cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
}

// The cursor alone on its first level; afterwards the ends the direction reached
// that are not expanded yet, sorted and unique.
static std::vector<CellKey> frontier(const TraceArrowState& s, CellKey cursor, TraceDirection dir) {
    const CellKeySet& expanded = dir == TraceDirection::Precedents ? s.expanded_precedents : s.expanded_dependents;
    // Example: C1 reads B1 and B1 reads A1. With the cursor on C1, the first call expands C1 and
    // adds the arrow from B1; the second finds C1 expanded and takes B1, the end not yet expanded.
    // Moving the cursor to an unexpanded cell starts there and keeps the older arrows.
    if (!expanded.count(cursor)) return {cursor};
    std::vector<CellKey> cells;
    for (const TraceArrow& a : s.arrows) {
        if (a.direction != dir) continue;
        CellKey end = dir == TraceDirection::Precedents ? a.from : a.to;
        if (!expanded.count(end)) cells.push_back(end);
    }
    sort_unique(cells);
    return cells;
}

static void add_arrow(TraceArrowState& s, const TraceArrow& arrow) {
    TraceArrowKey key{arrow.from, arrow.to, arrow.direction};
    // The key leaves out the range: if a formula reads A1:A3 and then A1, both start at A1 and
    // only the first gets an arrow.
    if (!s.arrow_keys.insert(key).second) return;
    s.arrows.push_back(arrow);
}

static void store_or_discard(Workbook& wb, TraceArrowState&& s) {
    // The state was moved out of the workbook earlier, so returning here leaves it with none, and
    // the next call starts at the cursor again.
    if (s.arrows.empty()) return;
    wb.trace_arrows = std::make_shared<TraceArrowState>(std::move(s));
}

// ---- precedents ----

// A reference as grid cells: its first cell and, for a range of more than one cell,
// its rectangle. None when it lies wholly above or left of the origin.
static bool precedent_of(const FormulaRef& r, const Sheet& sheet, CellKey& first, std::optional<TraceRect>& rect) {
    if (!r.is_range) {
        if (r.row_min < sheet.origin_row || r.col_min < sheet.origin_col) return false;
        first = CellKey{r.row_min - sheet.origin_row, r.col_min - sheet.origin_col};
        rect.reset();
        return true;
    }
    if (r.row_max < sheet.origin_row || r.col_max < sheet.origin_col) return false;
    // The part above or left of the origin is cut off before the shift, which also keeps the
    // unsigned subtraction from wrapping. With origin row 2 and column 1, rows 0 to 4 and columns
    // 0 to 2 become grid rows 0 to 2 and columns 0 to 1.
    TraceRect t{std::max(r.row_min, sheet.origin_row) - sheet.origin_row,
                std::max(r.col_min, sheet.origin_col) - sheet.origin_col, r.row_max - sheet.origin_row,
                r.col_max - sheet.origin_col};
    first = CellKey{t.row_min, t.col_min};
    if (t.row_min != t.row_max || t.col_min != t.col_max)
        rect = t;
    else
        rect.reset();
    return true;
}

void trace_precedents_level(Workbook& wb) {
    TraceArrowState s;
    std::optional<CellKey> cursor = take_trace_state(wb, s);
    if (!cursor) return;
    // This list is fixed before arrows are added, so cells reached in this call wait for the next
    // one.
    std::vector<CellKey> cells = frontier(s, *cursor, TraceDirection::Precedents);
    std::vector<FormulaRef> refs;
    for (CellKey c : cells) {
        // Marked even when the cell has no formula, so later levels skip it and circular
        // references come to an end.
        s.expanded_precedents.insert(c);
        if (s.sheet_index >= wb.sheets.size()) continue;
        const Sheet& sheet = wb.sheets[s.sheet_index];
        auto it = sheet.formulas.find(c);
        if (it == sheet.formulas.end() || !it->second) continue;
        std::optional<SharedAst> tree = get_or_parse_ast(engine_cache(wb.ast_cache), nullptr, it->second);
        if (!tree || !*tree) continue;
        refs.clear();
        collect_formula_refs(**tree, refs);
        for (const FormulaRef& r : refs) {
            if (s.arrows.size() >= TRACE_ARROW_CAP) break;
            if (!is_sheet_at_index(r, s.sheet_index, wb)) continue;
            TraceArrow arrow;
            if (!precedent_of(r, sheet, arrow.from, arrow.range)) continue;
            if (arrow.from == c) continue;
            arrow.to = c;
            arrow.direction = TraceDirection::Precedents;
            add_arrow(s, arrow);
        }
    }
    store_or_discard(wb, std::move(s));
}

// ---- dependents ----

void trace_dependents_level(Workbook& wb) {
    TraceArrowState s;
    std::optional<CellKey> cursor = take_trace_state(wb, s);
    if (!cursor) return;
    std::vector<CellKey> cells = frontier(s, *cursor, TraceDirection::Dependents);
    std::vector<CellKey> dependents;
    for (CellKey c : cells) {
        s.expanded_dependents.insert(c);
        if (s.sheet_index >= wb.sheets.size()) continue;
        build_dependency_graph(wb, s.sheet_index);
        dependents.clear();
        append_direct_dependents(*wb.dependency_graph, c, dependents);
        // Row-then-column order decides which dependents still get an arrow when the cap cuts the
        // list short.
        sort_unique(dependents);
        for (CellKey d : dependents) {
            if (s.arrows.size() >= TRACE_ARROW_CAP) break;
            if (d == c) continue;
            add_arrow(s, TraceArrow{std::nullopt, c, d, TraceDirection::Dependents});
        }
    }
    store_or_discard(wb, std::move(s));
}
