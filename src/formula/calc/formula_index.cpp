// formula_index.cpp: building the per-batch position index of formula cells.
//
// Index:
//   formula_index_worth_building
//   build_formula_index: slots, dense box or map by cell, restrict flags
//   take_formula_texts, finish_formula_texts
//   kept_formula_index
// The plans and leaf flags are in eval_plans.cpp.
#include "formula/calc/formula_index.h"

#include <algorithm>

#include "formula/calc/formula_cache.h"
#include "model/sheet.h"
#include "model/workbook.h"

// ---------------------------------------------------------------------------
// formula_index_worth_building

bool formula_index_worth_building(const Sheet& sheet, size_t batch_cells) {
    // A batch of a few cells among many formulas probes less than the walk costs.
    return batch_cells >= 256 && batch_cells * 8 >= sheet.formulas.size();
}

// ---------------------------------------------------------------------------
// build_formula_index

static void set_restrict_flags(FormulaIndex& index, const CellKeySet* restrict_cells) {
    size_t n = index.keys.size();
    if (!restrict_cells) {
        index.allowed.assign(n, 1);
        return;
    }
    index.allowed.assign(n, 0);
    for (CellKey k : *restrict_cells) {
        uint32_t s = formula_slot(index, k.row, k.col);
        if (s != NO_FORMULA_SLOT) index.allowed[s] = 1;
    }
}

void allow_only_formula_cells(FormulaIndex& index, const std::vector<CellKey>& cells) {
    index.allowed.assign(index.keys.size(), 0);
    for (CellKey k : cells) {
        uint32_t s = formula_slot(index, k.row, k.col);
        if (s != NO_FORMULA_SLOT) index.allowed[s] = 1;
    }
}

// The slots by position from the map's cells in its order: keys, map_order, the formulas' box
// with its cells or the map by cell.
static void place_formula_cells(FormulaIndex& index, const CellKey* map_keys, size_t n) {
    uint32_t rmin = UINT32_MAX, cmin = UINT32_MAX, rmax = 0, cmax = 0;
    for (size_t m = 0; m < n; ++m) {
        rmin = std::min(rmin, map_keys[m].row);
        rmax = std::max(rmax, map_keys[m].row);
        cmin = std::min(cmin, map_keys[m].col);
        cmax = std::max(cmax, map_keys[m].col);
    }
    index.keys.resize(n);
    index.map_order.resize(n);
    index.cells.clear();
    index.sparse.clear();
    index.dense = false;
    index.leaf.clear();
    index.row0 = rmin;
    index.col0 = cmin;
    index.rows = n ? rmax - rmin + 1 : 0;
    index.cols = n ? cmax - cmin + 1 : 0;
    auto place = [&](size_t map_place, uint32_t slot) {
        index.keys[slot] = map_keys[map_place];
        index.map_order[map_place] = slot;
    };
    if (n == 0) return;
    uint64_t box = (uint64_t)index.rows * index.cols;
    // A box up to four cells a formula costs less than the map it replaces.
    if (box <= (uint64_t)n * 4 + 4096) {
        index.dense = true;
        index.cells.assign((size_t)box, 0);
        for (size_t m = 0; m < n; ++m) {
            const CellKey& k = map_keys[m];
            index.cells[(size_t)(k.row - rmin) * index.cols + (k.col - cmin)] = (uint32_t)m + 1;
        }
        uint32_t slot = 0;
        for (uint32_t& c : index.cells) {
            if (c == 0) continue;
            place(c - 1, slot);
            c = ++slot;
        }
        return;
    }
    std::vector<uint32_t> by_position(n);
    for (uint32_t m = 0; m < n; ++m) by_position[m] = m;
    std::sort(by_position.begin(), by_position.end(), [&](uint32_t a, uint32_t b) {
        const CellKey &x = map_keys[a], &y = map_keys[b];
        return x.row != y.row ? x.row < y.row : x.col < y.col;
    });
    for (uint32_t slot = 0; slot < n; ++slot) place(by_position[slot], slot);
    index.sparse.reserve(n);
    for (uint32_t s = 0; s < n; ++s) index.sparse.try_emplace(index.keys[s], s);
}

void build_formula_index(FormulaIndex& index, const Sheet& sheet, const CellKeySet* restrict_cells,
                         ProgramCache* programs, const AstCache* asts, const FormulaStore* store) {
    size_t n = sheet.formulas.size();
    index.text_sources.clear();
    ShapePlanLookup lookup;
    bool by_shape = programs && store && start_shape_plan_lookup(index, *programs, asts, lookup);
    index.unknown_plans = 0;
    // The map's order first; slots are then numbered by position. Plans by shape are looked
    // up in the same walk.
    std::vector<CellKey> map_keys;
    std::vector<const SharedText*>& map_texts = index.text_sources;
    std::vector<SlotPlan> map_plans;
    std::vector<ShapeAt> map_shapes;  // by map place, from the store
    map_keys.reserve(n);
    map_texts.reserve(n);
    if (by_shape) map_plans.reserve(n);
    if (store && !by_shape && programs) map_shapes.reserve(n);
    const auto* entries = n ? &sheet.formulas.entry_at(0) : nullptr;
    for (const auto& entry : sheet.formulas) {
        map_keys.push_back(entry.first);
        map_texts.push_back(&entry.second);
        ShapeAt at;
        if (store) {
            const StoreCell& c = store->cells[(size_t)(&entry - entries)];
            if (c.shape != NO_STORE_SHAPE) at = ShapeAt{store->shapes[c.shape].get(), c.base_row, c.base_col};
        }
        if (by_shape) map_plans.push_back(shape_plan_at(index, lookup, at));
        else if (store && programs) map_shapes.push_back(at);
    }
    place_formula_cells(index, map_keys.data(), n);
    if (by_shape) {
        index.slot_plans.resize(n);
        for (size_t m = 0; m < n; ++m) {
            index.slot_plans[index.map_order[m]] = map_plans[m];
            index.unknown_plans += map_plans[m].plan == UNKNOWN_PLAN;
        }
    }
    index.texts.assign(n, SharedText());
    if (!by_shape) {
        index.slot_plans.clear();
        index.plans.clear();
        index.plan_table.clear();
        if (programs) resolve_eval_plans(index, *programs, asts, map_shapes.empty() ? nullptr : map_shapes.data());
    }
    set_restrict_flags(index, restrict_cells);
}

// ---------------------------------------------------------------------------
// take_formula_texts, finish_formula_texts

// Copying a text raises its count, which lies apart from the map's entry: the counts are
// fetched well ahead.
static constexpr size_t TEXT_COUNT_AHEAD = 16;

void take_formula_texts(FormulaIndex& index, size_t first, size_t end) {
    const std::vector<const SharedText*>& sources = index.text_sources;
    end = std::min(end, sources.size());
    for (size_t m = first; m < end; ++m) {
        if (m + TEXT_COUNT_AHEAD < end) {
            // make_shared_text puts the count just before the text.
            const std::string* ahead = sources[m + TEXT_COUNT_AHEAD]->get();
            if (ahead) __builtin_prefetch((const char*)ahead - 8, 1);
        }
        index.texts[index.map_order[m]] = *sources[m];
    }
}

void formula_texts_taken(FormulaIndex& index) { index.text_sources.clear(); }

void finish_formula_texts(FormulaIndex& index) {
    if (!formula_texts_due(index)) return;
    take_formula_texts(index, 0, index.keys.size());
    formula_texts_taken(index);
}

// ---------------------------------------------------------------------------
// kept_formula_index

static FormulaIndexCache* new_index_cache(const FormulaIndexCache&) { return new FormulaIndexCache(); }
static void free_index_cache(FormulaIndexCache* c) { delete c; }
// A copied workbook starts without kept indexes: they describe the original's maps.
static const EngineCacheOps<FormulaIndexCache> k_index_cache_ops{new_index_cache, free_index_cache};

FormulaMapStamp formula_map_stamp(const Workbook& wb, uint64_t sheet_index) {
    const Sheet& sheet = wb.sheets[sheet_index];
    return FormulaMapStamp{sheet_index, wb.sheets.size(), sheet.formula_revision, sheet.formulas.size(),
                           sheet.formulas.empty() ? SharedText() : sheet.formulas.begin()->second};
}

bool formula_map_stamp_matches(const FormulaMapStamp& k, const Workbook& wb, uint64_t sheet_index) {
    const Sheet& sheet = wb.sheets[sheet_index];
    return k.sheet_index == sheet_index && k.sheet_count == wb.sheets.size() && k.revision == sheet.formula_revision &&
           k.size == sheet.formulas.size() && !sheet.formulas.empty() && k.first_text == sheet.formulas.begin()->second;
}

FormulaIndexCache& formula_index_cache(Workbook& wb) {
    if (!wb.formula_index_cache) wb.formula_index_cache = EngineCache<FormulaIndexCache>(new FormulaIndexCache(), &k_index_cache_ops);
    return *wb.formula_index_cache;
}

FormulaIndex& kept_formula_index(Workbook& wb, uint32_t sheet_index, const CellKeySet* restrict_cells) {
    FormulaIndexCache& cache = formula_index_cache(wb);
    KeptFormulaIndex* kept = nullptr;
    for (KeptFormulaIndex& k : cache.sheets)
        if (k.stamp.sheet_index == sheet_index) kept = &k;
    if (!kept) kept = &cache.sheets.emplace_back();
    const Sheet& sheet = wb.sheets[sheet_index];
    // Texts left to take would name an earlier batch's map: such an index is built again.
    if (!formula_map_stamp_matches(kept->stamp, wb, sheet_index) || formula_texts_due(kept->index)) {
        const FormulaStore* store = wb.engine.shapes ? &kept_formula_store(wb, sheet_index) : nullptr;
        build_formula_index(kept->index, sheet, restrict_cells, &engine_cache(wb.program_cache),
                            &engine_cache(wb.ast_cache), store);
        kept->stamp = formula_map_stamp(wb, sheet_index);
        return kept->index;
    }
    set_restrict_flags(kept->index, restrict_cells);
    return kept->index;
}

void release_kept_formula_indexes(Workbook& wb) { wb.formula_index_cache.reset(); }
