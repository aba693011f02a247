// dependency_graph_threads.h: the records the threaded road of the dependency graph
// shares between its runs and phases (dependency_graph_threads.cpp) and its tables' tasks
// (dependency_graph_tables.cpp).
//
// Index:
//   ListedFormula              the formula map listed in its order
//   InsertedFormula, GraphRun                    a run of the formula map and what it makes
//   RunStage, StageFlag                       how far each run is
//   TaskKind, GraphTask, TableStep            the phases' tasks, how far each table is
//   ThreadedGraph
//   the tables' tasks
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "formula/calc/formula_cache.h"
#include "formula/calc/formula_index.h"
#include "formula/graph/dependency_graph_parts.h"
#include "formula/graph/ordered_probe_table.h"
#include "model/workbook.h"

// Small enough that a stalled worker holds up little, large enough that taking one is rare.
constexpr size_t GRAPH_RUN_FORMULAS = 1024;

struct ListedFormula {
    CellKey cell;
    const SharedText* handle;  // the map's own
    const std::string* text;   // its target, read while the node is at hand
};

// Warm: the cache knew the text before the build. NoTokens and Form: a text the build adds
// to the texts' table unless another cell holds it too (the first one's entry then).
enum class KeyState : uint8_t { NoText, Warm, NoTokens, Form };

constexpr uint32_t NOT_NEW = UINT32_MAX, NEW_TEXT = UINT32_MAX - 1;

struct InsertedFormula {
    KeyState state = KeyState::NoText;
    uint32_t form = 0;  // Form: the run's form
    uint32_t base_row = 0, base_col = 0;
    uint32_t home = 0;  // NoTokens, Form: the text's slot in the texts' table
    uint32_t entry = NOT_NEW;  // its entry in the texts' table when it adds one
    const std::string* text = nullptr;
    const FormulaShape* shape = nullptr;  // Warm: the cached entry's
};

struct GraphRun {
    size_t begin = 0, end = 0;
    std::vector<InsertedFormula> inserted_formulas;
    std::unordered_map<std::string, uint32_t> form_ids;
    std::vector<const std::string*> forms;         // by form id, the map's keys
    std::vector<uint32_t> form_first;              // by form id, the first formula of it
    std::vector<const SharedShape*> form_shapes;  // by form id, set when the run is resolved
    std::vector<uint32_t> form_groups;             // by form id: its shape's group of write_text_shapes
    std::vector<uint32_t> shape_starts;            // by group, then the end: offsets into shape_writes
    std::vector<std::pair<uint32_t, uint32_t>> shape_writes;  // by group: the new texts of forms (entry, form)
    std::vector<uint32_t> text_counts;             // by texts' region, then offsets
    std::vector<uint32_t> pair_counts;             // by points' region, then offsets
    size_t pair_begin = 0;                         // the run's first item in the points' items
    std::vector<uint32_t> pair_tally;              // by pair: its precedent's pairs when it is the first
    std::vector<uint32_t> pair_item;               // by pair: its item in the points' table
    uint32_t new_texts = 0, failures = 0;          // texts it adds, those that do not tokenize
    uint32_t entry_begin = 0;                      // the first entry it adds
    uint32_t first_pairs = 0, first_tally = 0;     // precedents it adds, their pairs
    uint32_t rank_begin = 0, start_begin = 0;      // the first precedent it adds, its start
    GraphBuild build;
};

enum RunStage : uint32_t { RUN_WAITING, RUN_LISTED, RUN_INSERTED, RUN_RESOLVED, RUN_PAIRED };

// A line each: workers wait on one while others set the next.
struct alignas(64) StageFlag {
    std::atomic<uint32_t> stage{RUN_WAITING};
};

enum class TaskKind : uint8_t {
    ScatterTexts, AllocateTextEntries, FillTexts, TextRoots, CountNewTexts, TextEntries, TextShapes, TextSlots,
    CountPairs, AllocatePointTable, AllocatePointDependents, ScatterPairs, FillPoints, PointRoots, CountFirstPairs,
    AllocatePointKeys, NumberPoints, PointDependentsAndSlots, PointsOnOneThread,
};

struct GraphTask {
    TaskKind kind;
    uint32_t index;
};

// How far each table is: its items made, filled round by round, then numbered.
enum class TableStep : uint8_t { Waiting, Filling, Roots, Counting, Numbering, Writing, Done };

struct ThreadedGraph {
    const Sheet* sheet = nullptr;
    const std::vector<Sheet>* sheets = nullptr;
    uint64_t sheet_index = 0;
    AstCache* cache = nullptr;
    DependencyGraph* graph = nullptr;
    PlainArray<ListedFormula> listed;  // written run by run from the map's entries, not cleared ahead
    std::atomic<size_t> next_list{0};  // the next run to list
    FormulaMapListing listing;         // for the evaluation's index: written run by run with the entries
    std::vector<GraphRun> runs;
    size_t listed_count = 0;
    std::vector<StageFlag> stage;  // by run
    std::atomic<size_t> next_key{0}, next_pairs{0};
    std::atomic<bool> resolving{false};
    std::atomic<uint32_t> points_ahead{0};        // workers out of keying: the first few make the points' capacity
    std::atomic<uint32_t> points_guessed{0};      // set once points_guess is
    size_t points_guess = 0;
    size_t next_resolve = 0;  // the resolving worker's
    std::unordered_map<const FormulaShape*, uint32_t> shape_group;  // the resolving worker's
    uint32_t workers = 1;     // threads of the build; also the groups of shapes, one a worker
    uint32_t text_mask = 0;  // the texts' table, reserved: it does not grow here
    bool warm = false;       // the texts' table has entries from before
    size_t warm_entries = 0;

    ProbeTable texts, points;
    TableStep texts_step = TableStep::Waiting, points_step = TableStep::Waiting;
    size_t pairs = 0;
    uint32_t pair_bits = 0;  // a points' item's order: run << pair_bits | the run's pair
    std::vector<uint32_t> region_distinct;  // by points' region

    // Phases end when their last task is done, not when every worker has arrived: a worker
    // the machine deschedules holds up only the task it has, if any. The runs' end is their
    // last piece of work (runs paired, capacity made ahead); a phase's, its last task.
    std::atomic<size_t> runs_work_left{0};
    std::vector<GraphTask> tasks;
    std::atomic<uint64_t> claim{0};     // the phase's generation, its task count, the next task
    std::atomic<uint32_t> phase{0};     // the generation, waited on
    std::atomic<uint32_t> tasks_done{0};
    uint32_t generation = 0;            // the planning worker's
    std::atomic<bool> finished{false};  // read by a worker late from the last phase while the next is planned
};

// ---------------------------------------------------------------------------
// the tables' tasks (dependency_graph_tables.cpp)

// Capacity made ahead, each on one worker beside the others' work.
void allocate_text_entries(ThreadedGraph& tg, size_t texts);
void allocate_point_table(ThreadedGraph& tg, size_t pairs);
void allocate_point_dependents(ThreadedGraph& tg, size_t pairs);

// The texts' table: items scattered by run, roots marked by region, new texts counted and
// their entries written by run, shapes by group, slots by region.
void scatter_texts(ThreadedGraph& tg, GraphRun& run);
void mark_new_texts(ThreadedGraph& tg, size_t r);
void count_new_texts(GraphRun& run);
void write_text_entries(ThreadedGraph& tg, GraphRun& run);
void write_text_shapes(ThreadedGraph& tg, uint32_t group);
void write_text_slots(ThreadedGraph& tg, size_t r);

// The points: pairs counted and scattered by run, precedents counted by region, numbered by
// run, dependents and slots written by region; or all on one thread.
void count_pairs(ThreadedGraph& tg, GraphRun& run);
void scatter_pairs(ThreadedGraph& tg, GraphRun& run, uint32_t run_index);
void count_point_region(ThreadedGraph& tg, size_t r);
void count_first_pairs(GraphRun& run);
void allocate_point_keys_ahead(ThreadedGraph& tg, size_t pairs);
void allocate_point_keys(ThreadedGraph& tg, uint32_t part);
void number_points(ThreadedGraph& tg, GraphRun& run);
void write_point_region(ThreadedGraph& tg, size_t r);
void points_on_one_thread(ThreadedGraph& tg);
