// xlsx_sheet_runs.cpp: a held worksheet part read in runs of rows on several threads.
//
// Index:
//   cutting the rows into runs
//   a run's thread: scan for formula cells, read, texts, grid rows, texts into the map
//   the keying thread
//   load_held_sheet_in_runs
//
// Phases: every run scans its bytes for its formula cells and makes the map's nodes for
// them, then is read and its texts made; the keying thread links the nodes into the map in
// file order meanwhile. The caller's thread (which
// scans and reads the first run) checks that the runs join up in order, sizes the grid and
// lets the rows be filled and the deferred shared cells resolved; each run puts its texts
// into the map's entries once every run has its texts, the keying thread is done and its
// guess (the cells and the origin) has held. Otherwise the map is built at the end.
#include "files/xlsx_sheet_runs.h"

#include <pthread.h>

#include <string.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "files/formula_key_feed.h"
#include "files/load_progress.h"
#include "files/load_stages.h"
#include "files/sheet_from_range.h"
#include "files/xlsx_reader_text.h"

// ---------------------------------------------------------------- cutting the rows into runs

static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Where runs begin: 0, then the first row start tag at or after each even share of the
// bytes. A tag with no attribute cannot say its number, so it is passed over; a cut that
// lands inside markup leaves the run before it unfinished, and its read fails.
static std::vector<size_t> cut_runs(std::string_view rows, std::string_view row_tag, size_t wanted) {
    std::vector<size_t> starts{0};
    for (size_t i = 1; i < wanted; ++i) {
        size_t at = std::max(rows.size() / wanted * i, starts.back() + 1);
        for (;;) {
            at = rows.find(row_tag, at);
            if (at == std::string_view::npos) return starts;
            const size_t after = at + row_tag.size();
            if (after < rows.size() && is_space(rows[after])) break;
            at = after;
        }
        starts.push_back(at);
    }
    return starts;
}

// ---------------------------------------------------------------- a run's thread

static bool strictly_after(uint32_t r0, uint32_t c0, uint32_t r1, uint32_t c1) { return r1 > r0 || (r1 == r0 && c1 > c0); }

using FormulaMapNode = CellKeyMap<SharedText>::node_type;

struct SheetRun {
    std::string_view rows;
    bool at_start = false;
    size_t reserve = 0;
    XlsxRowRun read;
    bool usable = false;  // read without fault, its cells and formulas in order
    std::vector<PreparedFormula> prepared;
    // Its value cells' columns, and what range_grid_cells counts of its rows.
    uint32_t min_col = UINT32_MAX, max_col = 0;
    uint64_t lengths_from_zero = 0;  // each filled row's last filled column + 1, summed
    uint64_t filled_rows = 0;
    uint64_t first_row_length_from_zero = 0;  // the run's first row's, 0 when it has nothing filled
    SharedText* const* slots = nullptr;  // per prepared formula, from the keying thread
    std::vector<uint64_t> guessed;       // its formula tags' cells, by the scan before the read
    bool guess_ok = false;
    // Per guessed cell, the map's node for it, empty above or left of the origin: made here,
    // so the keying thread only links them in.
    std::vector<FormulaMapNode> nodes;
    size_t dropped = 0;  // deferred shared cells left without a text
};

// Shared by the threads; everything below the mutex is guarded by it.
struct RunsControl {
    // Set before any thread starts: whether the keying thread runs, and its origin.
    bool keyed = false;
    uint32_t origin_row = 0, origin_col = 0;
    std::mutex mutex;
    std::condition_variable changed;
    size_t read_count = 0;
    LoadProgress* progress = nullptr;  // counts the runs read (set before any thread starts)
    std::vector<uint8_t> read_done, scan_done;  // per run
    enum Plan : uint8_t { PLAN_WAIT, PLAN_FILL, PLAN_STOP } plan = PLAN_WAIT;
    uint32_t start_row = 0, start_col = 0;
    Grid* grid = nullptr;
    bool keys_done = false;
    bool keys_hold = false;   // the keying thread's map is the one to fill
    bool origin_holds = false;
    bool fill_failed = false; // a run's rows or texts could not be put in
    const struct SharedGroups* groups = nullptr;  // set with the plan when some run has deferred cells
    size_t resolved_count = 0;  // runs whose deferred shared cells have their texts
    bool cells_dropped = false; // a deferred cell had no text after all: the scan's guess is off
};

// Whether the keying thread's map is the Sheet's: keyed from the cells the runs read, from
// their origin, with every text in hand. Settled once the keying thread and every run are done.
static bool keyed_map_holds(const RunsControl& c) {
    return c.keys_hold && c.origin_holds && !c.cells_dropped && !c.fill_failed;
}

// Each shared group's last anchor in each run that has one, in run order.
struct SharedGroups {
    std::unordered_map<std::string_view, std::vector<std::pair<size_t, const XlsxSharedAnchor*>>> by_si;
};

static SharedGroups shared_groups(const std::vector<SheetRun>& runs);

static void read_run(const XlsxReaderState& state, const std::string& part_path, SheetRun& run) {
    StageScope stage(LOAD_ROAD_VALUES, LOAD_STAGE_CELLS);
    read_xlsx_row_run(state, part_path, run.rows, run.at_start, run.reserve, run.read);
    if (run.read.declined || run.read.status.error != XlsxReadError::None) return;
    const std::vector<ReaderCell>& values = run.read.values.cells;
    for (size_t i = 1; i < values.size(); ++i)
        if (!strictly_after(values[i - 1].row, values[i - 1].col, values[i].row, values[i].col)) return;
    std::vector<FormulaCell>& cells = run.read.formulas.cells;
    for (size_t i = 1; i < cells.size(); ++i)
        if (!strictly_after(cells[i - 1].row, cells[i - 1].col, cells[i].row, cells[i].col)) return;
    // What range_grid_cells will ask of these rows once the range's first column is known.
    for (size_t i = 0; i < values.size();) {
        const uint32_t row = values[i].row;
        uint64_t length = 0;
        for (; i < values.size() && values[i].row == row; ++i) {
            run.min_col = std::min(run.min_col, values[i].col);
            run.max_col = std::max(run.max_col, values[i].col);
            if (!converts_to_empty(run.read.values, values[i])) length = (uint64_t)values[i].col + 1;
        }
        if (row == values.front().row) run.first_row_length_from_zero = length;
        if (length) {
            run.lengths_from_zero += length;
            ++run.filled_rows;
        }
    }
    // Texts are made here, on the run's thread, while they are still in its cache.
    StageScope storage(LOAD_STAGE_STORAGE);
    run.prepared.reserve(cells.size());
    // A shared cell waiting for its anchor has no text yet.
    for (FormulaCell& f : cells)
        run.prepared.push_back({f.row, f.col, f.text.empty() ? SharedText() : prepare_formula_text(std::move(f.text))});
    cells = {};
    run.usable = true;
}

// The reference of the c element that holds the formula tag at `tag` ('<'), found among
// the few tags before it; false when it is not there in plain form.
static bool formula_cell_before(const char* begin, const char* tag, uint64_t& cell) {
    const char* p = tag;
    for (int steps = 0; steps < 8; ++steps) {
        if (p <= begin) return false;
        p = (const char*)memrchr(begin, '<', (size_t)(p - begin));
        if (!p) return false;
        if (p + 2 < tag && p[1] == 'c' && is_space(p[2])) break;
        if (steps == 7) return false;
    }
    const char* close = (const char*)std::memchr(p, '>', (size_t)(tag - p));
    if (!close) return false;
    // The r attribute: after white space, quoted either way.
    for (const char* q = p + 2; q + 3 < close; ++q) {
        if (q[0] != 'r' || q[1] != '=' || !is_space(q[-1]) || (q[2] != '"' && q[2] != '\'')) continue;
        const char* value = q + 3;
        const char* end = (const char*)std::memchr(value, q[2], (size_t)(close - value));
        uint32_t row, col;
        if (!end || !parse_cell_reference(std::string_view(value, (size_t)(end - value)), row, col)) return false;
        cell = (uint64_t)row << 32 | col;
        return true;
    }
    return false;
}

// Every formula tag's cell in file order; false where one cannot be told.
static bool scan_formula_cells(std::string_view rows, std::vector<uint64_t>& cells) {
    cells.clear();
    if (rows.size() < 3) return true;
    const char* p = rows.data() + 1;
    const char* end = rows.data() + rows.size() - 1;  // room for the byte after the 'f'
    while (p < end) {
        const char* f = (const char*)std::memchr(p, 'f', (size_t)(end - p));
        if (!f) break;
        if (formula_tag_at(f)) {
            uint64_t cell;
            if (!formula_cell_before(rows.data(), f - 1, cell)) return false;
            cells.push_back(cell);
        }
        p = f + 1;
    }
    return true;
}

// The map's nodes of a run's guessed cells, each allocated and faulted in on the run's own
// thread; the guess must rise in file order, as the cells read must.
static bool make_formula_nodes(SheetRun& run, const RunsControl& control) {
    for (size_t i = 1; i < run.guessed.size(); ++i)
        if (run.guessed[i] <= run.guessed[i - 1]) return false;
    run.nodes.resize(run.guessed.size());
    CellKeyMap<SharedText> maker;
    for (size_t i = 0; i < run.guessed.size(); ++i) {
        const uint32_t row = (uint32_t)(run.guessed[i] >> 32), col = (uint32_t)run.guessed[i];
        if (row < control.origin_row || col < control.origin_col) continue;
        run.nodes[i] = maker.extract(maker.try_emplace(CellKey{row - control.origin_row, col - control.origin_col}).first);
    }
    return true;
}

// A run's formula cells, guessed before it is read, for the keying thread.
static void scan_run(SheetRun& run, size_t index, RunsControl& control) {
    try {
        run.guess_ok = scan_formula_cells(run.rows, run.guessed);
        if (run.guess_ok && control.keyed) run.guess_ok = make_formula_nodes(run, control);
    } catch (...) {
        run.guess_ok = false;
    }
    std::lock_guard lock(control.mutex);
    control.scan_done[index] = 1;
    control.changed.notify_all();
}

// The texts of the run's shared cells that met no anchor of their own run: from their
// group's last anchor in the runs before, or else its last anchor in the whole part, as the
// whole-part read resolves the cells it meets before their anchor. A cell left without a
// text is dropped, as that read never lists it. True when none was dropped.
static bool resolve_deferred(SheetRun& run, size_t index, const SharedGroups& groups) {
    bool all = true;
    run.dropped = 0;
    for (const XlsxDeferredShared& d : run.read.deferred) {
        PreparedFormula& f = run.prepared[d.index];
        const XlsxSharedAnchor* anchor = nullptr;
        auto it = groups.by_si.find(d.si);
        if (it != groups.by_si.end()) {
            for (const auto& [in_run, a] : it->second)
                if (in_run < index) anchor = a;
            if (!anchor) anchor = it->second.back().second;
        }
        std::string text = anchor ? shift_shared_formula(anchor->text, (int64_t)f.row - anchor->row, (int64_t)f.col - anchor->col)
                                  : std::string();
        if (text.empty()) {
            all = false;
            ++run.dropped;
        } else f.text = prepare_formula_text(std::move(text));
    }
    return all;
}

// A run's grid rows and deferred texts, then, once every run has its texts and the keying
// thread is done and its map holds, its texts into the map.
static void fill_run(SheetRun& run, size_t index, uint32_t start_row, uint32_t start_col, Grid& grid, RunsControl& control) {
    bool all_texts = true;
    try {
        StageScope stage(LOAD_ROAD_VALUES, LOAD_STAGE_STORAGE);
        const ValueRange& v = run.read.values;
        fill_grid_rows(v, start_row, start_col, grid);
        run.read.values = ValueRange{};
        if (control.groups) all_texts = resolve_deferred(run, index, *control.groups);
    } catch (...) {
        std::lock_guard lock(control.mutex);
        control.fill_failed = true;
    }
    std::unique_lock lock(control.mutex);
    if (!all_texts) control.cells_dropped = true;
    ++control.resolved_count;
    control.changed.notify_all();
    control.changed.wait(lock, [&] { return control.keys_done && control.resolved_count == control.read_done.size(); });
    const bool fill = keyed_map_holds(control);
    lock.unlock();
    // Moving shared pointers into entries that exist cannot fail.
    if (fill)
        for (size_t i = 0; i < run.prepared.size(); ++i)
            if (run.slots[i]) *run.slots[i] = std::move(run.prepared[i].text);
}

// After its read, a run waits for the plan, fills its grid rows, then its texts.
static void run_body(const XlsxReaderState& state, const std::string& part_path, std::vector<SheetRun>& runs, size_t index,
                     RunsControl& control) {
    SheetRun& run = runs[index];
    scan_run(run, index, control);
    try {
        read_run(state, part_path, run);
    } catch (...) {
        run.usable = false;
    }
    std::unique_lock lock(control.mutex);
    control.read_done[index] = 1;
    ++control.read_count;
    load_progress_part_done(control.progress);
    control.changed.notify_all();
    control.changed.wait(lock, [&] { return control.plan != RunsControl::PLAN_WAIT; });
    if (control.plan != RunsControl::PLAN_FILL) return;
    const uint32_t start_row = control.start_row, start_col = control.start_col;
    Grid& grid = *control.grid;
    lock.unlock();
    fill_run(run, index, start_row, start_col, grid, control);
}

// ---------------------------------------------------------------- the keying thread
//
// The map must be sized before its first key and keyed in file order, which one thread
// does while the runs are read, linking the nodes the runs made: the formula cells come from
// a scan of the bytes for formula tags and their cells' references, relative to the
// dimension's first cell. All of it is a guess, kept only when the runs read exactly those
// cells from that origin.

struct KeyingJob {
    CellKeyMap<SharedText> map;
    std::vector<SharedText*> slots;  // per guessed cell, in file order; null above or left of the origin
};

// The map is sized by the scans' count of formula tags, the whole part's count, so the keys
// go in once every run's scan is in: the scans are short, and each run's thread makes its own.
static bool key_runs(KeyingJob& job, std::vector<SheetRun>& runs, RunsControl& control) {
    {
        std::unique_lock lock(control.mutex);
        control.changed.wait(lock, [&] {
            return control.plan == RunsControl::PLAN_STOP ||
                   std::all_of(control.scan_done.begin(), control.scan_done.end(), [](uint8_t d) { return d != 0; });
        });
        if (control.plan == RunsControl::PLAN_STOP) return false;
    }
    size_t n = 0;
    for (const SheetRun& run : runs) {
        if (!run.guess_ok) return false;
        n += run.guessed.size();
    }
    // As prepared_formulas_to_map sizes it for the whole range.
    job.map.reserve(n);
    job.slots.resize(n);
    // Each node goes in as operator[] would put its key in, so the map is laid out alike.
    size_t at = 0;
    for (SheetRun& run : runs)
        for (FormulaMapNode& node : run.nodes)
            job.slots[at++] = node.empty() ? nullptr : &job.map.insert(std::move(node)).position->second;
    at = 0;
    for (size_t k = 0; k < runs.size(); ++k) {
        {
            std::unique_lock lock(control.mutex);
            control.changed.wait(lock, [&] { return control.read_done[k] || control.plan == RunsControl::PLAN_STOP; });
            if (!control.read_done[k]) return false;
        }
        SheetRun& run = runs[k];
        if (!run.usable || run.prepared.size() != run.guessed.size()) return false;
        run.slots = job.slots.data() + at;
        for (size_t i = 0; i < run.prepared.size(); ++i)
            if (run.guessed[i] != ((uint64_t)run.prepared[i].row << 32 | run.prepared[i].col)) return false;
        at += run.prepared.size();
    }
    return true;
}

static void keying_body(KeyingJob& job, std::vector<SheetRun>& runs, RunsControl& control) {
    bool held = false;
    try {
        StageScope stage(LOAD_ROAD_VALUES, LOAD_STAGE_STORAGE);
        held = key_runs(job, runs, control);
    } catch (...) {
        held = false;
    }
    std::lock_guard lock(control.mutex);
    control.keys_done = true;
    control.keys_hold = held;
    control.changed.notify_all();
}

// ---------------------------------------------------------------- load_held_sheet_in_runs

static std::atomic<uint64_t> g_runs_loads{0};

uint64_t sheet_runs_loads() { return g_runs_loads.load(std::memory_order_relaxed); }

static SharedGroups shared_groups(const std::vector<SheetRun>& runs) {
    SharedGroups g;
    for (size_t k = 0; k < runs.size(); ++k)
        for (const XlsxSharedAnchor& a : runs[k].read.anchors) g.by_si[a.si].push_back({k, &a});
    return g;
}

// Every thread started is joined on the way out; the plan is settled first.
struct RunThreads {
    RunsControl* control = nullptr;
    std::vector<std::thread> threads;
    ~RunThreads() {
        {
            std::lock_guard lock(control->mutex);
            if (control->plan == RunsControl::PLAN_WAIT) control->plan = RunsControl::PLAN_STOP;
            control->changed.notify_all();
        }
        for (std::thread& t : threads)
            if (t.joinable()) t.join();
    }
};

SheetRunsRead load_held_sheet_in_runs(XlsxReaderState& state, const std::string& sheet, unsigned threads,
                                      bool first_row_is_header, CellBudget& budget, Sheet& out, std::string& refusal,
                                      uint64_t* missing_strings, LoadProgress* progress) {
    HeldSheetData held;
    if (!xlsx_held_sheet_data(state, sheet, held)) return SheetRunsRead::GaveWay;
    const size_t wanted = std::min<size_t>(threads, held.rows.size() / SHEET_RUN_MIN_BYTES);
    if (wanted < 2) return SheetRunsRead::GaveWay;
    const std::vector<size_t> starts = cut_runs(held.rows, held.row_tag, wanted);
    if (starts.size() < 2) return SheetRunsRead::GaveWay;
    std::vector<SheetRun> runs(starts.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        const size_t end = i + 1 < starts.size() ? starts[i + 1] : held.rows.size();
        runs[i].rows = held.rows.substr(starts[i], end - starts[i]);
        runs[i].at_start = i == 0;
        // The dimension's cells shared by bytes, a little over: growing a list moves it.
        runs[i].reserve = (size_t)((double)held.dimension_cells * (double)runs[i].rows.size() / (double)held.rows.size() * 1.05) + 16;
    }
    RunsControl control;
    control.progress = progress;
    load_progress_enter(progress, LOAD_STEP_CELLS, (uint32_t)runs.size());
    control.read_done.assign(runs.size(), 0);
    control.scan_done.assign(runs.size(), 0);
    control.keyed = held.have_dimension;  // without it, no guess of the origin: the map is built at the end
    // The dimension's cells bound its rows: a guess of the padding that errs towards none.
    SheetGridStart guess = sheet_grid_start(
        held.dimension_row, held.dimension_col,
        (uint32_t)std::min<uint64_t>((uint64_t)held.dimension_row + held.dimension_cells, UINT32_MAX), first_row_is_header);
    control.origin_row = guess.row + (first_row_is_header ? 1 : 0);
    control.origin_col = guess.col;
    KeyingJob keys;
    Grid grid;
    SharedGroups groups;
    uint32_t start_row = UINT32_MAX, start_col = UINT32_MAX, end_col = 0;
    uint64_t missing = 0;  // shared-string cells the runs left empty
    const std::string& part_path = held.part_path;
    {
        RunThreads pool;
        pool.control = &control;
        try {
            if (control.keyed) {
                pool.threads.emplace_back([&keys, &runs, &control]() {
                    pthread_setname_np(pthread_self(), "qx-keys");
                    keying_body(keys, runs, control);
                });
            } else {
                control.keys_done = true;
            }
            for (size_t i = 1; i < runs.size(); ++i)
                pool.threads.emplace_back([&state, &part_path, &runs, &control, i]() {
                    pthread_setname_np(pthread_self(), "qx-rows");
                    run_body(state, part_path, runs, i, control);
                });
        } catch (...) {
            return SheetRunsRead::GaveWay;  // the threads started stop and are joined on the way out
        }
        // The first run is read here; the plan is made once every run is read.
        scan_run(runs[0], 0, control);
        try {
            read_run(state, part_path, runs[0]);
        } catch (...) {
            runs[0].usable = false;
        }
        std::unique_lock lock(control.mutex);
        control.read_done[0] = 1;
        ++control.read_count;
        load_progress_part_done(control.progress);
        control.changed.notify_all();
        control.changed.wait(lock, [&] { return control.read_count == runs.size(); });
        lock.unlock();

        // The runs must join up in order, values and formulas alike.
        const ReaderCell* last_value = nullptr;
        const PreparedFormula* last_formula = nullptr;
        uint64_t lengths = 0, filled_rows = 0, first_length = 0;
        for (const SheetRun& r : runs) {
            if (!r.usable) return SheetRunsRead::GaveWay;
            missing += r.read.values.missing_shared_strings;
            const std::vector<ReaderCell>& v = r.read.values.cells;
            if (!v.empty()) {
                if (last_value && !strictly_after(last_value->row, last_value->col, v.front().row, v.front().col))
                    return SheetRunsRead::GaveWay;
                if (!last_value) {
                    start_row = v.front().row;
                    first_length = r.first_row_length_from_zero;
                }
                last_value = &v.back();
                start_col = std::min(start_col, r.min_col);
                end_col = std::max(end_col, r.max_col);
                lengths += r.lengths_from_zero;
                filled_rows += r.filled_rows;
            }
            if (!r.prepared.empty()) {
                const PreparedFormula& f = r.prepared.front();
                if (last_formula && !strictly_after(last_formula->row, last_formula->col, f.row, f.col))
                    return SheetRunsRead::GaveWay;
                last_formula = &r.prepared.back();
            }
        }
        // A sheet without values is the general road's: it has nothing to spread.
        if (!last_value) return SheetRunsRead::GaveWay;
        // The grid starts at A1 when padding up to it is cheap.
        SheetGridStart at = sheet_grid_start(start_row, start_col, last_value->row, first_row_is_header);
        start_row = at.row;
        start_col = at.col;
        // range_grid_cells from the runs' sums: each filled row counts from the first column.
        uint64_t cells = lengths - filled_rows * (uint64_t)start_col;
        if (first_row_is_header && first_length) cells -= first_length - start_col;
        if (std::optional<std::string> r = take_cells(budget, cells)) {
            refusal = std::move(*r);
            return SheetRunsRead::Refused;
        }
        grid.resize((uint64_t)last_value->row - start_row + 1);
        bool deferred = false;
        for (const SheetRun& r : runs) deferred = deferred || !r.read.deferred.empty();
        if (deferred) groups = shared_groups(runs);
        lock.lock();
        if (deferred) control.groups = &groups;
        control.start_row = start_row;
        control.start_col = start_col;
        control.grid = &grid;
        control.origin_holds = control.origin_row == start_row + (first_row_is_header ? 1 : 0) && control.origin_col == start_col;
        control.plan = RunsControl::PLAN_FILL;
        control.changed.notify_all();
        lock.unlock();
        fill_run(runs[0], 0, start_row, start_col, grid, control);
    }  // every thread joined: all rows and texts are in
    if (control.fill_failed) return SheetRunsRead::GaveWay;
    if (missing_strings) *missing_strings = missing;

    out = Sheet{};
    out.name = sheet;
    out.grid = std::move(grid);
    finish_sheet_grid(out, start_row, start_col, end_col, first_row_is_header);
    for (const SheetRun& r : runs) add_array_spills(out, r.read.values.array_areas);
    size_t formula_count = 0;
    for (const SheetRun& r : runs) formula_count += r.prepared.size() - r.dropped;
    g_runs_loads.fetch_add(1, std::memory_order_relaxed);
    if (formula_count == 0) return SheetRunsRead::Done;  // the map a Sheet starts with, as the general road leaves it
    if (keyed_map_holds(control)) {
        out.formulas = std::move(keys.map);
        return SheetRunsRead::Done;
    }
    std::vector<PreparedFormula> all;
    all.reserve(formula_count);
    // Dropped shared cells are not in the list, so the map is sized as the whole-part read sizes it.
    for (SheetRun& r : runs)
        for (PreparedFormula& f : r.prepared)
            if (f.text) all.push_back(std::move(f));
    out.formulas = prepared_formulas_to_map(std::move(all), out.origin_row, out.origin_col);
    return SheetRunsRead::Done;
}
