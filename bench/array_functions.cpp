// SORT, UNIQUE and MAP over 100,000 rows of a sheet, evaluated as formulas. UNIQUE is
// measured beside the plain all-pairs walk (each row against every row kept so far), which
// the bucketed walk must equal in results while staying near-linear.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "formula/eval/builtins.h"
#include "formula/functions/fn_array.h"
#include "model/workbook.h"

namespace {

// Column A: 100,000 mixed keys (numbers, number texts, words in two cases); B: a row tag.
Workbook inserted_workbook(uint32_t rows, uint32_t distinct) {
    Workbook wb;
    wb.sheets.push_back(new_sheet("Sheet1", rows + 1, 4));
    Sheet& s = wb.sheets[0];
    for (uint32_t r = 0; r < rows; ++r) {
        uint32_t k = (r * 7919u) % distinct;
        std::string key = k % 3 == 0 ? std::to_string(k) : k % 3 == 1 ? "=\"" + std::to_string(k) + "\"" : "Key" + std::to_string(k);
        set_cell_from_input(s, r, 0, key);
        set_cell_from_input(s, r, 1, "row" + std::to_string(r));
    }
    return wb;
}

std::optional<Value> evaluate(Workbook& wb, const std::string& formula) {
    Sheet& s = wb.sheets[0];
    uint32_t row = (uint32_t)s.grid.size() - 1;
    set_cell_from_input(s, row, 3, formula);
    EvalContext ctx = build_eval_context(wb.sheets, 0, wb.ast_cache);
    EvalMemo memo;
    EvalStack stack;
    eval_stack_start(stack, EvalCell{0, row, 3});
    return eval_formula(ctx, s.formulas.find(CellKey{row, 3})->second, memo, stack);
}

void run_formula(benchmark::State& state, const char* formula, uint32_t distinct) {
    uint32_t rows = (uint32_t)state.range(0);
    Workbook wb = inserted_workbook(rows, distinct);
    std::string f = std::string(formula) + "(A1:B" + std::to_string(rows) + ")";
    for (auto _ : state) {
        std::optional<Value> v = evaluate(wb, f);
        if (!v || v->kind != ValueKind::Array) {
            state.SkipWithError("no array");
            return;
        }
        benchmark::DoNotOptimize(v->array->rows);
    }
    state.SetItemsProcessed(state.iterations() * rows);
}

void BM_Sort(benchmark::State& state) { run_formula(state, "=SORT", 1u << 30); }
BENCHMARK(BM_Sort)->Arg(100000)->Unit(benchmark::kMillisecond);

// All rows distinct, the worst case of both walks.
void BM_UniqueDistinct(benchmark::State& state) { run_formula(state, "=UNIQUE", 1u << 30); }
BENCHMARK(BM_UniqueDistinct)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The all-pairs walk over the same rows, on the same sort keys.
void BM_UniqueAllPairsPeer(benchmark::State& state) {
    uint32_t rows = (uint32_t)state.range(0);
    Workbook wb = inserted_workbook(rows, 1u << 30);
    std::optional<Value> a = evaluate(wb, "=MAP(A1:B" + std::to_string(rows) + ",LAMBDA(x,x))");
    const ValueArray& arr = *a->array;
    for (auto _ : state) {
        std::vector<SortKey> keys(arr.items.size());
        for (size_t i = 0; i < keys.size(); ++i) keys[i] = sort_key(arr.items[i]);
        std::vector<uint32_t> kept;
        for (uint32_t r = 0; r < arr.rows; ++r) {
            bool dup = false;
            for (uint32_t k : kept) {
                bool eq = true;
                for (uint32_t c = 0; c < arr.cols && eq; ++c)
                    eq = compare_sort_keys(keys[(size_t)k * arr.cols + c], keys[(size_t)r * arr.cols + c]) ==
                         ValueOrder::Equal;
                if (eq) { dup = true; break; }
            }
            if (!dup) kept.push_back(r);
        }
        benchmark::DoNotOptimize(kept.size());
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_UniqueAllPairsPeer)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_MapLambda(benchmark::State& state) {
    uint32_t rows = (uint32_t)state.range(0);
    Workbook wb = inserted_workbook(rows, 1u << 30);
    std::string f = "=MAP(A1:A" + std::to_string(rows) + ",LAMBDA(x,x&\"!\"))";
    for (auto _ : state) {
        std::optional<Value> v = evaluate(wb, f);
        benchmark::DoNotOptimize(v->array->rows);
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_MapLambda)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
