// What the first recalculation after an open costs beside a later one, stage by stage: the
// formula store's build, the rest of the graph, the order of the sheets, the slots by
// position, the leaf flags, then the whole recalculation and a later one. In `whole` mode only
// the graph and the two recalculations, as bench_open_and_recalc times them. Not a fixed case:
// the file comes from the command line.
//
//     bench_first_recalc_stages FILE [stages|whole] [runs]
//
// Prints the least time of each stage over the runs (the load of each run is not timed).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/load/open_file.h"
#include "formula/calc/formula_store.h"
#include "formula/calc/recalc.h"
#include "formula/eval/eval.h"
#include "formula/graph/dependency_graph.h"
#include "formula/graph/workbook_graph.h"
#include "model/workbook.h"
#include "platform/clock.h"

enum Stage { STORE, GRAPH, ORDER, SLOTS, LEAF, FIRST, LATER, STAGE_COUNT };
static const char* const k_stage_names[STAGE_COUNT] = {"store", "graph", "order", "slots", "leaf", "first", "later"};

struct Job {
    const char* path = nullptr;
    bool whole = false;
    bool failed = false;
    double ms[STAGE_COUNT] = {};
};

static double since(uint64_t& t) {
    uint64_t now = monotonic_ns();
    double ms = (double)(now - t) / 1e6;
    t = now;
    return ms;
}

// Runs on the evaluator's stack, as the program's own recalculation does.
static void one_run(void* arg) {
    Job& job = *(Job*)arg;
    Workbook wb = new_workbook_record();
    open_file(wb, job.path, OpenOptions{.keep_stored_results = true});
    if (wb.error_notice) {
        std::fprintf(stderr, "cannot open %s: %s\n", job.path, wb.error_notice->c_str());
        job.failed = true;
        return;
    }
    const uint32_t sheets = (uint32_t)wb.sheets.size();
    uint64_t t = monotonic_ns();
    if (!job.whole) {
        for (uint32_t i = 0; i < sheets; ++i) kept_formula_store(wb, i);
        job.ms[STORE] = since(t);
    }
    for (uint32_t i = 0; i < sheets; ++i) build_dependency_graph(wb, i);
    job.ms[GRAPH] = since(t);
    if (!job.whole) {
        sheet_order(wb);
        job.ms[ORDER] = since(t);
        for (uint32_t i = 0; i < sheets; ++i) kept_formula_slots(wb, i, nullptr);
        job.ms[SLOTS] = since(t);
        for (uint32_t i = 0; i < sheets; ++i) {
            FormulaStore& store = kept_formula_slots(wb, i, nullptr);
            if (store.leaf.size() != store.slots.size()) compute_leaf_flags(store, wb.sheets[i]);
        }
        job.ms[LEAF] = since(t);
    }
    recalc_all_sheets(wb);
    job.ms[FIRST] = since(t);
    recalc_all_sheets(wb);
    job.ms[LATER] = since(t);
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [stages|whole] [runs]\n", argv[0]);
        return 2;
    }
    Job job;
    job.path = argv[1];
    job.whole = argc > 2 && std::strcmp(argv[2], "whole") == 0;
    int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 9;
    double least[STAGE_COUNT];
    std::fill(least, least + STAGE_COUNT, 1e300);
    for (int i = 0; i < runs; ++i) {
        run_with_eval_stack(one_run, &job);
        if (job.failed) return 1;
        for (int s = 0; s < STAGE_COUNT; ++s) least[s] = std::min(least[s], job.ms[s]);
    }
    std::printf("least of %d runs:", runs);
    for (int s = 0; s < STAGE_COUNT; ++s)
        if (!job.whole || s == GRAPH || s == FIRST || s == LATER) std::printf(" %s %.2f", k_stage_names[s], least[s]);
    std::printf(" ms\n");
    return 0;
}
