// formula_index.h: the formula cells of one sheet by grid position, for
// evaluation batches.
//
// Index:
//   FormulaIndex, NO_FORMULA_SLOT
//   EvalPlan, SlotPlan, UNKNOWN_PLAN
//   build_formula_index        from the formula map (and the batch's restrict set)
//   take_formula_texts, finish_formula_texts   the texts' references, taken after the build
//   ShapePlanLookup, shape_plan_at, resolve_eval_plans, refresh_unknown_plans,
//   compute_leaf_flags (eval_plans.cpp)
//   formula_index_worth_building
//   formula_slot               the slot at a grid position
//   FormulaMapStamp, FormulaIndexCache, kept_formula_index   the index (and store) kept between batches
//   allow_only_formula_cells   restrict flags from a list of cells
//
// A batch that reads many formula cells finds each one by position in a flat
// table (a map of slots by cell when the formulas lie far apart) instead of a probe of the
// formula map and its texts, and keeps its memo by slot.
// Once its batch has taken them, the index holds its own references to the texts, so it
// stays sound whatever happens to the map; the workbook keeps it while the sheet's formulas
// are unchanged.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "formula/calc/formula_store.h"
#include "model/cell.h"
#include "model/cell_key_map.h"

struct Sheet;
struct Workbook;
struct AstCache;
struct ProgramCache;
struct FormulaProgram;
struct FormulaAst;
struct ShapeAt;

constexpr uint32_t NO_FORMULA_SLOT = UINT32_MAX;

// How formulas evaluate, when the caches knew them before the batch: a program, else a
// tree, else (both null) no value. The plan holds what it points at, so a cache trimmed
// meanwhile leaves it sound. Filled copies of a formula share one plan.
struct EvalPlan {
    std::shared_ptr<const FormulaProgram> program;
    std::shared_ptr<const FormulaAst> ast;
};

// A slot's plan (an entry of FormulaIndex::plans, UNKNOWN_PLAN when the caches did not know
// its text) and the cell its program runs for, or its tree is read at.
constexpr uint32_t UNKNOWN_PLAN = UINT32_MAX;
struct SlotPlan {
    uint32_t plan = UNKNOWN_PLAN;
    uint32_t base_row = 0, base_col = 0;
};

// Slots number the formula cells by position (row, then column).
struct FormulaIndex {
    std::vector<CellKey> keys;        // by slot
    std::vector<uint32_t> map_order;  // the slots in the formula map's order
    std::vector<SharedText> texts;    // by slot, the formula map's texts (see text_sources)
    // Right after a build, by map place, the map's own texts that `texts` still has to take
    // (take_formula_texts, finish_formula_texts); empty once taken, which the batch that built
    // the index does before it ends: the pointers are sound only while the map is unchanged.
    std::vector<const SharedText*> text_sources;
    std::vector<uint8_t> allowed;     // by slot: may evaluate on demand (the restrict set)
    std::vector<SlotPlan> slot_plans;  // by slot; empty without caches
    std::vector<EvalPlan> plans;    // the distinct plans slot_plans name
    std::vector<uint32_t> plan_table;  // plans by what they point at: plan + 1, 0 empty
    size_t unknown_plans = 0;          // slots the caches did not know when looked up
    // By slot, worked out from the plans when a batch first wants it (empty until then): 1 when
    // the slot's plan is a program that reads no formula cell, so that its value is the same
    // whenever it is evaluated.
    std::vector<uint8_t> leaf;
    // The formulas' bounding box. Dense: one entry per cell of it, slot + 1 or 0.
    bool dense = false;
    uint32_t row0 = 0, col0 = 0, rows = 0, cols = 0;
    std::vector<uint32_t> cells;
    // Otherwise the slots by cell.
    CellKeyMap<uint32_t> sparse;
};

// The texts of map places [first, end): the workers of a whole-sheet batch take their own
// runs (each count raised is a cache line of its own).
void take_formula_texts(FormulaIndex& index, size_t first, size_t end);
// Every text still to take; then none is due.
void finish_formula_texts(FormulaIndex& index);
// Whether the index has texts still to take from the map.
inline bool formula_texts_due(const FormulaIndex& index) { return !index.text_sources.empty(); }
// The texts taken by run (take_formula_texts) are all in: what held them for the taking goes.
void formula_texts_taken(FormulaIndex& index);

// Batches smaller than this keep the formula map's probes: building the index
// walks the whole map.
bool formula_index_worth_building(const Sheet& sheet, size_t batch_cells);

// With a restrict set only its cells are
// allowed; an empty set allows none. With the workbook's caches (nothing else may use
// them meanwhile) each slot's plan is looked up, and texts the caches know by text are added
// to programs.resolved; the caches then must not change until the batch ends. The texts are
// left to take (formula_texts_due).
// With the sheet's store (built from the same map) each text's shape is the store's.
void build_formula_index(FormulaIndex& index, const Sheet& sheet, const CellKeySet* restrict_cells,
                         ProgramCache* programs, const AstCache* asts, const FormulaStore* store = nullptr);
// The plans by the store's shapes alone, which the build looks up as it walks the map: while
// the program map is empty every text's plan is its shape's (eval_plans.cpp).
struct ShapePlanLookup {
    static constexpr size_t RECENT = 16;
    const AstCache* asts = nullptr;
    const void* recent_shape[RECENT] = {};
    uint32_t recent_plan[RECENT] = {};
};
// Empties the index's plans; false when texts must be looked up otherwise (resolve_eval_plans).
bool start_shape_plan_lookup(FormulaIndex& index, const ProgramCache& programs, const AstCache* asts,
                             ShapePlanLookup& lookup);
SlotPlan shape_plan_at(FormulaIndex& index, ShapePlanLookup& lookup, ShapeAt at);
// The plans part alone, for an index built without caches. map_shapes: the shape of each map
// place, by map place, when known (from the sheet's store); else each is found by its text.
void resolve_eval_plans(FormulaIndex& index, ProgramCache& programs, const AstCache* asts,
                        const ShapeAt* map_shapes = nullptr);
// The leaf flags from the plans (all 0 without plans).
void compute_leaf_flags(FormulaIndex& index, const Sheet& sheet);
// The flags of slots [first, end) alone, into a leaf table already sized (workers set their
// own runs of it).
void compute_leaf_flags_of(FormulaIndex& index, const Sheet& sheet, uint32_t first, uint32_t end);
// Looks up again the plans the caches did not know (a batch may have compiled them since).
void refresh_unknown_plans(FormulaIndex& index, ProgramCache& programs, const AstCache* asts);

inline uint32_t formula_slot(const FormulaIndex& index, uint32_t row, uint32_t col) {
    if (index.dense) {
        uint32_t r = row - index.row0, c = col - index.col0;  // wraps below the box
        if (r >= index.rows || c >= index.cols) return NO_FORMULA_SLOT;
        return index.cells[(size_t)r * index.cols + c] - 1;
    }
    auto found = index.sparse.find(CellKey{row, col});
    return found == index.sparse.end() ? NO_FORMULA_SLOT : found->second;
}

// ---------------------------------------------------------------------------
// FormulaIndexCache, kept_formula_index

// What a sheet's formula map was when something was built from it: the sheet's place, the
// sheet count, its formula revision (every change of the formula map raises it) and, as a
// second check, the map's size and first text (kept, so no other text takes its address).
struct FormulaMapStamp {
    uint64_t sheet_index = 0, sheet_count = 0, revision = 0;
    size_t size = 0;
    SharedText first_text;
};
// The stamp of the sheet's map now; whether a stamp is its map's now (false for an empty map:
// nothing is kept for one).
FormulaMapStamp formula_map_stamp(const Workbook& wb, uint64_t sheet_index);
bool formula_map_stamp_matches(const FormulaMapStamp& stamp, const Workbook& wb, uint64_t sheet_index);

struct KeptFormulaIndex {
    FormulaMapStamp stamp;
    FormulaIndex index;
};
struct KeptFormulaStore {
    FormulaMapStamp stamp;
    FormulaStore store;
};
struct FormulaIndexCache {
    std::vector<KeptFormulaIndex> sheets;
    std::vector<KeptFormulaStore> stores;
};
// The workbook's kept indexes and stores, created on first use.
FormulaIndexCache& formula_index_cache(Workbook& wb);

// The sheet's index, built again only when the formula map changed, with its plans from the
// workbook's caches and its texts still to take. The restrict flags are the batch's own (all
// allowed without a set); plans kept from earlier batches stay (bring them up to date with
// refresh_unknown_plans). Valid until the next call for the workbook
// or a change of the sheet's formulas; one batch of a workbook uses it at a time.
FormulaIndex& kept_formula_index(Workbook& wb, uint32_t sheet, const CellKeySet* restrict_cells);
// Drops every kept index of the workbook.
void release_kept_formula_indexes(Workbook& wb);
// The restrict flags of `cells` alone, as a restrict set of them would set them.
void allow_only_formula_cells(FormulaIndex& index, const std::vector<CellKey>& cells);
