// Style commands over a 500,000-cell selection (1000 rows x 500 columns):
// one pass, one map lookup and one insert or remove per cell.
#include <benchmark/benchmark.h>

#include "model/format/cell_style.h"
#include "model/workbook.h"

static Workbook styled_workbook() {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    wb.sheets[0] = new_sheet("Sheet1", 1000, 500);
    return wb;
}

// Bold on (500,000 inserts) then off (500,000 removes) per iteration.
static void BM_SelectionBoldOnOff(benchmark::State& state) {
    Workbook wb = styled_workbook();
    for (auto _ : state) {
        set_selection_bold(wb, 0, 0, 999, 499, true);
        set_selection_bold(wb, 0, 0, 999, 499, false);
        benchmark::DoNotOptimize(wb.sheets[0].styles.size());
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_SelectionBoldOnOff)->Unit(benchmark::kMillisecond);

// Fill over cells that already hold a style entry: lookups and in-place changes.
static void BM_SelectionFillOverStyled(benchmark::State& state) {
    Workbook wb = styled_workbook();
    set_selection_font_size(wb, 0, 0, 999, 499, 16.f);
    uint8_t shade = 0;
    for (auto _ : state) {
        set_selection_colour(wb, 0, 0, 999, 499, ColourTarget::Fill, Rgba{shade++, 10, 10, 255});
        benchmark::DoNotOptimize(wb.sheets[0].styles.size());
    }
    state.SetItemsProcessed(state.iterations() * 500000);
}
BENCHMARK(BM_SelectionFillOverStyled)->Unit(benchmark::kMillisecond);

// Clear formatting of a fully styled block, restyled outside the timing.
static void BM_ClearSelectionFormatting(benchmark::State& state) {
    Workbook wb = styled_workbook();
    for (auto _ : state) {
        state.PauseTiming();
        set_selection_italic(wb, 0, 0, 999, 499, true);
        state.ResumeTiming();
        clear_selection_formatting(wb, 0, 0, 999, 499);
        benchmark::DoNotOptimize(wb.sheets[0].styles.size());
    }
    state.SetItemsProcessed(state.iterations() * 500000);
}
BENCHMARK(BM_ClearSelectionFormatting)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
