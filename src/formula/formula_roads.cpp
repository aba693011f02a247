// formula_roads.cpp: how each slot of a formula index evaluates, found in the caches
// before a batch, and which slots are leaves.
//
// Index:
//   the road table: distinct roads by what they point at
//   formula_road: a text by the resolved table, the program map, then its shape
//   start_shape_road_lookup, shape_road: a text by its shape alone, before any text has a
//     program of its own
//   resolve_formula_roads, refresh_unknown_roads
//   leaf flags
#include <algorithm>

#include "formula/formula_cache.h"
#include "formula/formula_index.h"
#include "model/sheet.h"

// ---------------------------------------------------------------------------
// the road table

static uint64_t road_hash(const void* program, const void* ast) {
    uint64_t h = (uint64_t)(uintptr_t)program * 0x9e3779b97f4a7c15ull ^ (uint64_t)(uintptr_t)ast;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    return h ^ (h >> 29);
}

static void grow_road_table(FormulaIndex& index) {
    size_t size = index.road_table.empty() ? 16 : index.road_table.size() * 2;
    index.road_table.assign(size, 0);
    for (uint32_t r = 0; r < index.roads.size(); ++r) {
        const FormulaRoad& road = index.roads[r];
        uint64_t i = road_hash(road.program.get(), road.ast.get()) & (size - 1);
        while (index.road_table[i] != 0) i = (i + 1) & (size - 1);
        index.road_table[i] = r + 1;
    }
}

// The road running the program, else reading the tree; added when new. Filled copies name
// one program or tree, so the roads are few.
static uint32_t intern_road(FormulaIndex& index, const SharedProgram& program, const SharedAst* tree) {
    const FormulaAst* ast = program || !tree ? nullptr : tree->get();
    if ((index.roads.size() + 1) * 2 > index.road_table.size()) grow_road_table(index);
    uint64_t mask = index.road_table.size() - 1;
    for (uint64_t i = road_hash(program.get(), ast) & mask;; i = (i + 1) & mask) {
        uint32_t e = index.road_table[i];
        if (e != 0) {
            const FormulaRoad& r = index.roads[e - 1];
            if (r.program.get() == program.get() && r.ast.get() == ast) return e - 1;
            continue;
        }
        FormulaRoad road;
        road.program = program;
        if (ast) road.ast = *tree;
        index.roads.push_back(std::move(road));
        index.road_table[i] = (uint32_t)index.roads.size();
        return (uint32_t)index.roads.size() - 1;
    }
}

// ---------------------------------------------------------------------------
// formula_road

// The road of one text from the caches, remembered by the text's identity; unknown when a
// cache lacks it (the batch then takes the text lookups and knows it next time). shaped_hint:
// where in the shaped texts to look first.
static SlotRoad formula_road(FormulaIndex& index, ProgramCache& programs, const AstCache* asts, const SharedText& text,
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
    SlotRoad road;
    road.road = intern_road(index, r->entry.program, r->ast ? &*r->ast : nullptr);
    road.base_row = r->entry.base_row;
    road.base_col = r->entry.base_col;
    return road;
}

// ---------------------------------------------------------------------------
// shape_road

// While the program map is empty no text has a program or tree of its own, and formula_road
// finds every text by its shape: the shaped texts are then the memo, and the resolved table
// is not filled. The roads of recent shapes are kept by the shape's address: a sheet's
// columns of filled formulas interleave in the map's order.
bool start_shape_road_lookup(FormulaIndex& index, const ProgramCache& programs, const AstCache* asts,
                             ShapeRoadLookup& lookup) {
    index.roads.clear();
    index.road_table.clear();
    if (!asts || !programs.map.empty() || !programs.resolved.entries.empty()) return false;
    lookup = ShapeRoadLookup{};
    lookup.asts = asts;
    return true;
}

SlotRoad shape_road(FormulaIndex& index, ShapeRoadLookup& lookup, const SharedText& text) {
    ShapeAt at = find_shaped_text_at(*lookup.asts, text, lookup.hint);
    if (!at.shape || !at.shape->tree || at.shape->program_per_text) return {};
    size_t i = ((uintptr_t)at.shape >> 4) % ShapeRoadLookup::RECENT;
    if (lookup.recent_shape[i] != at.shape) {
        lookup.recent_shape[i] = at.shape;
        lookup.recent_road[i] = intern_road(index, at.shape->program, &*at.shape->tree);
    }
    return SlotRoad{lookup.recent_road[i], at.base_row, at.base_col};
}

// ---------------------------------------------------------------------------
// resolve_formula_roads, refresh_unknown_roads

static void clear_roads(FormulaIndex& index) {
    index.leaf.clear();
    index.slot_roads.assign(index.keys.size(), SlotRoad{});
    index.roads.clear();
    index.road_table.clear();
    index.unknown_roads = 0;
}

// The text of a map place, the map's own or the listing's while the index has not taken it yet.
static const SharedText& map_place_text(const FormulaIndex& index, size_t m) {
    if (index.listed_texts) return index.listed_texts[m];
    return index.text_sources.empty() ? index.texts[index.map_order[m]] : *index.text_sources[m];
}

// In the formula map's order: the graph met the texts in that order, so each one's shaped
// text is most often the entry after the last one's.
void resolve_formula_roads(FormulaIndex& index, ProgramCache& programs, const AstCache* asts) {
    clear_roads(index);
    size_t n = index.keys.size();
    ShapeRoadLookup lookup;
    if (start_shape_road_lookup(index, programs, asts, lookup)) {
        for (size_t m = 0; m < n; ++m) {
            uint32_t slot = index.map_order[m];
            index.slot_roads[slot] = shape_road(index, lookup, map_place_text(index, m));
            index.unknown_roads += index.slot_roads[slot].road == UNKNOWN_ROAD;
        }
        return;
    }
    size_t hint = 0;
    // At most one new entry per slot; a table already that large is left as it is.
    size_t had = programs.resolved.entries.size();
    if (n > had) reserve_text_identity_table(programs.resolved, n - had);
    for (size_t m = 0; m < n; ++m) {
        uint32_t slot = index.map_order[m];
        index.slot_roads[slot] = formula_road(index, programs, asts, map_place_text(index, m), hint);
        index.unknown_roads += index.slot_roads[slot].road == UNKNOWN_ROAD;
    }
}

void refresh_unknown_roads(FormulaIndex& index, ProgramCache& programs, const AstCache* asts) {
    if (index.slot_roads.size() != index.keys.size()) return resolve_formula_roads(index, programs, asts);
    if (index.unknown_roads == 0) return;
    finish_formula_texts(index);
    index.unknown_roads = 0;
    index.leaf.clear();
    size_t hint = 0;  // the few roads left unknown are not worth laying out the map's places for
    for (size_t s = 0; s < index.keys.size(); ++s) {
        if (index.slot_roads[s].road != UNKNOWN_ROAD) continue;
        index.slot_roads[s] = formula_road(index, programs, asts, index.texts[s], hint);
        index.unknown_roads += index.slot_roads[s].road == UNKNOWN_ROAD;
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
static bool program_reads_no_formula(const FormulaIndex& index, const Sheet& sheet, const FormulaProgram& program,
                                     const SlotRoad& at) {
    int64_t or_ = sheet.origin_row, oc = sheet.origin_col;
    for (const ProgramOp& op : program.ops) {
        if (op.tag == ProgramOpTag::PushCell) {
            int64_t r = (int64_t)at.base_row + op.row_offset - or_, c = (int64_t)at.base_col + op.col_offset - oc;
            if (box_may_hold_formula(index, r, c, r, c)) return false;
        } else if (op.tag == ProgramOpTag::SumRange) {
            int64_t r0 = (int64_t)at.base_row + op.row_offset - or_, c0 = (int64_t)at.base_col + op.col_offset - oc;
            int64_t r1 = (int64_t)at.base_row + op.row_offset_end - or_;
            int64_t c1 = (int64_t)at.base_col + op.col_offset_end - oc;
            if (box_may_hold_formula(index, r0, c0, r1, c1)) return false;
        }
    }
    return true;
}

void compute_leaf_flags_of(FormulaIndex& index, const Sheet& sheet, uint32_t first, uint32_t end) {
    if (index.slot_roads.size() != index.keys.size()) return;
    for (uint32_t s = first; s < end; ++s) {
        const SlotRoad& at = index.slot_roads[s];
        const FormulaProgram* program = at.road == UNKNOWN_ROAD ? nullptr : index.roads[at.road].program.get();
        index.leaf[s] = program && program_reads_no_formula(index, sheet, *program, at);
    }
}

void compute_leaf_flags(FormulaIndex& index, const Sheet& sheet) {
    index.leaf.assign(index.keys.size(), 0);
    compute_leaf_flags_of(index, sheet, 0, (uint32_t)index.keys.size());
}
