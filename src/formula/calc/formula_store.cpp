// formula_store.cpp: building a sheet's formula store and keeping it.
//
// Index:
//   reading a range of texts: forms and bases, the part's own form numbers
//   build_formula_store: the parts' forms to the cache's shapes, then the runs
//   hand-over: a group's members take the anchor's shape, one of them read to check it
//   kept_formula_store, kept_formula_slots, hand_over_formula_groups
// The slots by position, the leaf flags and the stamps are in formula_slots.cpp.
#include "formula/calc/formula_store.h"

#include <string>
#include <string_view>
#include <unordered_map>

#include "formula/calc/eval_batch.h"
#include "formula/calc/eval_threads.h"
#include "formula/parse/tokens.h"
#include "model/sheet.h"
#include "model/workbook.h"

// ---------------------------------------------------------------------------
// reading a range of texts

namespace {

using Formulas = CellKeyMap<SharedText>;

// The forms one task met, numbered in the order met; cells[e].shape holds the part's number
// until the build turns it into the store's.
struct StorePart {
    size_t first = 0, end = 0;  // map entry numbers
    std::unordered_map<std::string, uint32_t> numbers;
    std::vector<const std::string*> forms;  // by number: the map's key
    std::vector<uint32_t> entry_of;         // by number: an entry whose text has the form
    uint64_t failures = 0;                  // texts that do not tokenize
};

struct StoreBuild {
    const Formulas* formulas = nullptr;
    FormulaStore* store = nullptr;
    const std::vector<uint8_t>* skip = nullptr;  // by entry: 1 when the parts leave it unread
    std::vector<StorePart> parts;
};

// Filled copies of a formula stand in one column: the text last read in full in a cell's
// column (a few columns apart share a place) is the model the next texts there are tried
// against, as copies of it with their rows moved, before they are read in full.
constexpr uint32_t RECENT_COLUMNS = 8;

struct ModelText {
    uint32_t number = NO_STORE_SHAPE;  // the part's number of its form
    uint32_t base_row = 0, base_col = 0;
    std::string body;
    std::vector<RowDigits> rows;  // every relative row of it
};

void read_part(const Formulas& formulas, FormulaStore& store, StorePart& part, const std::vector<uint8_t>* skip) {
    std::string form;
    std::vector<RowDigits> rows;
    ModelText models[RECENT_COLUMNS];
    for (size_t e = part.first; e < part.end; ++e) {
        const auto& [cell, text] = formulas.entry_at(e);
        StoreCell& c = store.cells[e];
        if (Formulas::entry_erased(formulas.entry_at(e)) || !text || (skip && (*skip)[e])) continue;
        std::string_view body = formula_body(*text);
        ModelText& model = models[cell.col % RECENT_COLUMNS];
        int64_t moved = 0;
        if (model.number != NO_STORE_SHAPE && rows_moved_copy(model.body, model.rows, body, moved)) {
            c.shape = model.number;
            c.base_row = (uint32_t)((int64_t)model.base_row + moved);
            c.base_col = model.base_col;
            continue;
        }
        bool every = false;
        if (!formula_relative_key_rows(body, form, c.base_row, c.base_col, rows, every)) {
            part.failures += 1;
            continue;
        }
        auto [it, added] = part.numbers.try_emplace(form, (uint32_t)part.forms.size());
        if (added) {
            part.forms.push_back(&it->first);
            part.entry_of.push_back((uint32_t)e);
        }
        c.shape = it->second;
        if (every) {
            model.number = c.shape;
            model.base_row = c.base_row;
            model.base_col = c.base_col;
            model.body.assign(body);
            model.rows = rows;
        }
    }
}

void read_part_task(void* context, size_t i) {
    StoreBuild& b = *(StoreBuild*)context;
    read_part(*b.formulas, *b.store, b.parts[i], b.skip);
}

}  // namespace

// ---------------------------------------------------------------------------
// build_formula_store

// Cells of one shape in the column's open run, the next row, the base one row further, join it.
static void join_runs(FormulaStore& store, const Formulas& formulas) {
    std::vector<uint32_t> open;  // by column: run + 1, 0 none
    for (size_t e = 0; e < store.cells.size(); ++e) {
        StoreCell& c = store.cells[e];
        if (c.shape == NO_STORE_SHAPE || !store.shapes[c.shape]->tree) continue;
        CellKey cell = formulas.entry_at(e).first;
        if (cell.col >= MAX_RUN_COLUMNS) continue;
        if (open.size() <= cell.col) open.resize((size_t)cell.col + 1, 0);
        if (uint32_t o = open[cell.col]) {
            ShapeRun& r = store.runs[o - 1];
            if (r.row_last != UINT32_MAX && r.row_last + 1 == cell.row && r.shape == c.shape &&
                r.base_col == c.base_col && c.base_row == r.base_row + (cell.row - r.row_first)) {
                r.row_last = cell.row;
                c.run = o - 1;
                continue;
            }
        }
        store.runs.push_back(ShapeRun{cell.col, cell.row, cell.row, c.shape, c.base_row, c.base_col});
        open[cell.col] = (uint32_t)store.runs.size();
        c.run = (uint32_t)store.runs.size() - 1;
    }
}

// The entries the build reads, cut by `parts`, on workers when there are several; their
// forms to the cache's shapes, numbered in the store in entry order after those it has.
static void read_parts(StoreBuild& b, AstCache& cache, const std::vector<size_t>& parts,
                       std::unordered_map<const FormulaShape*, uint32_t>& numbers) {
    const Formulas& formulas = *b.formulas;
    FormulaStore& store = *b.store;
    const size_t n = formulas.entry_count();
    b.parts.clear();
    size_t first = 0;
    for (size_t size : parts) {
        if (first >= n) break;
        b.parts.emplace_back().first = first;
        b.parts.back().end = std::min(n, first + size);
        first += size;
    }
    if (first < n || b.parts.empty()) {
        b.parts.emplace_back().first = std::min(first, n);
        b.parts.back().end = n;
    }
    if (b.parts.size() == 1 || !run_eval_tasks(b.parts.size(), (unsigned)b.parts.size(), read_part_task, &b)) {
        for (StorePart& p : b.parts) {
            p.numbers.clear(), p.forms.clear(), p.entry_of.clear(), p.failures = 0;
            read_part(formulas, store, p, b.skip);
        }
    }
    std::vector<uint32_t> to_store;
    for (StorePart& p : b.parts) {
        cache.parse_count += p.failures;
        to_store.resize(p.forms.size());
        for (uint32_t f = 0; f < p.forms.size(); ++f) {
            const StoreCell& at = store.cells[p.entry_of[f]];
            std::string_view text = *formulas.entry_at(p.entry_of[f]).second;
            const SharedShape& shape = shape_of_form(cache, *p.forms[f], text, at.base_row, at.base_col);
            auto [it, added] = numbers.try_emplace(shape.get(), (uint32_t)store.shapes.size());
            if (added) store.shapes.push_back(shape);
            to_store[f] = it->second;
        }
        for (size_t e = p.first; e < p.end; ++e)
            if (store.cells[e].shape != NO_STORE_SHAPE && (!b.skip || !(*b.skip)[e]))
                store.cells[e].shape = to_store[store.cells[e].shape];
    }
}

static bool take_groups(FormulaStore& store, const Formulas& formulas, AstCache& cache, const FormulaGroups& groups,
                        std::vector<uint8_t>& skip);

void build_formula_store(FormulaStore& store, const Sheet& sheet, AstCache& cache, const std::vector<size_t>& parts,
                         const FormulaGroups* groups) {
    const Formulas& formulas = sheet.formulas;
    const size_t n = formulas.entry_count();
    store = FormulaStore{};
    store.cells.assign(n, StoreCell{});
    // The parts' forms in entry order: the store numbers shapes in the order first met.
    std::unordered_map<const FormulaShape*, uint32_t> numbers;
    StoreBuild b{&formulas, &store, nullptr, {}};
    std::vector<uint8_t> skip;
    const bool handed = groups && groups->group_of.size() == n && !groups->anchors.empty();
    if (handed) {
        skip.resize(n);
        for (size_t e = 0; e < n; ++e) skip[e] = groups->group_of[e] != 0;
        b.skip = &skip;
    }
    read_parts(b, cache, parts, numbers);
    // The members of groups whose check failed are read as any other texts.
    if (handed && !take_groups(store, formulas, cache, *groups, skip)) read_parts(b, cache, {}, numbers);
    join_runs(store, formulas);
}

// ---------------------------------------------------------------------------
// hand-over

namespace {

// A group once its anchor is read: the shape its members take, whether its base moves with
// them (it has a relative row, column), and whether the group holds.
struct TakenGroup {
    uint32_t shape = NO_STORE_SHAPE;
    bool rows = false, cols = false;
    bool holds = false;
    uint32_t checked = UINT32_MAX;  // the member read in full
};

}  // namespace

// The base a member takes from its anchor's cell; false off the sheet.
static bool member_base(const StoreCell& anchor, CellKey anchor_cell, CellKey cell, const TakenGroup& g, StoreCell& out) {
    const int64_t row = (int64_t)anchor.base_row + (g.rows ? (int64_t)cell.row - anchor_cell.row : 0);
    const int64_t col = (int64_t)anchor.base_col + (g.cols ? (int64_t)cell.col - anchor_cell.col : 0);
    if (row < 0 || col < 0 || row > LAST_WORKSHEET_ROW || col > LAST_WORKSHEET_COLUMN) return false;
    out.shape = g.shape, out.base_row = (uint32_t)row, out.base_col = (uint32_t)col;
    return true;
}

// The groups' members their anchors' shapes, each group checked by a read of its last member
// (cells do not run through a group's text one by one: its check is that the loader moved
// every part the tokenizer reads as relative, and no other). False when some member took no
// shape: `skip` then leaves those alone to be read.
static bool take_groups(FormulaStore& store, const Formulas& formulas, AstCache& cache, const FormulaGroups& groups,
                        std::vector<uint8_t>& skip) {
    const size_t n = store.cells.size();
    std::vector<TakenGroup> taken(groups.anchors.size());
    for (uint32_t e = 0; e < n; ++e)
        if (uint32_t g = groups.group_of[e]; g && g <= taken.size()) taken[g - 1].checked = e;
    std::string form;
    for (size_t g = 0; g < taken.size(); ++g) {
        TakenGroup& t = taken[g];
        const uint32_t a = groups.anchors[g];
        if (a >= n || groups.group_of[a] || t.checked == UINT32_MAX || store.cells[a].shape == NO_STORE_SHAPE) continue;
        t.shape = store.cells[a].shape;
        const FormulaShape& shape = *store.shapes[t.shape];
        if (!shape.tree) continue;
        for (const ShapeRef& r : shape.refs) {
            t.rows = t.rows || r.first.row_relative || (r.is_range && r.second.row_relative);
            t.cols = t.cols || r.first.col_relative || (r.is_range && r.second.col_relative);
        }
        const auto& [cell, text] = formulas.entry_at(t.checked);
        StoreCell want, read;
        if (Formulas::entry_erased(formulas.entry_at(t.checked)) || !text ||
            !member_base(store.cells[a], formulas.entry_at(a).first, cell, t, want))
            continue;
        std::string_view body = formula_body(*text);
        if (!formula_relative_key(body, form, read.base_row, read.base_col)) continue;
        const SharedShape& s = shape_of_form(cache, form, *text, read.base_row, read.base_col);
        t.holds = s.get() == store.shapes[t.shape].get() && read.base_row == want.base_row && read.base_col == want.base_col;
    }
    bool all = true;
    for (uint32_t e = 0; e < n; ++e) {
        const uint32_t g = groups.group_of[e];
        if (!g) continue;
        TakenGroup* t = g <= taken.size() ? &taken[g - 1] : nullptr;
        const uint32_t a = t ? groups.anchors[g - 1] : 0;
        bool took = t && t->holds && !Formulas::entry_erased(formulas.entry_at(e)) && formulas.entry_at(e).second &&
                    member_base(store.cells[a], formulas.entry_at(a).first, formulas.entry_at(e).first, *t, store.cells[e]);
        store.handed_cells += took;
        skip[e] = took;  // read later when it took nothing
        all = all && took;
    }
    if (all) return true;
    for (uint32_t e = 0; e < n; ++e)
        if (!groups.group_of[e]) skip[e] = 1;  // read already
    return false;
}

// ---------------------------------------------------------------------------
// kept_formula_store, hand_over_formula_groups

static KeptFormulaStore* kept_of(Workbook& wb, uint32_t sheet_index) {
    FormulaStoreCache& cache = formula_store_cache(wb);
    for (KeptFormulaStore& k : cache.stores)
        if (k.stamp.sheet_index == sheet_index) return &k;
    return &cache.stores.emplace_back();
}

// The kept store of the sheet, built again when out of date; its restrict flags as they were.
static FormulaStore& kept_store(Workbook& wb, uint32_t sheet_index) {
    KeptFormulaStore* kept = kept_of(wb, sheet_index);
    FormulaStore& store = kept->store;
    const bool current = formula_map_stamp_matches(kept->stamp, wb, sheet_index);
    if (!current || !kept->built || kept->shapes != wb.engine.shapes) {
        const Sheet& sheet = wb.sheets[sheet_index];
        if (wb.engine.shapes) {
            // Groups handed over hold for the map they came with alone.
            const FormulaGroups* groups = current && !kept->built ? &kept->groups : nullptr;
            build_formula_store(store, sheet, engine_cache(wb.ast_cache), eval_batch_chunks(sheet.formulas.size(), wb), groups);
        } else {
            store = FormulaStore{};
            store.cells.assign(sheet.formulas.entry_count(), StoreCell{});
        }
        kept->groups = FormulaGroups{};
        kept->stamp = formula_map_stamp(wb, sheet_index);
        kept->shapes = wb.engine.shapes;
        kept->built = true;
    }
    return store;
}

void hand_over_formula_groups(Workbook& wb, uint32_t sheet_index, FormulaGroups&& groups) {
    if (sheet_index >= wb.sheets.size() || groups.anchors.empty()) return;
    KeptFormulaStore* kept = kept_of(wb, sheet_index);
    kept->stamp = formula_map_stamp(wb, sheet_index);
    kept->built = false;
    kept->groups = std::move(groups);
    kept->store = FormulaStore{};
}

FormulaStore& kept_formula_slots(Workbook& wb, uint32_t sheet_index, const CellKeySet* restrict_cells) {
    FormulaStore& store = kept_store(wb, sheet_index);
    if (!store.placed) build_formula_slots(store, wb.sheets[sheet_index]);
    if (!restrict_cells) {
        store.allowed.assign(store.slots.size(), 1);
        return store;
    }
    allow_only_formula_cells(store, *restrict_cells);
    return store;
}

const FormulaStore& kept_formula_store(Workbook& wb, uint32_t sheet_index) {
    return kept_store(wb, sheet_index);
}
