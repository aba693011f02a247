// Whole-column references next to the bounded ranges they stand for, over a stored
// column of 100,000 rows: a whole column reads only what is stored, so each pair should
// cost about the same.
//
//   BM_WholeColumn/0..1   SUM(A1:A100000) and SUM(A:A)
//   BM_WholeColumn/2..3   SUMIFS over bounded columns and over whole columns
//   BM_WholeColumn/4..5   COUNTA(A1:A100000) and COUNTA(A:A)
#include <benchmark/benchmark.h>

#include <string>

#include "formula/eval/eval.h"
#include "formula/parse/ast.h"
#include "model/workbook.h"

namespace {

constexpr uint32_t ROWS = 100000;

const char* const FORMULAS[] = {
    "=SUM(A1:A100000)",
    "=SUM(A:A)",
    "=SUMIFS(A1:A100000,B1:B100000,\"east\")",
    "=SUMIFS(A:A,B:B,\"east\")",
    "=COUNTA(A1:A100000)",
    "=COUNTA(A:A)",
};

void BM_WholeColumn(benchmark::State& state) {
    Workbook wb = new_workbook_record();
    wb.sheets.push_back(new_sheet("Sheet1", ROWS, 3));
    Sheet& s = wb.sheets[0];
    const char* regions[] = {"north", "south", "east", "west"};
    for (uint32_t i = 0; i < ROWS; ++i) {
        s.grid[i][0] = Cell::make_number((double)(i % 1000));
        s.grid[i][1] = Cell::make_text(regions[i % 4]);
    }
    const char* text = FORMULAS[state.range(0)];
    std::optional<SharedAst> ast = parse_formula(text);
    if (!ast) {
        state.SkipWithError("does not parse");
        return;
    }
    EvalContext ctx = build_eval_context(wb.sheets, 0, wb.ast_cache);
    EvalStack stack;
    double result = 0;
    for (auto _ : state) {
        EvalMemo memo;
        eval_stack_start(stack, EvalCell{0, 0, 2});
        std::optional<Value> v = eval_expr(ctx, **ast, memo, stack, nullptr);
        result = v && v->kind == ValueKind::Number ? v->number : -1;
        benchmark::DoNotOptimize(result);
    }
    state.SetLabel(text);
    state.counters["result"] = result;
    state.SetItemsProcessed(state.iterations() * ROWS);
}
BENCHMARK(BM_WholeColumn)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
