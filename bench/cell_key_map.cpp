// cell_key_map.cpp: building and walking a sheet's formula map of 1.2 million entries.
//
// Index:
//   the entries: 300,000 rows of four formula cells, inserted in file order
//   BM_Build, BM_Walk   the flat insertion-ordered CellKeyMap beside a node map
//                       (std::unordered_map over the same hash)
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "model/cell.h"

namespace {

using NodeMap = std::unordered_map<CellKey, SharedText, CellKeyHash>;

constexpr uint32_t ROWS = 300000, COLS = 4;

// Each cell's own text, as a load makes them; shared so both maps copy pointers only.
const std::vector<std::pair<CellKey, SharedText>>& entries() {
    static const std::vector<std::pair<CellKey, SharedText>> all = [] {
        std::vector<std::pair<CellKey, SharedText>> v;
        v.reserve((size_t)ROWS * COLS);
        for (uint32_t r = 0; r < ROWS; ++r)
            for (uint32_t c = 0; c < COLS; ++c)
                v.emplace_back(CellKey{r, c + 1}, make_shared_text("=A" + std::to_string(r + 1) + "*" + std::to_string(c)));
        return v;
    }();
    return all;
}

template <class Map>
void build(benchmark::State& state) {
    const auto& in = entries();
    for (auto _ : state) {
        Map m;
        m.reserve(in.size());
        for (const auto& [k, t] : in) m.try_emplace(k, t);
        benchmark::DoNotOptimize(m.size());
        state.PauseTiming();
        { Map gone = std::move(m); }  // freeing is not building
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)in.size());
}

template <class Map>
void walk(benchmark::State& state) {
    const auto& in = entries();
    Map m;
    m.reserve(in.size());
    for (const auto& [k, t] : in) m.try_emplace(k, t);
    for (auto _ : state) {
        uint64_t sum = 0;
        for (const auto& [k, t] : m) sum += k.row + (uint64_t)t->size();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)in.size());
}

template <class Map>
void find_all(benchmark::State& state) {
    const auto& in = entries();
    Map m;
    m.reserve(in.size());
    for (const auto& [k, t] : in) m.try_emplace(k, t);
    for (auto _ : state) {
        size_t found = 0;
        for (uint32_t r = 0; r < ROWS; r += 3) found += m.count(CellKey{r, 2});
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)(ROWS / 3));
}

void BM_BuildFlat(benchmark::State& s) { build<CellKeyMap<SharedText>>(s); }
void BM_BuildNode(benchmark::State& s) { build<NodeMap>(s); }
void BM_WalkFlat(benchmark::State& s) { walk<CellKeyMap<SharedText>>(s); }
void BM_WalkNode(benchmark::State& s) { walk<NodeMap>(s); }
void BM_FindFlat(benchmark::State& s) { find_all<CellKeyMap<SharedText>>(s); }
void BM_FindNode(benchmark::State& s) { find_all<NodeMap>(s); }

}  // namespace

BENCHMARK(BM_BuildFlat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildNode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkFlat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkNode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindFlat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindNode)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
