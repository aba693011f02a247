// Lookups and conditional sums at scale.
//
//   BM_FormulaBatch/*       10,000 formula cells evaluated in one batch (one memo) against a
//                           10,000-row table: exact VLOOKUP, MATCH and XLOOKUP take the
//                           per-batch hash index; approximate VLOOKUP and MATCH scan in order;
//                           INDEX/MATCH over whole columns reads only the stored part.
//   BM_ExactMatchIndexed    10,000 exact lookup_match calls into the 10,000-cell column,
//   BM_ExactMatchLinear     the same keys found by reading the column in order (the path
//                           that vectors below 16 cells take): the index's gain.
//   BM_Sumifs100k           SUMIFS with two criteria over 100,000 rows.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "formula/eval/eval.h"
#include "formula/functions/fn_lookup.h"
#include "formula/parse/ast.h"
#include "model/workbook.h"

namespace {

constexpr uint32_t ROWS = 10000;

// Keys 0 ... 9999 in order in column A, their numbers in B, and in D the keys
// the formulas look up, each row asking for a different one.
Workbook table_workbook() {
    Workbook wb = new_workbook_record();
    wb.sheets.push_back(new_sheet("Sheet1", ROWS, 6));
    Sheet& s = wb.sheets[0];
    for (uint32_t i = 0; i < ROWS; ++i) {
        uint32_t k = i;
        s.grid[i][0] = Cell::make_number((double)k);
        s.grid[i][1] = Cell::make_number((double)k * 2);
        s.grid[i][3] = Cell::make_number((double)((i * 104729u) % ROWS));
    }
    return wb;
}

// Column E gets one formula per row; "#" stands for the row number.
void put_formulas(Workbook& wb, const std::string& shape) {
    Sheet& s = wb.sheets[0];
    s.formulas.clear();
    for (uint32_t i = 0; i < ROWS; ++i) {
        std::string text;
        for (char c : shape) text += c == '#' ? std::to_string(i + 1) : std::string(1, c);
        s.formulas[CellKey{i, 4}] = make_shared_text(std::move(text));
    }
    s.formula_revision += 1;
}

// Every formula cell of column E evaluated in one batch, as recalculation does.
double eval_batch(Workbook& wb) {
    EvalContext ctx = build_eval_context(wb.sheets, 0, wb.ast_cache);
    EvalMemo memo;
    EvalStack stack;
    double checksum = 0;
    for (uint32_t i = 0; i < ROWS; ++i) {
        eval_stack_start(stack, EvalCell{0, i, 4});
        std::optional<Value> v = eval_formula(ctx, wb.sheets[0].formulas.at(CellKey{i, 4}), memo, stack);
        if (v && v->kind == ValueKind::Number) checksum += v->number;
    }
    return checksum;
}

const char* const SHAPES[] = {
    "=VLOOKUP(D#,$A$1:$B$10000,2,FALSE)",
    "=MATCH(D#,$A$1:$A$10000,0)",
    "=XLOOKUP(D#,$A$1:$A$10000,$B$1:$B$10000)",
    "=VLOOKUP(D#,$A$1:$B$10000,2,TRUE)",
    "=MATCH(D#,$A$1:$A$10000,1)",
    "=INDEX($B$1:$B$1048576,MATCH(D#,$A$1:$A$1048576,0))",
};
const char* const SHAPE_LABELS[] = {
    "exact VLOOKUP (index)", "exact MATCH (index)", "exact XLOOKUP (index)",
    "approximate VLOOKUP (ordered scan)", "approximate MATCH (ordered scan)",
    "INDEX/MATCH over whole columns",
};

void BM_FormulaBatch(benchmark::State& state) {
    Workbook wb = table_workbook();
    put_formulas(wb, SHAPES[state.range(0)]);
    eval_batch(wb);  // parse once; the batches then use cached trees
    for (auto _ : state) benchmark::DoNotOptimize(eval_batch(wb));
    state.SetLabel(SHAPE_LABELS[state.range(0)]);
    state.SetItemsProcessed(state.iterations() * ROWS);
}
BENCHMARK(BM_FormulaBatch)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

void BM_ExactMatchIndexed(benchmark::State& state) {
    Workbook wb = table_workbook();
    EvalContext ctx = build_eval_context(wb.sheets, 0, wb.ast_cache);
    LookupVector vec{0, 0, 0, true, ROWS};
    EvalStack stack;
    for (auto _ : state) {
        EvalMemo memo;  // a new batch: the index is built once inside the timing
        uint64_t sum = 0;
        for (uint32_t i = 0; i < ROWS; ++i)
            sum += lookup_match(ctx, vec, make_number((double)((i * 104729u) % ROWS)), false, memo, stack).position;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * ROWS);
}
BENCHMARK(BM_ExactMatchIndexed)->Unit(benchmark::kMillisecond);

void BM_ExactMatchLinear(benchmark::State& state) {
    Workbook wb = table_workbook();
    EvalContext ctx = build_eval_context(wb.sheets, 0, wb.ast_cache);
    LookupVector vec{0, 0, 0, true, ROWS};
    EvalStack stack;
    for (auto _ : state) {
        EvalMemo memo;
        uint64_t sum = 0;
        for (uint32_t i = 0; i < ROWS; ++i)
            sum += lookup_match_linear(ctx, vec, make_number((double)((i * 104729u) % ROWS)), memo, stack).position;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * ROWS);
}
BENCHMARK(BM_ExactMatchLinear)->Unit(benchmark::kMillisecond);

// 100,000 rows: a region text in A (five values), a number in B, an amount in C.
void BM_Sumifs100k(benchmark::State& state) {
    constexpr uint32_t N = 100000;
    Workbook wb = new_workbook_record();
    wb.sheets.push_back(new_sheet("Sheet1", N, 4));
    Sheet& s = wb.sheets[0];
    const char* regions[] = {"North", "South", "East", "West", "Centre"};
    for (uint32_t i = 0; i < N; ++i) {
        s.grid[i][0] = Cell::make_text(regions[i % 5]);
        s.grid[i][1] = Cell::make_number((double)((i * 37u) % 100));
        s.grid[i][2] = Cell::make_number((double)(i % 1000) / 10);
    }
    std::optional<SharedAst> ast = parse_formula("=SUMIFS(C1:C100000,A1:A100000,\"east\",B1:B100000,\">50\")");
    EvalContext ctx = build_eval_context(wb.sheets, 0, wb.ast_cache);
    EvalStack stack;
    double result = 0;
    for (auto _ : state) {
        EvalMemo memo;
        eval_stack_start(stack, EvalCell{0, N, 3});
        std::optional<Value> v = eval_expr(ctx, **ast, memo, stack, nullptr);
        result = v ? v->number : -1;
        benchmark::DoNotOptimize(result);
    }
    state.counters["result"] = result;
    state.SetItemsProcessed(state.iterations() * N);
}
BENCHMARK(BM_Sumifs100k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
