// formula_store.h: one sheet's formulas grouped by shape, built once per formula revision.
//
// Index:
//   StoreCell, ShapeRun, FormulaStore
//   build_formula_store     from the formula map's texts, ranges of them read on workers
//   kept_formula_store      the sheet's store, built again only when its formulas changed
//
// The store follows the formula map's entries in the map's order (entry_at). Each has the shape
// of its text (the AstCache's tree and program of its relative form) and the base the text
// is read at; formula cells of one shape filled down a column (the next row, the base one
// row further each time) form a run. The dependency graph takes shapes and runs from the
// store and an evaluation batch each slot's plan, so no text is looked up by its identity.
// Each text is read once, when the store is built, in one pass that writes its relative form.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formula/calc/formula_cache.h"

struct Sheet;
struct Workbook;

constexpr uint32_t NO_STORE_SHAPE = UINT32_MAX;
constexpr uint32_t NO_STORE_RUN = UINT32_MAX;
// Formulas further right than this join no run.
constexpr uint32_t MAX_RUN_COLUMNS = 1u << 16;

// A map entry: its shape (NO_STORE_SHAPE: erased, no text, or one that does not tokenize), the base
// its text is read at, and the run it belongs to (only shapes with a tree join runs).
struct StoreCell {
    uint32_t shape = NO_STORE_SHAPE;
    uint32_t base_row = 0, base_col = 0;
    uint32_t run = NO_STORE_RUN;
};

// Rows [row_first, row_last] of one column, one shape, the base one row further a row.
struct ShapeRun {
    uint32_t col = 0, row_first = 0, row_last = 0;
    uint32_t shape = 0;
    uint32_t base_row = 0, base_col = 0;  // at row_first
};

struct FormulaStore {
    std::vector<SharedShape> shapes;  // the distinct shapes, in the order first met
    std::vector<StoreCell> cells;     // by map entry number, erased entries included
    std::vector<ShapeRun> runs;
};

// The store of a sheet's formula map, texts found in the cache's shapes by relative form,
// each form new to the cache parsed and compiled once. `parts` cuts the map's entries into
// ranges read each on a task of its own (evaluation workers); empty: all on this thread.
// The shapes and runs do not depend on the cut.
void build_formula_store(FormulaStore& store, const Sheet& sheet, AstCache& cache, const std::vector<size_t>& parts);

// The sheet's store, built again only when the formula map changed (the kept formula
// index's check), its texts read by as many workers as an evaluation batch of the sheet's
// size would take. Valid until the next change of the sheet's formulas or the workbook's
// caches are released; the workbook's AstCache must not be used meanwhile by other threads.
const FormulaStore& kept_formula_store(Workbook& wb, uint32_t sheet);
