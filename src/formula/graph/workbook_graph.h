// workbook_graph.h: the dependencies between sheets, and the order formula cells of the whole
// workbook evaluate in.
//
// Index:
//   SheetLink, WorkbookLinks       references of formulas to cells of other sheets
//   workbook_links                 the workbook's links, brought up to date
//   sheet_graph                    a sheet's own dependency graph, kept per sheet
//   append_workbook_dependents     the formula cells of any sheet reading a cell
//   sheet_order                    sheets in an order where each follows the sheets it reads
//   EvalStep, plan_evaluation      formula cells cut into batches in dependency order
//   plan_evaluation_from_edges     the same from edges a walk found
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formula/eval/eval.h"
#include "model/cell.h"

struct DependencyGraph;
struct Workbook;

// A rectangle of grid positions on `target` read by the formula at (sheet, row, col). A
// defined name standing for a reference adds the link of that reference.
struct SheetLink {
    uint32_t target = 0;
    uint32_t row_min = 0, col_min = 0, row_max = 0, col_max = 0;  // grid positions, inclusive
    EvalCell reader;
};

// Per target sheet: links of one cell by that cell, larger rectangles in a list.
struct SheetLinkTargets {
    CellKeyMap<std::vector<EvalCell>> points;
    std::vector<SheetLink> ranges;
};

struct WorkbookLinks {
    // What the links were built from, by sheet: a sheet whose formulas changed is read again.
    std::vector<std::string> names;
    std::vector<uint64_t> revisions;
    std::vector<std::vector<SheetLink>> from;  // by the reading formula's sheet
    std::vector<SheetLinkTargets> to;          // by target sheet
    std::vector<std::vector<uint32_t>> reads;  // by sheet: the other sheets its formulas read
    std::vector<std::shared_ptr<DependencyGraph>> graphs;  // by sheet, see sheet_graph
};

// Rectangles up to this many cells are kept by cell.
constexpr uint64_t MAX_LINK_POINT_CELLS = 256;

// The workbook's links for its current sheets and formulas, built or refreshed as needed.
WorkbookLinks& workbook_links(Workbook& wb);
// The same-sheet dependency graph of a sheet, kept in the links for each sheet; `links` is
// workbook_links(wb), current.
const DependencyGraph& sheet_graph(Workbook& wb, WorkbookLinks& links, uint64_t sheet);
// Appends the formula cells reading (sheet, row, col): those of its own sheet through its
// graph, and those of other sheets through the links. Duplicates are possible. `scratch`
// is the caller's, reused between calls.
void append_workbook_dependents(Workbook& wb, WorkbookLinks& links, EvalCell cell, std::vector<EvalCell>& out,
                                std::vector<CellKey>& scratch);

// Groups of sheets in an order where each group follows every group it reads; sheets whose
// formulas read each other, directly or through others, share a group.
std::vector<std::vector<uint32_t>> sheet_order(Workbook& wb);

// One batch of a planned evaluation: cells of one sheet, in dependency order, that evaluate
// together (each reading the others of the batch on demand, everything else as stored).
// Cells of a cycle that crosses sheets are not evaluated: they get the cycle error.
struct EvalStep {
    uint32_t sheet = 0;
    std::vector<CellKey> cells;
    bool cycle = false;
};

// Batches of chains longer than this (or an eighth of the depth limit) are cut, so that no
// evaluation recurses deeper. Below the batch size that takes the workers: a band of one
// chain evaluates on one thread in order, where workers would each evaluate again the part
// of the chain below their share.
constexpr uint32_t MAX_BATCH_CHAIN = 256;

// The steps evaluating `cells` (formula cells, each once) so that every cell follows the
// cells of the set it reads, wherever they are.
std::vector<EvalStep> plan_evaluation(Workbook& wb, const std::vector<EvalCell>& cells);
// The same when the edges between the cells are known already: cell i feeds the cells
// succ[start[i] .. start[i + 1]) of the set (duplicates allowed).
std::vector<EvalStep> plan_evaluation_from_edges(const Workbook& wb, const std::vector<EvalCell>& cells,
                                                 const std::vector<uint32_t>& start, const std::vector<uint32_t>& succ);
