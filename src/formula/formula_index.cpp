// formula_index.cpp: building the per-batch position index of formula cells.
//
// Index:
//   formula_index_worth_building
//   build_formula_index: slots, dense box or open table, restrict flags
//   resolve_formula_roads, refresh_unknown_roads
//   leaf flags
//   kept_formula_index
#include "formula/formula_index.h"

#include <algorithm>

#include "formula/formula_cache.h"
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

// The road of one text from the caches, remembered by the text's identity; unknown when a
// cache lacks it (the batch then takes the text lookups and knows it next time). shaped_hint:
// where in the shaped texts to look first.
static FormulaRoad formula_road(ProgramCache& programs, const AstCache* asts, const SharedText& text,
                                size_t& shaped_hint) {
    ResolvedFormulaTable& resolved = programs.resolved;
    reserve_text_identity_table(resolved, 1);
    uint64_t place = text_identity_place(resolved, text.get());
    const ResolvedFormula* r = resolved.table[place] ? &resolved.entries[resolved.table[place] - 1] : nullptr;
    if (!r) {
        ResolvedFormula added{text, {}, std::nullopt};
        // An empty map needs no hash of the text to miss.
        auto p = programs.map.empty() ? programs.map.end() : programs.map.find(std::string_view(*text));
        if (p != programs.map.end()) {
            added.entry = p->second;
            if (!added.entry.program) {
                if (!asts) return {};
                auto a = asts->map.find(std::string_view(*text));
                if (a == asts->map.end()) return {};
                added.ast = a->second;
                added.entry.base_row = added.entry.base_col = 0;  // a tree of the text map is read at A1
            }
        } else {
            // Shared trees: the text's shape, read at the text's base.
            ShapeAt at = asts ? find_shaped_text_at(*asts, text, shaped_hint) : ShapeAt{};
            if (!at.shape || !at.shape->tree || at.shape->program_per_text) return {};
            added.entry = ProgramEntry{at.shape->program, at.base_row, at.base_col};
            if (!at.shape->program) added.ast = at.shape->tree;
        }
        r = &add_at_text_identity_place(resolved, place, std::move(added));
    }
    FormulaRoad road;
    road.known = true;
    road.program = r->entry.program;
    road.base_row = r->entry.base_row;
    road.base_col = r->entry.base_col;
    if (!road.program && r->ast) road.ast = *r->ast;
    return road;
}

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

void build_formula_index(FormulaIndex& index, const Sheet& sheet, const CellKeySet* restrict_cells,
                         ProgramCache* programs, const AstCache* asts) {
    size_t n = sheet.formulas.size();
    // The map's order first; slots are then numbered by position.
    std::vector<CellKey> map_keys;
    std::vector<SharedText> map_texts;
    map_keys.reserve(n);
    map_texts.reserve(n);
    uint32_t rmin = UINT32_MAX, cmin = UINT32_MAX, rmax = 0, cmax = 0;
    // Copying a text raises its count, which lies apart from the map's node: fetch it ahead.
    auto text_ahead = sheet.formulas.begin();
    for (int k = 0; k < 4 && text_ahead != sheet.formulas.end(); ++k) ++text_ahead;
    for (const auto& [key, text] : sheet.formulas) {
        if (text_ahead != sheet.formulas.end()) {
            if (text_ahead->second) __builtin_prefetch(text_ahead->second.get(), 1);
            ++text_ahead;
        }
        map_keys.push_back(key);
        map_texts.push_back(text);
        rmin = std::min(rmin, key.row);
        rmax = std::max(rmax, key.row);
        cmin = std::min(cmin, key.col);
        cmax = std::max(cmax, key.col);
    }
    index.keys.assign(n, CellKey{});
    index.texts.assign(n, SharedText());
    index.map_order.assign(n, 0);
    index.cells.clear();
    index.table.clear();
    index.dense = false;
    index.leaf.clear();
    index.row0 = rmin;
    index.col0 = cmin;
    index.rows = n ? rmax - rmin + 1 : 0;
    index.cols = n ? cmax - cmin + 1 : 0;
    auto place = [&](size_t map_place, uint32_t slot) {
        index.keys[slot] = map_keys[map_place];
        index.texts[slot] = std::move(map_texts[map_place]);
        index.map_order[map_place] = slot;
    };
    if (n != 0) {
        uint64_t box = (uint64_t)index.rows * index.cols;
        // A box up to four cells a formula costs less than the table it replaces.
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
        } else {
            std::vector<uint32_t> by_position(n);
            for (uint32_t m = 0; m < n; ++m) by_position[m] = m;
            std::sort(by_position.begin(), by_position.end(), [&](uint32_t a, uint32_t b) {
                const CellKey &x = map_keys[a], &y = map_keys[b];
                return x.row != y.row ? x.row < y.row : x.col < y.col;
            });
            for (uint32_t slot = 0; slot < n; ++slot) place(by_position[slot], slot);
            uint64_t size = 16;
            while (size < (uint64_t)n * 2) size *= 2;
            index.mask = size - 1;
            index.table.assign((size_t)size, 0);
            for (size_t s = 0; s < n; ++s) {
                const CellKey& k = index.keys[s];
                uint64_t i = formula_index_hash(k.row, k.col) & index.mask;
                while (index.table[i] != 0) i = (i + 1) & index.mask;
                index.table[i] = (uint32_t)s + 1;
            }
        }
    }
    index.roads.clear();
    index.unknown_roads = 0;
    if (programs) resolve_formula_roads(index, *programs, asts);
    set_restrict_flags(index, restrict_cells);
}

// The graph meets texts in the formula map's order, so a slot's shaped text is tried at its
// place in the map first. Slots are taken in order: their texts were made in about that order.
static std::vector<uint32_t> map_places(const FormulaIndex& index) {
    std::vector<uint32_t> place(index.map_order.size());
    for (uint32_t m = 0; m < index.map_order.size(); ++m) place[index.map_order[m]] = m;
    return place;
}

void resolve_formula_roads(FormulaIndex& index, ProgramCache& programs, const AstCache* asts) {
    size_t n = index.keys.size();
    index.leaf.clear();
    index.roads.resize(n);
    index.unknown_roads = 0;
    // At most one new entry per slot; a table already that large is left as it is.
    size_t had = programs.resolved.entries.size();
    if (n > had) reserve_text_identity_table(programs.resolved, n - had);
    std::vector<uint32_t> place = map_places(index);
    for (size_t s = 0; s < n; ++s) {
        size_t hint = place[s];
        index.roads[s] = formula_road(programs, asts, index.texts[s], hint);
        index.unknown_roads += !index.roads[s].known;
    }
}

void refresh_unknown_roads(FormulaIndex& index, ProgramCache& programs, const AstCache* asts) {
    if (index.roads.size() != index.keys.size()) return resolve_formula_roads(index, programs, asts);
    if (index.unknown_roads == 0) return;
    index.unknown_roads = 0;
    index.leaf.clear();
    size_t hint = 0;  // the few roads left unknown are not worth laying out the map's places for
    for (size_t s = 0; s < index.keys.size(); ++s) {
        if (index.roads[s].known) continue;
        index.roads[s] = formula_road(programs, asts, index.texts[s], hint);
        index.unknown_roads += !index.roads[s].known;
    }
}

// ---------------------------------------------------------------------------
// leaf flags

// Whether a formula cell of the index lies in the grid box (grid coordinates, inclusive).
// Boxes larger than a few cells count as holding one: the walk would cost more than it saves.
static bool box_may_hold_formula(const FormulaIndex& index, int64_t r0, int64_t c0, int64_t r1, int64_t c1) {
    r0 = std::max<int64_t>(r0, index.row0);
    c0 = std::max<int64_t>(c0, index.col0);
    r1 = std::min<int64_t>(r1, (int64_t)index.row0 + index.rows - 1);
    c1 = std::min<int64_t>(c1, (int64_t)index.col0 + index.cols - 1);
    if (r0 > r1 || c0 > c1) return false;
    if ((r1 - r0 + 1) * (c1 - c0 + 1) > 64) return true;
    for (int64_t r = r0; r <= r1; ++r)
        for (int64_t c = c0; c <= c1; ++c)
            if (formula_slot(index, (uint32_t)r, (uint32_t)c) != NO_FORMULA_SLOT) return true;
    return false;
}

// The program's reads, in A1 coordinates from its base, against the sheet's formula cells.
static bool program_reads_no_formula(const FormulaIndex& index, const Sheet& sheet, const FormulaRoad& road) {
    int64_t or_ = sheet.origin_row, oc = sheet.origin_col;
    for (const ProgramOp& op : road.program->ops) {
        if (op.tag == ProgramOpTag::PushCell) {
            int64_t r = (int64_t)road.base_row + op.row_offset - or_, c = (int64_t)road.base_col + op.col_offset - oc;
            if (box_may_hold_formula(index, r, c, r, c)) return false;
        } else if (op.tag == ProgramOpTag::SumRange) {
            int64_t r0 = (int64_t)road.base_row + op.row_offset - or_, c0 = (int64_t)road.base_col + op.col_offset - oc;
            int64_t r1 = (int64_t)road.base_row + op.row_offset_end - or_;
            int64_t c1 = (int64_t)road.base_col + op.col_offset_end - oc;
            if (box_may_hold_formula(index, r0, c0, r1, c1)) return false;
        }
    }
    return true;
}

void compute_leaf_flags(FormulaIndex& index, const Sheet& sheet) {
    size_t n = index.keys.size();
    index.leaf.assign(n, 0);
    if (index.roads.size() != n) return;
    for (size_t s = 0; s < n; ++s) {
        const FormulaRoad& road = index.roads[s];
        index.leaf[s] = road.known && road.program && program_reads_no_formula(index, sheet, road);
    }
}

// ---------------------------------------------------------------------------
// kept_formula_index

static FormulaIndexCache* new_index_cache(const FormulaIndexCache&) { return new FormulaIndexCache(); }
static void free_index_cache(FormulaIndexCache* c) { delete c; }
// A copied workbook starts without kept indexes: they describe the original's maps.
static const EngineCacheOps<FormulaIndexCache> k_index_cache_ops{new_index_cache, free_index_cache};

static bool kept_index_matches(const KeptFormulaIndex& k, const Workbook& wb, uint32_t sheet_index) {
    const Sheet& sheet = wb.sheets[sheet_index];
    if (k.sheet_index != sheet_index || k.sheet_count != wb.sheets.size() || k.revision != sheet.formula_revision ||
        k.size != sheet.formulas.size() || sheet.formulas.empty())
        return false;
    auto first = sheet.formulas.begin();
    return k.first_entry == (const void*)&*first && k.first_text == first->second;
}

FormulaIndex& kept_formula_index(Workbook& wb, uint32_t sheet_index, const CellKeySet* restrict_cells) {
    if (!wb.formula_index_cache) wb.formula_index_cache = EngineCache<FormulaIndexCache>(new FormulaIndexCache(), &k_index_cache_ops);
    FormulaIndexCache& cache = *wb.formula_index_cache;
    KeptFormulaIndex* kept = nullptr;
    for (KeptFormulaIndex& k : cache.sheets)
        if (k.sheet_index == sheet_index) kept = &k;
    if (!kept) kept = &cache.sheets.emplace_back();
    const Sheet& sheet = wb.sheets[sheet_index];
    if (!kept_index_matches(*kept, wb, sheet_index)) {
        build_formula_index(kept->index, sheet, restrict_cells, nullptr, nullptr);
        kept->sheet_index = sheet_index;
        kept->sheet_count = wb.sheets.size();
        kept->revision = sheet.formula_revision;
        kept->size = sheet.formulas.size();
        kept->first_entry = sheet.formulas.empty() ? nullptr : (const void*)&*sheet.formulas.begin();
        kept->first_text = sheet.formulas.empty() ? SharedText() : sheet.formulas.begin()->second;
        return kept->index;
    }
    set_restrict_flags(kept->index, restrict_cells);
    return kept->index;
}

void release_kept_formula_indexes(Workbook& wb) { wb.formula_index_cache.reset(); }
