// One level of Trace Dependents from a cell that 10,000 formulas read (each of
// B1:B10000 reads A1, every tenth through a range): the dependency graph built,
// the direct dependents collected, sorted and capped at 2,000 arrows.
#include <benchmark/benchmark.h>

#include <string>

#include "grid/trace_arrows.h"
#include "model/state/grid_state.h"
#include "model/workbook.h"

static void BM_TraceDependentsOfACellReadBy10000Formulas(benchmark::State& state) {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    Sheet& s = wb.sheets[0];
    s = new_sheet("Sheet1", 10000, 3);
    set_cell_from_input(s, 0, 0, "7");
    for (int r = 0; r < 10000; ++r)
        set_cell_from_input(s, r, 1, r % 10 ? "=A1*" + std::to_string(r) : "=SUM(A1:A" + std::to_string(r + 1) + ")");
    size_t arrows = 0;
    for (auto _ : state) {
        wb.trace_arrows.reset();
        wb.selection = Selection{0, 0, 0, 0};
        trace_dependents_level(wb);
        arrows = wb.trace_arrows ? wb.trace_arrows->arrows.size() : 0;
        benchmark::DoNotOptimize(arrows);
    }
    state.counters["arrows"] = double(arrows);
}
BENCHMARK(BM_TraceDependentsOfACellReadBy10000Formulas)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
