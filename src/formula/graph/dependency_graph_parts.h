// dependency_graph_parts.h: what the dependency graph's one-thread path
// (dependency_graph.cpp) and its threaded road (dependency_graph_threads.cpp) share.
//
// Index:
//   SheetResolver          sheet names as the evaluator resolves them
//   GraphBuild, add_shape_refs     a formula's (precedent, formula cell) pairs and large ranges
//   point_hash, point_table_size, build_point_dependents_from_parts   the points' table
//   build_graph_threaded
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formula/graph/dependency_graph.h"

struct ShapeRef;

enum class SheetMatch : uint8_t { ThisSheet, OtherSheet, NoSheet };

// Names resolve to the first sheet whose name matches ignoring ASCII case.
// The lower-cased index is built on the first named reference only.
struct SheetResolver {
    const std::vector<Sheet>& sheets;
    uint64_t this_sheet;
    std::unordered_map<std::string, uint64_t> first_by_name;
    bool built = false;

    SheetMatch resolve(const std::optional<std::string>& name);
};

using PointPairs = std::vector<std::pair<CellKey, CellKey>>;

// Points are gathered as pairs while the formulas are read, then laid out flat at once.
struct GraphBuild {
    PointPairs pairs;
    std::vector<RangeDependency> ranges;
};

// A shared tree's references read at the text's base, added for the formula at formula_cell.
void add_shape_refs(GraphBuild& g, const Sheet& sheet, SheetResolver& resolver, std::span<const ShapeRef> refs,
                    uint32_t base_row, uint32_t base_col, CellKey formula_cell);

uint64_t point_hash(CellKey k);
// The points table's length for a number of pairs.
size_t point_table_size(size_t pairs);
// build_point_dependents of the parts' pairs taken in order.
void build_point_dependents_from_parts(PointDependents& out, const std::vector<const PointPairs*>& parts);

// The threaded road of build_dependency_graph: the graph and the shape tables the one-thread
// path gives, on `workers` + 1 threads.
void build_graph_threaded(Workbook& wb, uint64_t sheet_index, size_t workers, DependencyGraph& graph);
