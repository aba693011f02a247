// recalc.cpp: incremental, sheet and workbook recalculation, and spills.
//
// Index:
//   small helpers: array shapes, write-back
//   the stop of computing a file's missing results
//   spill areas: clearing (keeping typed cells), shapes, laying out one result
//   recalc_sheet, recalc_sheet_full, recalc_sheets_full
//   dirty sets from the dependency graph, evaluation in workbook order, groups of sheets
//   recalc_incremental, recalc_edited_range
//   recalc_all_sheets, recalc_all_traced, calc_duration_text
//   release_eval_caches
//
// A batch evaluates the formula cells of its sheet it reads on demand (the batch memo), so
// the order within a batch does not matter; batches follow one another in the workbook's
// dependency order (workbook_graph.h), so that a formula reads the cells of other sheets
// after they were evaluated.
#include "formula/calc/recalc.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "formula/parse/defined_names.h"
#include "formula/graph/dependency_graph.h"
#include "formula/calc/eval_batch.h"
#include "formula/eval/eval.h"
#include "formula/eval/eval_memory.h"
#include "formula/calc/formula_store.h"
#include "formula/graph/workbook_graph.h"
#include "model/workbook.h"
#include "platform/clock.h"
#include "platform/environment.h"

// ---------------------------------------------------------------------------
// small helpers: array shapes, write-back

[[noreturn]] static void fatal(const char* message) {
    std::fprintf(stderr, "%s\n", message);
    std::abort();
}

// ---------------------------------------------------------------------------
// the stop of computing a file's missing results

// The load's stop while recalc_formulas_without_values runs on this thread (none otherwise):
// the loops over sheets and batches end once it is requested, and skip what would follow
// (a whole recalculation as fallback among it). Checked only between batches.
static thread_local const std::stop_token* t_load_stop = nullptr;

static bool stop_asked() { return t_load_stop && t_load_stop->stop_requested(); }

struct LoadStopScope {
    const std::stop_token* previous;
    explicit LoadStopScope(const std::stop_token& stop) : previous(t_load_stop) { t_load_stop = &stop; }
    ~LoadStopScope() { t_load_stop = previous; }
    LoadStopScope(const LoadStopScope&) = delete;
    LoadStopScope& operator=(const LoadStopScope&) = delete;
};

static uint64_t array_cell_count(const Value& v) {
    if (v.kind != ValueKind::Array || !v.array) return 0;
    return (uint64_t)v.array->rows * v.array->cols;
}

static bool is_multi_cell_array(const Value& v) { return array_cell_count(v) > 1; }

void store_computed_cell(std::vector<Sheet>& sheets, uint64_t sheet_index, uint32_t row, uint32_t col,
                         const Cell& cell) {
    if (sheet_index >= sheets.size()) fatal("store_computed_cell: sheet index out of range");
    Sheet& sheet = sheets[sheet_index];
    if (row >= sheet.grid.size() || col >= sheet_column_count(sheet)) return;
    std::vector<Cell>& cells = sheet.grid[row];
    if (col < cells.size() ? cells_equal(cells[col], cell) : cell.is_empty()) return;
    sheet.generation += 1;
    if (cells.size() <= col) cells.resize((size_t)col + 1);
    cells[col] = cell;
}

static void write_back(Workbook& wb, uint64_t sheet_index, std::vector<CellResult>& results) {
    for (CellResult& r : results) store_computed_cell(wb.sheets, sheet_index, r.row, r.col, value_to_cell(std::move(r.value)));
}

// A formula that gives no value shows "#NAME?", never the result it had before.
static Cell no_value_cell() { return Cell::make_text(error_text(ErrorCode::Name)); }

// Stores "#NAME?" into the requested formula cells that got no result.
static void store_no_values(Workbook& wb, uint64_t sheet_index, const std::vector<CellKey>& requested,
                            const std::vector<CellResult>& results) {
    if (requested.size() == results.size()) return;
    CellKeySet given;
    for (const CellResult& r : results) given.insert(CellKey{r.row, r.col});
    const Sheet& sheet = wb.sheets[sheet_index];
    for (CellKey k : requested)
        if (!given.count(k) && sheet.formulas.count(k)) store_computed_cell(wb.sheets, sheet_index, k.row, k.col, no_value_cell());
}

// ---------------------------------------------------------------------------
// spill areas: clearing (keeping typed cells), shapes, laying out one result

// `kept` holds cells the user wrote into a spill area: they stay, and block the
// spill, instead of being overwritten by it.
static void clear_spill_areas_keeping(Sheet& sheet, const CellKeySet* kept) {
    CellKeyMap<SpillArea> areas;
    areas.swap(sheet.spills);
    sheet.blocked_spills.clear();
    bool changed = false;
    for (const auto& [key, area] : areas) {
        uint64_t row_end = std::min<uint64_t>((uint64_t)key.row + area.rows, sheet.grid.size());
        for (uint64_t r = key.row; r < row_end; ++r) {
            std::vector<Cell>& row = sheet.grid[r];
            uint64_t col_end = std::min<uint64_t>((uint64_t)key.col + area.cols, row.size());
            for (uint64_t c = key.col; c < col_end; ++c) {
                if (r == key.row && c == key.col) continue;
                if (kept && kept->count(CellKey{(uint32_t)r, (uint32_t)c})) continue;
                if (!row[c].is_empty()) changed = true;
                row[c] = Cell{};
            }
        }
    }
    if (changed) sheet.generation += 1;
}

void clear_spill_areas(std::vector<Sheet>& sheets, uint64_t sheet_index) {
    if (sheet_index >= sheets.size()) fatal("clear_spill_areas: sheet index out of range");
    clear_spill_areas_keeping(sheets[sheet_index], nullptr);
}

static void snapshot_area(const Sheet& sheet, uint32_t row, uint32_t col, uint32_t rows, uint32_t cols,
                          CellKeyMap<Cell>& snapshot) {
    for (uint64_t r = row; r < (uint64_t)row + rows; ++r)
        for (uint64_t c = col; c < (uint64_t)col + cols; ++c)
            snapshot.try_emplace(CellKey{(uint32_t)r, (uint32_t)c}, cell_at(sheet, r, c));
}

enum class SpillShape : uint8_t { NotArray, TooLarge, Area };

// Arrays of 2 to MAX_SPILL_CELLS cells spill unless the area would pass the
// worksheet's last row or column; such an area never grows the sheet.
static SpillShape spill_shape(const Sheet& sheet, uint32_t row, uint32_t col, const Value& value) {
    uint64_t n = array_cell_count(value);
    if (n < 2) return SpillShape::NotArray;
    if (n > MAX_SPILL_CELLS) return SpillShape::TooLarge;
    uint64_t last_row = (uint64_t)sheet.origin_row + row + value.array->rows;
    uint64_t last_col = (uint64_t)sheet.origin_col + col + value.array->cols;
    if (last_row > WORKSHEET_ROWS || last_col > WORKSHEET_COLUMNS) return SpillShape::TooLarge;
    return SpillShape::Area;
}

static SpillShape spill_shape(const Sheet& sheet, const CellResult& r) { return spill_shape(sheet, r.row, r.col, r.value); }

// Snapshots what a result may change besides its own cell (tracking spills).
static void snapshot_result_area(const Sheet& sheet, uint32_t row, uint32_t col, const Value& value,
                                 CellKeyMap<Cell>& snapshot) {
    SpillShape shape = spill_shape(sheet, row, col, value);
    if (shape == SpillShape::TooLarge) snapshot_area(sheet, row, col, 1, 1, snapshot);
    if (shape == SpillShape::Area) snapshot_area(sheet, row, col, value.array->rows, value.array->cols, snapshot);
}


// Only labels and empty rows are added: the rows a spill writes are padded
// as it writes them.
static void grow_sheet_for_area(Sheet& sheet, uint64_t rows_needed, uint64_t cols_needed) {
    while (sheet_column_count(sheet) < cols_needed) sheet.column_labels.push_back(column_label(sheet_column_count(sheet)));
    if (sheet.grid.size() < rows_needed) sheet.grid.resize(rows_needed);
}

static bool spill_is_blocked(const Sheet& sheet, const CellResult& r, const CellKeySet& claimed) {
    const ValueArray& a = *r.value.array;
    for (uint32_t i = 0; i < a.rows; ++i) {
        for (uint32_t j = 0; j < a.cols; ++j) {
            if (i == 0 && j == 0) continue;
            CellKey k{r.row + i, r.col + j};
            if (sheet.formulas.count(k) || claimed.count(k) || !cell_at(sheet, k.row, k.col).is_empty()) return true;
        }
    }
    return false;
}

static void lay_out_result(Workbook& wb, uint64_t sheet_index, CellResult& r, CellKeySet& claimed) {
    Sheet& sheet = wb.sheets[sheet_index];
    switch (spill_shape(sheet, r)) {
    case SpillShape::NotArray:
        store_computed_cell(wb.sheets, sheet_index, r.row, r.col, value_to_cell(std::move(r.value)));
        return;
    case SpillShape::TooLarge:
        store_computed_cell(wb.sheets, sheet_index, r.row, r.col, Cell::make_text("#SPILL!"));
        return;
    case SpillShape::Area: break;
    }
    std::shared_ptr<const ValueArray> array = r.value.array;
    grow_sheet_for_area(sheet, (uint64_t)r.row + array->rows, (uint64_t)r.col + array->cols);
    if (spill_is_blocked(sheet, r, claimed)) {
        store_computed_cell(wb.sheets, sheet_index, r.row, r.col, Cell::make_text("#SPILL!"));
        sheet.blocked_spills.insert(CellKey{r.row, r.col});
        return;
    }
    for (uint32_t i = 0; i < array->rows; ++i) {
        for (uint32_t j = 0; j < array->cols; ++j) {
            const Value& element = array->items[(size_t)i * array->cols + j];
            store_computed_cell(wb.sheets, sheet_index, r.row + i, r.col + j, value_to_cell(element));
            if (i != 0 || j != 0) claimed.insert(CellKey{r.row + i, r.col + j});
        }
    }
    sheet.spills[CellKey{r.row, r.col}] = SpillArea{r.row, r.col, array->rows, array->cols};
}

// ---------------------------------------------------------------------------
// recalc_sheet, recalc_sheet_full

// What laying the results out in position order gives. A single-cell result writes only its
// own formula cell, which no spill may cover, so those inside the grid are written first in
// the batch's order (the grid as fetched ahead); spills, and results the growth of a spill may
// bring into the grid, follow in position order.
static void lay_out_results(Workbook& wb, uint64_t sheet_index, std::vector<CellResult>& results) {
    std::vector<CellResult> ordered;
    {
        Sheet& sheet = wb.sheets[sheet_index];
        uint64_t rows = sheet.grid.size(), cols = sheet_column_count(sheet);
        for (size_t i = 0; i < results.size(); ++i) {
            if (i + 8 < results.size() && results[i + 8].row < rows) {
                const std::vector<Cell>& ahead = sheet.grid[results[i + 8].row];
                if (results[i + 8].col < ahead.size()) __builtin_prefetch(ahead.data() + results[i + 8].col, 1);
            }
            CellResult& r = results[i];
            if (r.row >= rows || r.col >= cols || is_multi_cell_array(r.value)) {
                ordered.push_back(std::move(r));
                continue;
            }
            store_computed_cell(wb.sheets, sheet_index, r.row, r.col, value_to_cell(std::move(r.value)));
        }
    }
    if (ordered.empty()) return;
    std::sort(ordered.begin(), ordered.end(), [](const CellResult& x, const CellResult& y) {
        return x.row != y.row ? x.row < y.row : x.col < y.col;
    });
    CellKeySet claimed;
    for (CellResult& r : ordered) lay_out_result(wb, sheet_index, r, claimed);
}

// A number into a cell inside the grid, as store_computed_cell writes it, counting the change
// in `generation`. A row that grows gets capacity for `row_end` cells at once: the row's later
// formula cells are written next.
static inline void store_number_cell(Sheet& sheet, uint32_t row, uint32_t col, double x, size_t row_end,
                                     uint64_t& generation) {
    std::vector<Cell>& cells = sheet.grid[row];
    if (col < cells.size()) {
        Cell& c = cells[col];
        if (c.kind == CellKind::Number && std::memcmp(&c.number, &x, sizeof x) == 0) return;
        generation += 1;
        c = Cell::make_number(x);
        return;
    }
    generation += 1;
    if (cells.capacity() < row_end) cells.reserve(row_end);
    cells.resize((size_t)col + 1);
    cells[col] = Cell::make_number(x);
}

// One past the last column of the slot's row among the store's formula cells.
static size_t formula_row_end(const FormulaStore& index, uint32_t slot) {
    uint32_t row = index.slots[slot].key.row, last = slot;
    while (last + 1 < index.slots.size() && index.slots[last + 1].key.row == row) ++last;
    return (size_t)index.slots[last].key.col + 1;
}

// The numbers of slots [first, end) inside the grid; the grid's size is the caller's, taken before.
static void store_slot_numbers(Sheet& sheet, uint64_t rows, uint64_t cols, const FormulaStore& index,
                               const uint32_t* codes, const double* numbers, uint32_t first, uint32_t end,
                               uint64_t& generation) {
    for (uint32_t slot = first; slot < end; ++slot) {
        uint32_t m = codes[slot];
        if (!(m & MEMO_NUMBER) || (m & MEMO_WITHOUT_VALUE)) continue;
        CellKey key = index.slots[slot].key;
        if (key.row >= rows || key.col >= cols) continue;
        if (key.col >= sheet.grid[key.row].capacity())
            store_number_cell(sheet, key.row, key.col, numbers[slot], std::min<size_t>(formula_row_end(index, slot), cols),
                              generation);
        else store_number_cell(sheet, key.row, key.col, numbers[slot], 0, generation);
    }
}

// The numbers stored by the evaluation's workers, each its own rows.
struct WorkerNumberStore {
    Sheet* sheet = nullptr;
    uint64_t rows = 0, cols = 0;
    std::atomic<uint64_t> changes{0};
};

static void store_worker_numbers(void* context, const FormulaStore& index, const uint32_t* codes,
                                 const double* numbers, uint32_t first, uint32_t end) {
    WorkerNumberStore& s = *static_cast<WorkerNumberStore*>(context);
    uint64_t changes = 0;
    store_slot_numbers(*s.sheet, s.rows, s.cols, index, codes, numbers, first, end, changes);
    s.changes.fetch_add(changes);
}

// lay_out_results for results by slot, which are in position order already; the numbers inside
// the grid only when the evaluation did not store them.
static void lay_out_slot_results(Workbook& wb, uint64_t sheet_index, SheetResults& results) {
    const FormulaStore& index = *results.index;
    std::vector<CellResult> ordered;
    {
        Sheet& sheet = wb.sheets[sheet_index];
        uint64_t rows = sheet.grid.size(), cols = sheet_column_count(sheet);
        for (uint32_t slot = 0; slot < results.codes.size(); ++slot) {
            uint32_t m = results.codes[slot];
            if (!m) continue;
            CellKey key = index.slots[slot].key;
            if (m & MEMO_WITHOUT_VALUE) {
                store_computed_cell(wb.sheets, sheet_index, key.row, key.col, no_value_cell());
                continue;
            }
            bool inside = key.row < rows && key.col < cols;
            if (m & MEMO_NUMBER) {
                if (inside && !results.numbers_stored)
                    store_slot_numbers(sheet, rows, cols, index, results.codes.data(), results.numbers.data(), slot,
                                       slot + 1, sheet.generation);
                else if (!inside) ordered.push_back({key.row, key.col, make_number(results.numbers[slot])});
                continue;
            }
            Value& v = sheet_result_value(results, slot);
            if (!inside || is_multi_cell_array(v)) {
                ordered.push_back({key.row, key.col, std::move(v)});
                continue;
            }
            store_computed_cell(wb.sheets, sheet_index, key.row, key.col, value_to_cell(std::move(v)));
        }
    }
    CellKeySet claimed;
    for (CellResult& r : ordered) lay_out_result(wb, sheet_index, r, claimed);
}

// With `only`, just those formula cells are evaluated and stored (evaluate_sheet_results).
static std::optional<std::vector<CellKey>> recalc_sheet_keeping(Workbook& wb, uint64_t sheet_index, bool track,
                                                               const CellKeySet* kept,
                                                               const std::vector<CellKey>* only = nullptr) {
    if (sheet_index >= wb.sheets.size()) return std::nullopt;
    {
        const Sheet& sheet = wb.sheets[sheet_index];
        if (sheet.formulas.empty() && sheet.spills.empty()) return std::nullopt;
    }
    // Evaluated before any spill is cleared: formulas reading an old spill see its values.
    // With no spill to clear and nothing to snapshot the evaluation's workers store the numbers
    // themselves, each its own rows, once all have evaluated.
    SheetResults results;
    WorkerNumberStore early;
    SlotNumberStore early_store{store_worker_numbers, &early};
    {
        Sheet& sheet = wb.sheets[sheet_index];
        early.sheet = &sheet;
        early.rows = sheet.grid.size();
        early.cols = sheet_column_count(sheet);
        // The numbers the workers store are formula cells, which no spill covers: a snapshot
        // taken after them finds what it would have found before.
        bool store_early = sheet.spills.empty();
        evaluate_sheet_results(wb, sheet_index, results, store_early ? &early_store : nullptr, only);
        if (results.numbers_stored) sheet.generation += early.changes.load();
    }

    Sheet& sheet = wb.sheets[sheet_index];
    CellKeyMap<Cell> snapshot;
    std::vector<CellKey> anchors;  // results of several cells
    if (track) {
        for (const auto& [anchor, area] : sheet.spills) snapshot_area(sheet, anchor.row, anchor.col, area.rows, area.cols, snapshot);
        for (const CellResult& r : results.results) {
            snapshot_result_area(sheet, r.row, r.col, r.value, snapshot);
            if (is_multi_cell_array(r.value)) anchors.push_back(CellKey{r.row, r.col});
        }
        for (uint32_t slot = 0; slot < results.codes.size(); ++slot) {
            uint32_t m = results.codes[slot];
            if (!m || (m & (MEMO_WITHOUT_VALUE | MEMO_NUMBER))) continue;
            CellKey key = results.index->slots[slot].key;
            const Value& v = sheet_result_value(results, slot);
            snapshot_result_area(sheet, key.row, key.col, v, snapshot);
            if (is_multi_cell_array(v)) anchors.push_back(key);
        }
    }
    clear_spill_areas_keeping(sheet, kept);
    if (results.index) {
        lay_out_slot_results(wb, sheet_index, results);
    } else {
        std::vector<CellKey> requested;
        if (only) {
            store_no_values(wb, sheet_index, *only, results.results);
        } else if (results.results.size() != sheet.formulas.size()) {
            for (const auto& entry : sheet.formulas) requested.push_back(entry.first);
            store_no_values(wb, sheet_index, requested, results.results);
        }
        lay_out_results(wb, sheet_index, results.results);
    }
    if (!track) return std::nullopt;

    std::vector<CellKey> changed;
    const Sheet& after = wb.sheets[sheet_index];
    for (const auto& [key, before] : snapshot)
        if (!cells_equal(before, cell_at(after, key.row, key.col))) changed.push_back(key);
    // Readers of an anchor saw the array's first element; one that did not spill shows "#SPILL!".
    for (CellKey key : anchors)
        if (!after.spills.count(key)) changed.push_back(key);
    if (changed.empty()) return std::nullopt;
    return changed;
}

std::optional<std::vector<CellKey>> recalc_sheet(Workbook& wb, uint64_t sheet_index, bool track) {
    EvalMemoryScope memory;  // one budget for every batch of the recalculation
    expand_new_defined_names(wb);
    return recalc_sheet_keeping(wb, sheet_index, track, nullptr);
}

// Every formula cell reached from the start cells through the graph; the start
// cells themselves only when `with_start_formulas`.
static CellKeySet dirty_set(Workbook& wb, uint64_t sheet_index, const std::vector<CellKey>& start,
                            bool with_start_formulas) {
    build_dependency_graph(wb, sheet_index);
    std::shared_ptr<DependencyGraph> graph = wb.dependency_graph;  // held while walking
    const Sheet& sheet = wb.sheets[sheet_index];
    CellKeySet set;
    std::vector<CellKey> work(start.rbegin(), start.rend());
    if (with_start_formulas)
        for (CellKey k : start)
            if (sheet.formulas.count(k)) set.insert(k);
    std::vector<CellKey> dependents;
    while (!work.empty()) {
        CellKey k = work.back();
        work.pop_back();
        dependents.clear();
        append_direct_dependents(*graph, k, dependents);
        for (CellKey d : dependents)
            if (set.insert(d).second) work.push_back(d);
    }
    return set;
}

// The same over every sheet: the formula cells of the workbook reached from cells of `sheet`,
// in the order first reached. With `edges`, also the edges the walk met between them (cell
// i feeds succ[start[i] .. start[i + 1])), which plan_evaluation would otherwise find again.
struct DirtyEdges {
    std::vector<uint32_t> start, succ;
};

// A walk's places of one sheet's formula cells: by position in the formulas' bounding box
// when that is not much larger than their count, else in a flat map.
struct WalkPlaces {
    bool started = false, dense = false;
    uint32_t row0 = 0, col0 = 0, rows = 0, cols = 0;
    std::vector<uint32_t> cells;  // dense: place + 1, 0 not reached
    CellKeyMap<uint32_t> map;
};

static void start_walk_places(WalkPlaces& p, const Sheet& sheet) {
    p.started = true;
    if (sheet.formulas.empty()) return;
    uint32_t rmin = UINT32_MAX, cmin = UINT32_MAX, rmax = 0, cmax = 0;
    for (const auto& entry : sheet.formulas) {
        CellKey k = entry.first;
        rmin = std::min(rmin, k.row), rmax = std::max(rmax, k.row);
        cmin = std::min(cmin, k.col), cmax = std::max(cmax, k.col);
    }
    uint64_t rows = (uint64_t)rmax - rmin + 1, cols = (uint64_t)cmax - cmin + 1;
    if (rows * cols <= (uint64_t)sheet.formulas.size() * 4 + 4096) {
        p.dense = true;
        p.row0 = rmin, p.col0 = cmin, p.rows = (uint32_t)rows, p.cols = (uint32_t)cols;
        p.cells.assign((size_t)(rows * cols), 0);
        return;
    }
    p.map.reserve(std::min<size_t>(sheet.formulas.size(), (size_t)1 << 16));
}

// The place of `k` (a formula cell of the sheet), inserting `next` when it has none yet.
static std::pair<uint32_t, bool> walk_place(WalkPlaces& p, CellKey k, uint32_t next) {
    if (p.dense) {
        uint32_t r = k.row - p.row0, c = k.col - p.col0;  // wraps below the box
        if (r < p.rows && c < p.cols) {
            uint32_t& at = p.cells[(size_t)r * p.cols + c];
            if (at) return {at - 1, false};
            at = next + 1;
            return {next, true};
        }
    }
    auto [at, inserted] = p.map.try_emplace(k, next);
    return {at->second, inserted};
}

static uint32_t walk_place_of(const WalkPlaces& p, CellKey k) {
    if (p.dense) {
        uint32_t r = k.row - p.row0, c = k.col - p.col0;
        if (r < p.rows && c < p.cols) return p.cells[(size_t)r * p.cols + c] - 1;  // UINT32_MAX when not reached
    }
    auto found = p.map.find(k);
    return found == p.map.end() ? UINT32_MAX : found->second;
}

static std::vector<EvalCell> workbook_dirty_cells(Workbook& wb, uint32_t sheet, const std::vector<CellKey>& start,
                                                  bool with_start_formulas, DirtyEdges* edges = nullptr) {
    constexpr uint32_t NOT_A_NODE = UINT32_MAX;
    WorkbookLinks& links = workbook_links(wb);
    std::vector<WalkPlaces> places(wb.sheets.size());  // by sheet: a cell's place in `out`
    auto places_of = [&](uint32_t s) -> WalkPlaces& {
        if (!places[s].started) start_walk_places(places[s], wb.sheets[s]);
        return places[s];
    };
    std::vector<EvalCell> out, dependents;
    std::vector<std::pair<EvalCell, uint32_t>> work;
    std::vector<std::pair<uint32_t, uint32_t>> pairs;  // (from, to) by place
    std::vector<CellKey> scratch;
    const Sheet& s = wb.sheets[sheet];
    if (with_start_formulas)
        for (CellKey k : start)
            if (s.formulas.count(k) && walk_place(places_of(sheet), k, (uint32_t)out.size()).second)
                out.push_back(EvalCell{sheet, k.row, k.col});
    for (auto k = start.rbegin(); k != start.rend(); ++k) {
        uint32_t place = with_start_formulas ? walk_place_of(places_of(sheet), *k) : NOT_A_NODE;
        work.push_back({EvalCell{sheet, k->row, k->col}, place});
    }
    while (!work.empty()) {
        auto [c, from] = work.back();
        work.pop_back();
        dependents.clear();
        append_workbook_dependents(wb, links, c, dependents, scratch);
        for (EvalCell d : dependents) {
            auto [place, inserted] = walk_place(places_of(d.sheet), CellKey{d.row, d.col}, (uint32_t)out.size());
            if (edges && from != NOT_A_NODE) pairs.push_back({from, place});
            if (!inserted) continue;
            out.push_back(d);
            work.push_back({d, place});
        }
    }
    if (edges) {
        edges->start.assign(out.size() + 1, 0);
        for (const auto& [from, to] : pairs) edges->start[from + 1] += 1;
        for (size_t i = 1; i < edges->start.size(); ++i) edges->start[i] += edges->start[i - 1];
        edges->succ.resize(pairs.size());
        std::vector<uint32_t> fill(edges->start.begin(), edges->start.end() - 1);
        for (const auto& [from, to] : pairs) edges->succ[fill[from]++] = to;
    }
    return out;
}

// Evaluates the cells in dependency order across sheets and stores their results. False,
// with some stored, when a result is an array of several cells or a cell anchors a spill:
// laying those out is the whole recalculation's.
// `edges`, when given, are the cells' edges as workbook_dirty_cells found them.
static bool evaluate_in_order(Workbook& wb, const std::vector<EvalCell>& cells, const DirtyEdges* edges = nullptr) {
    for (const EvalCell& c : cells)
        if (wb.sheets[c.sheet].spills.count(CellKey{c.row, c.col})) return false;
    std::vector<EvalStep> steps =
        edges ? plan_evaluation_from_edges(wb, cells, edges->start, edges->succ) : plan_evaluation(wb, cells);
    for (EvalStep& step : steps) {
        if (stop_asked()) return true;  // nothing more, no fallback
        if (step.cycle) {
            for (CellKey k : step.cells)
                store_computed_cell(wb.sheets, step.sheet, k.row, k.col, Cell::make_text(error_text(ErrorCode::Circ)));
            continue;
        }
        CellKeySet restrict(step.cells.begin(), step.cells.end());
        std::vector<CellResult> results = evaluate_cells(wb, step.sheet, step.cells, &restrict);
        for (const CellResult& r : results)
            if (is_multi_cell_array(r.value)) return false;
        store_no_values(wb, step.sheet, step.cells, results);
        write_back(wb, step.sheet, results);
    }
    return true;
}

// Whether one sheet's whole-sheet evaluation reaches the end of any chain its formulas make:
// a chain costs about two depth units a cell.
static bool sheet_fits_one_batch(const Workbook& wb, const Sheet& sheet) {
    return (uint64_t)sheet.formulas.size() * 2 < eval_depth_limit(wb.engine);
}

static const CellKeySet* kept_of(const std::vector<CellKeySet>* kept, uint64_t sheet) {
    if (!kept || sheet >= kept->size() || (*kept)[sheet].empty()) return nullptr;
    return &(*kept)[sheet];
}

// The cells of an edit's walk, sheet by sheet in `sheet_order`, when no two sheets of theirs
// read each other and each sheet's chains fit one batch: a sheet's cells then read others of
// their sheet on demand and those of other sheets as stored, which earlier sheets brought up
// to date. Each sheet's cells take the whole-sheet path (recalc_sheet_keeping) restricted to
// them; a sheet with spills, in one batch of them. None when the cells need the plan by cell; false, with
// some stored, when a result is an array of several cells (as evaluate_in_order).
static std::optional<bool> evaluate_by_sheets(Workbook& wb, const std::vector<EvalCell>& cells,
                                              const std::vector<std::vector<uint32_t>>& groups) {
    std::vector<std::vector<CellKey>> by_sheet(wb.sheets.size());
    for (const EvalCell& c : cells) by_sheet[c.sheet].push_back(CellKey{c.row, c.col});
    for (const std::vector<uint32_t>& group : groups)
        for (uint32_t s : group) {
            if (by_sheet[s].empty()) continue;
            if (group.size() > 1 || !sheet_fits_one_batch(wb, wb.sheets[s])) return std::nullopt;
        }
    for (const EvalCell& c : cells)
        if (wb.sheets[c.sheet].spills.count(CellKey{c.row, c.col})) return false;
    for (const std::vector<uint32_t>& group : groups) {
        if (stop_asked()) return true;  // nothing more, no fallback
        uint32_t s = group[0];
        std::vector<CellKey>& keys = by_sheet[s];
        if (keys.empty()) continue;
        const Sheet& sheet = wb.sheets[s];
        if (sheet.spills.empty() && sheet.blocked_spills.empty()) {
            // The whole-sheet path, on just these cells when they are not all.
            (void)recalc_sheet_keeping(wb, s, false, nullptr, keys.size() == sheet.formulas.size() ? nullptr : &keys);
            if (!wb.sheets[s].spills.empty() || !wb.sheets[s].blocked_spills.empty()) return false;
            continue;
        }
        std::vector<CellResult> results = evaluate_cells_alone(wb, s, keys);
        for (const CellResult& r : results)
            if (is_multi_cell_array(r.value)) return false;
        store_no_values(wb, s, keys, results);
        write_back(wb, s, results);
    }
    return true;
}

// Whether every group of `sheet_order` is a single sheet.
static bool sheets_read_in_one_order(const std::vector<std::vector<uint32_t>>& groups) {
    for (const std::vector<uint32_t>& group : groups)
        if (group.size() > 1) return false;
    return true;
}

// The dirty cells of a walk evaluated and stored: sheet by sheet where that holds, else by
// the plan. False as evaluate_in_order.
static bool evaluate_dirty_cells(Workbook& wb, const std::vector<EvalCell>& cells, const DirtyEdges* edges,
                                 const std::vector<std::vector<uint32_t>>& groups) {
    if (std::optional<bool> done = evaluate_by_sheets(wb, cells, groups)) return *done;
    return evaluate_in_order(wb, cells, edges);
}

// A spill anchor evaluated again gives up its area first: the spilled cells are emptied and
// no longer claimed, so that its new result is laid out like a first one.
static void drop_spill_area(Sheet& sheet, CellKey anchor, CellKeySet& claimed) {
    sheet.blocked_spills.erase(anchor);
    auto found = sheet.spills.find(anchor);
    if (found == sheet.spills.end()) return;
    SpillArea area = found->second;
    sheet.spills.erase(found);
    uint64_t row_end = std::min<uint64_t>((uint64_t)anchor.row + area.rows, sheet.grid.size());
    for (uint64_t r = anchor.row; r < row_end; ++r) {
        std::vector<Cell>& row = sheet.grid[r];
        uint64_t col_end = std::min<uint64_t>((uint64_t)anchor.col + area.cols, row.size());
        for (uint64_t c = anchor.col; c < col_end; ++c) {
            if (r == anchor.row && c == anchor.col) continue;
            claimed.erase(CellKey{(uint32_t)r, (uint32_t)c});
            if (row[c].is_empty()) continue;
            row[c] = Cell{};
            sheet.generation += 1;
        }
    }
}

// Evaluates `cells` of the group in dependency order, laying out arrays as spills; a cell
// that anchored a spill (or a blocked one) gives up its area first. The anchors whose array
// did not spill are added to `unspilled`, by sheet: their readers saw the first element.
static void evaluate_and_lay_out(Workbook& wb, const std::vector<EvalCell>& cells, std::vector<CellKeySet>& claimed,
                                 std::vector<std::vector<CellKey>>& unspilled) {
    for (EvalStep& step : plan_evaluation(wb, cells)) {
        if (stop_asked()) return;
        Sheet& sheet = wb.sheets[step.sheet];
        for (CellKey k : step.cells)
            if (sheet.spills.count(k) || sheet.blocked_spills.count(k)) drop_spill_area(sheet, k, claimed[step.sheet]);
        if (step.cycle) {
            for (CellKey k : step.cells)
                store_computed_cell(wb.sheets, step.sheet, k.row, k.col, Cell::make_text(error_text(ErrorCode::Circ)));
            continue;
        }
        CellKeySet restrict(step.cells.begin(), step.cells.end());
        std::vector<CellResult> results = evaluate_cells(wb, step.sheet, step.cells, &restrict);
        store_no_values(wb, step.sheet, step.cells, results);
        for (CellResult& r : results) {
            if (!is_multi_cell_array(r.value)) {
                store_computed_cell(wb.sheets, step.sheet, r.row, r.col, value_to_cell(std::move(r.value)));
                continue;
            }
            lay_out_result(wb, step.sheet, r, claimed[step.sheet]);
            if (!sheet.spills.count(CellKey{r.row, r.col})) unspilled[step.sheet].push_back(CellKey{r.row, r.col});
        }
    }
}

// The spill areas of the group's sheets, in position order, with the cells they hold.
struct SpillPicture {
    std::vector<std::pair<uint32_t, SpillArea>> areas;  // (sheet, area)
    std::vector<Cell> cells;
    bool same_as(const SpillPicture& o) const {
        if (areas != o.areas || cells.size() != o.cells.size()) return false;
        for (size_t i = 0; i < cells.size(); ++i)
            if (!cells_equal(cells[i], o.cells[i])) return false;
        return true;
    }
};

static SpillPicture spill_picture(const Workbook& wb, const std::vector<uint32_t>& group) {
    SpillPicture p;
    for (uint32_t s : group)
        for (const auto& entry : wb.sheets[s].spills) p.areas.push_back({s, entry.second});
    std::sort(p.areas.begin(), p.areas.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        if (a.second.anchor_row != b.second.anchor_row) return a.second.anchor_row < b.second.anchor_row;
        return a.second.anchor_col < b.second.anchor_col;
    });
    for (const auto& [s, area] : p.areas)
        for (uint32_t r = 0; r < area.rows; ++r)
            for (uint32_t c = 0; c < area.cols; ++c)
                p.cells.push_back(cell_at(wb.sheets[s], (uint64_t)area.anchor_row + r, (uint64_t)area.anchor_col + c));
    return p;
}

// The whole evaluation of a group of sheets reading each other: every formula cell in
// dependency order with spills laid out; then the formulas of the group reading spilled
// cells or anchors that did not spill (spills among them laid out again), and those reading
// them, until no spill changes.
// The graph does not see that a spilled cell comes from its anchor, so a reader may have
// come first. Rounds are bounded by the spills and blocked anchors there are: a cycle through
// spills ends.
static void recalc_group_in_order(Workbook& wb, const std::vector<uint32_t>& group,
                                  const std::vector<CellKeySet>* kept) {
    std::vector<EvalCell> cells;
    for (uint32_t s : group) {
        clear_spill_areas_keeping(wb.sheets[s], kept_of(kept, s));
        for (const auto& entry : wb.sheets[s].formulas) cells.push_back(EvalCell{s, entry.first.row, entry.first.col});
    }
    std::vector<CellKeySet> claimed(wb.sheets.size());
    std::vector<std::vector<CellKey>> unspilled(wb.sheets.size()), read_unspilled;
    evaluate_and_lay_out(wb, cells, claimed, unspilled);
    std::vector<uint8_t> in_group(wb.sheets.size(), 0);
    for (uint32_t s : group) in_group[s] = 1;
    SpillPicture before = spill_picture(wb, group);
    auto any_unspilled = [&] {
        for (uint32_t s : group)
            if (!unspilled[s].empty()) return true;
        return false;
    };
    size_t rounds = before.areas.size() + 1;
    for (uint32_t s : group) rounds += unspilled[s].size();
    for (size_t round = 0; round < rounds && (!before.areas.empty() || any_unspilled()); ++round) {
        if (stop_asked()) return;
        std::vector<EvalCell> readers;
        std::unordered_set<EvalCell, EvalCellHash> seen;
        read_unspilled.assign(wb.sheets.size(), {});
        read_unspilled.swap(unspilled);
        for (uint32_t s : group) {
            std::vector<CellKey> spilled = std::move(read_unspilled[s]);
            for (const auto& [anchor, area] : wb.sheets[s].spills)
                for (uint32_t r = 0; r < area.rows; ++r)
                    for (uint32_t c = 0; c < area.cols; ++c)
                        if (r || c) spilled.push_back(CellKey{anchor.row + r, anchor.col + c});
            for (const EvalCell& c : workbook_dirty_cells(wb, s, spilled, false))
                if (in_group[c.sheet] && seen.insert(c).second) readers.push_back(c);
        }
        if (readers.empty()) break;
        evaluate_and_lay_out(wb, readers, claimed, unspilled);
        SpillPicture after = spill_picture(wb, group);
        if (after.same_as(before) && !any_unspilled()) break;
        before = std::move(after);
    }
}

// Evaluates the sheets marked in `from` and every sheet reading them, directly or through
// others, each after the sheets it reads (all sheets when `from` is empty). A sheet with its
// own group evaluates whole on one path; sheets reading each other, or a sheet too long
// for one batch, in cell order. After a sheet of its own group, the readers of its spilled
// cells that changed and of its anchors that did not spill are evaluated again.
static void recalc_sheet_full_keeping(Workbook& wb, uint64_t sheet_index, const CellKeySet* kept);

static void recalc_sheets_in_order(Workbook& wb, std::vector<uint8_t> from, const std::vector<CellKeySet>* kept) {
    bool all = from.empty();
    from.resize(wb.sheets.size(), 0);
    std::vector<std::vector<uint32_t>> groups = sheet_order(wb);
    const WorkbookLinks& links = *wb.workbook_links;
    for (const std::vector<uint32_t>& group : groups) {
        if (stop_asked()) return;
        bool due = all;
        for (uint32_t s : group) {
            if (from[s]) due = true;
            for (uint32_t t : links.reads[s])
                if (from[t]) due = true;
        }
        if (!due) continue;
        for (uint32_t s : group) from[s] = 1;
        if (group.size() == 1 && sheet_fits_one_batch(wb, wb.sheets[group[0]])) {
            recalc_sheet_full_keeping(wb, group[0], kept_of(kept, group[0]));
            continue;
        }
        recalc_group_in_order(wb, group, kept);
    }
}

// A sheet whose cells changed in ways an edit's evaluation cannot follow: the sheet whole,
// then the sheets reading it.
static void recalc_sheet_and_readers(Workbook& wb, uint64_t sheet_index, const CellKeySet* kept) {
    const WorkbookLinks& links = workbook_links(wb);
    bool read_elsewhere = false, reads_elsewhere = !links.reads[sheet_index].empty();
    for (const std::vector<uint32_t>& reads : links.reads)
        if (std::find(reads.begin(), reads.end(), (uint32_t)sheet_index) != reads.end()) read_elsewhere = true;
    if (!reads_elsewhere && sheet_fits_one_batch(wb, wb.sheets[sheet_index])) {
        recalc_sheet_full_keeping(wb, sheet_index, kept);
        if (!read_elsewhere) return;
        std::vector<uint8_t> from(wb.sheets.size(), 0);
        for (uint64_t s = 0; s < wb.sheets.size(); ++s)
            if (s != sheet_index) {
                const std::vector<uint32_t>& reads = links.reads[s];
                if (std::find(reads.begin(), reads.end(), (uint32_t)sheet_index) != reads.end()) from[s] = 1;
            }
        recalc_sheets_in_order(wb, std::move(from), nullptr);
        return;
    }
    std::vector<uint8_t> from(wb.sheets.size(), 0);
    from[sheet_index] = 1;
    std::vector<CellKeySet> kept_by_sheet;
    if (kept) {
        kept_by_sheet.resize(wb.sheets.size());
        kept_by_sheet[sheet_index] = *kept;
    }
    recalc_sheets_in_order(wb, std::move(from), kept ? &kept_by_sheet : nullptr);
}

static void recalc_sheet_full_keeping(Workbook& wb, uint64_t sheet_index, const CellKeySet* kept) {
    std::optional<std::vector<CellKey>> changed = recalc_sheet_keeping(wb, sheet_index, true, kept);
    if (!changed) return;
    if (wb.sheets[sheet_index].formulas.empty()) return;
    // Formulas reading cells of a spill that moved see the new values.
    CellKeySet set = dirty_set(wb, sheet_index, *changed, false);
    for (const auto& entry : wb.sheets[sheet_index].spills) set.erase(entry.first);
    if (set.empty()) return;
    std::vector<CellKey> requested(set.begin(), set.end());
    std::vector<CellResult> results = evaluate_cells(wb, sheet_index, requested, &set);
    store_no_values(wb, sheet_index, requested, results);
    results.erase(std::remove_if(results.begin(), results.end(),
                                 [](const CellResult& r) { return is_multi_cell_array(r.value); }),
                  results.end());
    write_back(wb, sheet_index, results);
}

void recalc_sheet_full(Workbook& wb, uint64_t sheet_index) {
    EvalMemoryScope memory;  // one budget for every batch of the recalculation
    if (sheet_index >= wb.sheets.size()) fatal("recalc_sheet_full: sheet index out of range");
    expand_new_defined_names(wb);
    recalc_sheet_and_readers(wb, sheet_index, nullptr);
}

void recalc_sheets_full(Workbook& wb, std::vector<uint8_t> marked) {
    EvalMemoryScope memory;  // one budget for every batch of the recalculation
    marked.resize(wb.sheets.size(), 0);
    if (std::all_of(marked.begin(), marked.end(), [](uint8_t m) { return m == 0; })) return;
    recalc_sheets_in_order(wb, std::move(marked), nullptr);
}

// ---------------------------------------------------------------------------
// recalc_incremental, recalc_edited_range

static bool in_area(CellKey k, CellKey anchor, const SpillArea& a) {
    return k.row >= anchor.row && (uint64_t)k.row < (uint64_t)anchor.row + a.rows && k.col >= anchor.col &&
           (uint64_t)k.col < (uint64_t)anchor.col + a.cols;
}

void recalc_incremental(Workbook& wb, uint64_t sheet_index, const std::vector<CellKey>& changed) {
    EvalMemoryScope memory;  // one budget for every batch of the recalculation
    if (sheet_index >= wb.sheets.size()) fatal("recalc_incremental: sheet index out of range");
    expand_new_defined_names(wb, sheet_index, changed);
    const Sheet& sheet = wb.sheets[sheet_index];

    // A changed cell of a spill area (not its anchor) that now holds something was
    // written by the user: it is kept and blocks the spill.
    CellKeySet kept;
    bool touches_spill = false;
    for (CellKey k : changed) {
        for (const auto& [anchor, area] : sheet.spills) {
            if (!in_area(k, anchor, area)) continue;
            touches_spill = true;
            if (!(k == anchor) && (!cell_at(sheet, k.row, k.col).is_empty() || sheet.formulas.count(k))) kept.insert(k);
        }
    }
    if (!sheet.blocked_spills.empty() || touches_spill) {
        recalc_sheet_and_readers(wb, sheet_index, kept.empty() ? nullptr : &kept);
        return;
    }
    // Sheets in one order need no edges between cells: they evaluate sheet by sheet.
    std::vector<std::vector<uint32_t>> groups = sheet_order(wb);
    DirtyEdges edges;
    bool by_sheets = sheets_read_in_one_order(groups);
    std::vector<EvalCell> cells =
        workbook_dirty_cells(wb, (uint32_t)sheet_index, changed, true, by_sheets ? nullptr : &edges);
    if (cells.empty()) return;
    if (!evaluate_dirty_cells(wb, cells, by_sheets ? nullptr : &edges, groups))
        recalc_sheets_in_order(wb, {}, nullptr);
}

void recalc_edited_range(Workbook& wb, uint64_t sheet_index, uint64_t row_min, uint64_t col_min, uint64_t row_max,
                         uint64_t col_max) {
    EvalMemoryScope memory;  // one budget for every batch of the recalculation
    if (wb.manual_calculation) {
        wb.recalculation_pending = true;
        return;
    }
    if (row_max < row_min) std::swap(row_min, row_max);
    if (col_max < col_min) std::swap(col_min, col_max);
    uint64_t rows = row_max - row_min, cols = col_max - col_min, count = 0;
    bool overflow = __builtin_add_overflow(rows, 1, &rows) || __builtin_add_overflow(cols, 1, &cols) ||
                    __builtin_mul_overflow(rows, cols, &count);
    if (overflow || count > MAX_INCREMENTAL_EDIT_CELLS) {
        recalc_sheet_full(wb, sheet_index);
        return;
    }
    std::vector<CellKey> cells;
    cells.reserve(count);
    // Positions past 32 bits hold no formula and feed none.
    for (uint64_t r = row_min; r <= row_max && r <= UINT32_MAX; ++r)
        for (uint64_t c = col_min; c <= col_max && c <= UINT32_MAX; ++c) cells.push_back(CellKey{(uint32_t)r, (uint32_t)c});
    recalc_incremental(wb, sheet_index, cells);
}

// ---------------------------------------------------------------------------
// recalc_all_sheets, recalc_all_traced, calc_duration_text

void recalc_all_sheets(Workbook& wb) {
    EvalMemoryScope memory;  // one budget for every batch of the recalculation
    expand_new_defined_names(wb);
    recalc_sheets_in_order(wb, {}, nullptr);
    wb.recalculation_pending = false;
}

void recalc_all_sheets_keeping(Workbook& wb, const std::vector<CellKeySet>& written) {
    EvalMemoryScope memory;  // one budget for every batch of the recalculation
    expand_new_defined_names(wb);
    std::vector<CellKeySet> kept(wb.sheets.size());
    for (uint64_t i = 0; i < wb.sheets.size(); ++i) {
        const Sheet& sheet = wb.sheets[i];
        // Walks the spilled cells, which clearing them walks anyway.
        if (i < written.size() && !written[i].empty()) {
            for (const auto& [anchor, area] : sheet.spills) {
                for (uint64_t r = anchor.row; r < (uint64_t)anchor.row + area.rows; ++r) {
                    for (uint64_t c = anchor.col; c < (uint64_t)anchor.col + area.cols; ++c) {
                        CellKey k{(uint32_t)r, (uint32_t)c};
                        if (k == anchor || !written[i].count(k)) continue;
                        if (!cell_at(sheet, r, c).is_empty() || sheet.formulas.count(k)) kept[i].insert(k);
                    }
                }
            }
        }
    }
    recalc_sheets_in_order(wb, {}, &kept);
    wb.recalculation_pending = false;
}

// Whether no formula cell of the workbook holds a value, as a file that stored no results
// leaves them.
static bool every_formula_without_value(const Workbook& wb) {
    for (const Sheet& sheet : wb.sheets)
        for (const auto& entry : sheet.formulas)
            if (!cell_at(sheet, entry.first.row, entry.first.col).is_empty()) return false;
    return true;
}

// Whether evaluate_by_sheets would take every sheet whole on the whole-sheet path, which
// does not depend on the order of the cells asked for: no two sheets read each other, each
// sheet's chains fit one batch and no sheet has spills.
static bool sheets_evaluate_whole(const Workbook& wb, const std::vector<std::vector<uint32_t>>& groups) {
    if (!sheets_read_in_one_order(groups)) return false;
    for (const Sheet& sheet : wb.sheets) {
        if (sheet.formulas.empty()) continue;
        if (!sheet_fits_one_batch(wb, sheet) || !sheet.spills.empty() || !sheet.blocked_spills.empty()) return false;
    }
    return true;
}

void recalc_formulas_without_values(Workbook& wb, bool every_formula, std::stop_token stop) {
    EvalMemoryScope memory;  // one budget for every batch of the recalculation
    LoadStopScope stopping(stop);
    if (every_formula) {
        recalc_all_sheets(wb);
        return;
    }
    if (every_formula_without_value(wb)) {
        // The walk would reach every formula: the whole sheets, with no walk.
        std::vector<std::vector<uint32_t>> groups = sheet_order(wb);
        if (sheets_evaluate_whole(wb, groups)) {
            for (const std::vector<uint32_t>& group : groups) {
                if (stop_asked()) return;
                if (wb.sheets[group[0]].formulas.empty()) continue;
                (void)recalc_sheet_keeping(wb, group[0], false, nullptr);
                if (!wb.sheets[group[0]].spills.empty() || !wb.sheets[group[0]].blocked_spills.empty()) {
                    recalc_sheets_in_order(wb, {}, nullptr);
                    return;
                }
            }
            return;
        }
    }
    std::vector<EvalCell> cells;
    std::unordered_set<EvalCell, EvalCellHash> seen;
    for (uint32_t s = 0; s < wb.sheets.size(); ++s) {
        if (stop_asked()) return;
        std::vector<CellKey> empty;
        for (const auto& entry : wb.sheets[s].formulas)
            if (cell_at(wb.sheets[s], entry.first.row, entry.first.col).is_empty()) empty.push_back(entry.first);
        if (empty.empty()) continue;
        for (EvalCell c : workbook_dirty_cells(wb, s, empty, true))
            if (seen.insert(c).second) cells.push_back(c);
    }
    if (cells.empty() || stop_asked()) return;
    if (!evaluate_dirty_cells(wb, cells, nullptr, sheet_order(wb)) && !stop_asked())
        recalc_sheets_in_order(wb, {}, nullptr);
}

std::string calc_duration_text(uint64_t ns) {
    struct Unit { uint64_t size; int digits; const char* name; };
    static const Unit units[] = {{1000000000, 9, "s"}, {1000000, 6, "ms"}, {1000, 3, "\xC2\xB5s"}, {1, 0, "ns"}};
    const Unit* u = &units[3];
    for (const Unit& candidate : units)
        if (ns >= candidate.size) { u = &candidate; break; }
    std::string out = std::to_string(ns / u->size);
    uint64_t rest = ns % u->size;
    if (rest != 0) {
        std::string fraction = std::to_string(rest);
        fraction.insert(0, (size_t)u->digits - fraction.size(), '0');
        while (fraction.back() == '0') fraction.pop_back();
        out += '.';
        out += fraction;
    }
    out += u->name;
    return out;
}

void recalc_all_traced(Workbook& wb) {
    EvalMemoryScope memory;  // one budget for every batch of the recalculation
    if (!env_text("QX_CALC_TRACE")) {
        recalc_all_sheets(wb);
        return;
    }
    uint64_t start = monotonic_ns();
    recalc_all_sheets(wb);
    uint64_t elapsed = monotonic_ns() - start;
    uint64_t formulas = 0;
    for (const Sheet& s : wb.sheets) formulas += s.formulas.size();
    std::fprintf(stderr, "[calc] in-app full recalc: %s (%llu formulas, %zu sheets)\n", calc_duration_text(elapsed).c_str(),
                 (unsigned long long)formulas, wb.sheets.size());
}

// ---------------------------------------------------------------------------
// release_eval_caches

void release_eval_caches(Workbook& wb) {
    if (wb.perf_profile == PerfProfile::MaxSpeed) return;
    wb.ast_cache.reset();
    wb.program_cache.reset();
    release_kept_formula_stores(wb);
    for (Sheet& s : wb.sheets) {
        std::lock_guard<std::mutex> lock(s.display_text_cache.mutex);
        s.display_text_cache.cache = DisplayTextCache{};
    }
    if (wb.perf_profile == PerfProfile::Balanced) return;
    for (Sheet& s : wb.sheets) {
        for (Chart& chart : s.charts) clear_chart_render_cache(chart.render_cache);
    }
    wb.dependency_graph.reset();
    wb.workbook_links.reset();
    if (wb.perf_profile == PerfProfile::MinMemory) std::vector<UndoEntry>().swap(wb.redo_stack);
}
