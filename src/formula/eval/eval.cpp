// eval.cpp: the tree evaluator.
//
// Index:
//   stack, context and sheet names
//   depth guard
//   cells: stored_cell_value, eval_cell_reference
//   arguments: range resolution, eval_arg_scalar, eval_arg_range, arg_to_i32
//   operators
//   eval_expr, call_lambda (eval_formula is in vm.cpp)
#include "formula/eval/eval.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "formula/eval/builtins.h"

// ---------------------------------------------------------------------------
// stack, context and sheet names

void eval_stack_start(EvalStack& stack, EvalCell top) {
    // Resets a stack for a new top cell, keeping depth_limit and work_limit as the caller set
    // them. The top cell goes onto the vector directly, and the base returns to (0, 0).
    stack.cells.clear();
    if (!stack.deep.empty()) stack.deep.clear();
    stack.depth = 0;
    stack.work = 0;
    stack.base_row = stack.base_col = 0;
    stack.cells.push_back(top);
}

// The first EVAL_STACK_SCAN cells live in the vector alone, where a short scan finds them; cells
// above that are also put in `deep`. The size is tested before the push, so the cell that lands at
// index EVAL_STACK_SCAN is the first to enter the set.
void eval_stack_push(EvalStack& stack, EvalCell cell) {
    if (stack.cells.size() >= EVAL_STACK_SCAN) stack.deep.insert(cell);
    stack.cells.push_back(cell);
}

// Mirrors eval_stack_push: the size still counts the cell being removed, hence > here against >=
// there. Using the same comparison in both would leave the set and the vector out of step by one
// cell.
void eval_stack_pop(EvalStack& stack) {
    if (stack.cells.size() > EVAL_STACK_SCAN) stack.deep.erase(stack.cells.back());
    stack.cells.pop_back();
}

bool eval_stack_contains(const EvalStack& stack, EvalCell cell) {
    size_t scan = stack.cells.size() < EVAL_STACK_SCAN ? stack.cells.size() : EVAL_STACK_SCAN;
    for (size_t i = 0; i < scan; ++i)
        if (stack.cells[i] == cell) return true;
    if (stack.cells.size() <= EVAL_STACK_SCAN) return false;
    // The set can answer for the upper part only if it holds one entry for each cell there. When
    // the sizes differ, the loop below decides instead.
    if (stack.deep.size() == stack.cells.size() - EVAL_STACK_SCAN) return stack.deep.count(cell) != 0;
    // Cells were pushed onto the vector directly: scan it all.
    for (size_t i = EVAL_STACK_SCAN; i < stack.cells.size(); ++i)
        if (stack.cells[i] == cell) return true;
    return false;
}

static std::string ascii_lower(std::string_view s) {
    std::string out(s);
    ascii_lower_in_place(out);
    return out;
}

// Keeps the addresses of `sheets` and `cache`, so both must outlive the context. A null
// restrict_cells lets every formula of the sheet be evaluated on demand. The sheet index is not
// checked here; reads check it later through at().
EvalContext build_eval_context(const std::vector<Sheet>& sheets, uint32_t sheet, AstCache& cache,
                               const CellKeySet* restrict_cells) {
    EvalContext ctx;
    ctx.sheets = &sheets;
    ctx.ast_cache = &cache;
    ctx.sheet = sheet;
    ctx.restrict_cells = restrict_cells;
    return ctx;
}

// Compares without allocating. `lower` must already be in lower case, since only `name` is folded:
// "Data" matches "data", but nothing matches a `lower` of "DATA".
static bool same_ascii_lower(std::string_view name, std::string_view lower) {
    if (name.size() != lower.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

// A name is looked up the first time the batch meets it, so a batch that reads no other
// sheet costs nothing per sheet of the workbook; the last sheet of a name wins. The map is
// inserted by the name as written (its ASCII lower case decides the sheet), so a name met
// again is found without a lower-case copy.
std::optional<uint32_t> resolve_sheet_name(const EvalContext& ctx, const std::optional<std::string>& name) {
    if (!name) return ctx.sheet;
    return resolve_sheet_name(ctx, *name);
}

std::optional<uint32_t> resolve_sheet_name(const EvalContext& ctx, const std::string& name) {
    // recent_sheet_count keeps growing past the array's size, so it is cut to the number of places
    // that are filled.
    const uint32_t recent = std::min(ctx.recent_sheet_count, EvalContext::RECENT_SHEET_NAMES);
    for (uint32_t i = 0; i < recent; ++i) {
        const auto& [known, sheet] = ctx.recent_sheet_names[i];
        if (known.size() != name.size() || std::memcmp(known.data(), name.data(), name.size()) != 0) continue;
        // Failed lookups are remembered as well, under NO_SHEET_NAMED, so a formula that keeps
        // naming an absent sheet does not search the workbook each time.
        if (sheet == NO_SHEET_NAMED) return std::nullopt;
        return sheet;
    }
    auto it = ctx.sheets_by_name.find(name);
    if (it == ctx.sheets_by_name.end()) {
        std::string lower = ascii_lower(name);
        uint32_t found = NO_SHEET_NAMED;
        // Runs from the last sheet down to 0 and stops at the first match. The test comes before
        // the decrement takes effect, so the unsigned index does not wrap, even with no sheets.
        for (size_t i = ctx.sheets->size(); i-- > 0;) {
            if (!same_ascii_lower((*ctx.sheets)[i].name, lower)) continue;
            found = (uint32_t)i;
            break;
        }
        it = ctx.sheets_by_name.emplace(name, found).first;
    }
    // The array is used as a ring: once it is full, the next name overwrites place 0, then place
    // 1, and so on. Only the shortcut is lost that way, as sheets_by_name still holds the name.
    ctx.recent_sheet_names[ctx.recent_sheet_count % EvalContext::RECENT_SHEET_NAMES] = {name, it->second};
    ctx.recent_sheet_count += 1;
    if (it->second == NO_SHEET_NAMED) return std::nullopt;
    return it->second;
}

// ---------------------------------------------------------------------------
// depth guard (the big-stack thread is in eval_threads.cpp)

namespace {
// Counts one level of nesting for as long as it lives. The constructor raises the depth even when
// it refuses, and the destructor lowers it either way, so the count stays balanced on each return
// path. With a limit of 3, three nested guards pass and the fourth fails. A failure also raises
// eval_depth_stops, and the caller must test `ok` before going deeper.
struct DepthGuard {
    EvalStack& stack;
    bool ok;
    explicit DepthGuard(EvalStack& s) : stack(s), ok(++s.depth <= s.depth_limit && !eval_stack_nearly_full()) {
        if (!ok) eval_depth_stops += 1;
    }
    ~DepthGuard() { --stack.depth; }
};
}  // namespace

// ---------------------------------------------------------------------------
// cells

ErrorCode stored_result_error(const Sheet& sheet, uint64_t grid_row, uint64_t grid_col, std::string_view text) {
    // Tells an error produced by a formula from the same characters typed as plain text. The text
    // alone is not enough: the cell must hold a formula or lie inside a spill area, otherwise None
    // is returned and the cell stays text. The text is tested first, so ordinary strings do not
    // pay for the lookups below.
    ErrorCode code = error_code_from_text(text);
    if (code == ErrorCode::None || grid_row > UINT32_MAX || grid_col > UINT32_MAX) return ErrorCode::None;
    if (sheet.formulas.count(CellKey{(uint32_t)grid_row, (uint32_t)grid_col})) return code;
    // A spill area is half open: an anchor at row 2 with 3 rows covers rows 2, 3 and 4. The sums
    // are made in 64 bits so that an area near the last row does not wrap.
    for (const auto& [anchor, area] : sheet.spills)
        if (grid_row >= anchor.row && grid_row < (uint64_t)anchor.row + area.rows && grid_col >= anchor.col &&
            grid_col < (uint64_t)anchor.col + area.cols)
            return code;
    return ErrorCode::None;
}

// Reads what the grid holds and evaluates nothing. Rows may have different lengths, so the column
// is checked against its own row, and anything beyond the stored cells is Empty. Dates come back
// as plain numbers. A sheet index out of range throws from at().
Value stored_cell_value(const std::vector<Sheet>& sheets, uint32_t sheet, uint64_t grid_row, uint64_t grid_col) {
    const Sheet& s = sheets.at(sheet);
    if (grid_row >= s.grid.size()) return Value{};
    const std::vector<Cell>& row = s.grid[grid_row];
    if (grid_col >= row.size()) return Value{};
    const Cell& c = row[grid_col];
    switch (c.kind) {
    case CellKind::Empty: return Value{};
    case CellKind::Number:
    case CellKind::DateTime: return make_number(c.number);
    case CellKind::Text: {
        ErrorCode error = stored_result_error(s, grid_row, grid_col, c.text());
        if (error != ErrorCode::None) return make_error(error);
        return make_text(std::string(c.text()));
    }
    case CellKind::Bool: return make_bool(c.boolean);
    }
    return Value{};
}

// `evaluate` run with the cell on the stack; #CALC! instead when the depth limit is reached.
template <class Evaluate>
static std::optional<Value> evaluate_on_stack(EvalStack& stack, EvalCell cell, Evaluate&& evaluate) {
    // The guard comes before the push, so a refused cell never enters the stack and needs no pop.
    // An empty optional from `evaluate` is passed on as it is, since the callers treat "no value"
    // differently from an error value.
    DepthGuard guard(stack);
    if (!guard.ok) return make_error(ErrorCode::Calc);
    eval_stack_push(stack, cell);
    std::optional<Value> v = evaluate();
    eval_stack_pop(stack);
    return v;
}

// The on-demand path, kept out of eval_cell_reference so that plain reads stay cheap and
// the frame that long chains repeat stays small.
[[gnu::noinline]] static Value eval_formula_cell(const EvalContext& ctx, EvalCell cell, const SharedText& stored_text,
                                                 EvalMemo& memo, EvalStack& stack) {
    // The memo is asked before the stack, so a finished cell costs one lookup. A cell that is
    // still on the stack is being evaluated further out, and reading it again closes a cycle. For
    // A1 reading B1 and B1 reading A1, the second read of A1 returns #CIRC! instead of recursing
    // forever.
    auto m = memo.values.find(cell);
    if (m != memo.values.end()) return m->second;
    if (eval_stack_contains(stack, cell)) return make_error(ErrorCode::Circ);
    SharedText text = stored_text;  // a copy: the evaluation below may rehash the formula map's users
    std::optional<Value> v = evaluate_on_stack(stack, cell, [&] { return eval_formula(ctx, text, memo, stack); });
    if (!v) {
        v = make_error(ErrorCode::Name);  // what the cell will show, not the value it had
        memo.without_value.insert(cell);
    }
    memo.values.insert_or_assign(cell, *v);
    return std::move(*v);
}

// The same for a slot of the context's formula store, memoised by slot.
[[gnu::noinline]] Value eval_formula_slot(const EvalContext& ctx, uint32_t slot, EvalMemo& memo, EvalStack& stack) {
    const FormulaStore& index = *ctx.formula_store;
    // Both arrays are sized together and filled with 0, and a word of 0 in slot_values means the
    // slot has not been evaluated. A store that has gained slots since the last read extends them
    // without touching earlier results.
    if (memo.slot_values.size() < index.slots.size()) {
        memo.slot_values.resize(index.slots.size(), 0);
        memo.slot_numbers.resize(index.slots.size(), 0);
    }
    if (uint32_t m = memo.slot_values[slot]) {
        memo_note_read(memo, m, stack);
        return memo_slot_value(memo, slot, m);
    }
    // The store holds grid positions without a sheet, so its slots are taken to belong to
    // ctx.sheet. The cell is built in the same form as in eval_formula_cell, which lets the cycle
    // check compare them.
    EvalCell cell{ctx.sheet, index.slots[slot].key.row, index.slots[slot].key.col};
    if (eval_stack_contains(stack, cell)) return make_error(ErrorCode::Circ);
    std::optional<Value> v = evaluate_on_stack(stack, cell, [&] { return eval_indexed_formula(ctx, slot, memo, stack); });
    uint32_t flag = 0;
    // The value becomes #NAME?, but the flag keeps the fact that the formula had no value, as
    // memo.without_value does on the other path.
    if (!v) {
        v = make_error(ErrorCode::Name);
        flag = MEMO_WITHOUT_VALUE;
    }
    memo_set_slot(memo, slot, *v, flag);
    return std::move(*v);
}

// The formula slot an on-demand read of a grid cell of the context's sheet evaluates, if any.
static inline uint32_t indexed_formula_slot(const EvalContext& ctx, uint32_t gr, uint32_t gc) {
    // A slot that is not allowed is reported as no slot, so its reader falls through to the stored
    // grid value. This does for the formula store what restrict_cells does for the formula map.
    uint32_t s = formula_slot(*ctx.formula_store, gr, gc);
    if (s != NO_FORMULA_SLOT && !ctx.formula_store->allowed[s]) return NO_FORMULA_SLOT;
    return s;
}

// Gives the number an arithmetic operator needs from a cell, without building a Value when the
// cell is a stored number, date or boolean or has a memoised number. Positions outside the grid
// and empty cells count as 0. Without a formula store, the sheet's own cells take the general
// route through eval_cell_reference.
NumberResult eval_cell_arith_number(const EvalContext& ctx, uint32_t sheet_index, uint32_t row, uint32_t col,
                                    EvalMemo& memo, EvalStack& stack) {
    // Another sheet's cells are read as stored: its grid, as eval_cell_reference reads it.
    const bool own = sheet_index == ctx.sheet;
    if (own && !ctx.formula_store) return value_to_arith_number(eval_cell_reference(ctx, sheet_index, row, col, memo, stack));
    const Sheet& sheet = ctx.sheets->at(sheet_index);
    if (row < sheet.origin_row || col < sheet.origin_col) return {0.0, ErrorCode::None};
    uint32_t gr = row - sheet.origin_row, gc = col - sheet.origin_col;
    if (gr >= sheet.grid.size() || gc >= sheet_column_count(sheet)) return {0.0, ErrorCode::None};
    uint32_t s = own ? indexed_formula_slot(ctx, gr, gc) : NO_FORMULA_SLOT;
    if (s != NO_FORMULA_SLOT) {
        // The memo arrays grow only inside eval_formula_slot, so a slot may lie beyond their end
        // before its first evaluation.
        if (s < memo.slot_values.size()) {
            uint32_t m = memo.slot_values[s];
            memo_note_read(memo, m, stack);
            if (m & MEMO_NUMBER) return {memo.slot_numbers[s], ErrorCode::None};
            // The word's MEMO_PLACE bits hold a position in slot_store counted from 1, which keeps
            // 0 free to mean "not evaluated": place 1 is slot_store[0].
            if (m) return value_to_arith_number(memo.slot_store[(m & MEMO_PLACE) - 1]);
        }
        return value_to_arith_number(eval_formula_slot(ctx, s, memo, stack));
    }
    const std::vector<Cell>& cells = sheet.grid[gr];
    if (gc >= cells.size()) return {0.0, ErrorCode::None};
    const Cell& c = cells[gc];
    switch (c.kind) {
    case CellKind::Empty: return {0.0, ErrorCode::None};
    case CellKind::Number:
    case CellKind::DateTime: return {c.number, ErrorCode::None};
    case CellKind::Bool: return {c.boolean ? 1.0 : 0.0, ErrorCode::None};
    case CellKind::Text: break;
    }
    // Text goes through stored_cell_value so that an error text left by a formula or a spill is
    // converted as an error and not as a string.
    return value_to_arith_number(stored_cell_value(*ctx.sheets, sheet_index, gr, gc));
}

// What a read of a formula cell evaluated on demand sees: what the cell holds once its result
// is stored (value_to_cell), so that it reads the same before and after. An empty result is
// stored as 0. An array result spills from the cell, which then holds the array's first
// element; an anchor whose spill does not fit holds "#SPILL!", and recalculation evaluates its
// readers again once the spills are laid out.
static Value shown_of_result(Value v) {
    if (v.kind == ValueKind::Array) {
        if (!v.array || v.array->items.empty()) return make_error(ErrorCode::Value);
        // The element is copied out before `v` is overwritten, because assigning to `v` may
        // release the array that holds it.
        Value first = v.array->items[0];
        v = std::move(first);
    }
    // Tested after the array case, so an array whose first element is empty also shows as 0.
    if (v.kind == ValueKind::Empty) return make_number(0);
    return v;
}

// Turns a sheet position into a grid position and picks the source of the value. A formula on the
// sheet being recalculated is evaluated on demand, through the formula store if the context has
// one and through the formula map otherwise. Other sheets, cells without a formula and formulas
// outside the permitted set are read as stored.
Value eval_cell_reference(const EvalContext& ctx, uint32_t sheet_index, uint32_t row, uint32_t col, EvalMemo& memo,
                          EvalStack& stack) {
    const Sheet& sheet = ctx.sheets->at(sheet_index);
    // Must come before the subtraction, which is unsigned: with an origin row of 5, row 7 becomes
    // grid row 2, but row 3 would wrap to a huge index.
    if (row < sheet.origin_row || col < sheet.origin_col) return Value{};
    uint32_t gr = row - sheet.origin_row, gc = col - sheet.origin_col;
    if (gr >= sheet.grid.size() || gc >= sheet_column_count(sheet)) return Value{};
    if (sheet_index == ctx.sheet && ctx.formula_store) {
        uint32_t s = indexed_formula_slot(ctx, gr, gc);
        if (s != NO_FORMULA_SLOT) return shown_of_result(eval_formula_slot(ctx, s, memo, stack));
    } else if (sheet_index == ctx.sheet && !sheet.formulas.empty()) {
        CellKey key{gr, gc};
        // A null set permits every formula, an empty set permits none, and otherwise only the
        // listed cells are evaluated.
        bool allowed = !ctx.restrict_cells || (!ctx.restrict_cells->empty() && ctx.restrict_cells->count(key));
        if (allowed) {
            auto f = sheet.formulas.find(key);
            if (f != sheet.formulas.end())
                return shown_of_result(eval_formula_cell(ctx, EvalCell{sheet_index, gr, gc}, f->second, memo, stack));
        }
    }
    return stored_cell_value(*ctx.sheets, sheet_index, gr, gc);
}

// ---------------------------------------------------------------------------
// arguments

// The sheet of a range argument. An end with a name that does not resolve never falls back
// to the sheet being recalculated: the range then has no sheet and the call no value.
static std::optional<uint32_t> resolve_range_sheet(const EvalContext& ctx, const FormulaArg& a) {
    // When the first end's name resolves, the second is not looked at. When only the second end
    // has a name, that name must resolve, yet the range is still read on the current sheet.
    if (a.sheet_first) {
        if (auto s = resolve_sheet_name(ctx, a.sheet_first)) return s;
        if (a.sheet_second) return resolve_sheet_name(ctx, a.sheet_second);
        return std::nullopt;
    }
    if (a.sheet_second && !resolve_sheet_name(ctx, a.sheet_second)) return std::nullopt;
    return ctx.sheet;
}

// The corners are read at the base of the tree being evaluated.
static std::optional<EvalArg> range_arg(const EvalContext& ctx, const FormulaArg& a, const EvalStack& stack) {
    // Only the position of the range is worked out here and no cell is read, so a function that
    // receives the range decides which cells to evaluate.
    auto s = resolve_range_sheet(ctx, a);
    if (!s) return std::nullopt;
    RefBox box = formula_arg_box(a, stack.base_row, stack.base_col);
    EvalArg r;
    r.is_range = true;
    r.sheet = *s;
    r.row_min = box.row_min;
    r.col_min = box.col_min;
    r.row_max = box.row_max;
    r.col_max = box.col_max;
    return r;
}

Value eval_arg_scalar(const EvalContext& ctx, const EvalArg& arg, EvalMemo& memo, EvalStack& stack) {
    // A range used where a single value is wanted stands for its top-left cell.
    if (arg.is_range) return eval_cell_reference(ctx, arg.sheet, arg.row_min, arg.col_min, memo, stack);
    return arg.value;
}

Value eval_arg_range(const EvalContext& ctx, const EvalArg& range, EvalMemo& memo, EvalStack& stack) {
    // Both ends are inclusive, hence the + 1, made in 64 bits. A range covering every row and
    // column has 2^32 of each, and their product wraps to 0, which would pass the size limit if
    // only the product were tested.
    uint64_t rows = (uint64_t)range.row_max - range.row_min + 1;
    uint64_t cols = (uint64_t)range.col_max - range.col_min + 1;
    // Each factor is at most 2^32, so test one before multiplying.
    if (rows > MAX_RANGE_CELLS || cols > MAX_RANGE_CELLS || rows * cols > MAX_RANGE_CELLS) return make_error(ErrorCode::Num);
    // Cells outside the sheet's grid are empty: only the part over the grid is read.
    std::vector<Value> items((size_t)(rows * cols));
    // The bounds below are where the range and the grid overlap, in sheet positions. If they do
    // not overlap, the low bound exceeds the high one and the loops do not run.
    const Sheet& sheet = ctx.sheets->at(range.sheet);
    uint64_t grid_rows = sheet.grid.size(), grid_cols = sheet_column_count(sheet);
    uint64_t r_lo = std::max<uint64_t>(range.row_min, sheet.origin_row);
    uint64_t r_hi = std::min<uint64_t>(range.row_max, sheet.origin_row + grid_rows - 1);
    uint64_t c_lo = std::max<uint64_t>(range.col_min, sheet.origin_col);
    uint64_t c_hi = std::min<uint64_t>(range.col_max, sheet.origin_col + grid_cols - 1);
    // An empty grid has no last row, and origin + 0 - 1 wraps when the origin is 0, so the bounds
    // mean nothing in that case. Otherwise items are stored row by row: with row_min 1, col_min 1
    // and 3 columns, the cell at (2, 2) goes to (2 - 1) * 3 + (2 - 1) = 4.
    if (grid_rows > 0 && grid_cols > 0)
        for (uint64_t r = r_lo; r <= r_hi; ++r)
            for (uint64_t c = c_lo; c <= c_hi; ++c)
                items[(r - range.row_min) * cols + (c - range.col_min)] =
                    eval_cell_reference(ctx, range.sheet, (uint32_t)r, (uint32_t)c, memo, stack);
    return make_array((uint32_t)rows, (uint32_t)cols, std::move(items));
}

I32Result arg_to_i32(const EvalContext& ctx, const EvalArg& arg, EvalMemo& memo, EvalStack& stack) {
    return value_to_i32(eval_arg_scalar(ctx, arg, memo, stack));
}

// ---------------------------------------------------------------------------
// operators

static int compare_upper_bytes(std::string a, std::string b) {
    // Folding to upper case decides where punctuation sorts as well as making "abc" equal "ABC":
    // "_" lies after "Z" but before "a". If one text begins the other, the shorter comes first, so
    // "AB" is less than "ABC".
    ascii_upper_in_place(a);
    ascii_upper_in_place(b);
    int c = std::memcmp(a.data(), b.data(), a.size() < b.size() ? a.size() : b.size());
    if (c != 0) return c < 0 ? -1 : 1;
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

static bool is_comparison(FormulaOp op) {
    return op == FormulaOp::Lt || op == FormulaOp::Gt || op == FormulaOp::Eq || op == FormulaOp::Ne ||
           op == FormulaOp::Le || op == FormulaOp::Ge;
}

// Applies an operator to two finished values. In each branch, an error on the left is returned
// ahead of one on the right.
static Value apply_binary(FormulaOp op, const Value& l, const Value& r) {
    if (op == FormulaOp::Concat) {
        if (l.is_error()) return l;
        if (r.is_error()) return r;
        std::string lt = value_display_text(l), rt = value_display_text(r);
        // The lengths are added before the texts are joined, so an oversized result is refused
        // without being allocated.
        if ((uint64_t)lt.size() + rt.size() > MAX_TEXT_RESULT_BYTES) return make_error(ErrorCode::Value);
        return make_text(lt + rt);
    }
    if (is_comparison(op)) {
        if (l.is_error()) return l;
        if (r.is_error()) return r;
        auto a = value_to_number(l), b = value_to_number(r);
        int c;
        // Numbers are compared as numbers only when both sides have one; otherwise both are
        // compared as displayed text, where "10" sorts before "9". NaN is neither less, greater
        // nor equal, so only "not equal" holds for it.
        if (a && b) {
            if (std::isnan(*a) || std::isnan(*b)) return make_bool(op == FormulaOp::Ne);
            c = *a < *b ? -1 : *a > *b ? 1 : 0;
        } else {
            c = compare_upper_bytes(value_display_text(l), value_display_text(r));
        }
        switch (op) {
        case FormulaOp::Lt: return make_bool(c < 0);
        case FormulaOp::Gt: return make_bool(c > 0);
        case FormulaOp::Eq: return make_bool(c == 0);
        case FormulaOp::Ne: return make_bool(c != 0);
        case FormulaOp::Le: return make_bool(c <= 0);
        // Only Ge is left here, since is_comparison has admitted just the six operators.
        default: return make_bool(c >= 0);
        }
    }
    NumberResult a = value_to_arith_number(l);
    NumberResult b = value_to_arith_number(r);
    if (!a.ok()) return make_error(a.error);
    if (!b.ok()) return make_error(b.error);
    switch (op) {
    case FormulaOp::Add: return finite_number(a.number + b.number);
    case FormulaOp::Sub: return finite_number(a.number - b.number);
    case FormulaOp::Mul: return finite_number(a.number * b.number);
    case FormulaOp::Div:
        // Catches -0 as well as 0, since the two compare equal.
        if (b.number == 0) return make_error(ErrorCode::Div0);
        return finite_number(a.number / b.number);
    // std::pow can give NaN, as for -8 to the power 0.5, or infinity, so its result passes through
    // finite_number like the others.
    case FormulaOp::Pow: return finite_number(std::pow(a.number, b.number));
    default: return make_error(ErrorCode::Err);
    }
}

// ---------------------------------------------------------------------------
// eval_expr, call_lambda, eval_formula

static Env bind(const Env& env, std::string name, Value value) {
    // Adds the name at the front of a linked list and leaves `env` unchanged. Scopes therefore
    // share their outer part, a closure keeps the names it saw when it was made, and a newer
    // binding hides an older one of the same name.
    auto b = std::make_shared<NameBinding>();
    b->name = std::move(name);
    b->value = std::move(value);
    b->next = env;
    return b;
}

// A LET value or lambda argument: an expression, or a range bound as its Array.
static std::optional<Value> eval_bound_arg(const EvalContext& ctx, const FormulaArg& a, EvalMemo& memo,
                                           EvalStack& stack, const Env& env) {
    // Unlike a function argument, a bound range is read in full at once, so the size limit of
    // eval_arg_range applies even if the name is never used.
    if (!a.is_range) return eval_expr(ctx, *a.expr, memo, stack, env);
    auto r = range_arg(ctx, a, stack);
    if (!r) return std::nullopt;
    return eval_arg_range(ctx, *r, memo, stack);
}

// One function per node kind with children: at -O0 every local of a function sits in its
// frame, so a single large switch would make every level of deep formulas pay for all.
[[gnu::noinline]] static std::optional<Value> eval_binary(const EvalContext& ctx, const FormulaAst& node,
                                                          EvalMemo& memo, EvalStack& stack, const Env& env) {
    std::optional<Value> l = eval_expr(ctx, *node.left, memo, stack, env);
    // An empty optional means the expression has no value, which is not the same as an error
    // value. It leaves at once and travels out through each caller, while an error on the left
    // still lets the right side be evaluated.
    if (!l) return std::nullopt;
    std::optional<Value> r = eval_expr(ctx, *node.right, memo, stack, env);
    if (!r) return std::nullopt;
    return apply_binary(node.op, *l, *r);
}

[[gnu::noinline]] static std::optional<Value> eval_sign(const EvalContext& ctx, const FormulaAst& node, EvalMemo& memo,
                                                        EvalStack& stack, const Env& env) {
    std::optional<Value> v = eval_expr(ctx, *node.left, memo, stack, env);
    if (!v) return std::nullopt;
    NumberResult n = value_to_arith_number(*v);
    if (!n.ok()) return make_error(n.error);
    // Only Negate and Percent nodes are sent here, so the other case is the percent sign: 50%
    // gives 0.5.
    return finite_number(node.kind == AstKind::Negate ? -n.number : n.number / 100);
}

// Evaluates the arguments from left to right before the function is chosen, so no function can
// skip one. Ranges are passed as positions. If any argument has no value, the whole call has none
// and the handler never sees it.
[[gnu::noinline]] static std::optional<Value> eval_call(const EvalContext& ctx, const FormulaAst& node, EvalMemo& memo,
                                                        EvalStack& stack, const Env& env) {
    std::vector<EvalArg> args;
    args.reserve(node.args.size());
    for (const FormulaArg& a : node.args) {
        if (a.is_range) {
            auto r = range_arg(ctx, a, stack);
            if (!r) return std::nullopt;
            args.push_back(std::move(*r));
        } else {
            std::optional<Value> v = eval_expr(ctx, *a.expr, memo, stack, env);
            if (!v) return std::nullopt;
            args.emplace_back();
            args.back().value = std::move(*v);
        }
    }
    return dispatch_builtin(ctx, node.function, args, memo, stack);
}

[[gnu::noinline]] static std::optional<Value> eval_let(const EvalContext& ctx, const FormulaAst& node, EvalMemo& memo,
                                                       EvalStack& stack, const Env& env) {
    // Each value is evaluated in the scope built so far: in LET(x, 2, y, x*3, x+y), y sees x and
    // becomes 6, and the result is 8. A name is bound after its own value is evaluated, so a
    // lambda cannot call itself through the name it is being given.
    Env scope = env;
    for (const LetBinding& b : node.bindings) {
        std::optional<Value> v = eval_bound_arg(ctx, b.value, memo, stack, scope);
        if (!v) return std::nullopt;
        scope = bind(scope, *b.name, std::move(*v));
    }
    return eval_expr(ctx, *node.left, memo, stack, scope);
}

[[gnu::noinline]] static std::optional<Value> eval_apply(const EvalContext& ctx, const FormulaAst& node,
                                                         EvalMemo& memo, EvalStack& stack, const Env& env) {
    std::optional<Value> callee = eval_expr(ctx, *node.left, memo, stack, env);
    if (!callee) return std::nullopt;
    // Tested before the arguments are evaluated, so calling something that is not a lambda costs
    // no further work.
    if (callee->kind != ValueKind::Lambda) return make_error(ErrorCode::Value);
    std::shared_ptr<const LambdaClosure> closure = callee->lambda;  // keeps it alive during the call
    callee.reset();
    std::vector<Value> values;
    values.reserve(node.args.size());
    for (const FormulaArg& a : node.args) {
        // Arguments are evaluated in the caller's scope. The closure's own scope comes in only
        // inside call_lambda.
        std::optional<Value> v = eval_bound_arg(ctx, a, memo, stack, env);
        if (!v) return std::nullopt;
        values.push_back(std::move(*v));
    }
    return call_lambda(ctx, *closure, std::move(values), memo, stack);
}

[[gnu::noinline]] static std::optional<Value> eval_leaf(const EvalContext& ctx, const FormulaAst& node, EvalMemo& memo,
                                                        EvalStack& stack, const Env& env) {
    switch (node.kind) {
    case AstKind::Number: return finite_number(node.number);
    case AstKind::Text: return make_text(*node.text);
    case AstKind::Bool: return make_bool(node.boolean);
    case AstKind::CellRef: {
        auto s = resolve_sheet_name(ctx, node.sheet);
        // A single reference to an unknown sheet is an error value, whereas a range naming one
        // leaves its call without a value.
        if (!s) return make_error(ErrorCode::Ref);
        RefPoint p = cell_ref_point(node);
        return eval_cell_reference(ctx, *s, ref_row_at(p, stack.base_row), ref_col_at(p, stack.base_col), memo, stack);
    }
    case AstKind::Name:
        // The list starts with the newest binding, so the innermost use of a name is found first.
        for (const NameBinding* b = env.get(); b; b = b->next.get())
            if (b->name == *node.text) return b->value;
        return std::nullopt;
    case AstKind::Lambda: {
        auto closure = std::make_shared<LambdaClosure>();
        // Records everything the body needs later: its definition, the names visible here and the
        // base for relative references. The body is not evaluated until call_lambda.
        closure->def = node.lambda;
        closure->env = env;
        closure->base_row = stack.base_row;
        closure->base_col = stack.base_col;
        return make_lambda(std::move(closure));
    }
    default: return make_error(ErrorCode::Err);
    }
}

std::optional<Value> eval_expr(const EvalContext& ctx, const FormulaAst& node, EvalMemo& memo, EvalStack& stack,
                               const Env& env) {
    // Once spent, every node gives "#CALC!" at once, so the formula unwinds quickly.
    if (++stack.work > stack.work_limit) return make_error(ErrorCode::Calc);
    // Leaves are handled before the depth guard: they count as work but take no level of their
    // own, though a cell reference may start a nested evaluation that does.
    switch (node.kind) {
    case AstKind::Number:
    case AstKind::Text:
    case AstKind::Bool:
    case AstKind::CellRef:
    case AstKind::Name:
    case AstKind::Lambda: return eval_leaf(ctx, node, memo, stack, env);
    default: break;
    }
    DepthGuard guard(stack);
    if (!guard.ok) return make_error(ErrorCode::Calc);
    switch (node.kind) {
    case AstKind::Binary: return eval_binary(ctx, node, memo, stack, env);
    case AstKind::Negate:
    case AstKind::Percent: return eval_sign(ctx, node, memo, stack, env);
    case AstKind::Call: return eval_call(ctx, node, memo, stack, env);
    case AstKind::Let: return eval_let(ctx, node, memo, stack, env);
    case AstKind::Apply: return eval_apply(ctx, node, memo, stack, env);
    default: return make_error(ErrorCode::Err);
    }
}

std::optional<Value> call_lambda(const EvalContext& ctx, const LambdaClosure& closure, std::vector<Value> args,
                                 EvalMemo& memo, EvalStack& stack) {
    const LambdaDef& def = *closure.def;
    // The count must match exactly; a missing argument is not filled in and an extra one is not
    // ignored.
    if (args.size() != def.params.size()) return make_error(ErrorCode::Value);
    if (eval_work_spent(stack)) return make_error(ErrorCode::Calc);
    DepthGuard guard(stack);
    if (!guard.ok) return make_error(ErrorCode::Calc);
    // Parameters are added to the scope where the lambda was written, not to the caller's, so the
    // body cannot see the caller's names. If two parameters share a name, the later one is found.
    Env scope = closure.env;
    for (size_t i = 0; i < args.size(); ++i) scope = bind(scope, def.params[i], std::move(args[i]));
    // The body is read at the base of the formula that made the closure, wherever it is called.
    const uint32_t caller_row = stack.base_row, caller_col = stack.base_col;
    // A closure made at base row 4 and called from a formula at base row 9 reads its relative
    // references from row 4. The caller's base must be put back afterwards, because the rest of
    // its formula is still to be read from row 9.
    stack.base_row = closure.base_row;
    stack.base_col = closure.base_col;
    std::optional<Value> v = eval_expr(ctx, *def.body, memo, stack, scope);
    stack.base_row = caller_row;
    stack.base_col = caller_col;
    return v;
}
