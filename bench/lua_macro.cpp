// The Lua macro host: a script that sets and reads back 1,000,000 cells of a
// 1000 x 1000 block through set and get, beside the same loops on a plain Lua
// table in the same state (the interpreter's own share of the cost), and the
// cost of creating and destroying one sandboxed state.
#include <benchmark/benchmark.h>

#include "macros/lua_macro.h"
#include "model/sheet.h"

static const char SET_GET[] = R"LUA(
for r = 1, 1000 do for c = 1, 1000 do set(r, c, r * c) end end
local sum = 0
for r = 1, 1000 do for c = 1, 1000 do sum = sum + get(r, c) end end
print(sum)
)LUA";

static const char PLAIN_TABLE[] = R"LUA(
local t = {}
for r = 1, 1000 do local row = {} t[r] = row for c = 1, 1000 do row[c] = r * c end end
local sum = 0
for r = 1, 1000 do local row = t[r] for c = 1, 1000 do sum = sum + row[c] end end
print(sum)
)LUA";

static void run_script(benchmark::State& state, const char* script) {
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Sheet> sheets;
        sheets.push_back(new_sheet("Sheet1", 1000, 1000));
        state.ResumeTiming();
        LuaMacroResult r = run_lua_macro(sheets, 0, script);
        if (!r.outcome || r.outcome->print_lines.empty()) state.SkipWithError(r.error.c_str());
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations() * 2000000);
}

static void BM_SetAndGetMillionCells(benchmark::State& state) { run_script(state, SET_GET); }
static void BM_PlainTableMillionCells(benchmark::State& state) { run_script(state, PLAIN_TABLE); }

static void BM_CreateAndDestroyState(benchmark::State& state) {
    std::vector<Sheet> sheets;
    sheets.push_back(new_sheet("Sheet1", 100, 26));
    for (auto _ : state) {
        LuaMacroResult r = run_lua_macro(sheets, 0, "");
        benchmark::DoNotOptimize(r);
    }
}

BENCHMARK(BM_SetAndGetMillionCells)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTableMillionCells)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateAndDestroyState)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
