// eval.h: the tree evaluator and the records every built-in handler receives.
//
// Index:
//   EvalCell, EvalMemo, LookupIndexCache, EvalStack
//   NameBinding, Env, LambdaClosure
//   EvalArg
//   EvalContext, build_eval_context
//   depth limits
//   evaluation: eval_expr, eval_formula, eval_cell_reference, stored_result_error, stored_cell_value,
//               eval_arg_scalar, eval_arg_range, call_lambda, arg_to_i32, resolve_sheet_name
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "formula/parse/ast.h"
#include "formula/calc/formula_cache.h"
#include "formula/calc/formula_store.h"
#include "formula/calc/eval_threads.h"
#include "formula/eval/value.h"
#include "model/sheet.h"

struct BloombergClient;

// (sheet index, grid row, grid column): grid coordinates are A1 indexes minus the origin.
struct EvalCell {
    uint32_t sheet = 0, row = 0, col = 0;
    friend bool operator==(const EvalCell&, const EvalCell&) = default;
};
struct EvalCellHash {
    size_t operator()(const EvalCell& c) const {
        constexpr uint64_t K = 0x9e3779b97f4a7c15ull;
        uint64_t h = ((uint64_t)c.sheet * K) ^ (uint64_t)c.row;
        h = (((h << 32) | (h >> 32)) ^ (uint64_t)c.col) * K;
        return (size_t)h;
    }
};

// Exact-lookup hash indexes built by the lookup functions, per batch.
struct LookupIndex;
struct LookupIndexCache {
    std::unordered_map<std::string, std::shared_ptr<const LookupIndex>> indexes;
};

// Evaluation deeper than this yields "#CALC!" instead of overflowing the thread's stack.
// One unit is an expression node with children, an on-demand formula cell or a lambda call;
// a running total's cell costs two on the tree road, so the limit holds a 250,000-row chain.
// A unit takes up to about 2 KB of stack in the sanitizer debug build (a few hundred bytes
// optimised): a thread with EVAL_STACK_BYTES of stack gets the whole limit, one with less
// a limit in proportion (eval_threads.h); untouched stack pages cost nothing.
constexpr uint32_t EVAL_DEPTH_LIMIT = 500000;
constexpr size_t EVAL_STACK_BYTES = (size_t)2 << 30;

// Expression nodes one formula may evaluate (lambda bodies and helper calls included, the
// formulas of cells it reads on demand counted on their own); past it the formula gives
// "#CALC!". Depth alone does not bound work: a lambda calling itself twice per level runs
// 2^depth calls. About 2.1 million nodes: a few tenths of a second of work, some 700,000
// calls of a small lambda.
constexpr uint64_t EVAL_WORK_LIMIT = uint64_t(1) << 21;

// Per batch: formula cells already evaluated, and the lookup indexes. Starts empty.
// With the context's formula store, the sheet's formula cells are kept by slot instead:
// slot_values[slot] is 1 + the place of the value in slot_store, 0 before it is evaluated.
// A formula that gives no value is memoised as "#NAME?", which its readers see (the cell
// shows it once the batch is stored), and listed in without_value (by slot: MEMO_WITHOUT_VALUE set) so that the batch gives
// it no result whichever reached it first.
// A number is kept in slot_numbers[slot] instead (MEMO_NUMBER set, no place in slot_store).
// MEMO_EARLY marks a leaf the batch evaluated before its turn (formula_store.h): read where
// evaluating it would have passed the depth limit, it sets early_read_too_deep, and the
// batch is evaluated again without early leaves.
constexpr uint32_t MEMO_WITHOUT_VALUE = 0x80000000u;
constexpr uint32_t MEMO_NUMBER = 0x40000000u;
constexpr uint32_t MEMO_EARLY = 0x20000000u;
constexpr uint32_t MEMO_PLACE = 0x1fffffffu;
struct EvalMemo {
    std::unordered_map<EvalCell, Value, EvalCellHash> values;
    std::unordered_set<EvalCell, EvalCellHash> without_value;
    LookupIndexCache lookup_indexes;
    std::vector<uint32_t> slot_values;
    std::vector<double> slot_numbers;  // by slot, as long as slot_values
    std::vector<Value> slot_store;
    bool early_read_too_deep = false;
};
// Memoises a slot's value (flag: 0 or MEMO_WITHOUT_VALUE); slot_values is long enough.
inline void memo_set_slot(EvalMemo& memo, uint32_t slot, const Value& v, uint32_t flag) {
    if (v.kind == ValueKind::Number) {
        memo.slot_numbers[slot] = v.number;
        memo.slot_values[slot] = MEMO_NUMBER | flag;
        return;
    }
    memo.slot_store.push_back(v);
    memo.slot_values[slot] = (uint32_t)memo.slot_store.size() | flag;
}
// The memoised value of a slot whose slot_values entry `m` is not 0.
inline Value memo_slot_value(const EvalMemo& memo, uint32_t slot, uint32_t m) {
    if (m & MEMO_NUMBER) return make_number(memo.slot_numbers[slot]);
    return memo.slot_store[(m & MEMO_PLACE) - 1];
}

// The cells whose formulas are being evaluated, innermost last, the nesting depth of the
// evaluation (expressions, on-demand cells and lambda calls), which the guard bounds, and
// the work of the formula being evaluated, which its budget bounds.
// Cells past the first EVAL_STACK_SCAN are also kept in `deep` so that cycle checks stay
// cheap on long chains; push and pop through eval_stack_push / eval_stack_pop.
constexpr size_t EVAL_STACK_SCAN = 32;
struct EvalStack {
    std::vector<EvalCell> cells;
    std::unordered_set<EvalCell, EvalCellHash> deep;
    uint32_t depth = 0;
    uint32_t depth_limit = eval_thread_depth_limit();  // the thread's; tests lower it
    uint64_t work = 0;                        // nodes the current formula has evaluated
    uint64_t work_limit = EVAL_WORK_LIMIT;    // lowered only by tests
    uint32_t base_row = 0, base_col = 0;      // the base the tree being evaluated is read at
};
void eval_stack_start(EvalStack& stack, EvalCell top);
// Reading a memoised slot at the stack's depth: an early leaf read where evaluating it
// would have given "#CALC!" is noted.
inline void memo_note_read(EvalMemo& memo, uint32_t m, const EvalStack& stack) {
    if ((m & MEMO_EARLY) && (stack.depth >= stack.depth_limit || eval_stack_nearly_full())) {
        memo.early_read_too_deep = true;
        eval_depth_stops += 1;
    }
}
// The formula being evaluated is past its work budget: it will give "#CALC!" whatever follows.
inline bool eval_work_spent(const EvalStack& stack) { return stack.work > stack.work_limit; }
void eval_stack_push(EvalStack& stack, EvalCell cell);
void eval_stack_pop(EvalStack& stack);
bool eval_stack_contains(const EvalStack& stack, EvalCell cell);

struct NameBinding;
using Env = std::shared_ptr<const NameBinding>;  // the innermost binding, or null

struct NameBinding {
    std::string name;  // lower case
    Value value;
    Env next;
};

struct LambdaClosure {
    std::shared_ptr<const LambdaDef> def;
    Env env;  // where the LAMBDA expression was evaluated
    uint32_t base_row = 0, base_col = 0;  // the base its body is read at, that of the formula holding it
};

// One evaluated call argument: a value, or a range of A1 indexes (inclusive, min <= max).
struct EvalArg {
    bool is_range = false;
    Value value;
    uint32_t sheet = 0;
    uint32_t row_min = 0, col_min = 0, row_max = 0, col_max = 0;
};

constexpr uint32_t NO_SHEET_NAMED = UINT32_MAX;
// Built per evaluation batch, for one thread; refers to the Workbook's data and owns none of it.
struct EvalContext {
    const std::vector<Sheet>* sheets = nullptr;
    // The sheet names met so far, as written, NO_SHEET_NAMED where none has the name; the
    // last few found are compared first, without hashing.
    mutable std::unordered_map<std::string, uint32_t> sheets_by_name;
    static constexpr uint32_t RECENT_SHEET_NAMES = 4;
    mutable std::pair<std::string, uint32_t> recent_sheet_names[RECENT_SHEET_NAMES];
    mutable uint32_t recent_sheet_count = 0;
    AstCache* ast_cache = nullptr;
    uint32_t sheet = 0;                          // the sheet being recalculated
    const CellKeySet* restrict_cells = nullptr;  // when set, only these cells evaluate on demand
    BloombergClient* bloomberg_client = nullptr;
    const AstCache* shared_asts = nullptr;     // read-only, consulted before ast_cache
    ProgramCache* program_cache = nullptr;       // unset: every formula takes the tree road
    const ProgramMap* shared_programs = nullptr; // read-only, consulted before program_cache
    const FormulaStore* formula_store = nullptr; // the sheet's formula cells by position, for a large batch
    bool shapes = true;                          // one tree per relative form (EngineOptions::shapes)
    uint32_t depth_limit = EVAL_DEPTH_LIMIT;     // the batch's, before its thread's stack lowers it
};

EvalContext build_eval_context(const std::vector<Sheet>& sheets, uint32_t sheet, AstCache& cache,
                               const CellKeySet* restrict_cells = nullptr);
// The same over a workbook's cache, created on first use.
inline EvalContext build_eval_context(const std::vector<Sheet>& sheets, uint32_t sheet, EngineCache<AstCache>& cache,
                                      const CellKeySet* restrict_cells = nullptr) {
    return build_eval_context(sheets, sheet, engine_cache(cache), restrict_cells);
}


std::optional<uint32_t> resolve_sheet_name(const EvalContext& ctx, const std::optional<std::string>& name);
std::optional<uint32_t> resolve_sheet_name(const EvalContext& ctx, const std::string& name);

std::optional<Value> eval_expr(const EvalContext& ctx, const FormulaAst& node, EvalMemo& memo, EvalStack& stack,
                               const Env& env);

// The cell's formula text evaluated for the last cell of the stack; "no value" when it does
// not parse or a name is unbound.
std::optional<Value> eval_formula(const EvalContext& ctx, const SharedText& text, EvalMemo& memo, EvalStack& stack);

// A1 row and column; formula cells of the context's sheet evaluate on demand (memo, "#CIRC!").
Value eval_cell_reference(const EvalContext& ctx, uint32_t sheet, uint32_t row, uint32_t col, EvalMemo& memo,
                          EvalStack& stack);
// eval_formula for a slot of the context's formula store, its shape taken from the store.
std::optional<Value> eval_indexed_formula(const EvalContext& ctx, uint32_t slot, EvalMemo& memo, EvalStack& stack);
// The memoised value of a slot of the context's formula store, evaluated first when needed.
Value eval_formula_slot(const EvalContext& ctx, uint32_t slot, EvalMemo& memo, EvalStack& stack);
// The arithmetic reading of a cell reference (A1 row and column), as value_to_arith_number of
// eval_cell_reference gives it, without building a value for stored numbers.
NumberResult eval_cell_arith_number(const EvalContext& ctx, uint32_t sheet, uint32_t row, uint32_t col, EvalMemo& memo,
                                    EvalStack& stack);
// The error a stored text cell holds as a formula's result: the cell has a formula or lies in
// a spill area, and its text is an error's. None for a typed text such as "#N/A".
ErrorCode stored_result_error(const Sheet& sheet, uint64_t grid_row, uint64_t grid_col, std::string_view text);
// The stored cell at grid coordinates as a value (DateTime reads as Number, an error result
// as its error).
Value stored_cell_value(const std::vector<Sheet>& sheets, uint32_t sheet, uint64_t grid_row, uint64_t grid_col);

Value eval_arg_scalar(const EvalContext& ctx, const EvalArg& arg, EvalMemo& memo, EvalStack& stack);
// The range as an Array row by row; "#NUM!" beyond MAX_RANGE_CELLS.
Value eval_arg_range(const EvalContext& ctx, const EvalArg& range, EvalMemo& memo, EvalStack& stack);
I32Result arg_to_i32(const EvalContext& ctx, const EvalArg& arg, EvalMemo& memo, EvalStack& stack);

std::optional<Value> call_lambda(const EvalContext& ctx, const LambdaClosure& closure, std::vector<Value> args,
                                 EvalMemo& memo, EvalStack& stack);
