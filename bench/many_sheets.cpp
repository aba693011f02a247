// Recalculating books of many small sheets: what a sheet costs a recalculation, apart
// from its formulas.
//
// Index:
//   the book: N sheets of one =A1+1 each
//   BM_WholeBookOfSheets   recalc_all_sheets over 1 to 8,000 sheets
//   BM_SheetsWithoutFormulas  the same with formulas on the first sheet only
//
// Each sheet holds A1 = 1 and B1 = =A1+1. A recalculation should cost about the same per
// sheet at 40 sheets and at 8,000 (linear in the sheets), and make no thread per sheet.
// Run it also while the machine is busy (for example beside a parallel build): the time
// per recalculation should not grow with the sheets there either.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

#include "formula/calc/eval_threads.h"
#include "formula/calc/recalc.h"
#include "model/workbook.h"

// ---------------------------------------------------------------------------
// the book: N sheets of one =A1+1 each

// `formula_sheets` of the sheets get the formula; the rest hold A1 only.
static std::unique_ptr<Workbook> book_of_sheets(uint32_t sheets, uint32_t formula_sheets) {
    auto wb = std::make_unique<Workbook>(new_workbook_record());
    wb->sheets.clear();
    for (uint32_t i = 0; i < sheets; ++i) {
        wb->sheets.push_back(new_sheet("S" + std::to_string(i + 1), 1, 2));
        Sheet& s = wb->sheets.back();
        s.grid[0][0] = Cell::make_number(i);
        if (i < formula_sheets) {
            s.formulas[{0, 1}] = make_shared_text("=A1+1");
            s.formula_revision = 1;
        }
    }
    recalc_all_sheets(*wb);
    return wb;
}

// ---------------------------------------------------------------------------
// BM_WholeBookOfSheets, BM_SheetsWithoutFormulas

static void BM_WholeBookOfSheets(benchmark::State& state) {
    uint32_t sheets = (uint32_t)state.range(0);
    std::unique_ptr<Workbook> wb = book_of_sheets(sheets, sheets);
    uint64_t threads_before = eval_threads_started();
    for (auto _ : state) recalc_all_sheets(*wb);
    state.counters["threads_started"] = (double)(eval_threads_started() - threads_before);
    state.SetItemsProcessed(state.iterations() * sheets);  // sheets per second
    if (wb->sheets.back().grid[0][1].number != (double)sheets) state.SkipWithError("formula not evaluated");
}
BENCHMARK(BM_WholeBookOfSheets)->Arg(1)->Arg(40)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_SheetsWithoutFormulas(benchmark::State& state) {
    std::unique_ptr<Workbook> wb = book_of_sheets((uint32_t)state.range(0), 1);
    for (auto _ : state) recalc_all_sheets(*wb);
}
BENCHMARK(BM_SheetsWithoutFormulas)->Arg(40)->Arg(8000)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
