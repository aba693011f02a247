// sheet_runs.cpp: a worksheet part kept inflated in memory, read in runs of rows on
// several threads.
//
// Index:
//   cutting the rows into runs
//   a run's thread: read, texts, grid rows
//   load_sheet_in_runs
//
// Phases: every run is read and its texts made. The caller's thread (which reads the first
// run) checks that the runs join up in order, sizes the grid and lets the rows be filled and
// the deferred shared cells resolved; then it inserts the runs' formulas into the map in
// file order, as the whole-part read does.
#include "files/load/sheet_runs.h"

#include <pthread.h>

#include <string.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "files/load/load_progress.h"
#include "files/load/load_stages.h"
#include "files/load/sheet_from_range.h"
#include "files/xlsx/read/xlsx_reader_text.h"
#include "platform/process_memory.h"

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

struct SheetRun {
    std::string_view rows;
    bool at_start = false;
    size_t reserve = 0;
    XlsxRowRun read;  // its formula texts made on its thread, while they are in its cache
    bool usable = false;  // read without fault, its cells and formulas in order
    // Its value cells' columns, and what range_grid_cells counts of its rows.
    uint32_t min_col = UINT32_MAX, max_col = 0;
    uint64_t lengths_from_zero = 0;  // each filled row's last filled column + 1, summed
    uint64_t filled_rows = 0;
    uint64_t first_row_length_from_zero = 0;  // the run's first row's, 0 when it has nothing filled
    size_t dropped = 0;  // deferred shared cells left without a text
};

// Shared by the threads; everything below the mutex is guarded by it.
struct RunsControl {
    std::mutex mutex;
    std::condition_variable changed;
    size_t read_count = 0;
    LoadProgress* progress = nullptr;  // counts the runs read (set before any thread starts)
    std::vector<uint8_t> read_done;  // per run
    enum Plan : uint8_t { PLAN_WAIT, PLAN_FILL, PLAN_STOP } plan = PLAN_WAIT;
    uint32_t start_row = 0, start_col = 0;
    Grid* grid = nullptr;
    bool fill_failed = false; // a run's rows or texts could not be put in
    const struct SharedGroups* groups = nullptr;  // set with the plan when some run has deferred cells
};

// Each shared group's last anchor in each run that has one, in run order.
struct SharedGroups {
    std::unordered_map<std::string_view, std::vector<std::pair<size_t, const XlsxSharedAnchor*>>> by_si;
};

static SharedGroups shared_groups(const std::vector<SheetRun>& runs);

static void read_run(const XlsxReaderState& state, const std::string& part_path, SheetRun& run) {
    StageScope stage(STAGE_PATH_VALUES, LOAD_STAGE_CELLS);
    read_xlsx_row_run(state, part_path, run.rows, run.at_start, run.reserve, run.read);
    if (run.read.declined || run.read.status.error != XlsxReadError::None) return;
    const std::vector<ReaderCell>& values = run.read.values.cells;
    for (size_t i = 1; i < values.size(); ++i)
        if (!strictly_after(values[i - 1].row, values[i - 1].col, values[i].row, values[i].col)) return;
    const std::vector<PreparedFormula>& cells = run.read.formulas;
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
    run.usable = true;
}

// The texts of the run's shared cells that met no anchor of their own run: from their
// group's last anchor in the runs before, or else its last anchor in the whole part, as the
// whole-part read resolves the cells it meets before their anchor. A cell left without a
// text is dropped, as that read never lists it. True when none was dropped.
static bool resolve_deferred(SheetRun& run, size_t index, const SharedGroups& groups) {
    bool all = true;
    run.dropped = 0;
    for (XlsxDeferredShared& d : run.read.deferred) {
        PreparedFormula& f = run.read.formulas[d.index];
        const std::pair<size_t, const XlsxSharedAnchor*>* anchor = nullptr;
        auto it = groups.by_si.find(d.si);
        if (it != groups.by_si.end()) {
            for (const auto& in_run : it->second)
                if (in_run.first < index) anchor = &in_run;
            if (!anchor) anchor = &it->second.back();
        }
        const XlsxSharedAnchor* a = anchor ? anchor->second : nullptr;
        bool off_sheet = false;
        std::string text = a ? shift_shared_formula(a->cut, (int64_t)f.row - a->row, (int64_t)f.col - a->col, &off_sheet)
                             : std::string();
        if (text.empty()) {
            all = false;
            ++run.dropped;
        } else {
            f.text = prepare_formula_text(std::move(text));
            if (!off_sheet) d.anchor_run = anchor->first, d.anchor_group = a->group;
        }
    }
    return all;
}

// A run's grid rows and deferred texts.
static void fill_run(SheetRun& run, size_t index, uint32_t start_row, uint32_t start_col, Grid& grid, RunsControl& control) {
    try {
        StageScope stage(STAGE_PATH_VALUES, LOAD_STAGE_STORAGE);
        const ValueRange& v = run.read.values;
        fill_grid_rows(v, start_row, start_col, grid);
        run.read.values = ValueRange{};
        if (control.groups) resolve_deferred(run, index, *control.groups);
    } catch (...) {
        std::lock_guard lock(control.mutex);
        control.fill_failed = true;
    }
}

// After its read, a run waits for the plan, fills its grid rows, then its texts.
static void run_body(const XlsxReaderState& state, const std::string& part_path, std::vector<SheetRun>& runs, size_t index,
                     RunsControl& control) {
    SheetRun& run = runs[index];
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

// ---------------------------------------------------------------- load_sheet_in_runs

static std::atomic<uint64_t> g_runs_loads{0};

uint64_t sheet_runs_loads() { return g_runs_loads.load(std::memory_order_relaxed); }

// The runs' shared-formula groups numbered in the sheet, their members by map entry: the
// formulas the map takes, in run order (none when a deferred cell was dropped: its entry
// numbers would need working out apart).
static void number_groups(const std::vector<SheetRun>& runs, uint32_t origin_row, uint32_t origin_col,
                          FormulaGroups& out) {
    out = FormulaGroups{};
    std::vector<size_t> group_base(runs.size() + 1, 0);
    for (size_t k = 0; k < runs.size(); ++k) {
        if (runs[k].dropped) return;
        group_base[k + 1] = group_base[k] + runs[k].read.group_anchors.size();
    }
    if (group_base.back() == 0) return;
    out.anchors.assign(group_base.back(), UINT32_MAX);
    std::vector<uint32_t> entry_of;  // by place in a run's formulas
    for (size_t k = 0; k < runs.size(); ++k) {
        const XlsxRowRun& r = runs[k].read;
        entry_of.assign(r.formulas.size(), UINT32_MAX);
        for (size_t i = 0; i < r.formulas.size(); ++i) {
            const PreparedFormula& f = r.formulas[i];
            if (!f.text || f.row < origin_row || f.col < origin_col) continue;  // as append_prepared_entries
            entry_of[i] = (uint32_t)out.group_of.size();
            out.group_of.push_back(i < r.group_of.size() && r.group_of[i] ? (uint32_t)group_base[k] + r.group_of[i] : 0);
        }
        for (size_t g = 0; g < r.group_anchors.size(); ++g) out.anchors[group_base[k] + g] = entry_of[r.group_anchors[g]];
        for (const XlsxDeferredShared& d : r.deferred)
            if (d.anchor_run != SIZE_MAX && entry_of[d.index] != UINT32_MAX)
                out.group_of[entry_of[d.index]] = (uint32_t)(group_base[d.anchor_run] + d.anchor_group + 1);
    }
}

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

SheetRunsRead load_sheet_in_runs(XlsxReaderState& state, const std::string& sheet, unsigned threads,
                                      bool first_row_is_header, CellBudget& budget, Sheet& out, std::string& refusal,
                                      uint64_t* missing_strings, LoadProgress* progress, FormulaGroups* formula_groups) {
    SheetDataInMemory in_memory;
    if (!xlsx_sheet_data_in_memory(state, sheet, in_memory)) return SheetRunsRead::FellBack;
    const size_t wanted = std::min<size_t>(threads, in_memory.rows.size() / SHEET_RUN_MIN_BYTES);
    if (wanted < 2) return SheetRunsRead::FellBack;
    const std::vector<size_t> starts = cut_runs(in_memory.rows, in_memory.row_tag, wanted);
    if (starts.size() < 2) return SheetRunsRead::FellBack;
    std::vector<SheetRun> runs(starts.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        const size_t end = i + 1 < starts.size() ? starts[i + 1] : in_memory.rows.size();
        runs[i].rows = in_memory.rows.substr(starts[i], end - starts[i]);
        runs[i].at_start = i == 0;
        // The dimension's cells shared by bytes, a little over: growing a list moves it.
        runs[i].reserve = (size_t)((double)in_memory.dimension_cells * (double)runs[i].rows.size() / (double)in_memory.rows.size() * 1.05) + 16;
    }
    RunsControl control;
    control.progress = progress;
    load_progress_enter(progress, LOAD_STEP_CELLS, (uint32_t)runs.size());
    control.read_done.assign(runs.size(), 0);
    Grid grid;
    SharedGroups groups;
    uint32_t start_row = UINT32_MAX, start_col = UINT32_MAX, end_col = 0;
    uint64_t missing = 0;  // shared-string cells the runs left empty
    const std::string& part_path = in_memory.part_path;
    {
        RunThreads pool;
        pool.control = &control;
        try {
            for (size_t i = 1; i < runs.size(); ++i)
                pool.threads.emplace_back([&state, &part_path, &runs, &control, i]() {
                    pthread_setname_np(pthread_self(), "qx-rows");
                    run_body(state, part_path, runs, i, control);
                });
        } catch (...) {
            return SheetRunsRead::FellBack;  // the threads started stop and are joined on the way out
        }
        // The first run is read here; the plan is made once every run is read.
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
            if (!r.usable) return SheetRunsRead::FellBack;
            missing += r.read.values.missing_shared_strings;
            const std::vector<ReaderCell>& v = r.read.values.cells;
            if (!v.empty()) {
                if (last_value && !strictly_after(last_value->row, last_value->col, v.front().row, v.front().col))
                    return SheetRunsRead::FellBack;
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
            if (!r.read.formulas.empty()) {
                const PreparedFormula& f = r.read.formulas.front();
                if (last_formula && !strictly_after(last_formula->row, last_formula->col, f.row, f.col))
                    return SheetRunsRead::FellBack;
                last_formula = &r.read.formulas.back();
            }
        }
        // A sheet without values is the general road's: it has nothing to spread.
        if (!last_value) return SheetRunsRead::FellBack;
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
        control.plan = RunsControl::PLAN_FILL;
        control.changed.notify_all();
        lock.unlock();
        fill_run(runs[0], 0, start_row, start_col, grid, control);
    }  // every thread joined: all rows and texts are in
    if (control.fill_failed) return SheetRunsRead::FellBack;
    if (missing_strings) *missing_strings = missing;

    out = Sheet{};
    out.name = sheet;
    out.grid = std::move(grid);
    finish_sheet_grid(out, start_row, start_col, end_col, first_row_is_header);
    for (const SheetRun& r : runs) add_array_spills(out, r.read.values.array_areas);
    size_t formula_count = 0;
    for (const SheetRun& r : runs) formula_count += r.read.formulas.size() - r.dropped;
    g_runs_loads.fetch_add(1, std::memory_order_relaxed);
    if (formula_count == 0) return SheetRunsRead::Done;  // the map a Sheet starts with, as the general road leaves it
    StageScope storage(LOAD_STAGE_STORAGE);
    if (formula_groups) number_groups(runs, out.origin_row, out.origin_col, *formula_groups);
    std::vector<std::pair<CellKey, SharedText>> entries;
    reserve_in_huge_pages(entries, formula_count);
    // Dropped shared cells have no text and make no entry, as the whole-part read never lists them.
    for (SheetRun& r : runs) append_prepared_entries(entries, std::move(r.read.formulas), out.origin_row, out.origin_col);
    out.formulas.assign_entries(std::move(entries));
    return SheetRunsRead::Done;
}
