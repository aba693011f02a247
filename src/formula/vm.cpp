// vm.cpp: compiling arithmetic formulas, running them, and eval_formula's choice of road.
//
// Index:
//   compile_formula_vm
//   run_formula_program
//   eval_formula, eval_indexed_formula
#include "formula/vm.h"

#include <cmath>

#include "formula/fn_math.h"

// ---------------------------------------------------------------------------
// compile_formula_vm

static bool compiles_as_call1(BuiltinFunction id) {
    // An id listed here reaches eval_unary_math as a Call1 step, so it must be a function of one
    // number that eval_unary_math computes.
    switch (id) {
    case FN_ABS: case FN_INT: case FN_SIGN: case FN_SQRT: case FN_EXP: case FN_LN: case FN_NORMSDIST: case FN_NORMSINV:
        return true;
    default: return false;
    }
}

static ProgramOp simple_op(ProgramOpTag tag) {
    ProgramOp op;
    op.tag = tag;
    return op;
}

// Appends the node's steps in postfix order, operands before their operator, so
// run_formula_program needs only a stack of numbers. On false, `out` may already hold the steps of
// a compiled operand; the caller must throw the list away.
bool compile_formula_vm(const FormulaAst& node, uint32_t base_row, uint32_t base_col, std::vector<ProgramOp>& out) {
    switch (node.kind) {
    case AstKind::Number: {
        ProgramOp op = simple_op(ProgramOpTag::PushConst);
        op.constant = node.number;
        out.push_back(op);
        return true;
    }
    case AstKind::CellRef: {
        // A PushCell step carries no sheet and reads ctx.sheet at run time, so a reference with a
        // sheet name leaves the whole formula to the tree.
        if (node.sheet) return false;
        // The subtraction is signed and 64 bits wide because a reference may lie above or left of
        // the base: row 4 seen from base row 9 gives -5, where unsigned 32-bit arithmetic would
        // wrap.
        int64_t dr = (int64_t)node.row - base_row, dc = (int64_t)node.col - base_col;
        if (dr < INT32_MIN || dr > INT32_MAX || dc < INT32_MIN || dc > INT32_MAX) return false;
        ProgramOp op = simple_op(ProgramOpTag::PushCell);
        op.row_offset = (int32_t)dr;
        op.col_offset = (int32_t)dc;
        out.push_back(op);
        return true;
    }
    case AstKind::Binary: {
        ProgramOpTag tag;
        switch (node.op) {
        case FormulaOp::Add: tag = ProgramOpTag::Add; break;
        case FormulaOp::Sub: tag = ProgramOpTag::Sub; break;
        case FormulaOp::Mul: tag = ProgramOpTag::Mul; break;
        case FormulaOp::Div: tag = ProgramOpTag::Div; break;
        case FormulaOp::Pow: tag = ProgramOpTag::Pow; break;
        // Comparisons and "&" yield a boolean or text, which the stack of doubles cannot hold.
        default: return false;
        }
        // Left goes before right, so the right operand is on top when the operator runs. A1-B1
        // becomes PushCell, PushCell, Sub, and swapping the two calls would reverse Sub, Div and
        // Pow.
        if (!compile_formula_vm(*node.left, base_row, base_col, out)) return false;
        if (!compile_formula_vm(*node.right, base_row, base_col, out)) return false;
        out.push_back(simple_op(tag));
        return true;
    }
    case AstKind::Negate:
    case AstKind::Percent:
        if (!compile_formula_vm(*node.left, base_row, base_col, out)) return false;
        out.push_back(simple_op(node.kind == AstKind::Negate ? ProgramOpTag::Neg : ProgramOpTag::Percent));
        return true;
    case AstKind::Call:
        if (node.function == FN_PI && node.args.empty()) {
            ProgramOp op = simple_op(ProgramOpTag::PushConst);
            op.constant = 3.141592653589793;
            out.push_back(op);
            return true;
        }
        // Only a single range without sheet names becomes SumRange. SUM(A1:A3,5) or SUM(A1)
        // matches none of the cases below either and ends at the final return false.
        if (node.function == FN_SUM && node.args.size() == 1 && node.args[0].is_range && !node.args[0].sheet_first &&
            !node.args[0].sheet_second) {
            const FormulaArg& a = node.args[0];
            int64_t r0 = (int64_t)a.row_min - base_row, c0 = (int64_t)a.col_min - base_col;
            int64_t r1 = (int64_t)a.row_max - base_row, c1 = (int64_t)a.col_max - base_col;
            // All four corner distances are checked before the first is narrowed to 32 bits.
            for (int64_t d : {r0, c0, r1, c1})
                if (d < INT32_MIN || d > INT32_MAX) return false;
            ProgramOp op = simple_op(ProgramOpTag::SumRange);
            op.row_offset = (int32_t)r0;
            op.col_offset = (int32_t)c0;
            op.row_offset_end = (int32_t)r1;
            op.col_offset_end = (int32_t)c1;
            out.push_back(op);
            return true;
        }
        // The range tests come first because `expr` is followed only for arguments that are not
        // ranges. Number and digits are compiled in that order, which leaves the digits on top for
        // the Round step.
        if ((node.function == FN_ROUND || node.function == FN_ROUNDUP || node.function == FN_ROUNDDOWN) &&
            (node.args.size() == 1 || node.args.size() == 2) && !node.args[0].is_range &&
            (node.args.size() == 1 || !node.args[1].is_range)) {
            if (!compile_formula_vm(*node.args[0].expr, base_row, base_col, out)) return false;
            if (node.args.size() == 2) {
                if (!compile_formula_vm(*node.args[1].expr, base_row, base_col, out)) return false;
            } else {
                out.push_back(simple_op(ProgramOpTag::PushConst));  // no digits: 0
            }
            ProgramOp op = simple_op(ProgramOpTag::Round);
            op.function = node.function;
            out.push_back(op);
            return true;
        }
        if (compiles_as_call1(node.function) && node.args.size() == 1 && !node.args[0].is_range) {
            if (!compile_formula_vm(*node.args[0].expr, base_row, base_col, out)) return false;
            ProgramOp op = simple_op(ProgramOpTag::Call1);
            op.function = node.function;
            out.push_back(op);
            return true;
        }
        return false;
    default: return false;
    }
}

// ---------------------------------------------------------------------------
// run_formula_program

Value run_formula_program(const EvalContext& ctx, const FormulaProgram& program, uint32_t base_row, uint32_t base_col,
                          EvalMemo& memo, EvalStack& stack) {
    // Depth, not length, decides how many slots are needed: A1+A2+A3 never holds more than two
    // values, while each right-nested bracket, as in A1+(A2+(A3+A4)), adds one.
    double fixed[16];
    std::vector<double> grown;  // used only past 16 values
    double* values = fixed;
    size_t capacity = 16, top = 0;
    auto push = [&](double x) {
        if (top == capacity) {
            grown.assign(values, values + top);
            grown.resize(capacity * 2);
            values = grown.data();
            capacity *= 2;
        }
        values[top++] = x;
    };
    // Steps run strictly in order and the first error ends the program, so with errors in both
    // operands the left one is reported.
    for (const ProgramOp& op : program.ops) {
        switch (op.tag) {
        case ProgramOpTag::PushConst: push(op.constant); break;
        case ProgramOpTag::PushCell: {
            int64_t r = (int64_t)base_row + op.row_offset, c = (int64_t)base_col + op.col_offset;
            double x = 0;
            // A position outside the unsigned 32-bit range is not evaluated and counts as 0.
            if (r >= 0 && r <= UINT32_MAX && c >= 0 && c <= UINT32_MAX) {
                // Reading a cell can evaluate that cell's own formula, which is why memo and stack
                // are passed on.
                NumberResult n = eval_cell_arith_number(ctx, ctx.sheet, (uint32_t)r, (uint32_t)c, memo, stack);
                if (!n.ok()) return make_error(n.error);
                x = n.number;
            }
            push(x);
            break;
        }
        case ProgramOpTag::SumRange: {
            // Offsets from the base the program was compiled for give back the range's own corners.
            EvalArg range;
            range.is_range = true;
            range.sheet = ctx.sheet;
            range.row_min = (uint32_t)((int64_t)base_row + op.row_offset);
            range.col_min = (uint32_t)((int64_t)base_col + op.col_offset);
            range.row_max = (uint32_t)((int64_t)base_row + op.row_offset_end);
            range.col_max = (uint32_t)((int64_t)base_col + op.col_offset_end);
            NumberResult n = sum_range_numbers(ctx, range, memo, stack);
            if (!n.ok()) return make_error(n.error);
            push(n.number);
            break;
        }
        case ProgramOpTag::Round: {
            // The digits as value_to_i32 reads a number.
            double d = values[--top];
            // Infinity and NaN have no integer digit count, so they give an error before
            // clamp_to_i32 sees them.
            if (!std::isfinite(d)) return make_error(ErrorCode::Value);
            RoundMode mode = op.function == FN_ROUND     ? RoundMode::Nearest
                             : op.function == FN_ROUNDUP ? RoundMode::Up
                                                         : RoundMode::Down;
            // The digits were popped and the number is overwritten in place, so the step leaves
            // one value fewer: 2.345 and 2 become the single rounded result.
            values[top - 1] = round_number(values[top - 1], clamp_to_i32(d), mode);
            break;
        }
        case ProgramOpTag::Neg: values[top - 1] = -values[top - 1]; break;
        case ProgramOpTag::Percent: values[top - 1] = values[top - 1] / 100; break;
        case ProgramOpTag::Call1: {
            NumberResult n = eval_unary_math(op.function, values[top - 1]);
            if (!n.ok()) return make_error(n.error);
            values[top - 1] = n.number;
            break;
        }
        // The binary operators share this branch. The right operand was pushed last and is popped
        // first: for 7-2, b is 2, a is 7, and 5 replaces the 7.
        default: {
            double b = values[--top];
            double a = values[top - 1];
            double r = 0;
            switch (op.tag) {
            case ProgramOpTag::Add: r = a + b; break;
            case ProgramOpTag::Sub: r = a - b; break;
            case ProgramOpTag::Mul: r = a * b; break;
            case ProgramOpTag::Div:
                // Tested before dividing, since floating-point division would yield infinity or
                // NaN instead of an error. Negative zero compares equal to 0 and is caught too.
                if (b == 0) return make_error(ErrorCode::Div0);
                r = a / b;
                break;
            // Pow is the one operator compile_formula_vm emits that the cases above leave over.
            default: r = std::pow(a, b); break;
            }
            values[top - 1] = r;
            break;
        }
        }
    }
    // A compiled formula leaves exactly one value here; an empty program gives 0.
    return make_number(top ? values[top - 1] : 0);
}

// ---------------------------------------------------------------------------
// eval_formula

// Each formula has a budget of its own: the formula that read this cell resumes with what
// it had spent. A formula past its budget gives "#CALC!" even when an IFERROR inside it
// caught the errors the spent budget produced.
static std::optional<Value> tree_road_of(const EvalContext& ctx, const FormulaAst& ast, EvalMemo& memo,
                                         EvalStack& stack) {
    // The counter is shared through the stack, so it is saved, zeroed and put back. A reader that
    // had spent 300 resumes at 300, whatever this formula used.
    const uint64_t reader_work = stack.work;
    stack.work = 0;
    std::optional<Value> v = eval_expr(ctx, ast, memo, stack, nullptr);
    // Must be read before the restore below, or the reader's spending would be compared with the
    // limit.
    const bool spent = stack.work > stack.work_limit;
    stack.work = reader_work;
    if (spent) return make_error(ErrorCode::Calc);
    return v;
}

// Absent when no tree can be had for the text; otherwise the tree runs under its own budget.
static std::optional<Value> tree_road(const EvalContext& ctx, const SharedText& text, EvalMemo& memo, EvalStack& stack) {
    std::optional<SharedAst> ast = get_or_parse_ast(*ctx.ast_cache, ctx.shared_asts, text);
    if (!ast) return std::nullopt;
    return tree_road_of(ctx, **ast, memo, stack);
}

// Judges the root alone. ABS(A1) stays on the tree although compile_formula_vm could translate it,
// while ABS(A1)+1 is tried because its root is an addition.
static bool compiled_root(const FormulaAst& node) {
    AstKind k = node.kind;
    return k == AstKind::Binary || k == AstKind::Negate || k == AstKind::Percent ||
           (k == AstKind::Call && (node.function == FN_SUM || node.function == FN_ROUND ||
                                   node.function == FN_ROUNDUP || node.function == FN_ROUNDDOWN));
}

std::optional<Value> eval_formula(const EvalContext& ctx, const SharedText& text, EvalMemo& memo, EvalStack& stack) {
    if (!ctx.program_cache) return tree_road(ctx, text, memo, stack);
    // The entry is copied out: running it may insert into the maps and rehash them.
    ProgramEntry entry;
    bool found = false;
    // The shared programs are searched first and only read here; new entries go into
    // ctx.program_cache.
    if (ctx.shared_programs && !ctx.shared_programs->empty()) {
        auto it = ctx.shared_programs->find(std::string_view(*text));
        if (it != ctx.shared_programs->end()) { entry = it->second; found = true; }
    }
    if (!found) {
        auto it = ctx.program_cache->map.find(std::string_view(*text));
        if (it != ctx.program_cache->map.end()) { entry = it->second; found = true; }
    }
    if (!found) {
        // Compiling needs a base cell, taken from the top of the evaluation stack. Without one on
        // this sheet the tree is used and nothing is cached, so a later call can still compile the
        // text.
        if (stack.cells.empty() || stack.cells.back().sheet != ctx.sheet) return tree_road(ctx, text, memo, stack);
        const Sheet& sheet = ctx.sheets->at(ctx.sheet);
        // Stack positions are relative to the sheet's origin and references are not, so the origin
        // is added: stack row 4 with origin_row 100 gives base row 104.
        entry.base_row = stack.cells.back().row + sheet.origin_row;
        entry.base_col = stack.cells.back().col + sheet.origin_col;
        std::optional<SharedAst> ast = get_or_parse_ast(*ctx.ast_cache, ctx.shared_asts, text);
        if (ast && compiled_root(**ast)) {
            // A fresh list for each attempt, so the steps of a failed compile vanish with it.
            std::vector<ProgramOp> ops;
            if (compile_formula_vm(**ast, entry.base_row, entry.base_col, ops))
                entry.program = intern_program(*ctx.program_cache, std::move(ops));
        }
        // Stored even without a program. Such an entry marks the text as one for the tree and
        // spares later calls another attempt to compile it.
        ctx.program_cache->map.insert_or_assign(text, entry);
    }
    if (!entry.program) return tree_road(ctx, text, memo, stack);
    // The base is the entry's, not the current cell's. Entries are keyed by text, and the same
    // text names the same cells wherever it stands; offsets added to another base would read the
    // wrong ones.
    return run_formula_program(ctx, *entry.program, entry.base_row, entry.base_col, memo, stack);
}

// The road the index found before the batch gives what eval_formula would find by text.
std::optional<Value> eval_indexed_formula(const EvalContext& ctx, uint32_t slot, EvalMemo& memo, EvalStack& stack) {
    const FormulaIndex& index = *ctx.formula_index;
    // Falls back to the lookup by text when the slot has no known road, so index.texts must cover
    // every slot passed in, even those beyond index.roads.
    if (!ctx.program_cache || slot >= index.roads.size() || !index.roads[slot].known)
        return eval_formula(ctx, index.texts[slot], memo, stack);
    const FormulaRoad& road = index.roads[slot];
    if (road.program) return run_formula_program(ctx, *road.program, road.base_row, road.base_col, memo, stack);
    // A known road with neither program nor tree gives no value, as tree_road does when it gets no
    // tree.
    if (!road.ast) return std::nullopt;
    return tree_road_of(ctx, *road.ast, memo, stack);
}
