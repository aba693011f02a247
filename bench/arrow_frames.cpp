// Writing a 1,000,000-cell sheet (100,000 rows; five number columns, five text
// columns) as an Arrow IPC input frame, beside pyarrow writing the same table
// (float64 and string_view columns, no compression) in the same run.
//
// Ours is timed from the Sheet to the closed file (conversion included);
// pyarrow's time is the file write of a table it already holds, measured
// inside the Python process. Both report the file size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "macros/py_macro.h"
#include "model/sheet.h"

namespace {

constexpr int k_rows = 100000, k_cols = 10;

std::filesystem::path bench_dir() {
    std::filesystem::path d = std::filesystem::temp_directory_path() / "qx-bench-arrow";
    std::filesystem::create_directories(d);
    return d;
}

// Column j < 5 holds numbers, the others texts of 6 to 24 bytes (inline views and buffer ones).
std::string cell_text(int r, int c) { return c % 2 ? "item " + std::to_string(r * 7 + c) + " of the list" : "r" + std::to_string(r); }
double cell_number(int r, int c) { return r * 0.25 + c * 1000; }

const Sheet& sheet() {
    static Sheet s = [] {
        Sheet t = new_sheet("Data", 0, k_cols);
        t.grid.resize(k_rows);
        for (int r = 0; r < k_rows; ++r) {
            t.grid[r].resize(k_cols);
            for (int c = 0; c < k_cols; ++c)
                t.grid[r][c] = c < 5 ? Cell::make_number(cell_number(r, c)) : Cell::make_text(cell_text(r, c));
        }
        return t;
    }();
    return s;
}

void BM_WriteSheetArrowOurs(benchmark::State& state) {
    std::filesystem::path p = bench_dir() / "ours.arrow";
    for (auto _ : state) {
        if (std::optional<std::string> e = write_sheet_arrow(p, sheet())) state.SkipWithError(e->c_str());
    }
    state.counters["file_MB"] = double(std::filesystem::file_size(p)) / 1e6;
    state.SetItemsProcessed(state.iterations() * int64_t(k_rows) * k_cols);
}
BENCHMARK(BM_WriteSheetArrowOurs)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

const char* const PYARROW_SCRIPT = R"(
import sys, time, os
import pyarrow as pa, pyarrow.ipc as ipc
rows = int(sys.argv[2])
def text(r, c): return ('item %d of the list' % (r * 7 + c)) if c % 2 else ('r%d' % r)
cols = {}
for c in range(10):
    label = chr(ord('A') + c)
    if c < 5: cols[label] = pa.array([r * 0.25 + c * 1000 for r in range(rows)], pa.float64())
    else: cols[label] = pa.array([text(r, c) for r in range(rows)], pa.string_view())
t = pa.table(cols)
best = None
for _ in range(5):
    start = time.perf_counter()
    with ipc.new_file(sys.argv[1], t.schema) as w: w.write_table(t)
    took = time.perf_counter() - start
    best = took if best is None else min(best, took)
print(best, os.path.getsize(sys.argv[1]))
)";

void BM_WriteSheetArrowPyarrow(benchmark::State& state) {
    if (std::system("python3 -c 'import pyarrow' >/dev/null 2>&1") != 0) {
        state.SkipWithError("pyarrow missing");
        return;
    }
    std::filesystem::path script = bench_dir() / "pyarrow_write.py", out = bench_dir() / "pyarrow.arrow";
    std::ofstream(script) << PYARROW_SCRIPT;
    for (auto _ : state) {
        std::string cmd = "python3 " + script.string() + " " + out.string() + " " + std::to_string(k_rows);
        FILE* p = popen(cmd.c_str(), "r");
        double seconds = 0, bytes = 0;
        if (!p || std::fscanf(p, "%lf %lf", &seconds, &bytes) != 2) state.SkipWithError("pyarrow run failed");
        if (p) pclose(p);
        state.SetIterationTime(seconds);
        state.counters["file_MB"] = bytes / 1e6;
    }
    state.SetItemsProcessed(state.iterations() * int64_t(k_rows) * k_cols);
}
BENCHMARK(BM_WriteSheetArrowPyarrow)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
