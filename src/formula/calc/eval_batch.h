// eval_batch.h: evaluating a batch of formula cells of one sheet, on the
// calling thread or on up to eight workers.
//
// Index:
//   CellResult
//   eval_thread_count, eval_depth_limit   a workbook's options worked out
//   eval_chunk_sizes       how a batch is cut (empty: no workers)
//   eval_batch_chunks      the same for as many workers as could start
//   evaluate_cells, evaluate_cells_alone
//   SheetResults, evaluate_sheet_results
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/perf_limits.h"
#include "formula/eval/value.h"
#include "model/cell.h"
#include "model/engine_options.h"

struct Workbook;
struct FormulaStore;

struct CellResult {
    uint32_t row = 0, col = 0;  // grid position
    Value value;
};

// Batches below this size run on one thread.
constexpr size_t PARALLEL_EVAL_MIN_CELLS = 512;
// A batch on several threads takes one (the caller's or a worker's) for each this many cells:
// below twice this many it runs on one thread. On a busy machine each thread a batch wakes
// may start late or stop mid-chunk, and the batch waits for its chunk.
constexpr size_t EVAL_CELLS_PER_THREAD = 2048;
constexpr unsigned MAX_EVAL_THREADS = 8;

// The worker thread count of the options: the processors this process may use, at most
// MAX_EVAL_THREADS, unless `eval_threads` chose one (capped at MAX_EVAL_THREADS).
unsigned eval_thread_count(const EngineOptions& options);

// The depth limit of the batches' evaluation stacks: `depth_limit`, or EVAL_DEPTH_LIMIT when
// 0; a stack is never given more than its thread allows (eval_threads.h).
uint32_t eval_depth_limit(const EngineOptions& options);

// Consecutive chunk sizes of a batch for the given thread count, or empty when the
// batch runs sequentially (too small, or a memory-saving profile).
std::vector<size_t> eval_chunk_sizes(size_t cell_count, PerfProfile profile, unsigned threads);
// eval_chunk_sizes for the workbook's profile and eval_thread_count, or for fewer threads
// when the batch is small for them (EVAL_CELLS_PER_THREAD; empty below two threads' worth)
// or fewer workers could start; the workers are started ahead (eval_workers_ready).
std::vector<size_t> eval_batch_chunks(size_t cell_count, const Workbook& wb);

// Values of the requested formula cells, in request order. A cell without a formula,
// or whose formula gives no value, has no result. With a restrict set only its cells
// evaluate on demand; other formula cells are read as stored.
std::vector<CellResult> evaluate_cells(Workbook& wb, uint64_t sheet_index, const std::vector<CellKey>& cells,
                                       const CellKeySet* restrict_cells);
// evaluate_cells with the requested cells as the restrict set (each at most once): a batch
// large enough for the store's slots takes its flags from them, with no set built.
std::vector<CellResult> evaluate_cells_alone(Workbook& wb, uint64_t sheet_index, const std::vector<CellKey>& cells);

// The same results kept by slot of the sheet's formula store (formula_store.h), as the
// position path leaves them: a code per slot as EvalMemo's slot_values (0, or
// MEMO_WITHOUT_VALUE set: no result), numbers by slot, other values in the store of the
// worker that gave them. Without slots every result is in `results`.
struct SheetResults {
    const FormulaStore* index = nullptr;
    std::vector<uint32_t> codes;
    std::vector<double> numbers;
    std::vector<std::vector<Value>> stores;
    std::vector<uint8_t> store_of;  // by slot, when there are several stores
    std::vector<CellResult> results;
    bool numbers_stored = false;    // the SlotNumberStore stored every slot's number already
};
// For a caller that would store the number results into the grid next, with nothing read
// from the grid in between: the whole-sheet workers call store(context, ...) once every one
// has evaluated, each for whole rows of slots [first, end) of the store, so that no two
// workers write one row.
struct SlotNumberStore {
    void (*store)(void* context, const FormulaStore& index, const uint32_t* codes, const double* numbers,
                  uint32_t first, uint32_t end) = nullptr;
    void* context = nullptr;
};
// With `only`, just those formula cells evaluate (each at most once), as a batch of them
// restricted to them would: the others are read as stored and have no result.
void evaluate_sheet_results(Workbook& wb, uint64_t sheet_index, SheetResults& out,
                            const SlotNumberStore* numbers = nullptr, const std::vector<CellKey>* only = nullptr);
// The stored value of a slot whose code holds a result that is not a number.
Value& sheet_result_value(SheetResults& r, uint32_t slot);

