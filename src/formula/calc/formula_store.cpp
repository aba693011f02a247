// formula_store.cpp: building a sheet's formula store and keeping it.
//
// Index:
//   reading a range of texts: forms and bases, the part's own form numbers
//   build_formula_store: the parts' forms to the cache's shapes, then the runs
//   hand-over: the groups' forms, each group checked by a read of one member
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
    std::vector<uint32_t> group_numbers;  // by handed group: its form's number here, when met
    std::unordered_map<std::string, uint32_t> numbers;
    std::vector<const std::string*> forms;  // by number: the map's key
    std::vector<uint32_t> entry_of;         // by number: an entry whose text has the form
    uint64_t failures = 0;                  // texts that do not tokenize
    size_t handed = 0;                      // cells that took their group's form unread
};

// A handed group once checked: the form its members take, its anchor's cell and base, and
// whether the base moves with the members (it has a relative row, column).
struct TakenGroup {
    bool holds = false;
    std::string form;
    CellKey anchor;
    uint32_t base_row = 0, base_col = 0;
    bool rows = false, cols = false;
};

struct StoreBuild {
    const Formulas* formulas = nullptr;
    FormulaStore* store = nullptr;
    std::vector<StorePart> parts;
    const FormulaGroups* groups = nullptr;
    std::vector<TakenGroup> taken;  // by group
};

// The base a member of a group takes, moved as far as it lies from the anchor; false off the sheet.
bool member_base(const TakenGroup& g, CellKey cell, StoreCell& c) {
    const int64_t row = (int64_t)g.base_row + (g.rows ? (int64_t)cell.row - g.anchor.row : 0);
    const int64_t col = (int64_t)g.base_col + (g.cols ? (int64_t)cell.col - g.anchor.col : 0);
    if (row < 0 || col < 0 || row > LAST_WORKSHEET_ROW || col > LAST_WORKSHEET_COLUMN) return false;
    c.base_row = (uint32_t)row, c.base_col = (uint32_t)col;
    return true;
}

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

void read_part(const StoreBuild& b, const Formulas& formulas, FormulaStore& store, StorePart& part) {
    std::string form;
    std::vector<RowDigits> rows;
    ModelText models[RECENT_COLUMNS];
    part.group_numbers.assign(b.taken.size(), NO_STORE_SHAPE);
    for (size_t e = part.first; e < part.end; ++e) {
        const auto& [cell, text] = formulas.entry_at(e);
        StoreCell& c = store.cells[e];
        if (Formulas::entry_erased(formulas.entry_at(e)) || !text) continue;
        // A member of a group that holds takes its form, its text unread.
        const uint32_t g = b.groups ? b.groups->group_of[e] : 0;
        if (g && b.taken[g - 1].holds && member_base(b.taken[g - 1], cell, c)) {
            uint32_t& number = part.group_numbers[g - 1];
            if (number == NO_STORE_SHAPE) {
                auto [it, added] = part.numbers.try_emplace(b.taken[g - 1].form, (uint32_t)part.forms.size());
                if (added) {
                    part.forms.push_back(&it->first);
                    part.entry_of.push_back((uint32_t)e);
                }
                number = it->second;
            }
            c.shape = number;
            part.handed += 1;
            continue;
        }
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
    read_part(b, *b.formulas, *b.store, b.parts[i]);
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

static void take_groups(StoreBuild& b, AstCache& cache);

void build_formula_store(FormulaStore& store, const Sheet& sheet, AstCache& cache, const std::vector<size_t>& parts,
                         const FormulaGroups* groups) {
    const Formulas& formulas = sheet.formulas;
    const size_t n = formulas.entry_count();
    store = FormulaStore{};
    store.cells.assign(n, StoreCell{});
    StoreBuild b{&formulas, &store, {}, groups && groups->group_of.size() == n ? groups : nullptr, {}};
    if (b.groups) take_groups(b, cache);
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
            read_part(b, formulas, store, p);
        }
    }
    // The parts' forms in entry order: the store numbers shapes in the order first met.
    std::unordered_map<const FormulaShape*, uint32_t> numbers;
    std::vector<uint32_t> to_store;
    for (StorePart& p : b.parts) {
        cache.parse_count += p.failures;
        store.handed_cells += p.handed;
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
            if (store.cells[e].shape != NO_STORE_SHAPE) store.cells[e].shape = to_store[store.cells[e].shape];
    }
    join_runs(store, formulas);
}

// ---------------------------------------------------------------------------
// hand-over

// Each group's form from its anchor's text, and whether it holds: its last member, read in
// full, must have that form at the base the group gives it. The loader moved every part of
// the anchor it reads as a reference; the check is that the tokenizer reads the same parts.
static void take_groups(StoreBuild& b, AstCache& cache) {
    const Formulas& formulas = *b.formulas;
    const FormulaGroups& groups = *b.groups;
    const size_t n = formulas.entry_count();
    b.taken.assign(groups.anchors.size(), TakenGroup{});
    std::vector<uint32_t> last(groups.anchors.size(), UINT32_MAX);
    for (uint32_t e = 0; e < n; ++e)
        if (uint32_t g = groups.group_of[e]; g && g <= last.size()) last[g - 1] = e;
    std::string form;
    for (size_t g = 0; g < b.taken.size(); ++g) {
        TakenGroup& t = b.taken[g];
        const uint32_t a = groups.anchors[g];
        if (a >= n || last[g] == UINT32_MAX || groups.group_of[a] || Formulas::entry_erased(formulas.entry_at(a)) ||
            !formulas.entry_at(a).second)
            continue;
        const std::string& anchor_text = *formulas.entry_at(a).second;
        if (!formula_relative_key(formula_body(anchor_text), t.form, t.base_row, t.base_col)) continue;
        const FormulaShape& shape = *shape_of_form(cache, t.form, anchor_text, t.base_row, t.base_col);
        if (!shape.tree) continue;
        for (const ShapeRef& r : shape.refs) {
            t.rows = t.rows || r.first.row_relative || (r.is_range && r.second.row_relative);
            t.cols = t.cols || r.first.col_relative || (r.is_range && r.second.col_relative);
        }
        t.anchor = formulas.entry_at(a).first;
        const auto& [cell, text] = formulas.entry_at(last[g]);
        StoreCell want, read;
        if (Formulas::entry_erased(formulas.entry_at(last[g])) || !text || !member_base(t, cell, want) ||
            !formula_relative_key(formula_body(*text), form, read.base_row, read.base_col))
            continue;
        t.holds = form == t.form && read.base_row == want.base_row && read.base_col == want.base_col;
    }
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
