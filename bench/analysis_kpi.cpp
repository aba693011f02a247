// KPI detection over a large model and over a sheet built to stretch the header walk.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "analysis/kpi.h"

// A model block: a header row of 38 years every 50 rows, then labelled rows of numbers,
// a section heading and a unit caption now and then.
static Sheet model_sheet(int index, uint64_t rows, uint64_t cols) {
    Sheet s = new_sheet("Model " + std::to_string(index), 0, cols);
    for (uint64_t r = 0; r < rows; ++r) {
        std::vector<Cell> row(cols);
        if (r % 50 == 0) {
            row[0] = Cell::make_text("Segment " + std::to_string(r / 50));
            for (uint64_t c = 2; c < cols; ++c) row[c] = Cell::make_text("FY" + std::to_string(1990 + c) + "A");
        } else {
            row[0] = Cell::make_text("Line item " + std::to_string(r));
            row[1] = Cell::make_text(r % 7 == 0 ? "USD m" : "");
            for (uint64_t c = 2; c < cols; ++c) row[c] = Cell::make_number((double)(r * cols + c) * 0.37);
        }
        s.grid.push_back(std::move(row));
    }
    return s;
}

static void BM_DetectTwentyModelSheets(benchmark::State& state) {
    std::vector<Sheet> sheets;
    for (int k = 0; k < 20; ++k) sheets.push_back(model_sheet(k, (uint64_t)state.range(0), 40));
    size_t records = 0;
    for (auto _ : state) {
        records = 0;
        for (const Sheet& s : sheets) records += detect_sheet_kpis(s).size();
    }
    state.counters["records"] = (double)records;
    state.SetItemsProcessed(state.iterations() * 20 * state.range(0) * 40);
}
BENCHMARK(BM_DetectTwentyModelSheets)->Arg(1250)->Arg(2500)->Arg(5000)->Unit(benchmark::kMillisecond);

// Every other row a weak header row (20 bare years among 40 cells, score 0.865 < 0.9):
// each value looks at every header row above it within the distance cap.
static void BM_DetectWeakHeaderRows(benchmark::State& state) {
    uint64_t rows = (uint64_t)state.range(0), cols = 40;
    Sheet s = new_sheet("Adversarial", 0, cols);
    for (uint64_t r = 0; r < rows; ++r) {
        std::vector<Cell> row(cols);
        if (r % 2 == 0) {
            for (uint64_t c = 1; c < cols; ++c) row[c] = c % 2 ? Cell::make_text("note") : Cell::make_number(2024);
            row[0] = Cell::make_text("Header " + std::to_string(r));
        } else {
            row[0] = Cell::make_text("Value " + std::to_string(r));
            for (uint64_t c = 1; c < cols; ++c) row[c] = Cell::make_number((double)c + 0.5);
        }
        s.grid.push_back(std::move(row));
    }
    for (auto _ : state) benchmark::DoNotOptimize(detect_sheet_kpis(s));
    state.SetItemsProcessed(state.iterations() * (int64_t)(rows * cols));
}
BENCHMARK(BM_DetectWeakHeaderRows)->Arg(1250)->Arg(2500)->Arg(5000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
