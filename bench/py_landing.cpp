// Landing a Python macro's results: a 100,000-row, 5-column polars frame as one
// stamp, against the same 500,000 cells as value entries in writes.json.
// polars writes both files once (skipped without it); each iteration lands
// them on a fresh sheet.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "macros/py_macro.h"
#include "model/sheet.h"
#include "platform/whole_file.h"

namespace {

// Passed to the script as its second argument. A new value has no effect while an earlier run's
// values.json is still in the folder.
constexpr int k_rows = 100000;

// The folder name is fixed, with no process id, so later runs find the files already made.
std::filesystem::path bench_dir() {
    std::filesystem::path d = std::filesystem::temp_directory_path() / "qx-bench-py-landing";
    std::filesystem::create_directories(d);
    return d;
}

// Both inputs fill the same block: the stamp starts at row 1, column 1 without a header, and the
// entries count from 1, so i = 0, j = 4 gives r 1, c 5. values.json is written last because
// files_ready takes its presence to mean that the other two exist.
const char* const MAKE_FILES = R"(
import json, os, sys
import polars as pl
d, rows = sys.argv[1], int(sys.argv[2])
df = pl.DataFrame({
    'id': list(range(rows)),
    'price': [i * 0.25 for i in range(rows)],
    'name': ['item %d' % i for i in range(rows)],
    'flag': [i % 3 == 0 for i in range(rows)],
    'note': ['row %d of the frame, long enough to leave the view' % i for i in range(rows)],
})
df.write_ipc(os.path.join(d, 'stamp_0.arrow'))
open(os.path.join(d, 'stamp.json'), 'w').write(json.dumps([{'stamp': 'stamp_0.arrow', 'r': 1, 'c': 1, 'header': False}]))
entries = []
for j, name in enumerate(df.columns):
    for i, v in enumerate(df.get_column(name).to_list()):
        entries.append({'r': i + 1, 'c': j + 1, 'v': v})
open(os.path.join(d, 'values.json'), 'w').write(json.dumps(entries))
)";

// The static's initialiser runs once per process, so a failure is remembered too and both
// benchmarks skip.
bool files_ready() {
    static bool ready = [] {
        std::filesystem::path d = bench_dir();
        if (std::filesystem::exists(d / "values.json")) return true;
        std::ofstream(d / "make.py") << MAKE_FILES;
        std::string cmd = "python3 " + (d / "make.py").string() + " " + d.string() + " " + std::to_string(k_rows) + " >/dev/null 2>&1";
        return std::system(cmd.c_str()) == 0;
    }();
    return ready;
}

// Both files are read before the loop, which keeps disk time out of the measurement.
void land(benchmark::State& state, bool as_stamp) {
    if (!files_ready()) {
        state.SkipWithError("polars missing");
        return;
    }
    std::filesystem::path d = bench_dir();
    std::shared_ptr<const std::string> writes = read_whole_file(d / (as_stamp ? "stamp.json" : "values.json"));
    std::shared_ptr<const std::string> stamp = read_whole_file(d / "stamp_0.arrow");
    uint64_t cells = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Sheet> sheets{new_sheet("Sheet1", 100, 26)};
        PythonMacroResults r;
        // Copied afresh with the timer paused, because the call below moves r away. The stamp is
        // shared through its pointer, not copied.
        r.writes = *writes;
        if (as_stamp) r.stamp_frames["stamp_0.arrow"] = stamp;
        state.ResumeTiming();
        PythonApplyResult applied;
        // A true result counts as failure.
        if (apply_python_results(std::move(r), sheets, applied)) state.SkipWithError("landing failed");
        cells = applied.cells_written;
    }
    state.counters["cells"] = double(cells);
    // stamp.json only names the frame, so the arrow file's bytes are added for that case.
    state.counters["input_MB"] = double(writes->size() + (as_stamp ? stamp->size() : 0)) / 1e6;
    state.SetItemsProcessed(state.iterations() * int64_t(cells));
}

void BM_LandOneStamp(benchmark::State& state) { land(state, true); }
void BM_LandValueEntries(benchmark::State& state) { land(state, false); }
BENCHMARK(BM_LandOneStamp)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_LandValueEntries)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
