// Tokenizing and parsing 100,000 formulas of the kinds financial models are made of.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "formula/calc/formula_cache.h"
#include "formula/parse/ast.h"
#include "formula/parse/tokens.h"

// The form follows i % 8 and the row number i % 5000 + 2. As 5000 is a multiple of 8, a row number
// comes with the same form each time, so 100,000 formulas hold 5,000 distinct texts, each repeated
// 20 times.
static std::vector<std::string> model_formulas(size_t count) {
    std::vector<std::string> out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        std::string n = std::to_string(i % 5000 + 2);
        switch (i % 8) {
        case 0: out.push_back("=B" + n + "*C" + n); break;
        case 1: out.push_back("=SUM(D2:D" + n + ")"); break;
        case 2: out.push_back("=IF(A" + n + ">0,B" + n + "/A" + n + ",0)"); break;
        case 3: out.push_back("=ROUND(AVERAGE(B" + n + ":M" + n + "),2)"); break;
        case 4: out.push_back("=Sheet2!C" + n + "+'Input Data'!$D$" + n + "*1.05"); break;
        case 5: out.push_back("=IFERROR(VLOOKUP($A" + n + ",Rates!$A$1:$C$200,3,FALSE),\"n/a\")"); break;
        // The second reference is the row above n: i = 6 gives n = 8 and the text =(E8-E7)/E8%.
        case 6: out.push_back("=(E" + n + "-E" + std::to_string(i % 5000 + 1) + ")/E" + n + "%"); break;
        default: out.push_back("=SUMIFS(F2:F" + n + ",A2:A" + n + ",\">=\"&DATE(2024,1,1),B2:B" + n + ",\"East\")"); break;
        }
    }
    return out;
}

static void BM_TokenizeFormulas(benchmark::State& state) {
    std::vector<std::string> formulas = model_formulas(100000);
    // The tokenizer gets the text without its leading "=", while parse_formula below takes it
    // whole. The view points into formulas, which outlives the loop.
    for (auto _ : state)
        for (const std::string& f : formulas) benchmark::DoNotOptimize(tokenize_formula(std::string_view(f).substr(1)));
    state.SetItemsProcessed(state.iterations() * (int64_t)formulas.size());
}
BENCHMARK(BM_TokenizeFormulas)->Unit(benchmark::kMillisecond);

static void BM_ParseFormulas(benchmark::State& state) {
    std::vector<std::string> formulas = model_formulas(100000);
    // An untimed pass first, so that a text the parser rejects stops the benchmark instead of
    // being timed as a quick failure.
    for (const std::string& f : formulas)
        if (!parse_formula(f)) { state.SkipWithError(("does not parse: " + f).c_str()); return; }
    for (auto _ : state)
        for (const std::string& f : formulas) benchmark::DoNotOptimize(parse_formula(f));
    state.SetItemsProcessed(state.iterations() * (int64_t)formulas.size());
}
BENCHMARK(BM_ParseFormulas)->Unit(benchmark::kMillisecond);

// The same texts through a fresh cache: each tokenized once, each relative form parsed and
// compiled once (the filled copies above share a handful of forms).
static void BM_ResolveFormulaShapes(benchmark::State& state) {
    // The shared texts are made before the loop, so the timing covers resolving them and not
    // allocating them.
    std::vector<SharedText> texts;
    for (const std::string& f : model_formulas(100000)) texts.push_back(make_shared_text(f));
    uint64_t shapes = 0;
    for (auto _ : state) {
        AstCache cache;
        for (const SharedText& t : texts) benchmark::DoNotOptimize(resolve_formula_shape(cache, nullptr, t));
        // Read before the cache is emptied below; the counter reports the last iteration's count.
        shapes = cache.shapes.size();
        // Emptying the cache with the timer paused keeps the release of its entries out of the
        // result. The destructor at the end of the body then finds only an empty cache.
        state.PauseTiming();
        cache = AstCache{};
        state.ResumeTiming();
    }
    state.counters["shapes"] = (double)shapes;
    state.SetItemsProcessed(state.iterations() * (int64_t)texts.size());
}
BENCHMARK(BM_ResolveFormulaShapes)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
