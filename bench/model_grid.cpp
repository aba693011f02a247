// Typing into cells and reading them back through the record operations.
#include <benchmark/benchmark.h>

#include "model/sheet.h"

static void BM_SetCellFromInput(benchmark::State& state) {
    for (auto _ : state) {
        Sheet s = new_sheet("S", 1000, 26);
        for (uint64_t r = 0; r < 1000; ++r)
            for (uint64_t c = 0; c < 26; ++c) set_cell_from_input(s, r, c, std::to_string(r * 26 + c));
        benchmark::DoNotOptimize(s.grid.data());
    }
    state.SetItemsProcessed(state.iterations() * 26000);
}
BENCHMARK(BM_SetCellFromInput);

BENCHMARK_MAIN();
