// A 500,000-cell clear with history (snapshot, apply, diff, push) and its
// undo, on a 1000 x 500 block of numbers with every tenth cell a text.
// Counters: the entry's size estimate and the peak memory the clear added,
// against the Balanced profile's undo byte limit. Then a Lua macro that
// rewrites 1,000,000 cells, with its history (snapshot, diff, undo push) and
// beside it the same run without history.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/perf_profile.h"
#include "formula/calc/recalc.h"
#include "formula/calc/recalc_edits.h"
#include "macros/lua_macro.h"
#include "macros/lua_macro_run.h"
#include "model/range_edit.h"
#include "model/undo.h"
#include "model/workbook.h"

// Kilobytes of a /proc/self/status field.
static double status_kb(const char* field) {
    // Where this file can't be opened the result is 0, so the memory counters come out as 0 and
    // the benchmark still runs.
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    double kb = 0;
    size_t n = std::strlen(field);
    // The callers' field text includes the colon, as in "VmRSS:", so line + n + 1 steps over the
    // colon and the one blank after it. atof skips the padding and stops at " kB".
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0) kb = std::atof(line + n + 1);
    std::fclose(f);
    return kb;
}

// Makes the kernel's peak resident size start again from the current one.
static void reset_peak() {
    // On Linux, writing 5 here sets VmHWM back to the present resident size. If the file can't be
    // opened, VmHWM keeps the highest value since the process began, and the fill would count
    // towards the peak.
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

static void fill_block(Workbook& wb) {
    // History from the previous pass goes first, so its memory is not held while the new pass runs
    // and back() later means the entry of this pass.
    wb.undo_stack.clear();
    wb.redo_stack.clear();
    wb.sheets[0] = new_sheet("Sheet1", 1000, 500);
    Sheet& s = wb.sheets[0];
    // A row holds 500 cells, a multiple of 10, so the test picks columns 0, 10, 20 and so on in
    // every row: 50 texts a row, 50,000 in the block.
    for (uint64_t r = 0; r < 1000; ++r)
        for (uint64_t c = 0; c < 500; ++c)
            s.grid[r][c] = (r * 500 + c) % 10 == 0 ? Cell::make_text(std::to_string(r) + " label") : Cell::make_number(double(r * c));
    // The corners are inclusive and zero-based, and cover the whole block.
    // clear_selection_undoable takes no range, so this selection is what makes it a 500,000-cell
    // clear.
    wb.selection = Selection{0, 0, 999, 499};
}

static Workbook block_workbook() {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    // The limit_MiB counter reads the limits of this same profile, so the two must be changed
    // together.
    wb.perf_profile = PerfProfile::Balanced;
    return wb;
}

static void BM_Clear500kWithHistory(benchmark::State& state) {
    Workbook wb = block_workbook();
    double peak_mib = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fill_block(wb);
        // The peak is reset after the fill and before the baseline is read, so the difference
        // covers only what the clear adds to a workbook already in memory.
        reset_peak();
        double base = status_kb("VmRSS:");
        state.ResumeTiming();
        clear_selection_undoable(wb);
        state.PauseTiming();
        // Both readings are in kilobytes, so dividing by 1024 gives MiB. The largest of the passes
        // is kept.
        peak_mib = std::max(peak_mib, (status_kb("VmHWM:") - base) / 1024.0);
        state.ResumeTiming();
    }
    // fill_block empties the stack on each pass, so this is the entry of the last clear. An empty
    // stack reports 0 here and in the changes counter.
    uint64_t estimate = wb.undo_stack.empty() ? 0 : wb.undo_stack.back().size_bytes;
    state.counters["changes"] = wb.undo_stack.empty() ? 0 : (double)wb.undo_stack.back().changes.size();
    state.counters["estimate_MiB"] = (double)estimate / 1048576.0;
    state.counters["limit_MiB"] = (double)perf_limits(PerfProfile::Balanced).undo_bytes / 1048576.0;
    state.counters["peak_added_MiB"] = peak_mib;
    state.SetItemsProcessed(state.iterations() * 500000);
}
BENCHMARK(BM_Clear500kWithHistory)->Unit(benchmark::kMillisecond)->Iterations(5);

static void BM_Undo500kClear(benchmark::State& state) {
    Workbook wb = block_workbook();
    for (auto _ : state) {
        state.PauseTiming();
        fill_block(wb);
        // The clear runs with the clock stopped and only supplies the entry that the timed undo
        // takes back.
        clear_selection_undoable(wb);
        state.ResumeTiming();
        undo_last_action(wb);
        benchmark::DoNotOptimize(wb.sheets[0].grid[0][0]);
    }
    state.SetItemsProcessed(state.iterations() * 500000);
}
BENCHMARK(BM_Undo500kClear)->Unit(benchmark::kMillisecond)->Iterations(5);

// A push onto a full stack of 1,000 entries: the oldest goes in one shift.
static void BM_PushAtTheStepLimit(benchmark::State& state) {
    Workbook wb = block_workbook();
    auto one_change = [] {
        UndoEntry e;
        e.changes.push_back(CellChange{CellState{}, 0, 0, CellState{}});
        return e;
    };
    // The stack is filled before the loop, so the timed pushes meet a stack that already took
    // 1,000 entries. Building the small entry is part of the timed work.
    for (int i = 0; i < 1000; ++i) push_undo_entry(wb, one_change());
    for (auto _ : state) push_undo_entry(wb, one_change());
    state.counters["entries"] = (double)wb.undo_stack.size();
}
BENCHMARK(BM_PushAtTheStepLimit);

// The loops cover 1,000 by 1,000 cells, the size million_workbook builds and the item count both
// macro benchmarks report.
static const char REWRITE_MILLION[] = "for r = 1, 1000 do for c = 1, 1000 do set(r, c, r + c) end end";

static Workbook million_workbook() {
    Workbook wb = block_workbook();
    wb.sheets[0] = new_sheet("Sheet1", 1000, 1000);
    for (uint64_t r = 0; r < 1000; ++r)
        for (uint64_t c = 0; c < 1000; ++c) wb.sheets[0].grid[r][c] = Cell::make_number(double(r * c));
    return wb;
}

static void BM_MacroRewritesMillionCellsWithUndo(benchmark::State& state) {
    double peak_mib = 0;
    uint64_t changes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Workbook wb = million_workbook();
        reset_peak();
        double base = status_kb("VmRSS:");
        state.ResumeTiming();
        run_lua_macro_with_undo(wb, "rewrite", REWRITE_MILLION);
        state.PauseTiming();
        peak_mib = std::max(peak_mib, (status_kb("VmHWM:") - base) / 1024.0);
        changes = wb.undo_stack.empty() ? 0 : wb.undo_stack.back().changes.size();
        // A run that left no entry did none of the history work, so it is marked as an error and
        // its time is not reported as the cost with undo.
        if (changes == 0) state.SkipWithError("no undo entry");
        state.ResumeTiming();
    }
    state.counters["changes"] = (double)changes;
    state.counters["peak_added_MiB"] = peak_mib;
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_MacroRewritesMillionCellsWithUndo)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_MacroRewritesMillionCellsWithoutHistory(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Workbook wb = million_workbook();
        state.ResumeTiming();
        // This call gets the sheets and not the workbook, so the undo stack is out of its reach.
        // The recalculation that follows is given the cells the macro's outcome lists as spill
        // writes.
        LuaMacroResult r = run_lua_macro(wb.sheets, 0, REWRITE_MILLION);
        recalc_all_sheets_keeping(wb, r.outcome->spill_writes);
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_MacroRewritesMillionCellsWithoutHistory)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
