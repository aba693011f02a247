// Opening a 1,000,000-cell CSV (100,000 records of 10 fields: numbers, text, quoted text).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "files/load/open_file.h"
#include "model/workbook.h"

namespace {

// The static's initializer writes the file on the first call, and later calls return the stored
// path. The benchmark makes that call before its loop, so writing is not timed. The stream closes
// when the lambda returns, which flushes the last rows before a reader opens the file.
const std::filesystem::path& million_cell_csv() {
    static const std::filesystem::path path = [] {
        std::filesystem::path p = std::filesystem::temp_directory_path() / "qx_bench_million.csv";
        std::ofstream f(p, std::ios::binary);
        std::string line;
        for (int r = 0; r < 100000; ++r) {
            line.clear();
            for (int c = 0; c < 10; ++c) {
                if (c) line += ',';
                // Row 1 begins 10,1.250000,name1,"Smith, 3",14. The comma inside the quotes
                // belongs to the field, so a reader that ignored quoting would find twelve fields
                // instead of ten.
                if (c % 4 == 0) line += std::to_string(r * 10 + c);
                else if (c % 4 == 1) line += std::to_string(r * 0.25 + c);
                else if (c % 4 == 2) line += "name" + std::to_string(r % 1000);
                else line += "\"Smith, " + std::to_string(c) + "\"";
            }
            line += '\n';
            f << line;
        }
        return p;
    }();
    return path;
}

void BM_open_million_cell_csv(benchmark::State& state) {
    const auto& path = million_cell_csv();
    for (auto _ : state) {
        // Each pass opens into a new workbook, whose destruction is timed too.
        Workbook wb = new_workbook_record();
        open_file(wb, path);
        if (wb.error_notice || wb.sheets.at(0).grid.size() != 100000) state.SkipWithError("open failed");
        benchmark::DoNotOptimize(wb.sheets.data());
    }
    state.counters["cells_per_s"] = benchmark::Counter(1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_open_million_cell_csv)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
