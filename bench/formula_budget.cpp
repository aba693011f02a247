// Formulas the work budget stops: a lambda that calls itself twice per level, which would
// run 2^41 calls, ends with "#CALC!" once the budget is spent; and the largest array of
// lambda calls that still fits the budget. Evaluated on the evaluation stack, as
// recalculation does.
#include <benchmark/benchmark.h>

#include <string>

#include "formula/eval/eval.h"
#include "model/workbook.h"

namespace {

struct Run {
    Workbook* wb;
    std::optional<Value> value;
};

void evaluate_a1(void* p) {
    Run* run = static_cast<Run*>(p);
    Sheet& s = run->wb->sheets[0];
    EvalContext ctx = build_eval_context(run->wb->sheets, 0, run->wb->ast_cache);
    EvalMemo memo;
    EvalStack stack;
    eval_stack_start(stack, EvalCell{0, 0, 0});
    run->value = eval_formula(ctx, s.formulas.find(CellKey{0, 0})->second, memo, stack);
}

void run_formula(benchmark::State& state, const char* formula, const char* expected) {
    Workbook wb;
    wb.sheets.push_back(new_sheet("Sheet1", 1, 1));
    set_cell_from_input(wb.sheets[0], 0, 0, formula);
    for (auto _ : state) {
        Run run{&wb, std::nullopt};
        run_with_eval_stack(evaluate_a1, &run);
        if (!run.value || value_display_text(*run.value) != expected) {
            state.SkipWithError("unexpected result");
            return;
        }
    }
}

void BM_RunawayLambda(benchmark::State& state) {
    run_formula(state, "=LET(f,LAMBDA(f,n,IF(n=0,0,f(f,n-1)+f(f,n-1))),f(f,40))", "#CALC!");
}
BENCHMARK(BM_RunawayLambda)->Unit(benchmark::kMillisecond)->Iterations(3);

// 600 x 600 calls of a three-node lambda: about 1.1 million of the budget's 2.1 million nodes.
void BM_MakeArrayWithinBudget(benchmark::State& state) {
    run_formula(state, "=SUM(MAKEARRAY(600,600,LAMBDA(r,c,r*c)))", "32508090000");
}
BENCHMARK(BM_MakeArrayWithinBudget)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
