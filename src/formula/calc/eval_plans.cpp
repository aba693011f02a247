// eval_plans.cpp: how each slot of a formula index evaluates, found in the caches
// before a batch, and which slots are leaves.
//
// Index:
//   the plan table: distinct plans by what they point at
//   eval_plan_of: a text by the resolved table, the program map, then its shape (the store's
//     when the index was built from one)
//   start_shape_plan_lookup, shape_plan_at: a text by its (the store's) shape alone, before
//     any text has a program of its own
//   resolve_eval_plans, refresh_unknown_plans
//   leaf flags
#include <algorithm>

#include "formula/calc/formula_cache.h"
#include "formula/calc/formula_index.h"
#include "model/sheet.h"

// ---------------------------------------------------------------------------
// the plan table

static uint64_t plan_hash(const void* program, const void* ast) {
    uint64_t h = (uint64_t)(uintptr_t)program * 0x9e3779b97f4a7c15ull ^ (uint64_t)(uintptr_t)ast;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    return h ^ (h >> 29);
}

static void grow_plan_table(FormulaIndex& index) {
    size_t size = index.plan_table.empty() ? 16 : index.plan_table.size() * 2;
    index.plan_table.assign(size, 0);
    for (uint32_t r = 0; r < index.plans.size(); ++r) {
        const EvalPlan& plan = index.plans[r];
        uint64_t i = plan_hash(plan.program.get(), plan.ast.get()) & (size - 1);
        while (index.plan_table[i] != 0) i = (i + 1) & (size - 1);
        index.plan_table[i] = r + 1;
    }
}

// The plan running the program, else reading the tree; added when new. Filled copies name
// one program or tree, so the plans are few.
static uint32_t intern_plan(FormulaIndex& index, const SharedProgram& program, const SharedAst* tree) {
    const FormulaAst* ast = program || !tree ? nullptr : tree->get();
    if ((index.plans.size() + 1) * 2 > index.plan_table.size()) grow_plan_table(index);
    uint64_t mask = index.plan_table.size() - 1;
    for (uint64_t i = plan_hash(program.get(), ast) & mask;; i = (i + 1) & mask) {
        uint32_t e = index.plan_table[i];
        if (e != 0) {
            const EvalPlan& r = index.plans[e - 1];
            if (r.program.get() == program.get() && r.ast.get() == ast) return e - 1;
            continue;
        }
        EvalPlan plan;
        plan.program = program;
        if (ast) plan.ast = *tree;
        index.plans.push_back(std::move(plan));
        index.plan_table[i] = (uint32_t)index.plans.size();
        return (uint32_t)index.plans.size() - 1;
    }
}

// ---------------------------------------------------------------------------
// eval_plan_of

// The plan of one text from the caches, remembered by the text's identity; unknown when a
// cache lacks it (the batch then takes the text lookups and knows it next time). shaped_hint:
// where in the shaped texts to look first.
static SlotPlan eval_plan_of(FormulaIndex& index, ProgramCache& programs, const AstCache* asts, const SharedText& text,
                             size_t& shaped_hint, const ShapeAt* known = nullptr) {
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
            ShapeAt at = known ? *known : asts ? find_shaped_text_at(*asts, text, shaped_hint) : ShapeAt{};
            if (!at.shape || !at.shape->tree || at.shape->program_per_text) return {};
            added.entry = ProgramEntry{at.shape->program, at.base_row, at.base_col};
            if (!at.shape->program) added.ast = at.shape->tree;
        }
        r = &add_at_text_identity_place(resolved, place, std::move(added));
    }
    SlotPlan plan;
    plan.plan = intern_plan(index, r->entry.program, r->ast ? &*r->ast : nullptr);
    plan.base_row = r->entry.base_row;
    plan.base_col = r->entry.base_col;
    return plan;
}

// ---------------------------------------------------------------------------
// shape_plan_at

// While the program map is empty no text has a program or tree of its own, and eval_plan_of
// would find every text by its shape: the store is then the memo, and the resolved table
// is not filled. The plans of recent shapes are kept by the shape's address: a sheet's
// columns of filled formulas interleave in the map's order.
bool start_shape_plan_lookup(FormulaIndex& index, const ProgramCache& programs, const AstCache* asts,
                             ShapePlanLookup& lookup) {
    index.plans.clear();
    index.plan_table.clear();
    if (!asts || !programs.map.empty() || !programs.resolved.entries.empty()) return false;
    lookup = ShapePlanLookup{};
    lookup.asts = asts;
    return true;
}

SlotPlan shape_plan_at(FormulaIndex& index, ShapePlanLookup& lookup, ShapeAt at) {
    if (!at.shape || !at.shape->tree || at.shape->program_per_text) return {};
    size_t i = ((uintptr_t)at.shape >> 4) % ShapePlanLookup::RECENT;
    if (lookup.recent_shape[i] != at.shape) {
        lookup.recent_shape[i] = at.shape;
        lookup.recent_plan[i] = intern_plan(index, at.shape->program, &*at.shape->tree);
    }
    return SlotPlan{lookup.recent_plan[i], at.base_row, at.base_col};
}

// ---------------------------------------------------------------------------
// resolve_eval_plans, refresh_unknown_plans

static void clear_plans(FormulaIndex& index) {
    index.leaf.clear();
    index.slot_plans.assign(index.keys.size(), SlotPlan{});
    index.plans.clear();
    index.plan_table.clear();
    index.unknown_plans = 0;
}

// The text of a map place, the map's own while the index has not taken it yet.
static const SharedText& map_place_text(const FormulaIndex& index, size_t m) {
    return index.text_sources.empty() ? index.texts[index.map_order[m]] : *index.text_sources[m];
}

// In the formula map's order: the graph met the texts in that order, so each one's shaped
// text is most often the entry after the last one's.
void resolve_eval_plans(FormulaIndex& index, ProgramCache& programs, const AstCache* asts, const ShapeAt* map_shapes) {
    clear_plans(index);
    size_t n = index.keys.size();
    ShapePlanLookup lookup;
    if (map_shapes && start_shape_plan_lookup(index, programs, asts, lookup)) {
        for (size_t m = 0; m < n; ++m) {
            uint32_t slot = index.map_order[m];
            index.slot_plans[slot] = shape_plan_at(index, lookup, map_shapes[m]);
            index.unknown_plans += index.slot_plans[slot].plan == UNKNOWN_PLAN;
        }
        return;
    }
    size_t hint = 0;
    // At most one new entry per slot; a table already that large is left as it is.
    size_t had = programs.resolved.entries.size();
    if (n > had) reserve_text_identity_table(programs.resolved, n - had);
    for (size_t m = 0; m < n; ++m) {
        uint32_t slot = index.map_order[m];
        index.slot_plans[slot] =
            eval_plan_of(index, programs, asts, map_place_text(index, m), hint, map_shapes ? &map_shapes[m] : nullptr);
        index.unknown_plans += index.slot_plans[slot].plan == UNKNOWN_PLAN;
    }
}

void refresh_unknown_plans(FormulaIndex& index, ProgramCache& programs, const AstCache* asts) {
    if (index.slot_plans.size() != index.keys.size()) return resolve_eval_plans(index, programs, asts);
    if (index.unknown_plans == 0) return;
    finish_formula_texts(index);
    index.unknown_plans = 0;
    index.leaf.clear();
    size_t hint = 0;  // the few plans left unknown are not worth laying out the map's places for
    for (size_t s = 0; s < index.keys.size(); ++s) {
        if (index.slot_plans[s].plan != UNKNOWN_PLAN) continue;
        index.slot_plans[s] = eval_plan_of(index, programs, asts, index.texts[s], hint);
        index.unknown_plans += index.slot_plans[s].plan == UNKNOWN_PLAN;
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
                                     const SlotPlan& at) {
    int64_t or_ = sheet.origin_row, oc = sheet.origin_col;
    for (const ProgramOp& op : program.ops) {
        // A name may stand for this sheet: such a read counts as one of a formula.
        if (op.tag == ProgramOpTag::PushCell && op.sheet) return false;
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
    if (index.slot_plans.size() != index.keys.size()) return;
    for (uint32_t s = first; s < end; ++s) {
        const SlotPlan& at = index.slot_plans[s];
        const FormulaProgram* program = at.plan == UNKNOWN_PLAN ? nullptr : index.plans[at.plan].program.get();
        index.leaf[s] = program && program_reads_no_formula(index, sheet, *program, at);
    }
}

void compute_leaf_flags(FormulaIndex& index, const Sheet& sheet) {
    index.leaf.assign(index.keys.size(), 0);
    compute_leaf_flags_of(index, sheet, 0, (uint32_t)index.keys.size());
}
