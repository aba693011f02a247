// Display texts: the format-code interpreter and the per-sheet cache that
// the painter reads every frame.
#include <benchmark/benchmark.h>

#include "model/format/display_text.h"
#include "model/format/display_text_cache.h"
#include "model/format/format_code.h"
#include "model/sheet.h"

static void BM_FormatWithCode(benchmark::State& state, const char* code, double value) {
    Cell cell = Cell::make_number(value);
    for (auto _ : state) benchmark::DoNotOptimize(format_with_code(cell, code));
}
BENCHMARK_CAPTURE(BM_FormatWithCode, number, "#,##0.00;[Red](#,##0.00)", -1234567.891);
BENCHMARK_CAPTURE(BM_FormatWithCode, percent, "0.0%", 0.256);
BENCHMARK_CAPTURE(BM_FormatWithCode, date, "dddd, d mmmm yyyy", 45000.75);
BENCHMARK_CAPTURE(BM_FormatWithCode, time, "h:mm:ss AM/PM", 45000.75);
BENCHMARK_CAPTURE(BM_FormatWithCode, elapsed, "[h]:mm:ss", 1.5);

static void BM_GeneralNumberText(benchmark::State& state) {
    double x = 1.0 / 3;
    for (auto _ : state) benchmark::DoNotOptimize(general_number_text(x));
}
BENCHMARK(BM_GeneralNumberText);

// A screen of 3,000 visible cells (100 rows of 30 columns) of mixed content
// and formats.
static Sheet screen_sheet() {
    Sheet s = new_sheet("S", 100, 30);
    s.custom_formats = {"#,##0.00;(#,##0.00)", "yyyy-mm-dd"};
    for (uint64_t r = 0; r < 100; ++r)
        for (uint64_t c = 0; c < 30; ++c) {
            if (c % 5 == 0) set_cell_from_input(s, r, c, "label " + std::to_string(r));
            else set_cell_from_input(s, r, c, std::to_string((double)(r * 30 + c) * 1.37));
            if (c % 3 == 1) {
                CellStyle style;
                style.number_format = NumberFormat::custom((uint32_t)(c % 2));
                s.styles[CellKey{(uint32_t)r, (uint32_t)c}] = style;
            }
        }
    return s;
}

static void paint_screen(const Sheet& s) {
    for (uint64_t r = 0; r < 100; ++r)
        for (uint64_t c = 0; c < 30; ++c) benchmark::DoNotOptimize(grid_cell_text(s, r, c).text.get());
}

// Every frame after the first is a hit for every cell.
static void BM_PaintScreenCacheHit(benchmark::State& state) {
    Sheet s = screen_sheet();
    paint_screen(s);
    for (auto _ : state) paint_screen(s);
    state.SetItemsProcessed(state.iterations() * 3000);
}
BENCHMARK(BM_PaintScreenCacheHit);

// A write before every frame: every text is formatted again, as with the
// cache turned off.
static void BM_PaintScreenAfterWrite(benchmark::State& state) {
    Sheet s = screen_sheet();
    for (auto _ : state) {
        s.generation += 1;
        paint_screen(s);
    }
    state.SetItemsProcessed(state.iterations() * 3000);
}
BENCHMARK(BM_PaintScreenAfterWrite);

// Scrolling down 100,000 rows of 10 columns, a 50-row screen per frame: the
// cache fills to its cap and starts over along the way.
static void BM_ScrollSweep(benchmark::State& state) {
    Sheet s = new_sheet("S", 100000, 10);
    for (uint64_t r = 0; r < 100000; ++r)
        for (uint64_t c = 0; c < 10; ++c) s.grid[r][c] = Cell::make_number((double)(r * 10 + c) / 7);
    for (auto _ : state) {
        for (uint64_t top = 0; top + 50 <= 100000; top += 50)
            for (uint64_t r = top; r < top + 50; ++r)
                for (uint64_t c = 0; c < 10; ++c) benchmark::DoNotOptimize(grid_cell_text(s, r, c).text.get());
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_ScrollSweep)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
