// cell_key_map.cpp: building and walking a sheet's formula map of 1.2 million entries.
//
// Index:
//   the entries: 300,000 rows of four formula cells, inserted in file order
//   BM_Build, BM_Walk   the flat insertion-ordered CellKeyMap beside a node map
//                       (std::unordered_map over the same hash)
//   BM_Set*             CellKeySet beside std::unordered_set: a recalculation's dirty set
//                       (inserts with repeats, then lookups), a batch's restrict set
//                       (built from a list, then every cell looked up), and a walk
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/cell.h"

namespace {

using NodeMap = std::unordered_map<CellKey, SharedText, CellKeyHash>;
using NodeSet = std::unordered_set<CellKey, CellKeyHash>;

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

// The dirty set of an edit read by 300,000 rows of four formulas: every dependent inserted as
// it is found (each cell reached twice), then each tested once.
template <class Set>
void set_dirty(benchmark::State& state) {
    for (auto _ : state) {
        Set set;
        for (int pass = 0; pass < 2; ++pass)
            for (uint32_t r = 0; r < ROWS; ++r)
                for (uint32_t c = 0; c < COLS; ++c) set.insert(CellKey{r, c + 1});
        size_t found = 0;
        for (uint32_t r = 0; r < ROWS; ++r) found += set.count(CellKey{r, 2}) + set.count(CellKey{r, 7});
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)ROWS * COLS);
}

// A batch's restrict set: made from the batch's list of cells, then every cell looked up.
template <class Set>
void set_restrict(benchmark::State& state) {
    std::vector<CellKey> cells;
    for (uint32_t r = 0; r < ROWS; ++r)
        for (uint32_t c = 0; c < COLS; ++c) cells.push_back(CellKey{r, c + 1});
    for (auto _ : state) {
        Set set(cells.begin(), cells.end());
        size_t found = 0;
        for (const CellKey& k : cells) found += set.count(k);
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)cells.size());
}

template <class Set>
void set_walk(benchmark::State& state) {
    Set set;
    for (uint32_t r = 0; r < ROWS; ++r)
        for (uint32_t c = 0; c < COLS; ++c) set.insert(CellKey{r, c + 1});
    for (auto _ : state) {
        uint64_t sum = 0;
        for (const CellKey& k : set) sum += k.row + k.col;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)set.size());
}

void BM_SetDirtyFlat(benchmark::State& s) { set_dirty<CellKeySet>(s); }
void BM_SetDirtyNode(benchmark::State& s) { set_dirty<NodeSet>(s); }
void BM_SetRestrictFlat(benchmark::State& s) { set_restrict<CellKeySet>(s); }
void BM_SetRestrictNode(benchmark::State& s) { set_restrict<NodeSet>(s); }
void BM_SetWalkFlat(benchmark::State& s) { set_walk<CellKeySet>(s); }
void BM_SetWalkNode(benchmark::State& s) { set_walk<NodeSet>(s); }

}  // namespace

BENCHMARK(BM_BuildFlat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildNode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkFlat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkNode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindFlat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindNode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetDirtyFlat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetDirtyNode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetRestrictFlat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetRestrictNode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetWalkFlat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetWalkNode)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
