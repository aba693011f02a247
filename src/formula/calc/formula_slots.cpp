// formula_slots.cpp: a formula store's slots by grid position, its leaf flags and own programs,
// and the stamps that keep stores between batches.
//
// Index:
//   formula_slots_worth_using
//   build_formula_slots: slots, dense box or map by cell
//   formula_slot_text
//   own programs, leaf flags
//   FormulaMapStamp, formula_store_cache
#include <algorithm>

#include "formula/calc/formula_store.h"
#include "model/sheet.h"
#include "model/workbook.h"

// ---------------------------------------------------------------------------
// formula_slots_worth_using

bool formula_slots_worth_using(const Sheet& sheet, size_t batch_cells) {
    return batch_cells >= 256 && batch_cells * 8 >= sheet.formulas.size();
}

// ---------------------------------------------------------------------------
// build_formula_slots

void build_formula_slots(FormulaStore& store, const Sheet& sheet) {
    const CellKeyMap<SharedText>& formulas = sheet.formulas;
    const size_t n = formulas.size();
    // The entry of each place in the map's order (none needed when no entry is erased): slots
    // are then numbered by position.
    std::vector<uint32_t> entry_of;
    if (formulas.entry_count() != n) entry_of.reserve(n);
    auto entry_at = [&](size_t place) { return entry_of.empty() ? (uint32_t)place : entry_of[place]; };
    uint32_t rmin = UINT32_MAX, cmin = UINT32_MAX, rmax = 0, cmax = 0;
    // In order: the map's order is position order (as a load leaves it), so a slot is its place.
    bool in_order = true;
    CellKey last{0, 0};
    store.own_missing = 0;
    for (size_t e = 0; e < formulas.entry_count(); ++e) {
        const auto& entry = formulas.entry_at(e);
        if (CellKeyMap<SharedText>::entry_erased(entry)) continue;
        if (formulas.entry_count() != n) entry_of.push_back((uint32_t)e);
        const CellKey k = entry.first;
        if (rmin != UINT32_MAX && (k.row < last.row || (k.row == last.row && k.col <= last.col))) in_order = false;
        last = k;
        rmin = std::min(rmin, k.row), rmax = std::max(rmax, k.row);
        cmin = std::min(cmin, k.col), cmax = std::max(cmax, k.col);
        const StoreCell& c = store.cells[e];
        store.own_missing += c.shape != NO_STORE_SHAPE && store.shapes[c.shape]->tree && store.shapes[c.shape]->program_per_text;
    }
    auto key_at = [&](size_t place) { return formulas.entry_at(entry_at(place)).first; };
    store.placed = true;
    store.slots.resize(n);
    store.map_order.resize(n);
    store.grid.clear();
    store.sparse.clear();
    store.dense = false;
    store.leaf.clear();
    store.allowed.assign(n, 1);
    store.row0 = rmin;
    store.col0 = cmin;
    store.rows = n ? rmax - rmin + 1 : 0;
    store.cols = n ? cmax - cmin + 1 : 0;
    auto place = [&](size_t map_place, uint32_t slot) {
        store.slots[slot] = FormulaSlot{key_at(map_place), entry_at(map_place)};
        store.map_order[map_place] = slot;
    };
    store.own.clear();
    if (store.own_missing) store.own.assign(n, nullptr);
    if (n == 0) return;
    uint64_t box = (uint64_t)store.rows * store.cols;
    // A box up to four cells a formula costs less than the map it replaces.
    if (box <= (uint64_t)n * 4 + 4096) {
        store.dense = true;
        store.grid.assign((size_t)box, 0);
        for (size_t m = 0; m < n; ++m) {
            const CellKey k = key_at(m);
            store.grid[(size_t)(k.row - rmin) * store.cols + (k.col - cmin)] = (uint32_t)m + 1;
            if (in_order) place(m, (uint32_t)m);
        }
        if (in_order) return;
        uint32_t slot = 0;
        for (uint32_t& c : store.grid) {
            if (c == 0) continue;
            place(c - 1, slot);
            c = ++slot;
        }
        return;
    }
    std::vector<uint32_t> by_position(n);
    for (uint32_t m = 0; m < n; ++m) by_position[m] = m;
    if (!in_order)
        std::sort(by_position.begin(), by_position.end(), [&](uint32_t a, uint32_t b) {
            const CellKey x = key_at(a), y = key_at(b);
            return x.row != y.row ? x.row < y.row : x.col < y.col;
        });
    for (uint32_t slot = 0; slot < n; ++slot) place(by_position[slot], slot);
    store.sparse.reserve(n);
    for (uint32_t s = 0; s < n; ++s) store.sparse.try_emplace(store.slots[s].key, s);
}

// Slots of a shape whose texts each compile on their own.
static bool slot_has_own_program(const FormulaStore& store, uint32_t slot) {
    ShapeAt at = formula_slot_shape(store, slot);
    return at.shape && at.shape->tree && at.shape->program_per_text;
}

// ---------------------------------------------------------------------------
// formula_slot_text

const SharedText& formula_slot_text(const FormulaStore& store, const Sheet& sheet, uint32_t slot) {
    return sheet.formulas.entry_at(store.slots[slot].entry).second;
}

// ---------------------------------------------------------------------------
// own programs, leaf flags

void take_own_programs(FormulaStore& store, const Sheet& sheet, const ProgramCache& programs) {
    const uint32_t n = (uint32_t)store.slots.size();
    if (store.own_missing == 0 || programs.map.empty()) return;
    size_t found = 0;
    for (uint32_t s = 0; s < n; ++s) {
        if (store.own[s] || !slot_has_own_program(store, s)) continue;
        auto p = programs.map.find(std::string_view(*formula_slot_text(store, sheet, s)));
        if (p == programs.map.end() || !p->second.program) continue;
        store.own[s] = p->second.program;
        found += 1;
    }
    store.own_missing -= found;
    if (found) store.leaf.clear();
}

// Whether a formula cell of the store lies in the grid box (grid coordinates, inclusive).
// Boxes larger than a few cells count as holding one: the walk would cost more than it saves.
static bool box_may_hold_formula(const FormulaStore& store, int64_t r0, int64_t c0, int64_t r1, int64_t c1) {
    r0 = std::max<int64_t>(r0, store.row0);
    c0 = std::max<int64_t>(c0, store.col0);
    r1 = std::min<int64_t>(r1, (int64_t)store.row0 + store.rows - 1);
    c1 = std::min<int64_t>(c1, (int64_t)store.col0 + store.cols - 1);
    if (r0 > r1 || c0 > c1) return false;
    if ((r1 - r0 + 1) * (c1 - c0 + 1) > 64) return true;
    for (int64_t r = r0; r <= r1; ++r)
        for (int64_t c = c0; c <= c1; ++c)
            if (formula_slot(store, (uint32_t)r, (uint32_t)c) != NO_FORMULA_SLOT) return true;
    return false;
}

// The program's reads, in A1 coordinates from its base, against the sheet's formula cells.
static bool program_reads_no_formula(const FormulaStore& store, const Sheet& sheet, const FormulaProgram& program,
                                     const ShapeAt& at) {
    int64_t or_ = sheet.origin_row, oc = sheet.origin_col;
    for (const ProgramOp& op : program.ops) {
        // A name may stand for this sheet: such a read counts as one of a formula.
        if (op.tag == ProgramOpTag::PushCell && op.sheet) return false;
        if (op.tag == ProgramOpTag::PushCell) {
            int64_t r = (int64_t)at.base_row + op.row_offset - or_, c = (int64_t)at.base_col + op.col_offset - oc;
            if (box_may_hold_formula(store, r, c, r, c)) return false;
        } else if (op.tag == ProgramOpTag::SumRange) {
            int64_t r0 = (int64_t)at.base_row + op.row_offset - or_, c0 = (int64_t)at.base_col + op.col_offset - oc;
            int64_t r1 = (int64_t)at.base_row + op.row_offset_end - or_;
            int64_t c1 = (int64_t)at.base_col + op.col_offset_end - oc;
            if (box_may_hold_formula(store, r0, c0, r1, c1)) return false;
        }
    }
    return true;
}

void compute_leaf_flags_of(FormulaStore& store, const Sheet& sheet, uint32_t first, uint32_t end) {
    for (uint32_t s = first; s < end; ++s) {
        ShapeAt at = formula_slot_shape(store, s);
        const FormulaProgram* program = formula_slot_program(store, s, at);
        store.leaf[s] = program && program_reads_no_formula(store, sheet, *program, at);
    }
}

void compute_leaf_flags(FormulaStore& store, const Sheet& sheet) {
    store.leaf.assign(store.slots.size(), 0);
    compute_leaf_flags_of(store, sheet, 0, (uint32_t)store.slots.size());
}

// ---------------------------------------------------------------------------
// FormulaMapStamp, formula_store_cache

static FormulaStoreCache* new_store_cache(const FormulaStoreCache&) { return new FormulaStoreCache(); }
static void free_store_cache(FormulaStoreCache* c) { delete c; }
// A copied workbook starts without kept stores: they describe the original's maps.
static const EngineCacheOps<FormulaStoreCache> k_store_cache_ops{new_store_cache, free_store_cache};

FormulaMapStamp formula_map_stamp(const Workbook& wb, uint64_t sheet_index) {
    const Sheet& sheet = wb.sheets[sheet_index];
    return FormulaMapStamp{sheet_index, wb.sheets.size(), sheet.formula_revision, sheet.formulas.size(),
                           sheet.formulas.entry_count(),
                           sheet.formulas.empty() ? SharedText() : sheet.formulas.begin()->second};
}

bool formula_map_stamp_matches(const FormulaMapStamp& k, const Workbook& wb, uint64_t sheet_index) {
    const Sheet& sheet = wb.sheets[sheet_index];
    return k.sheet_index == sheet_index && k.sheet_count == wb.sheets.size() && k.revision == sheet.formula_revision &&
           k.size == sheet.formulas.size() && k.entry_count == sheet.formulas.entry_count() && !sheet.formulas.empty() &&
           k.first_text == sheet.formulas.begin()->second;
}

FormulaStoreCache& formula_store_cache(Workbook& wb) {
    if (!wb.formula_store_cache) wb.formula_store_cache = EngineCache<FormulaStoreCache>(new FormulaStoreCache(), &k_store_cache_ops);
    return *wb.formula_store_cache;
}

void release_kept_formula_stores(Workbook& wb) { wb.formula_store_cache.reset(); }
