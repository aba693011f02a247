// formula_store.h: one sheet's formulas grouped by shape and placed by grid position, built
// once per formula revision: what the dependency graph and large evaluation batches read.
//
// Index:
//   StoreCell, ShapeRun, FormulaSlot, FormulaStore, NO_FORMULA_SLOT
//   build_formula_store     from the formula map's texts, ranges of them read on workers
//   FormulaGroups, hand_over_formula_groups   a loader's shared-formula groups, read once
//   build_formula_slots     the slots by position alone (formula_slots.cpp)
//   formula_slot            the slot at a grid position
//   formula_slot_text, formula_slot_shape, formula_slot_program   a slot's text (the map's own),
//     shape and program
//   take_own_programs, compute_leaf_flags, allow_only_formula_cells, formula_slots_worth_using
//   FormulaMapStamp, FormulaStoreCache, kept_formula_store, kept_formula_slots
//
// The store follows the formula map's entries in the map's order (entry_at). Each has the shape
// of its text (the AstCache's tree and program of its relative form) and the base the text
// is read at; formula cells of one shape filled down a column (the next row, the base one
// row further each time) form a run. The dependency graph takes shapes and runs from the
// store; an evaluation batch finds each formula cell by position (its slot, in a flat table,
// or a map of slots by cell when the formulas lie far apart) and runs its shape's program at
// its base, so no text is looked up by its identity. Each text is read once, when the store is
// built, in one pass that writes its relative form; the members of a loader's shared-formula
// groups are not read at all (FormulaGroups). A slot names its cell's entry in the
// formula map: the store is sound while the map is unchanged, and the workbook keeps it only
// that long.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formula/calc/formula_cache.h"
#include "model/cell.h"
#include "model/cell_key_map.h"

struct Sheet;
struct Workbook;

constexpr uint32_t NO_STORE_SHAPE = UINT32_MAX;
constexpr uint32_t NO_STORE_RUN = UINT32_MAX;
constexpr uint32_t NO_FORMULA_SLOT = UINT32_MAX;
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

// A formula cell by position: its cell and its entry number in the formula map.
struct FormulaSlot {
    CellKey key;
    uint32_t entry = 0;
};

struct FormulaStore {
    std::vector<SharedShape> shapes;  // the distinct shapes, in the order first met
    std::vector<StoreCell> cells;     // by map entry number, erased entries included
    std::vector<ShapeRun> runs;
    // Slots number the formula cells by position (row, then column); placed: built.
    bool placed = false;
    std::vector<FormulaSlot> slots;
    std::vector<uint32_t> map_order;  // the slots in the formula map's order
    // The formulas' bounding box. Dense: one entry per cell of it, slot + 1 or 0.
    bool dense = false;
    uint32_t row0 = 0, col0 = 0, rows = 0, cols = 0;
    std::vector<uint32_t> grid;
    // Otherwise the slots by cell.
    CellKeyMap<uint32_t> sparse;
    // Set by each batch, by slot: may evaluate on demand (the restrict set).
    std::vector<uint8_t> allowed;
    // By slot, worked out when a batch first wants it (empty until then): 1 when the slot's
    // program reads no formula cell at the slot's base, so that its value is the same
    // whenever it is evaluated.
    std::vector<uint8_t> leaf;
    // By slot when some slot's shape has "$" parts that give each text its own program (else
    // empty): that program, run at the slot's base, once a batch has compiled it; own_missing
    // counts the slots of such shapes still without one.
    std::vector<SharedProgram> own;
    size_t own_missing = 0;
    size_t handed_cells = 0;  // cells that took their group's shape without a read of their text
};

// A loader's shared-formula groups, for the formula map it filled. A member's text is its
// group's anchor's with every relative part moved as far as the member lies from the anchor,
// none off the sheet, so it has the anchor's shape at the anchor's base moved as far.
struct FormulaGroups {
    std::vector<uint32_t> anchors;   // by group: the anchor's map entry
    std::vector<uint32_t> group_of;  // by map entry: its group + 1 when it is a member, else 0
};

// The store of a sheet's formula map, texts found in the cache's shapes by relative form,
// each form new to the cache parsed and compiled once. `parts` cuts the map's entries into
// ranges read each on a task of its own (evaluation workers); empty: all on this thread.
// The shapes and runs do not depend on the cut. The slots are not placed yet.
// With `groups`, a group's members take their anchor's shape unread once one of them, read in
// full, has the shape and base the group gives it (else the group's texts are read).
void build_formula_store(FormulaStore& store, const Sheet& sheet, AstCache& cache, const std::vector<size_t>& parts,
                         const FormulaGroups* groups = nullptr);
// The slots by position from the sheet's map, in a store whose cells are the map's (all without
// a shape when the store holds no shapes); the restrict flags allow every slot. Large batches
// alone read slots: a kept store places them when the first of them asks.
void build_formula_slots(FormulaStore& store, const Sheet& sheet);

inline uint32_t formula_slot(const FormulaStore& store, uint32_t row, uint32_t col) {
    if (store.dense) {
        uint32_t r = row - store.row0, c = col - store.col0;  // wraps below the box
        if (r >= store.rows || c >= store.cols) return NO_FORMULA_SLOT;
        return store.grid[(size_t)r * store.cols + c] - 1;
    }
    auto found = store.sparse.find(CellKey{row, col});
    return found == store.sparse.end() ? NO_FORMULA_SLOT : found->second;
}

// The text of a slot: the entry's in the sheet's map the store was built from.
const SharedText& formula_slot_text(const FormulaStore& store, const Sheet& sheet, uint32_t slot);
// The slot's shape and base (shape null: the store has none for it).
inline ShapeAt formula_slot_shape(const FormulaStore& store, uint32_t slot) {
    const StoreCell& c = store.cells[store.slots[slot].entry];
    if (c.shape == NO_STORE_SHAPE) return ShapeAt{};
    return ShapeAt{store.shapes[c.shape].get(), c.base_row, c.base_col};
}

// The program a slot runs at its base, at = formula_slot_shape(store, slot): its shape's, or
// its own (null: none yet).
inline const FormulaProgram* formula_slot_program(const FormulaStore& store, uint32_t slot, const ShapeAt& at) {
    if (!at.shape || !at.shape->tree) return nullptr;
    if (!at.shape->program_per_text) return at.shape->program.get();
    return store.own.empty() ? nullptr : store.own[slot].get();
}
// The programs of slots whose texts have their own that the program map holds now (a batch
// may have compiled them since the store was built); clears the leaf flags when it found any.
void take_own_programs(FormulaStore& store, const Sheet& sheet, const ProgramCache& programs);
// The leaf flags of every slot; of slots [first, end) alone, into a leaf table already sized
// (workers set their own runs of it).
void compute_leaf_flags(FormulaStore& store, const Sheet& sheet);
void compute_leaf_flags_of(FormulaStore& store, const Sheet& sheet, uint32_t first, uint32_t end);
// The restrict flags of `cells` alone (a list or a set of CellKeys), as a restrict set of
// them would set them.
template <class Cells>
void allow_only_formula_cells(FormulaStore& store, const Cells& cells) {
    store.allowed.assign(store.slots.size(), 0);
    for (CellKey k : cells) {
        uint32_t s = formula_slot(store, k.row, k.col);
        if (s != NO_FORMULA_SLOT) store.allowed[s] = 1;
    }
}
// Batches smaller than this keep the formula map's probes: a few cells among many formulas
// probe less than the slots cost.
bool formula_slots_worth_using(const Sheet& sheet, size_t batch_cells);

// ---------------------------------------------------------------------------
// FormulaMapStamp, FormulaStoreCache, kept_formula_store, kept_formula_slots

// What a sheet's formula map was when something was built from it: the sheet's place, the
// sheet count, its formula revision (every change of the formula map raises it) and, as a
// second check, the map's size, its entry count (erased entries included: what is kept names
// entries by number) and first text (kept, so no other text takes its address).
struct FormulaMapStamp {
    uint64_t sheet_index = 0, sheet_count = 0, revision = 0;
    size_t size = 0, entry_count = 0;
    SharedText first_text;
};
// The stamp of the sheet's map now; whether a stamp is its map's now (false for an empty map:
// nothing is kept for one).
FormulaMapStamp formula_map_stamp(const Workbook& wb, uint64_t sheet_index);
bool formula_map_stamp_matches(const FormulaMapStamp& stamp, const Workbook& wb, uint64_t sheet_index);

struct KeptFormulaStore {
    FormulaMapStamp stamp;
    bool built = false;
    bool shapes = false;  // built with shapes (EngineOptions::shapes)
    FormulaGroups groups;  // handed over for the map of the stamp, until the store is built
    FormulaStore store;
};
struct FormulaStoreCache {
    std::vector<KeptFormulaStore> stores;
};
// The workbook's kept stores, created on first use.
FormulaStoreCache& formula_store_cache(Workbook& wb);
// Drops every kept store of the workbook.
void release_kept_formula_stores(Workbook& wb);
// Keeps a loader's groups for the sheet's formula map as it is now: the sheet's next store is
// built with them unless the map changes first.
void hand_over_formula_groups(Workbook& wb, uint32_t sheet, FormulaGroups&& groups);

// The sheet's store, built again only when the formula map changed (the stamp's check) or the
// engine's shapes option did (without shapes it holds the slots alone), its texts read by as
// many workers as an evaluation batch of the sheet's size would take. Valid until the next
// change of the sheet's formulas or the workbook's caches are released; the workbook's AstCache
// must not be used meanwhile by other threads.
const FormulaStore& kept_formula_store(Workbook& wb, uint32_t sheet);
// The same with its slots placed and the batch's restrict flags (all allowed without a set);
// one batch of a workbook uses it at a time.
FormulaStore& kept_formula_slots(Workbook& wb, uint32_t sheet, const CellKeySet* restrict_cells);
