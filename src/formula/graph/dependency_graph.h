// dependency_graph.h: which formula cells of a sheet read a given cell of it.
//
// Index:
//   RangeDependency, PointDependents, DependencyGraph
//   build_dependency_graph     the Workbook's graph for a sheet and its revision
//   append_direct_dependents   the query the recalculation and the arrows run
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "model/cell.h"

struct FormulaRef;
struct Sheet;
struct Workbook;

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

// Precedent cell -> the formula cells reading it, in the order they were added; flat
// arrays instead of a vector per cell. Iterates as (cell, dependents) pairs, precedents
// in the order first added.
struct PointDependents {
    std::vector<CellKey> keys;     // distinct precedents
    std::vector<uint32_t> starts;  // keys.size() + 1 offsets into deps
    std::vector<CellKey> deps;
    std::vector<uint32_t> table;   // open addressing: key index + 1, 0 empty; a power of two long

    using Entry = std::pair<CellKey, std::span<const CellKey>>;
    struct Iterator {
        const PointDependents* p;
        size_t i;
        Entry operator*() const { return {p->keys[i], p->dependents_of(i)}; }
        Iterator& operator++() { ++i; return *this; }
        bool operator!=(const Iterator& o) const { return i != o.i; }
        bool operator==(const Iterator& o) const { return i == o.i; }
    };
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, keys.size()}; }
    size_t size() const { return keys.size(); }
    bool empty() const { return keys.empty(); }
    std::span<const CellKey> dependents_of(size_t key) const {
        return {deps.data() + starts[key], deps.data() + starts[key + 1]};
    }
    // The dependents of a cell; empty when none reads it.
    std::span<const CellKey> find(CellKey cell) const;
};

// Fills `out` from (precedent, formula cell) pairs, keeping their order per precedent.
void build_point_dependents(PointDependents& out, const std::vector<std::pair<CellKey, CellKey>>& pairs);

// Same-sheet dependencies of one sheet, in grid positions. A dependent is
// listed once per reference reaching the cell, so duplicates are possible.
struct DependencyGraph {
    uint64_t sheet_index = 0;
    uint64_t formula_revision = 0;
    PointDependents points;  // precedent -> formula cells
    std::vector<RangeDependency> ranges;
};

// Makes wb.dependency_graph belong to the sheet and its current formula
// revision, building it when it does not. The index must name a sheet.
void build_dependency_graph(Workbook& wb, uint64_t sheet_index);

// Whether a reference of a formula on sheet `sheet_index` reads that same sheet, by
// the rule the graph resolves names with (a range end naming a missing sheet never
// falls back to the formula's own sheet).
bool formula_ref_on_sheet(const std::vector<Sheet>& sheets, uint64_t sheet_index, const FormulaRef& ref);

// The direct dependents of a grid cell: its point vector, then the dependent
// of every large range containing it, in list order.
void append_direct_dependents(const DependencyGraph& graph, CellKey cell, std::vector<CellKey>& out);
