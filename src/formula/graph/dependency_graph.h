// dependency_graph.h: which formula cells of a sheet read a given cell of it.
//
// Index:
//   SheetsByName, sheet_named   the sheet a name reads
//   RangeDependency, RunDependency
//   CellKeyLists, build_cell_key_lists   cell -> a list, flat: the graph's one probing table
//   PointDependents, DependencyGraph
//   build_dependency_graph     the Workbook's graph for a sheet and its revision
//   append_direct_dependents   the query the recalculation and the arrows run
//
// Formulas of one shape filled down a column (a run of at least MIN_RUN_CELLS) are kept as one
// RunDependency per run and point reference instead of a pair per cell.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/cell.h"

struct FormulaRef;
struct Sheet;
struct Workbook;

// The first sheet of each name, the names lower-cased (ASCII), and the sheet a reference's
// name reads through them (-1: none, or no name), as the evaluator finds it.
using SheetsByName = std::unordered_map<std::string, uint32_t>;
SheetsByName sheets_by_name(const std::vector<Sheet>& sheets);
int64_t sheet_named(const SheetsByName& by_name, const std::optional<std::string>& name);

// Ranges larger than this stay whole in the range list; smaller ones are
// expanded into the point map.
constexpr uint64_t MAX_EXPANDED_RANGE_CELLS = 256;

// A range of more than MAX_EXPANDED_RANGE_CELLS cells and the formula reading it;
// grid positions.
struct RangeDependency {
    uint32_t row_min = 0, col_min = 0, row_max = 0, col_max = 0;
    uint32_t dependent_row = 0, dependent_col = 0;
    friend bool operator==(const RangeDependency&, const RangeDependency&) = default;
};

// Formula cells of one shape down a column, rows [row_first, row_last] of dependent_col,
// through one point reference of the shape (a cell, or a range small enough to expand): the
// cell at row r reads columns [col_min, col_max] at rows [r + row_min, r + row_max] when
// `relative`, else at rows [row_min, row_max]. Grid positions.
struct RunDependency {
    uint32_t col_min = 0, col_max = 0;
    int64_t row_min = 0, row_max = 0;
    bool relative = true;
    uint32_t dependent_col = 0, row_first = 0, row_last = 0;
    friend bool operator==(const RunDependency&, const RunDependency&) = default;
};

// Runs shorter than this keep a pair per cell.
constexpr uint32_t MIN_RUN_CELLS = 8;

// Cell -> a list of items, in flat arrays: the distinct cells in the order first added, an
// open-addressing table of their numbers (number + 1, 0 empty; a power of two long, sized
// once for the pairs), and each list's items in the order added.
inline uint64_t cell_list_hash(CellKey k) {
    uint64_t h = ((uint64_t)k.row << 32 | k.col) * 0x9e3779b97f4a7c15ull;
    return h ^ (h >> 29);
}

template <class T>
struct CellKeyLists {
    std::vector<CellKey> keys;     // distinct cells
    std::vector<uint32_t> starts;  // keys.size() + 1 offsets into items
    std::vector<T> items;
    std::vector<uint32_t> table;

    std::span<const T> list(size_t number) const {
        return {items.data() + starts[number], items.data() + starts[number + 1]};
    }
    // The items of a cell; empty when it has none.
    std::span<const T> find(CellKey cell) const {
        if (table.empty()) return {};
        uint64_t mask = table.size() - 1;
        for (uint64_t i = cell_list_hash(cell) & mask;; i = (i + 1) & mask) {
            uint32_t e = table[i];
            if (e == 0) return {};
            if (keys[e - 1] == cell) return list(e - 1);
        }
    }
};

// Fills `out` from (cell, item) pairs, keeping their order per cell.
template <class T>
void build_cell_key_lists(CellKeyLists<T>& out, const std::vector<std::pair<CellKey, T>>& pairs) {
    out = CellKeyLists<T>{};
    if (pairs.empty()) return;
    uint64_t size = 16;
    while (size < (uint64_t)pairs.size() * 2) size *= 2;  // distinct cells are at most the pairs
    out.table.assign((size_t)size, 0);
    const uint64_t mask = size - 1;
    std::vector<uint32_t> list_of(pairs.size());  // by pair
    std::vector<uint32_t> counts;                 // by list
    for (size_t q = 0; q < pairs.size(); ++q) {
        // The table is far larger than the caches: fetch a place ahead.
        if (q + 16 < pairs.size()) __builtin_prefetch(&out.table[cell_list_hash(pairs[q + 16].first) & mask]);
        CellKey k = pairs[q].first;
        uint64_t i = cell_list_hash(k) & mask;
        while (out.table[i] != 0 && !(out.keys[out.table[i] - 1] == k)) i = (i + 1) & mask;
        if (out.table[i] == 0) {
            out.keys.push_back(k);
            counts.push_back(0);
            out.table[i] = (uint32_t)out.keys.size();
        }
        list_of[q] = out.table[i] - 1;
        counts[out.table[i] - 1] += 1;
    }
    out.starts.resize(counts.size() + 1);
    out.starts[0] = 0;
    for (size_t k = 0; k < counts.size(); ++k) out.starts[k + 1] = out.starts[k] + counts[k];
    out.items.resize(pairs.size());
    std::vector<uint32_t> fill(out.starts.begin(), out.starts.end() - 1);
    for (size_t q = 0; q < pairs.size(); ++q) out.items[fill[list_of[q]]++] = pairs[q].second;
}

// Precedent cell -> the formula cells reading it, in the order they were added. Iterates as
// (cell, dependents) pairs, precedents in the order first added.
struct PointDependents {
    CellKeyLists<CellKey> lists;

    using Entry = std::pair<CellKey, std::span<const CellKey>>;
    struct Iterator {
        const PointDependents* p;
        size_t i;
        Entry operator*() const { return {p->lists.keys[i], p->lists.list(i)}; }
        Iterator& operator++() { ++i; return *this; }
        bool operator!=(const Iterator& o) const { return i != o.i; }
        bool operator==(const Iterator& o) const { return i == o.i; }
    };
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, lists.keys.size()}; }
    size_t size() const { return lists.keys.size(); }
    bool empty() const { return lists.keys.empty(); }
    // The dependents of a cell; empty when none reads it.
    std::span<const CellKey> find(CellKey cell) const { return lists.find(cell); }
};

// Fills `out` from (precedent, formula cell) pairs, keeping their order per precedent.
void build_point_dependents(PointDependents& out, const std::vector<std::pair<CellKey, CellKey>>& pairs);

// Rows of precedents a run block covers: the runs reaching a cell are found by its block.
constexpr uint32_t RUN_BLOCK_SHIFT = 12;

// Same-sheet dependencies of one sheet, in grid positions. A dependent is
// listed once per reference reaching the cell, so duplicates are possible.
struct DependencyGraph {
    uint64_t sheet_index = 0;
    uint64_t formula_revision = 0;
    PointDependents points;  // precedent -> formula cells
    std::vector<RunDependency> runs;
    // (precedent row >> RUN_BLOCK_SHIFT, column) -> the runs reading a cell of that block
    CellKeyLists<uint32_t> run_blocks;
    std::vector<RangeDependency> ranges;
};

// Makes wb.dependency_graph belong to the sheet and its current formula
// revision, building it when it does not. The index must name a sheet.
void build_dependency_graph(Workbook& wb, uint64_t sheet_index);

// Whether a reference of a formula on sheet `sheet_index` reads that same sheet, by
// the rule the graph resolves names with (a range end naming a missing sheet never
// falls back to the formula's own sheet).
bool formula_ref_on_sheet(const std::vector<Sheet>& sheets, uint64_t sheet_index, const FormulaRef& ref);

// The direct dependents of a grid cell: its point vector, then those of the runs reading it
// (run by run, rows down), then the dependent of every large range containing it, in list
// order.
void append_direct_dependents(const DependencyGraph& graph, CellKey cell, std::vector<CellKey>& out);
