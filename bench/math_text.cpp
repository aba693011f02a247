// Aggregates and text functions at scale.
//
//   BM_SumStored1M        =SUM(A1:A1000000) over a million stored numbers: the walk reads the
//                         dense grid and builds no Value per cell;
//   BM_SumVectorBaseline  the same million doubles summed from a plain vector: the floor.
//   BM_SumFormulas100k    =SUM over 100,000 formula cells of the sheet, evaluated on demand.
//   BM_SumWholeSheet      =SUM(A1:XFD1048576) on a 1,000-cell sheet: the walk stops at the
//                         stored extent instead of visiting 1.7e10 positions.
//   BM_MedianStored1M     MEDIAN over the million numbers (one sort).
//   BM_Upper1MB / BM_Proper1MB   UPPER and PROPER of a one-megabyte mixed ASCII and accented text.
//   BM_Find1MB            FIND of a text missing from a one-megabyte text.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "formula/eval/eval.h"
#include "model/workbook.h"

namespace {

Workbook numbers_workbook(uint32_t rows) {
    Workbook wb = new_workbook_record();
    wb.sheets.push_back(new_sheet("Sheet1", rows, 3));
    Sheet& s = wb.sheets[0];
    for (uint32_t i = 0; i < rows; ++i) s.grid[i][0] = Cell::make_number((double)(i % 1000) * 0.5);
    return wb;
}

// The formula in C1 (outside the summed column), evaluated once.
double eval_c1(Workbook& wb, const char* formula) {
    Sheet& s = wb.sheets[0];
    s.formulas[CellKey{0, 2}] = make_shared_text(formula);
    EvalContext ctx = build_eval_context(wb.sheets, 0, wb.ast_cache);
    EvalMemo memo;
    EvalStack stack;
    eval_stack_start(stack, EvalCell{0, 0, 2});
    std::optional<Value> v = eval_formula(ctx, s.formulas.at(CellKey{0, 2}), memo, stack);
    if (!v) return -1;
    if (v->kind == ValueKind::Number) return v->number;
    return (double)v->text.size();
}

void BM_SumStored1M(benchmark::State& state) {
    Workbook wb = numbers_workbook(1000000);
    for (auto _ : state) benchmark::DoNotOptimize(eval_c1(wb, "=SUM(A1:A1000000)"));
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_SumStored1M)->Unit(benchmark::kMillisecond);

void BM_SumVectorBaseline(benchmark::State& state) {
    std::vector<double> xs(1000000);
    for (uint32_t i = 0; i < xs.size(); ++i) xs[i] = (double)(i % 1000) * 0.5;
    for (auto _ : state) {
        double sum = 0;
        for (double x : xs) sum += x;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_SumVectorBaseline)->Unit(benchmark::kMillisecond);

void BM_SumFormulas100k(benchmark::State& state) {
    Workbook wb = numbers_workbook(100000);
    Sheet& s = wb.sheets[0];
    for (uint32_t i = 0; i < 100000; ++i)
        s.formulas[CellKey{i, 1}] = make_shared_text("=A" + std::to_string(i + 1) + "*2");
    for (auto _ : state) benchmark::DoNotOptimize(eval_c1(wb, "=SUM(B1:B100000)"));
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_SumFormulas100k)->Unit(benchmark::kMillisecond);

void BM_SumWholeSheet(benchmark::State& state) {
    Workbook wb = numbers_workbook(1000);
    for (auto _ : state) benchmark::DoNotOptimize(eval_c1(wb, "=SUM(A1:B1048576)+SUM(A1:XFD1048576)"));
}
BENCHMARK(BM_SumWholeSheet)->Unit(benchmark::kMicrosecond);

void BM_MedianStored1M(benchmark::State& state) {
    Workbook wb = numbers_workbook(1000000);
    for (auto _ : state) benchmark::DoNotOptimize(eval_c1(wb, "=MEDIAN(A1:A1000000)"));
}
BENCHMARK(BM_MedianStored1M)->Unit(benchmark::kMillisecond);

Workbook text_workbook() {
    Workbook wb = new_workbook_record();
    wb.sheets.push_back(new_sheet("Sheet1", 2, 3));
    std::string text;
    while (text.size() < 1000000) text += "hello wORLD caf\xC3\xA9 \xC3\x89T\xC3\x89 o'neil ";
    wb.sheets[0].grid[0][0] = Cell::make_text(text);
    return wb;
}

void BM_Upper1MB(benchmark::State& state) {
    Workbook wb = text_workbook();
    for (auto _ : state) benchmark::DoNotOptimize(eval_c1(wb, "=UPPER(A1)"));
    state.SetBytesProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_Upper1MB)->Unit(benchmark::kMillisecond);

void BM_Proper1MB(benchmark::State& state) {
    Workbook wb = text_workbook();
    for (auto _ : state) benchmark::DoNotOptimize(eval_c1(wb, "=PROPER(A1)"));
    state.SetBytesProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_Proper1MB)->Unit(benchmark::kMillisecond);

void BM_Find1MB(benchmark::State& state) {
    Workbook wb = text_workbook();
    for (auto _ : state) benchmark::DoNotOptimize(eval_c1(wb, "=IFERROR(FIND(\"hello wORLD caf\xC3\xA9 X\",A1),0)"));
    state.SetBytesProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_Find1MB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
