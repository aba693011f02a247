// Opening a workbook file as a user meets it, for the peer comparisons in
// bench/peers/: load only (with the results the file did not store computed), or load,
// parse, build the graph and evaluate every formula once (the stored results kept by the
// load, then a whole recalculation; a second one, timed apart, shows what the first one pays
// more than a later one). Not a fixed case: the file comes from the command line.
//
//     bench_open_and_recalc FILE [load|recalc] [runs]
//
// Prints one "run N: X ms" line per run, then "median: X ms" and the
// process's peak working set. Load mode then loads once more with the stage record
// on and prints, for each path, the thread time spent inflating, tokenising,
// building shared strings, reading cells, storing them, reading styles and the rest.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/load/load_stages.h"
#include "files/load/open_file.h"
#include "formula/calc/recalc.h"
#include "formula/eval/eval.h"
#include "formula/graph/dependency_graph.h"
#include "model/workbook.h"
#include "platform/clock.h"
#include "platform/process_memory.h"

struct Job {
    const char* path = nullptr;
    bool recalc = false;
    double ms = 0;
    double load_ms = 0, evaluate_ms = 0, graph_ms = 0;  // the stages of ms
    double later_ms = 0;  // a second whole recalculation, outside ms
    uint64_t formulas = 0;
    bool failed = false;
    uint64_t resident = 0;    // with the workbook still open
    uint64_t first_peak = 0;  // after the first run: one load's peak, before reuse of freed memory
};

// Runs on the evaluator's stack, as the program's own recalculation does.
static void one_run(void* arg) {
    Job& job = *(Job*)arg;
    uint64_t start = monotonic_ns();
    Workbook wb = new_workbook_record();
    // In recalc mode the one evaluation is the whole recalculation below.
    open_file(wb, job.path, OpenOptions{.keep_stored_results = job.recalc});
    if (wb.error_notice) {
        std::fprintf(stderr, "cannot open %s: %s\n", job.path, wb.error_notice->c_str());
        job.failed = true;
        return;
    }
    uint64_t loaded = monotonic_ns();
    job.load_ms = (double)(loaded - start) / 1e6;
    if (job.recalc) {
        for (uint64_t i = 0; i < wb.sheets.size(); ++i) build_dependency_graph(wb, i);
        uint64_t built = monotonic_ns();
        job.graph_ms = (double)(built - loaded) / 1e6;
        recalc_all_sheets(wb);
        job.evaluate_ms = (double)(monotonic_ns() - built) / 1e6;
    }
    job.ms = (double)(monotonic_ns() - start) / 1e6;
    if (job.recalc) {
        uint64_t again = monotonic_ns();
        recalc_all_sheets(wb);
        job.later_ms = (double)(monotonic_ns() - again) / 1e6;
    }
    if (auto pm = process_memory()) {
        job.resident = pm->current_bytes;
        if (!job.first_peak) job.first_peak = pm->peak_bytes;
    }
    job.formulas = 0;
    for (const Sheet& s : wb.sheets) job.formulas += s.formulas.size();
}

// One more load with the stage record on; the timed runs above ran without it.
static void print_stages(Job& job) {
    LoadStageTimes t;
    load_stages_ask(&t);
    run_with_eval_stack(one_run, &job);
    load_stages_ask(nullptr);
    std::printf("stages (thread time summed over threads, one more load with the record on: %.1f ms):\n", job.ms);
    for (int stage_path = 0; stage_path < STAGE_PATH_COUNT; ++stage_path) {
        double total = 0;
        for (int s = 0; s < LOAD_STAGE_WAIT; ++s) total += (double)t.ns[stage_path][s].load() / 1e6;
        std::printf("  %s: %.1f ms, %.1f MB inflated\n", stage_path_name((StagePath)stage_path), total,
                    (double)t.inflated_bytes[stage_path].load() / 1048576.0);
        for (int s = 0; s < LOAD_STAGE_WAIT; ++s) {
            double ms = (double)t.ns[stage_path][s].load() / 1e6;
            std::printf("    %-15s %8.1f ms %5.1f%%\n", load_stage_name((LoadStage)s), ms, total > 0 ? 100.0 * ms / total : 0.0);
        }
    }
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [load|recalc] [runs]\n", argv[0]);
        return 2;
    }
    Job job;
    job.path = argv[1];
    job.recalc = argc > 2 && std::strcmp(argv[2], "recalc") == 0;
    int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    std::vector<double> times;
    uint64_t base_resident = 0;
    if (auto pm = process_memory()) base_resident = pm->current_bytes;
    for (int i = 0; i < runs; ++i) {
        run_with_eval_stack(one_run, &job);
        if (job.failed) return 1;
        times.push_back(job.ms);
        if (job.recalc)
            std::printf("run %d: %.1f ms (load %.1f, graph %.1f, evaluate %.1f; a later recalculation %.1f)\n", i + 1,
                        job.ms, job.load_ms, job.graph_ms, job.evaluate_ms, job.later_ms);
        else
            std::printf("run %d: %.1f ms\n", i + 1, job.ms);
    }
    std::sort(times.begin(), times.end());
    std::printf("formulas: %llu\n", (unsigned long long)job.formulas);
    std::printf("median: %.1f ms\n", times[times.size() / 2]);
    if (auto pm = process_memory()) std::printf("peak: %.1f MB\n", (double)pm->peak_bytes / 1048576.0);
    std::printf("first run's peak: %.1f MB, resident with the workbook open: %.1f MB, before any load: %.1f MB\n",
                (double)job.first_peak / 1048576.0, (double)job.resident / 1048576.0, (double)base_resident / 1048576.0);
    if (!job.recalc) print_stages(job);
    return 0;
}
