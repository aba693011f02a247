// A column of 100,000 =A{n}*2+B{n} through the stack machine and through the tree road,
// and the cost of a cold parse against a warm AstCache.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "formula/eval/eval.h"
#include "model/workbook.h"

namespace {

constexpr uint32_t ROWS = 100000;

// texts[r] is the same SharedText that the sheet holds for row r, so the loops can walk the
// formulas by index without a lookup in the sheet's map.
struct Column {
    Workbook wb;
    std::vector<SharedText> texts;
};

// Built on the first call and shared by the four benchmarks, so what one leaves in the workbook's
// caches is there for the next. Row r holds r and r / 2: for r = 3 the formula is =A4*2+B4 and
// gives 7.5.
Column& column() {
    static Column c = [] {
        Column col;
        col.wb.sheets.push_back(new_sheet("Sheet1", ROWS, 3));
        Sheet& s = col.wb.sheets[0];
        for (uint32_t r = 0; r < ROWS; ++r) {
            s.grid[r][0] = Cell::make_number(r);
            s.grid[r][1] = Cell::make_number(0.5 * r);
            SharedText t = make_shared_text("=A" + std::to_string(r + 1) + "*2+B" + std::to_string(r + 1));
            s.formulas[CellKey{r, 2}] = t;
            col.texts.push_back(t);
        }
        return col;
    }();
    return c;
}

// Each row yields 2.5 * r, so a full pass returns 12,499,875,000. Returning the sum gives the
// caller one value to pass to DoNotOptimize. The memo is new on each call, so no pass can reuse
// results remembered by the one before.
double evaluate_column(Column& col, bool with_programs) {
    EvalContext ctx = build_eval_context(col.wb.sheets, 0, col.wb.ast_cache);
    // This pointer is the only difference between the two roads; without it the context stays as
    // build_eval_context made it.
    if (with_programs) ctx.program_cache = &engine_cache(col.wb.program_cache);
    EvalMemo memo;
    EvalStack stack;
    double sum = 0;
    for (uint32_t r = 0; r < ROWS; ++r) {
        // The stack is restarted with the formula's own cell, sheet 0 and column 2, before each
        // evaluation.
        eval_stack_start(stack, EvalCell{0, r, 2});
        auto v = eval_formula(ctx, col.texts[r], memo, stack);
        if (v) sum += v->number;
    }
    return sum;
}

void BM_ColumnStackMachine(benchmark::State& state) {
    Column& col = column();
    evaluate_column(col, true);  // warm both caches
    for (auto _ : state) benchmark::DoNotOptimize(evaluate_column(col, true));
    state.SetItemsProcessed(state.iterations() * ROWS);
}
BENCHMARK(BM_ColumnStackMachine)->Unit(benchmark::kMillisecond);

void BM_ColumnTreeRoad(benchmark::State& state) {
    Column& col = column();
    evaluate_column(col, false);  // warm the parse cache
    for (auto _ : state) benchmark::DoNotOptimize(evaluate_column(col, false));
    state.SetItemsProcessed(state.iterations() * ROWS);
}
BENCHMARK(BM_ColumnTreeRoad)->Unit(benchmark::kMillisecond);

void BM_ParseCold(benchmark::State& state) {
    Column& col = column();
    for (auto _ : state) {
        // A new cache in each iteration makes every pass start cold. Its destruction is part of
        // the measured time.
        AstCache cache;
        for (const SharedText& t : col.texts) benchmark::DoNotOptimize(get_or_parse_ast(cache, nullptr, t));
    }
    state.SetItemsProcessed(state.iterations() * ROWS);
}
BENCHMARK(BM_ParseCold)->Unit(benchmark::kMillisecond);

void BM_ParseWarm(benchmark::State& state) {
    Column& col = column();
    AstCache cache;
    for (const SharedText& t : col.texts) get_or_parse_ast(cache, nullptr, t);
    for (auto _ : state)
        for (const SharedText& t : col.texts) benchmark::DoNotOptimize(get_or_parse_ast(cache, nullptr, t));
    state.SetItemsProcessed(state.iterations() * ROWS);
}
BENCHMARK(BM_ParseWarm)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
