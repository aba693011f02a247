// eval_batch.cpp: the sequential and parallel paths of evaluate_cells.
//
// Index:
//   thread count and chunking
//   evaluating a run of cells with one context
//   sequential road
//   parallel path: workers, start and join, merge
//   evaluate_cells
#include "formula/calc/eval_batch.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "formula/calc/eval_threads.h"
#include "formula/eval/eval.h"
#include "formula/eval/eval_memory.h"
#include "formula/eval/vm.h"
#include "model/workbook.h"
#include "platform/processor_count.h"

// ---------------------------------------------------------------------------
// thread count and chunking

static bool programs_on(const Workbook& wb) { return wb.engine.programs; }

static bool use_formula_slots(const Workbook& wb, const Sheet& sheet, size_t batch_cells) {
    return wb.engine.formula_slots && formula_slots_worth_using(sheet, batch_cells);
}

uint32_t eval_depth_limit(const EngineOptions& options) {
    return options.depth_limit == 0 ? EVAL_DEPTH_LIMIT : options.depth_limit;
}

// The lower of the context's limit and the one this thread's stack allows.
static EvalStack batch_stack(const EvalContext& ctx) {
    EvalStack stack;
    stack.depth_limit = std::min(ctx.depth_limit, eval_thread_depth_limit());
    return stack;
}

unsigned eval_thread_count(const EngineOptions& options) {
    unsigned n = options.eval_threads;
    if (n == 0) n = processor_count();
    if (n == 0) n = 1;
    return n > MAX_EVAL_THREADS ? MAX_EVAL_THREADS : n;
}

// A context for one thread of a batch, with the workbook's options.
static EvalContext batch_context(const std::vector<Sheet>& sheets, uint32_t sheet, AstCache& cache,
                                 const CellKeySet* restrict_cells, const EngineOptions& options) {
    EvalContext ctx = build_eval_context(sheets, sheet, cache, restrict_cells);
    ctx.shapes = options.shapes;
    ctx.depth_limit = eval_depth_limit(options);
    return ctx;
}

std::vector<size_t> eval_chunk_sizes(size_t cell_count, PerfProfile profile, unsigned threads) {
    std::vector<size_t> sizes;
    if (cell_count < PARALLEL_EVAL_MIN_CELLS) return sizes;
    if (profile == PerfProfile::LowMemory || profile == PerfProfile::MinMemory) return sizes;
    if (threads == 0) threads = 1;
    if (threads > MAX_EVAL_THREADS) threads = MAX_EVAL_THREADS;
    size_t chunk = (cell_count + threads - 1) / threads;
    for (size_t done = 0; done < cell_count; done += chunk) sizes.push_back(cell_count - done < chunk ? cell_count - done : chunk);
    return sizes;
}

std::vector<size_t> eval_batch_chunks(size_t cell_count, const Workbook& wb) {
    const PerfProfile profile = wb.perf_profile;
    std::vector<size_t> sizes = eval_chunk_sizes(cell_count, profile, eval_thread_count(wb.engine));
    if (sizes.size() <= 1) return sizes;
    // One thread per EVAL_CELLS_PER_THREAD cells: fewer threads for a smaller batch, which
    // then takes the sequential path when one is enough.
    size_t wanted = std::min(sizes.size(), cell_count / EVAL_CELLS_PER_THREAD);
    if (wanted <= 1) return {};
    unsigned ready = eval_workers_ready((unsigned)wanted);
    if (ready < sizes.size()) sizes = eval_chunk_sizes(cell_count, profile, ready ? ready : 1);
    return sizes;
}

// ---------------------------------------------------------------------------
// evaluating a run of cells with one context

[[noreturn]] static void fatal(const char* message) {
    std::fprintf(stderr, "%s\n", message);
    std::abort();
}

// Grid rows are blocks of their own: fetch a run's rows ahead of the cells that read them,
// the row's handle first, its cells a few cells later.
static constexpr size_t PREFETCH_ROW_AHEAD = 16, PREFETCH_CELLS_AHEAD = 8;

static inline void prefetch_run_rows(const Sheet& sheet, const CellKey* cells, size_t i, size_t count) {
    if (i + PREFETCH_ROW_AHEAD < count) {
        uint32_t r = cells[i + PREFETCH_ROW_AHEAD].row;
        if (r < sheet.grid.size()) __builtin_prefetch(&sheet.grid[r]);
    }
    if (i + PREFETCH_CELLS_AHEAD < count) {
        uint32_t r = cells[i + PREFETCH_CELLS_AHEAD].row;
        if (r < sheet.grid.size() && !sheet.grid[r].empty()) __builtin_prefetch(sheet.grid[r].data());
    }
}

// Each top-level cell starts a stack holding only itself; a cell already
// evaluated on demand for an earlier one takes its memoised value (none when its
// formula gave none).
static void evaluate_indexed_run(const EvalContext& ctx, const CellKey* cells, size_t count,
                                 std::vector<CellResult>& out) {
    const FormulaStore& index = *ctx.formula_store;
    const Sheet& sheet = ctx.sheets->at(ctx.sheet);
    EvalMemo memo;
    memo.slot_values.assign(index.slots.size(), 0);
    memo.slot_numbers.assign(index.slots.size(), 0);
    EvalStack stack = batch_stack(ctx);
    for (size_t i = 0; i < count; ++i) {
        prefetch_run_rows(sheet, cells, i, count);
        CellKey key = cells[i];
        uint32_t slot = formula_slot(index, key.row, key.col);
        if (slot == NO_FORMULA_SLOT) continue;
        if (uint32_t m = memo.slot_values[slot]) {
            if (!(m & MEMO_WITHOUT_VALUE)) out.push_back({key.row, key.col, memo_slot_value(memo, slot, m)});
            continue;
        }
        EvalCell cell{ctx.sheet, key.row, key.col};
        // Each cell starts a clean stack: the cycle set of a deep chain is emptied first.
        if (!stack.deep.empty()) stack = batch_stack(ctx);
        eval_stack_start(stack, cell);
        std::optional<Value> v = eval_indexed_formula(ctx, slot, memo, stack);
        if (!v) continue;
        memo_set_slot(memo, slot, *v, 0);
        out.push_back({key.row, key.col, std::move(*v)});
    }
}

// Leaves read no formula cell, so evaluating them first, by position, gives what their turn
// would give: the grid is read in its own order. Numbers are memoised (codes and numbers by
// slot); a leaf giving anything else is left to its turn.
static void evaluate_leaves(const EvalContext& ctx, uint32_t first, uint32_t end, uint32_t* codes, double* numbers) {
    const FormulaStore& index = *ctx.formula_store;
    const Sheet& sheet = ctx.sheets->at(ctx.sheet);
    EvalMemo unused;  // leaves read no memo
    EvalStack stack = batch_stack(ctx);
    for (uint32_t slot = first; slot < end; ++slot) {
        if (slot + PREFETCH_CELLS_AHEAD < end) {
            uint32_t r = index.slots[slot + PREFETCH_CELLS_AHEAD].key.row;
            if (r < sheet.grid.size() && !sheet.grid[r].empty()) __builtin_prefetch(sheet.grid[r].data());
        }
        if (!index.leaf[slot] || !index.allowed[slot]) continue;
        const ShapeAt at = formula_slot_shape(index, slot);
        CellKey key = index.slots[slot].key;
        eval_stack_start(stack, EvalCell{ctx.sheet, key.row, key.col});
        Value v = run_formula_program(ctx, *formula_slot_program(index, slot, at), at.base_row, at.base_col, unused, stack);
        if (v.kind != ValueKind::Number) continue;
        numbers[slot] = v.number;
        codes[slot] = MEMO_EARLY | MEMO_NUMBER;
    }
}

// The top-level cells map_order[first, end) in that order, as evaluate_indexed_run takes them,
// into a memo holding the slots' codes and numbers.
static void evaluate_in_map_order(const EvalContext& ctx, size_t first, size_t end, EvalMemo& memo) {
    const FormulaStore& index = *ctx.formula_store;
    const Sheet& sheet = ctx.sheets->at(ctx.sheet);
    EvalStack stack = batch_stack(ctx);
    for (size_t i = first; i < end; ++i) {
        if (i + PREFETCH_CELLS_AHEAD < end) {
            uint32_t ahead = index.map_order[i + PREFETCH_CELLS_AHEAD];
            if (!memo.slot_values[ahead]) {
                uint32_t r = index.slots[ahead].key.row;
                if (r < sheet.grid.size() && !sheet.grid[r].empty()) __builtin_prefetch(sheet.grid[r].data());
            }
        }
        uint32_t slot = index.map_order[i];
        if (memo.slot_values[slot] || !index.allowed[slot]) continue;
        CellKey key = index.slots[slot].key;
        if (!stack.deep.empty()) stack = batch_stack(ctx);
        eval_stack_start(stack, EvalCell{ctx.sheet, key.row, key.col});
        std::optional<Value> v = eval_indexed_formula(ctx, slot, memo, stack);
        // No value: no result, and a later reader evaluates it again, as on the other paths.
        if (v) memo_set_slot(memo, slot, *v, 0);
    }
}

// Every formula cell of the sheet (the store's slots) the restrict flags allow, on this thread,
// results by slot.
static void evaluate_whole_sheet(const EvalContext& ctx, bool early_leaves, SheetResults& out) {
    const FormulaStore& index = *ctx.formula_store;
    size_t n = index.slots.size();
    EvalMemo memo;
    memo.slot_values.assign(n, 0);
    memo.slot_numbers.assign(n, 0);
    if (early_leaves) evaluate_leaves(ctx, 0, (uint32_t)n, memo.slot_values.data(), memo.slot_numbers.data());
    evaluate_in_map_order(ctx, 0, n, memo);
    if (memo.early_read_too_deep) return evaluate_whole_sheet(ctx, false, out);
    out.index = &index;
    out.codes = std::move(memo.slot_values);
    out.numbers = std::move(memo.slot_numbers);
    out.stores.clear();
    out.stores.push_back(std::move(memo.slot_store));
    out.store_of.clear();
}

Value& sheet_result_value(SheetResults& r, uint32_t slot) {
    std::vector<Value>& store = r.stores[r.store_of.empty() ? 0 : r.store_of[slot]];
    return store[(r.codes[slot] & MEMO_PLACE) - 1];
}

static void evaluate_run(const EvalContext& ctx, const Sheet& sheet, const CellKey* cells, size_t count,
                         std::vector<CellResult>& out) {
    if (ctx.formula_store) return evaluate_indexed_run(ctx, cells, count, out);
    EvalMemo memo;
    memo.values.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        CellKey key = cells[i];
        auto f = sheet.formulas.find(key);
        if (f == sheet.formulas.end()) continue;
        EvalCell cell{ctx.sheet, key.row, key.col};
        auto m = memo.values.find(cell);
        if (m != memo.values.end()) {
            if (memo.without_value.empty() || !memo.without_value.count(cell)) out.push_back({key.row, key.col, m->second});
            continue;
        }
        SharedText text = f->second;  // a copy: evaluation may insert into caches, never into formulas
        // A new stack per cell: one reused after a deep chain would clear its
        // large cycle set for every later cell.
        EvalStack stack = batch_stack(ctx);
        eval_stack_start(stack, cell);
        std::optional<Value> v = eval_formula(ctx, text, memo, stack);
        if (!v) continue;
        memo.values.insert_or_assign(cell, *v);
        out.push_back({key.row, key.col, std::move(*v)});
    }
}

// ---------------------------------------------------------------------------
// sequential road

namespace {

struct SequentialBatch {
    Workbook* wb;
    uint32_t sheet;
    const std::vector<CellKey>* cells;
    const CellKeySet* restrict_cells;
    FormulaStore* index;  // the sheet's kept store with the batch's restrict flags, or none
    SheetResults* whole_sheet;  // set: every slot of the store, results by slot
    std::vector<CellResult> results;
};

void run_sequential(void* p) {
    SequentialBatch& b = *static_cast<SequentialBatch*>(p);
    Workbook& wb = *b.wb;
    EvalContext ctx = batch_context(wb.sheets, b.sheet, engine_cache(wb.ast_cache), b.restrict_cells, wb.engine);
    if (programs_on(wb)) ctx.program_cache = &engine_cache(wb.program_cache);
    ctx.bloomberg_client = wb.bloomberg_client.get();
    if (b.index && ctx.program_cache) take_own_programs(*b.index, wb.sheets[b.sheet], *ctx.program_cache);
    ctx.formula_store = b.index;
    if (b.whole_sheet) {
        bool early = ctx.program_cache != nullptr;
        if (early && b.index->leaf.size() != b.index->slots.size()) compute_leaf_flags(*b.index, wb.sheets[b.sheet]);
        evaluate_whole_sheet(ctx, early, *b.whole_sheet);
        return;
    }
    b.results.reserve(b.cells->size());
    evaluate_run(ctx, wb.sheets[b.sheet], b.cells->data(), b.cells->size(), b.results);
}

// A batch below PARALLEL_EVAL_MIN_CELLS runs on the calling thread, with no hand-over; when
// the depth guard of a smaller stack stopped anything there, it runs again on the big-stack
// thread, whose results every other path gives. Larger ones run there at once.
static void run_sequential_batch(SequentialBatch& b, size_t cells) {
    if (cells < PARALLEL_EVAL_MIN_CELLS && !eval_thread_has_big_stack()) {
        uint64_t stops = eval_depth_stops;
        run_sequential(&b);
        if (eval_depth_stops == stops) return;
        b.results.clear();
        if (b.whole_sheet) *b.whole_sheet = SheetResults{};
    }
    run_with_eval_stack(run_sequential, &b);
}

// ---------------------------------------------------------------------------
// parallel path: workers, start and join, merge

struct WorkerInput {
    const std::vector<Sheet>* sheets;
    uint32_t sheet;
    const CellKey* cells;
    size_t count;
    const CellKeySet* restrict_cells;
    const AstCache* shared_asts;
    const ProgramCache* shared_programs;
    BloombergClient* bloomberg_client;
    const FormulaStore* formula_store;
    const EngineOptions* options;
};

struct WorkerOutput {
    std::vector<CellResult> results;
    AstCache asts;          // entries this worker parsed
    ProgramCache programs;  // entries this worker compiled
    bool failed = false;
};

struct WorkerSlot {
    WorkerInput in;
    WorkerOutput out;
};

// Each slot on the calling thread or one of the evaluation workers (eval_threads.h), as many
// at once as are idle; every slot under the depth guard of the workers' stacks.
template <class Slot>
struct SlotsRun {
    std::vector<Slot>* slots;
    void* (*entry)(void*);
};

template <class Slot>
void run_workers(std::vector<Slot>& slots, void* (*entry)(void*)) {
    SlotsRun<Slot> run{&slots, entry};
    auto task = [](void* p, size_t i) {
        SlotsRun<Slot>& r = *static_cast<SlotsRun<Slot>*>(p);
        r.entry(&(*r.slots)[i]);
    };
    if (!run_eval_tasks(slots.size(), (unsigned)slots.size(), task, &run)) fatal("eval worker panicked");
    for (Slot& slot : slots)
        if (slot.out.failed) fatal("eval worker panicked");
}

// Reads the workbook's caches without locks: nothing writes them until every
// worker has joined.
void eval_worker_thread(const WorkerInput& in, WorkerOutput& out) {
    EvalContext ctx = batch_context(*in.sheets, in.sheet, out.asts, in.restrict_cells, *in.options);
    ctx.shared_asts = in.shared_asts;
    ctx.program_cache = &out.programs;
    ctx.shared_programs = &in.shared_programs->map;
    ctx.bloomberg_client = in.bloomberg_client;
    ctx.formula_store = in.formula_store;
    out.results.reserve(in.count);
    evaluate_run(ctx, (*in.sheets)[in.sheet], in.cells, in.count, out.results);
}

void* worker_entry(void* p) {
    WorkerSlot& slot = *static_cast<WorkerSlot*>(p);
    try {
        eval_worker_thread(slot.in, slot.out);
    } catch (...) {
        slot.out.failed = true;
    }
    return nullptr;
}

// The earliest chunk's entry wins; later duplicates are dropped.
void merge_worker_caches(Workbook& wb, WorkerOutput& out) {
    merge_ast_cache(engine_cache(wb.ast_cache), std::move(out.asts));
    // Programs compiled by a worker join the interned set, so copies of one formula keep
    // sharing a single program after the merge.
    ProgramCache& programs = engine_cache(wb.program_cache);
    for (auto& [text, entry] : out.programs.map) {
        if (entry.program) entry.program = *programs.interned.insert(entry.program).first;
        programs.map.try_emplace(text, std::move(entry));
    }
}

std::vector<CellResult> run_parallel(Workbook& wb, uint32_t sheet, const std::vector<CellKey>& cells,
                                     const CellKeySet* restrict_cells, const std::vector<size_t>& chunks,
                                     FormulaStore* index) {
    std::vector<WorkerSlot> slots(chunks.size());
    // Read by every worker.
    if (index) take_own_programs(*index, wb.sheets[sheet], engine_cache(wb.program_cache));
    size_t start = 0;
    for (size_t i = 0; i < chunks.size(); ++i) {
        slots[i].in = {&wb.sheets,
                       sheet,
                       cells.data() + start,
                       chunks[i],
                       restrict_cells,
                       &engine_cache(wb.ast_cache),
                       &engine_cache(wb.program_cache),
                       wb.bloomberg_client.get(),
                       index,
                       &wb.engine};
        start += chunks[i];
    }

    run_workers(slots, worker_entry);

    std::vector<CellResult> results;
    results.reserve(cells.size());
    for (WorkerSlot& slot : slots) {
        for (CellResult& r : slot.out.results) results.push_back(std::move(r));
        merge_worker_caches(wb, slot.out);
    }
    return results;
}

// The whole sheet on workers, in phases, each ending when every slot has run it: each slot
// takes the leaves of a run of slots (by position); then the top-level cells of its chunk of
// the formula map's order with a memo of its own holding every leaf, as run_parallel's
// workers take their chunks; then, when asked, it stores the numbers of its run of rows.
// No slot waits for another, so the slots may share fewer workers.
enum class WholeSheetPhase : uint8_t { Leaves, Evaluate, StoreNumbers };

struct WholeSheetShared {
    WholeSheetPhase phase = WholeSheetPhase::Leaves;
    const FormulaStore* index = nullptr;
    // Set, each worker first works out its run's leaf flags.
    FormulaStore* leaf_flags_due = nullptr;
    bool early = false;
    // Each worker clears its own run of the early values: fresh pages then fault in on every
    // worker rather than on the caller.
    std::unique_ptr<uint32_t[]> early_codes;
    std::unique_ptr<double[]> early_numbers;
    // The first worker's memo once the others' chunks are copied into it: no fresh array to
    // clear on the caller.
    std::vector<uint32_t> codes;
    std::vector<double> numbers;
    std::vector<uint8_t> store_of;
    std::atomic<bool> too_deep{false};
    // Set, each slot stores the numbers of its run of rows once all have evaluated.
    const SlotNumberStore* numbers_store = nullptr;
};

struct WholeSheetSlot {
    WorkerInput in;       // cells unused; the chunk is map_order[first, end)
    size_t first = 0, end = 0;
    uint32_t leaf_first = 0, leaf_end = 0;
    uint8_t worker = 0;
    WholeSheetShared* shared = nullptr;
    WorkerOutput out;
    EvalMemo memo;  // its chunk's codes and numbers, and the values it stores
};

// Whole rows: a run starting inside a row leaves that row to the run before.
void whole_sheet_store_numbers(WholeSheetSlot& w) {
    WholeSheetShared& sh = *w.shared;
    if (w.out.failed || sh.too_deep.load()) return;
    const std::vector<FormulaSlot>& slots = sh.index->slots;
    auto row_start = [&](uint32_t s) {
        while (s > 0 && s < slots.size() && slots[s].key.row == slots[s - 1].key.row) ++s;
        return s;
    };
    sh.numbers_store->store(sh.numbers_store->context, *sh.index, sh.codes.data(), sh.numbers.data(),
                            row_start(w.leaf_first), row_start(w.leaf_end));
}

void whole_sheet_worker(WholeSheetSlot& w) {
    WholeSheetShared& sh = *w.shared;
    if (sh.phase == WholeSheetPhase::StoreNumbers) return whole_sheet_store_numbers(w);
    if (w.out.failed) return;
    EvalContext ctx = batch_context(*w.in.sheets, w.in.sheet, w.out.asts, nullptr, *w.in.options);
    ctx.shared_asts = w.in.shared_asts;
    ctx.program_cache = &w.out.programs;
    ctx.shared_programs = &w.in.shared_programs->map;
    ctx.bloomberg_client = w.in.bloomberg_client;
    ctx.formula_store = sh.index;
    try {
        if (sh.phase == WholeSheetPhase::Leaves) {
            std::fill(sh.early_codes.get() + w.leaf_first, sh.early_codes.get() + w.leaf_end, 0u);
            std::fill(sh.early_numbers.get() + w.leaf_first, sh.early_numbers.get() + w.leaf_end, 0.0);
            if (sh.leaf_flags_due)
                compute_leaf_flags_of(*sh.leaf_flags_due, (*w.in.sheets)[w.in.sheet], w.leaf_first, w.leaf_end);
            if (sh.early) evaluate_leaves(ctx, w.leaf_first, w.leaf_end, sh.early_codes.get(), sh.early_numbers.get());
            return;
        }
        size_t n = sh.index->slots.size();
        EvalMemo& memo = w.memo;
        memo.slot_values.assign(sh.early_codes.get(), sh.early_codes.get() + n);
        memo.slot_numbers.assign(sh.early_numbers.get(), sh.early_numbers.get() + n);
        evaluate_in_map_order(ctx, w.first, w.end, memo);
        if (memo.early_read_too_deep) sh.too_deep.store(true);
        for (size_t i = w.first; i < w.end; ++i) sh.store_of[sh.index->map_order[i]] = w.worker;
    } catch (...) {
        w.out.failed = true;
    }
}

void* whole_sheet_entry(void* p) {
    WholeSheetSlot& w = *static_cast<WholeSheetSlot*>(p);
    try {
        whole_sheet_worker(w);
    } catch (...) {
        w.out.failed = true;
    }
    return nullptr;
}

// False when a worker read an early leaf too deep: the caller then takes run_parallel.
bool run_whole_sheet_parallel(Workbook& wb, uint32_t sheet, FormulaStore& index, const std::vector<size_t>& chunks,
                              const SlotNumberStore* numbers, SheetResults& out) {
    ProgramCache& programs = engine_cache(wb.program_cache);
    take_own_programs(index, wb.sheets[sheet], programs);
    size_t n = index.slots.size();
    WholeSheetShared sh;
    sh.index = &index;
    if (index.leaf.size() != n) {
        index.leaf.assign(n, 0);
        sh.leaf_flags_due = &index;
    }
    sh.early = true;
    sh.early_codes.reset(new uint32_t[n]);
    sh.early_numbers.reset(new double[n]);
    sh.store_of.assign(n, 0);
    std::vector<WholeSheetSlot> slots(chunks.size());
    sh.numbers_store = numbers && numbers->store ? numbers : nullptr;
    size_t start = 0;
    for (size_t i = 0; i < chunks.size(); ++i) {
        WholeSheetSlot& w = slots[i];
        w.in = {&wb.sheets, sheet, nullptr, 0, nullptr, &engine_cache(wb.ast_cache), &programs,
                wb.bloomberg_client.get(), &index, &wb.engine};
        w.first = start;
        w.end = start + chunks[i];
        w.leaf_first = (uint32_t)(n * i / chunks.size());
        w.leaf_end = (uint32_t)(n * (i + 1) / chunks.size());
        w.worker = (uint8_t)i;
        w.shared = &sh;
        start += chunks[i];
    }
    for (WholeSheetPhase phase : {WholeSheetPhase::Leaves, WholeSheetPhase::Evaluate, WholeSheetPhase::StoreNumbers}) {
        if (phase == WholeSheetPhase::StoreNumbers) {
            sh.codes = std::move(slots[0].memo.slot_values);
            sh.numbers = std::move(slots[0].memo.slot_numbers);
            for (size_t k = 1; k < slots.size() && !sh.too_deep.load(); ++k)
                for (size_t i = slots[k].first; i < slots[k].end; ++i) {
                    uint32_t slot = index.map_order[i];
                    sh.codes[slot] = slots[k].memo.slot_values[slot];
                    sh.numbers[slot] = slots[k].memo.slot_numbers[slot];
                }
            if (!sh.numbers_store) break;
        }
        sh.phase = phase;
        run_workers(slots, whole_sheet_entry);
    }
    for (WholeSheetSlot& w : slots) merge_worker_caches(wb, w.out);
    if (sh.too_deep.load()) return false;
    out.index = &index;
    out.codes = std::move(sh.codes);
    out.numbers = std::move(sh.numbers);
    out.store_of = std::move(sh.store_of);
    out.numbers_stored = sh.numbers_store != nullptr;
    out.stores.clear();
    for (WholeSheetSlot& w : slots) out.stores.push_back(std::move(w.memo.slot_store));
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// evaluate_cells

// `index`: the sheet's kept store, flags set for this batch; none keeps the formula map's probes.
static std::vector<CellResult> evaluate_batch(Workbook& wb, uint32_t sheet, const std::vector<CellKey>& cells,
                                              const CellKeySet* restrict_cells, FormulaStore* index) {
    std::vector<size_t> chunks = eval_batch_chunks(cells.size(), wb);
    if (!chunks.empty()) return run_parallel(wb, sheet, cells, restrict_cells, chunks, index);
    SequentialBatch batch{&wb, sheet, &cells, restrict_cells, index, nullptr, {}};
    run_sequential_batch(batch, cells.size());
    return std::move(batch.results);
}

std::vector<CellResult> evaluate_cells(Workbook& wb, uint64_t sheet_index, const std::vector<CellKey>& cells,
                                       const CellKeySet* restrict_cells) {
    if (sheet_index >= wb.sheets.size()) fatal("evaluate_cells: sheet index out of range");
    EvalMemoryScope memory;  // the recalculation's, when one is open on this thread
    FormulaStore* index = nullptr;
    if (use_formula_slots(wb, wb.sheets[sheet_index], cells.size()))
        index = &kept_formula_slots(wb, (uint32_t)sheet_index, restrict_cells);
    return evaluate_batch(wb, (uint32_t)sheet_index, cells, restrict_cells, index);
}

std::vector<CellResult> evaluate_cells_alone(Workbook& wb, uint64_t sheet_index, const std::vector<CellKey>& cells) {
    if (sheet_index >= wb.sheets.size()) fatal("evaluate_cells_alone: sheet index out of range");
    if (!use_formula_slots(wb, wb.sheets[sheet_index], cells.size())) {
        CellKeySet restrict(cells.begin(), cells.end());
        return evaluate_cells(wb, sheet_index, cells, &restrict);
    }
    EvalMemoryScope memory;  // the recalculation's, when one is open on this thread
    FormulaStore& index = kept_formula_slots(wb, (uint32_t)sheet_index, nullptr);
    allow_only_formula_cells(index, cells);
    // With the slots the flags alone decide what evaluates on demand: no set is read.
    return evaluate_batch(wb, (uint32_t)sheet_index, cells, nullptr, &index);
}

void evaluate_sheet_results(Workbook& wb, uint64_t sheet_index, SheetResults& out, const SlotNumberStore* numbers,
                            const std::vector<CellKey>* only) {
    if (sheet_index >= wb.sheets.size()) fatal("evaluate_sheet_results: sheet index out of range");
    EvalMemoryScope memory;  // the recalculation's, when one is open on this thread
    const Sheet& sheet = wb.sheets[sheet_index];
    out = SheetResults{};
    std::vector<CellKey> keys;
    const size_t batch_cells = only ? only->size() : sheet.formulas.size();
    if (!use_formula_slots(wb, sheet, batch_cells)) {
        if (only) {
            CellKeySet restrict(only->begin(), only->end());
            out.results = evaluate_batch(wb, (uint32_t)sheet_index, *only, &restrict, nullptr);
            return;
        }
        keys.reserve(sheet.formulas.size());
        for (const auto& entry : sheet.formulas) keys.push_back(entry.first);
        out.results = evaluate_batch(wb, (uint32_t)sheet_index, keys, nullptr, nullptr);
        return;
    }
    // Nothing changes the formula map (nor so the kept store) until the batch ends.
    FormulaStore& index = kept_formula_slots(wb, (uint32_t)sheet_index, nullptr);
    if (only) allow_only_formula_cells(index, *only);
    // The batch is the cells that evaluate; its chunks cut the map's order, which holds them.
    std::vector<size_t> chunks = eval_batch_chunks(batch_cells, wb);
    if (only && !chunks.empty()) chunks = eval_chunk_sizes(index.slots.size(), wb.perf_profile, (unsigned)chunks.size());
    if (chunks.empty()) {
        SequentialBatch batch{&wb, (uint32_t)sheet_index, &keys, nullptr, &index, &out, {}};
        run_sequential_batch(batch, batch_cells);
        return;
    }
    if (chunks.size() <= 255 && programs_on(wb) &&
        run_whole_sheet_parallel(wb, (uint32_t)sheet_index, index, chunks, numbers, out))
        return;
    out = SheetResults{};
    keys.reserve(batch_cells);
    for (uint32_t slot : index.map_order)
        if (index.allowed[slot]) keys.push_back(index.slots[slot].key);
    if (only) chunks = eval_batch_chunks(keys.size(), wb);
    out.results = run_parallel(wb, (uint32_t)sheet_index, keys, nullptr, chunks, &index);
}
