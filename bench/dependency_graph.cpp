// Building the dependency graph of a sheet with 100,000 formulas, half of them
// point references and half 300-cell ranges, and asking for one cell's dependents.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "formula/graph/dependency_graph.h"
#include "formula/parse/ref_rewrite.h"
#include "model/workbook.h"

static Workbook graph_workbook(uint32_t formulas) {
    Workbook wb = new_workbook_record();
    wb.sheets.push_back(new_sheet("Sheet1", 8, 4));
    Sheet& s = wb.sheets[0];
    for (uint32_t i = 0; i < formulas; ++i) {
        std::string n = std::to_string(i + 1);
        std::string text = i % 2 == 0 ? "=A" + n + "*2+C" + n + "-Sheet1!D" + n
                                      : "=SUM(A" + n + ":A" + std::to_string(i + 300) + ")";
        s.formulas[{i, 1}] = make_shared_text(std::move(text));
    }
    s.formula_revision = 1;
    return wb;
}

// A fresh graph every time; the formulas are parsed once and then come from the AstCache.
static void BM_BuildGraph100k(benchmark::State& state) {
    Workbook wb = graph_workbook(100000);
    bool cold = state.range(0) != 0;
    for (auto _ : state) {
        wb.dependency_graph.reset();
        if (cold) wb.ast_cache.reset();
        build_dependency_graph(wb, 0);
        benchmark::DoNotOptimize(wb.dependency_graph.get());
    }
    state.SetLabel(cold ? "cold: parsing every text" : "warm: parsed texts cached");
    state.SetItemsProcessed(state.iterations() * 100000);
    state.counters["ranges"] = (double)wb.dependency_graph->ranges.size();
    state.counters["point_cells"] = (double)wb.dependency_graph->points.size();
}
BENCHMARK(BM_BuildGraph100k)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The peer workload's graph (bench/peers/workload_book.py: four formulas a row) built fresh
// from parsed texts.
static void BM_PeerWorkloadGraph(benchmark::State& state) {
    const uint32_t rows = (uint32_t)state.range(0);
    Workbook wb = new_workbook_record();
    wb.sheets.push_back(new_sheet("Sheet1", rows, 7));
    Sheet& s = wb.sheets[0];
    for (uint32_t r = 0; r < rows; ++r) {
        std::string n = std::to_string(r + 1);
        s.formulas[{r, 3}] = make_shared_text("=A" + n + "*2+B" + n);
        s.formulas[{r, 4}] = make_shared_text("=SUM(A" + n + ":C" + n + ")");
        s.formulas[{r, 5}] = make_shared_text("=IF(D" + n + ">E" + n + ",D" + n + "-E" + n + ",0)");
        s.formulas[{r, 6}] = make_shared_text("=ROUND(F" + n + "/3,2)");
    }
    s.formula_revision = 1;
    build_dependency_graph(wb, 0);  // parses once
    for (auto _ : state) {
        wb.dependency_graph.reset();
        build_dependency_graph(wb, 0);
        benchmark::DoNotOptimize(wb.dependency_graph.get());
    }
    state.SetItemsProcessed(state.iterations() * rows * 4);
}
BENCHMARK(BM_PeerWorkloadGraph)->Arg(300000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The revision check alone: repeated recalculations without formula edits.
static void BM_BuildGraphUnchanged(benchmark::State& state) {
    Workbook wb = graph_workbook(100000);
    build_dependency_graph(wb, 0);
    for (auto _ : state) {
        build_dependency_graph(wb, 0);
        benchmark::DoNotOptimize(wb.dependency_graph.get());
    }
}
BENCHMARK(BM_BuildGraphUnchanged);

// One cell's direct dependents: a hash probe plus a scan of the 50,000 large ranges.
static void BM_DirectDependents(benchmark::State& state) {
    Workbook wb = graph_workbook(100000);
    build_dependency_graph(wb, 0);
    const DependencyGraph& g = *wb.dependency_graph;
    std::vector<CellKey> out;
    CellKey cell{50000, 0};  // A50001: one point reference and 150 ranges
    for (auto _ : state) {
        out.clear();
        append_direct_dependents(g, cell, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["dependents"] = (double)out.size();
}
BENCHMARK(BM_DirectDependents)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
