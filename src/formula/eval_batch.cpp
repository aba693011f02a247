// eval_batch.cpp: the sequential and parallel roads of evaluate_cells.
//
// Index:
//   thread count and chunking
//   evaluating a run of cells with one context
//   sequential road
//   parallel road: workers, start and join, merge
//   evaluate_cells, evaluate_sheet_formulas
#include "formula/eval_batch.h"

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "formula/eval.h"
#include "model/workbook.h"
#include "platform/environment.h"
#include "platform/processor_count.h"

// ---------------------------------------------------------------------------
// thread count and chunking

static std::atomic<unsigned> g_thread_override{0};

void set_eval_thread_count(unsigned threads) {
    g_thread_override.store(threads > MAX_EVAL_THREADS ? MAX_EVAL_THREADS : threads);
}

static std::atomic<bool> g_formula_index_enabled{true};

void set_formula_index_enabled(bool enabled) { g_formula_index_enabled.store(enabled); }

static bool use_formula_index(const Sheet& sheet, size_t batch_cells) {
    return g_formula_index_enabled.load() && formula_index_worth_building(sheet, batch_cells);
}

unsigned eval_thread_count() {
    unsigned n = g_thread_override.load();
    if (n == 0) n = processor_count();
    if (n == 0) n = 1;
    return n > MAX_EVAL_THREADS ? MAX_EVAL_THREADS : n;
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

// ---------------------------------------------------------------------------
// evaluating a run of cells with one context

[[noreturn]] static void fatal(const char* message) {
    std::fprintf(stderr, "%s\n", message);
    std::abort();
}

// Each top-level cell starts a stack holding only itself; a cell already
// evaluated on demand for an earlier one takes its memoised value (none when its
// formula gave none).
static void evaluate_indexed_run(const EvalContext& ctx, const CellKey* cells, size_t count,
                                 std::vector<CellResult>& out) {
    const FormulaIndex& index = *ctx.formula_index;
    EvalMemo memo;
    memo.slot_values.assign(index.keys.size(), 0);
    memo.slot_store.reserve(count);
    EvalStack stack;
    for (size_t i = 0; i < count; ++i) {
        CellKey key = cells[i];
        uint32_t slot = formula_slot(index, key.row, key.col);
        if (slot == NO_FORMULA_SLOT) continue;
        if (uint32_t m = memo.slot_values[slot]) {
            if (!(m & MEMO_WITHOUT_VALUE)) out.push_back({key.row, key.col, memo.slot_store[m - 1]});
            continue;
        }
        EvalCell cell{ctx.sheet, key.row, key.col};
        // Each cell starts a clean stack: the cycle set of a deep chain is emptied first.
        if (!stack.deep.empty()) stack = EvalStack{};
        eval_stack_start(stack, cell);
        std::optional<Value> v = eval_indexed_formula(ctx, slot, memo, stack);
        if (!v) continue;
        memo.slot_store.push_back(*v);
        memo.slot_values[slot] = (uint32_t)memo.slot_store.size();
        out.push_back({key.row, key.col, std::move(*v)});
    }
}

static void evaluate_run(const EvalContext& ctx, const Sheet& sheet, const CellKey* cells, size_t count,
                         std::vector<CellResult>& out) {
    if (ctx.formula_index) return evaluate_indexed_run(ctx, cells, count, out);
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
        EvalStack stack;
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
    FormulaIndex* prebuilt;  // positions of every formula cell, roads not yet filled in
    std::vector<CellResult> results;
};

void run_sequential(void* p) {
    SequentialBatch& b = *static_cast<SequentialBatch*>(p);
    Workbook& wb = *b.wb;
    EvalContext ctx = build_eval_context(wb.sheets, b.sheet, wb.ast_cache, b.restrict_cells);
    if (!env_text("QX_NO_VM")) ctx.program_cache = &engine_cache(wb.program_cache);
    ctx.bloomberg_client = wb.bloomberg_client.get();
    FormulaIndex index;
    if (b.prebuilt) {
        if (ctx.program_cache) resolve_formula_roads(*b.prebuilt, *ctx.program_cache, ctx.ast_cache);
        ctx.formula_index = b.prebuilt;
    } else if (use_formula_index(wb.sheets[b.sheet], b.cells->size())) {
        build_formula_index(index, wb.sheets[b.sheet], b.restrict_cells, ctx.program_cache, ctx.ast_cache);
        ctx.formula_index = &index;
    }
    b.results.reserve(b.cells->size());
    evaluate_run(ctx, wb.sheets[b.sheet], b.cells->data(), b.cells->size(), b.results);
}

// ---------------------------------------------------------------------------
// parallel road: workers, start and join, merge

struct WorkerInput {
    const std::vector<Sheet>* sheets;
    uint32_t sheet;
    const CellKey* cells;
    size_t count;
    const CellKeySet* restrict_cells;
    const AstMap* shared_asts;
    const ProgramCache* shared_programs;
    BloombergClient* bloomberg_client;
    const FormulaIndex* formula_index;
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

// Reads the workbook's caches without locks: nothing writes them until every
// worker has joined.
void eval_worker_thread(const WorkerInput& in, WorkerOutput& out) {
    EvalContext ctx = build_eval_context(*in.sheets, in.sheet, out.asts, in.restrict_cells);
    ctx.shared_asts = in.shared_asts;
    ctx.program_cache = &out.programs;
    ctx.shared_programs = &in.shared_programs->map;
    ctx.bloomberg_client = in.bloomberg_client;
    ctx.formula_index = in.formula_index;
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
    for (auto& [text, tree] : out.asts.map) engine_cache(wb.ast_cache).map.try_emplace(text, std::move(tree));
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
                                     FormulaIndex* prebuilt) {
    std::vector<WorkerSlot> slots(chunks.size());
    FormulaIndex built;  // read by every worker
    FormulaIndex* index = prebuilt;
    if (prebuilt) {
        resolve_formula_roads(*prebuilt, engine_cache(wb.program_cache), &engine_cache(wb.ast_cache));
    } else if (use_formula_index(wb.sheets[sheet], cells.size())) {
        build_formula_index(built, wb.sheets[sheet], restrict_cells, &engine_cache(wb.program_cache),
                            &engine_cache(wb.ast_cache));
        index = &built;
    }
    size_t start = 0;
    for (size_t i = 0; i < chunks.size(); ++i) {
        slots[i].in = {&wb.sheets,
                       sheet,
                       cells.data() + start,
                       chunks[i],
                       restrict_cells,
                       &engine_cache(wb.ast_cache).map,
                       &engine_cache(wb.program_cache),
                       wb.bloomberg_client.get(),
                       index};
        start += chunks[i];
    }

    // Workers get the same large stack as the sequential road, so the depth
    // guard holds on either road.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (pthread_attr_setstacksize(&attr, EVAL_STACK_BYTES) != 0) fatal("spawn eval worker");
    std::vector<pthread_t> threads(slots.size());
    for (size_t i = 0; i < slots.size(); ++i)
        if (pthread_create(&threads[i], &attr, worker_entry, &slots[i]) != 0) fatal("spawn eval worker");
    pthread_attr_destroy(&attr);
    for (size_t i = 0; i < slots.size(); ++i) {
        if (pthread_join(threads[i], nullptr) != 0) fatal("eval worker panicked");
        if (slots[i].out.failed) fatal("eval worker panicked");
    }

    std::vector<CellResult> results;
    results.reserve(cells.size());
    for (WorkerSlot& slot : slots) {
        for (CellResult& r : slot.out.results) results.push_back(std::move(r));
        merge_worker_caches(wb, slot.out);
    }
    return results;
}

}  // namespace

// ---------------------------------------------------------------------------
// evaluate_cells

static std::vector<CellResult> evaluate_batch(Workbook& wb, uint32_t sheet, const std::vector<CellKey>& cells,
                                              const CellKeySet* restrict_cells, FormulaIndex* prebuilt) {
    std::vector<size_t> chunks = eval_chunk_sizes(cells.size(), wb.perf_profile, eval_thread_count());
    if (!chunks.empty()) return run_parallel(wb, sheet, cells, restrict_cells, chunks, prebuilt);
    SequentialBatch batch{&wb, sheet, &cells, restrict_cells, prebuilt, {}};
    run_with_eval_stack(run_sequential, &batch);
    return std::move(batch.results);
}

std::vector<CellResult> evaluate_cells(Workbook& wb, uint64_t sheet_index, const std::vector<CellKey>& cells,
                                       const CellKeySet* restrict_cells) {
    if (sheet_index >= wb.sheets.size()) fatal("evaluate_cells: sheet index out of range");
    return evaluate_batch(wb, (uint32_t)sheet_index, cells, restrict_cells, nullptr);
}

std::vector<CellResult> evaluate_sheet_formulas(Workbook& wb, uint64_t sheet_index) {
    if (sheet_index >= wb.sheets.size()) fatal("evaluate_sheet_formulas: sheet index out of range");
    const Sheet& sheet = wb.sheets[sheet_index];
    if (!use_formula_index(sheet, sheet.formulas.size())) {
        std::vector<CellKey> keys;
        keys.reserve(sheet.formulas.size());
        for (const auto& entry : sheet.formulas) keys.push_back(entry.first);
        return evaluate_batch(wb, (uint32_t)sheet_index, keys, nullptr, nullptr);
    }
    // One walk of the formula map gives both the cells and their index (slots in map order).
    FormulaIndex index;
    build_formula_index(index, sheet, nullptr, nullptr, nullptr);
    std::vector<CellKey> keys = index.keys;
    return evaluate_batch(wb, (uint32_t)sheet_index, keys, nullptr, &index);
}
