// Recalculation: whole sheets of 100,000 and 1,000,000 formula cells on the
// sequential road and on 1, 2, 4 and 8 workers; one edit feeding 10,000
// dependents; one unrelated edit in a sheet of 1,000,000 formulas; the peer
// workload of bench/peers/ (four formulas a row) at 30,000 and 300,000 rows,
// from fresh texts and warm.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

#include "formula/calc/eval_batch.h"
#include "formula/calc/recalc.h"
#include "formula/graph/dependency_graph.h"
#include "model/workbook.h"

// Half the formulas are =A{n}*2+B{n} (the stack-machine shape), half =SUM(A{n}:C{n}).
static std::unique_ptr<Workbook> formula_workbook(uint32_t formulas) {
    auto wb = std::make_unique<Workbook>(new_workbook_record());
    uint32_t rows = formulas / 2;
    wb->sheets.push_back(new_sheet("Sheet1", rows, 6));  // column F is read by nothing
    Sheet& s = wb->sheets[0];
    for (uint32_t r = 0; r < rows; ++r) {
        std::string n = std::to_string(r + 1);
        s.grid[r][0] = Cell::make_number(r % 100);
        s.grid[r][1] = Cell::make_number(r % 7);
        s.grid[r][2] = Cell::make_number(1.5);
        s.formulas[{r, 3}] = make_shared_text("=A" + n + "*2+B" + n);
        s.formulas[{r, 4}] = make_shared_text("=SUM(A" + n + ":C" + n + ")");
    }
    s.formula_revision = 1;
    recalc_all_sheets(*wb);  // parse once, store results
    return wb;
}

// Built once per size and shared by the thread variants.
static Workbook& cached_workbook(uint32_t formulas) {
    static std::map<uint32_t, std::unique_ptr<Workbook>> books;
    auto& slot = books[formulas];
    if (!slot) slot = formula_workbook(formulas);
    return *slot;
}

// Arg 1: 0 runs the sequential road (a memory-saving profile), otherwise the
// number of worker threads.
static void BM_FullRecalc(benchmark::State& state) {
    Workbook& wb = cached_workbook((uint32_t)state.range(0));
    unsigned threads = (unsigned)state.range(1);
    wb.perf_profile = threads == 0 ? PerfProfile::LowMemory : PerfProfile::Balanced;
    wb.engine.eval_threads = threads;
    for (auto _ : state) benchmark::DoNotOptimize(recalc_sheet(wb, 0, false));
    state.SetLabel(threads == 0 ? "sequential" : std::to_string(threads) + " workers");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// CPU time counts every thread (the evaluator runs on threads of its own), which
// shows the work on a busy machine where real time does not.
BENCHMARK(BM_FullRecalc)
    ->ArgsProduct({{100000}, {0, 1, 2, 4, 8}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_FullRecalc)
    ->ArgsProduct({{1000000}, {0, 1, 2, 4, 8}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// A1 feeds 10,000 formulas: one edit evaluates all of them (a parallel batch).
static void BM_EditFeedingTenThousand(benchmark::State& state) {
    Workbook wb = new_workbook_record();
    wb.sheets.push_back(new_sheet("Sheet1", 10000, 3));
    Sheet& s = wb.sheets[0];
    for (uint32_t r = 0; r < 10000; ++r) {
        s.grid[r][1] = Cell::make_number(r);
        s.formulas[{r, 2}] = make_shared_text("=$A$1*B" + std::to_string(r + 1));
    }
    s.formula_revision = 1;
    recalc_all_sheets(wb);
    double v = 0;
    for (auto _ : state) {
        s.grid[0][0] = Cell::make_number(++v);
        recalc_edited_range(wb, 0, 0, 0, 0, 0);
    }
    if (s.grid[9999][2].number != v * 9999) state.SkipWithError("dependents not updated");
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_EditFeedingTenThousand)->Unit(benchmark::kMillisecond)->UseRealTime();

// An edit no formula reads: the graph is kept (no formula changed) and the
// dirty set is empty.
static void BM_UnrelatedEditInAMillion(benchmark::State& state) {
    Workbook& wb = cached_workbook(1000000);
    wb.perf_profile = PerfProfile::Balanced;
    Sheet& s = wb.sheets[0];
    build_dependency_graph(wb, 0);
    double v = 0;
    for (auto _ : state) {
        set_cell_from_input(s, 10, 5, std::to_string(++v));
        recalc_edited_range(wb, 0, 10, 5, 10, 5);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnrelatedEditInAMillion)->Unit(benchmark::kMicrosecond);

// The rows of bench/peers/workload_book.py: inputs A, B, C and D=A*2+B, E=SUM(A:C),
// F=IF(D>E,D-E,0), G=ROUND(F/3,2), nothing evaluated yet.
static std::unique_ptr<Workbook> peer_workload(uint32_t rows) {
    auto wb = std::make_unique<Workbook>(new_workbook_record());
    wb->sheets.push_back(new_sheet("Sheet1", rows, 7));
    Sheet& s = wb->sheets[0];
    for (uint32_t r = 0; r < rows; ++r) {
        std::string n = std::to_string(r + 1);
        s.grid[r][0] = Cell::make_number((r * 7) % 100);
        s.grid[r][1] = Cell::make_number(r % 13);
        s.grid[r][2] = Cell::make_number((r % 5) + 0.5);
        s.formulas[{r, 3}] = make_shared_text("=A" + n + "*2+B" + n);
        s.formulas[{r, 4}] = make_shared_text("=SUM(A" + n + ":C" + n + ")");
        s.formulas[{r, 5}] = make_shared_text("=IF(D" + n + ">E" + n + ",D" + n + "-E" + n + ",0)");
        s.formulas[{r, 6}] = make_shared_text("=ROUND(F" + n + "/3,2)");
    }
    s.formula_revision = 1;
    return wb;
}

// From fresh texts: parse, build the graph and evaluate everything (the load is
// bench_load_xlsx's; bench/peers/recalc_vs_hyperformula.sh times both together).
static void BM_PeerWorkloadFresh(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Workbook> wb = peer_workload((uint32_t)state.range(0));
        state.ResumeTiming();
        build_dependency_graph(*wb, 0);
        recalc_all_sheets(*wb);
        state.PauseTiming();
        wb.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * 4);
}
BENCHMARK(BM_PeerWorkloadFresh)
    ->Arg(30000)
    ->Arg(300000)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// Warm: parsed and evaluated once, then the whole sheet again; arg 1 as in BM_FullRecalc.
static void BM_PeerWorkloadWarm(benchmark::State& state) {
    static std::map<int64_t, std::unique_ptr<Workbook>> books;
    auto& slot = books[state.range(0)];
    if (!slot) {
        slot = peer_workload((uint32_t)state.range(0));
        recalc_all_sheets(*slot);
    }
    unsigned threads = (unsigned)state.range(1);
    slot->perf_profile = threads == 0 ? PerfProfile::LowMemory : PerfProfile::Balanced;
    slot->engine.eval_threads = threads;
    for (auto _ : state) benchmark::DoNotOptimize(recalc_sheet(*slot, 0, false));
    state.SetLabel(threads == 0 ? "sequential" : std::to_string(threads) + " workers");
    state.SetItemsProcessed(state.iterations() * state.range(0) * 4);
}
BENCHMARK(BM_PeerWorkloadWarm)
    ->ArgsProduct({{30000, 300000}, {0, 8}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

BENCHMARK_MAIN();
