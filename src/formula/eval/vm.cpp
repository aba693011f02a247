// vm.cpp: compiling arithmetic formulas, running them, and eval_formula's choice of path.
//
// Index:
//   compile_node, compile_shape_program (IF: compile_condition, compile_if)
//   run_formula_program (typed and result cells, the reads of skipped ops)
//   eval_formula, eval_indexed_formula (and the tree road a program hands back to; the
//   recalculation's memory budget charged for the value, eval_memory.h)
#include "formula/eval/vm.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "formula/eval/eval_memory.h"
#include "formula/functions/fn_math.h"

// ---------------------------------------------------------------------------
// compile_node, compile_shape_program

static bool compiles_as_call1(BuiltinFunction id) {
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

namespace {
// The base the tree was parsed at, the base the program runs at, and whether a compiled
// reference has a "$" part (whose offset then depends on the program's base). With `sheets`,
// references to other sheets compile, their names inserted there.
struct CompileBase {
    uint32_t tree_row, tree_col, base_row, base_col;
    bool fixed_part = false;
    std::vector<std::string>* sheets = nullptr;
};
}  // namespace

static bool offset_fits(int64_t d) { return d >= INT32_MIN && d <= INT32_MAX; }

namespace {
// What a node's value is for. Arithmetic reads a cell as value_to_arith_number does; a
// comparison operand or an IF condition (Typed) must also tell texts apart; the formula's
// result (an IF branch at the top) is the cell's value itself. Only cell references and IF
// compile differently by use: every other node gives a number.
enum class Use : uint8_t { Arith, Typed, Result };
}  // namespace

static bool compile_node(const FormulaAst& node, CompileBase& b, std::vector<ProgramOp>& out, Use use);

static bool is_comparison(FormulaOp op) {
    return op == FormulaOp::Eq || op == FormulaOp::Ne || op == FormulaOp::Lt || op == FormulaOp::Le ||
           op == FormulaOp::Gt || op == FormulaOp::Ge;
}

static ProgramOpTag comparison_tag(FormulaOp op) {
    switch (op) {
    case FormulaOp::Eq: return ProgramOpTag::CmpEq;
    case FormulaOp::Ne: return ProgramOpTag::CmpNe;
    case FormulaOp::Lt: return ProgramOpTag::CmpLt;
    case FormulaOp::Le: return ProgramOpTag::CmpLe;
    case FormulaOp::Gt: return ProgramOpTag::CmpGt;
    default: return ProgramOpTag::CmpGe;
    }
}

// An IF condition: a comparison of two operands, or a value read as a condition.
static bool compile_condition(const FormulaAst& node, CompileBase& b, std::vector<ProgramOp>& out) {
    if (node.kind != AstKind::Binary || !is_comparison(node.op)) return compile_node(node, b, out, Use::Typed);
    if (!compile_node(*node.left, b, out, Use::Typed)) return false;
    if (!compile_node(*node.right, b, out, Use::Typed)) return false;
    out.push_back(simple_op(comparison_tag(node.op)));
    return true;
}

// Only the taken branch runs, as only its value is the IF's. A missing third argument is
// FALSE: the formula's result as such, 0 wherever it is read as a number.
static bool compile_if(const FormulaAst& node, CompileBase& b, std::vector<ProgramOp>& out, Use use) {
    if (node.args.size() != 2 && node.args.size() != 3) return false;
    for (const FormulaArg& a : node.args)
        if (a.is_range) return false;
    if (!compile_condition(*node.args[0].expr, b, out)) return false;
    size_t jump = out.size();
    out.push_back(simple_op(ProgramOpTag::JumpIfFalse));
    if (!compile_node(*node.args[1].expr, b, out, use)) return false;
    size_t skip = out.size();
    out.push_back(simple_op(ProgramOpTag::Else));
    out[jump].target = (uint32_t)out.size();
    if (node.args.size() == 3) {
        if (!compile_node(*node.args[2].expr, b, out, use)) return false;
    } else {
        out.push_back(simple_op(use == Use::Result ? ProgramOpTag::ReturnFalse : ProgramOpTag::PushConst));
    }
    out.push_back(simple_op(ProgramOpTag::EndIf));
    out[skip].target = (uint32_t)out.size();
    return true;
}

static bool compile_node(const FormulaAst& node, CompileBase& b, std::vector<ProgramOp>& out, Use use) {
    switch (node.kind) {
    case AstKind::Number: {
        ProgramOp op = simple_op(ProgramOpTag::PushConst);
        op.constant = node.number;
        out.push_back(op);
        return true;
    }
    case AstKind::CellRef: {
        uint16_t sheet = 0;
        if (node.sheet) {
            if (!b.sheets) return false;
            auto at = std::find(b.sheets->begin(), b.sheets->end(), *node.sheet);
            if (at == b.sheets->end()) {
                if (b.sheets->size() == UINT16_MAX) return false;
                at = b.sheets->insert(at, *node.sheet);
            }
            sheet = (uint16_t)(at - b.sheets->begin() + 1);
        }
        RefPoint p = cell_ref_point(node);
        int64_t dr = (int64_t)ref_row_at(p, b.tree_row) - b.base_row;
        int64_t dc = (int64_t)ref_col_at(p, b.tree_col) - b.base_col;
        if (!offset_fits(dr) || !offset_fits(dc)) return false;
        b.fixed_part = b.fixed_part || !p.row_relative || !p.col_relative;
        if (use != Use::Arith) out.push_back(simple_op(use == Use::Typed ? ProgramOpTag::TypedCell : ProgramOpTag::ResultCell));
        ProgramOp op = simple_op(ProgramOpTag::PushCell);
        op.sheet = sheet;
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
        default: return false;
        }
        if (!compile_node(*node.left, b, out, Use::Arith)) return false;
        if (!compile_node(*node.right, b, out, Use::Arith)) return false;
        out.push_back(simple_op(tag));
        return true;
    }
    case AstKind::Negate:
    case AstKind::Percent:
        if (!compile_node(*node.left, b, out, Use::Arith)) return false;
        out.push_back(simple_op(node.kind == AstKind::Negate ? ProgramOpTag::Neg : ProgramOpTag::Percent));
        return true;
    case AstKind::Call:
        if (node.function == FN_PI && node.args.empty()) {
            ProgramOp op = simple_op(ProgramOpTag::PushConst);
            op.constant = 3.141592653589793;
            out.push_back(op);
            return true;
        }
        if (node.function == FN_SUM && node.args.size() == 1 && node.args[0].is_range && !node.args[0].sheet_first &&
            !node.args[0].sheet_second) {
            const FormulaArg& a = node.args[0];
            RefBox box = formula_arg_box(a, b.tree_row, b.tree_col);
            int64_t r0 = (int64_t)box.row_min - b.base_row, c0 = (int64_t)box.col_min - b.base_col;
            int64_t r1 = (int64_t)box.row_max - b.base_row, c1 = (int64_t)box.col_max - b.base_col;
            for (int64_t d : {r0, c0, r1, c1})
                if (!offset_fits(d)) return false;
            b.fixed_part = b.fixed_part || !a.first.row_relative || !a.first.col_relative || !a.second.row_relative ||
                           !a.second.col_relative;
            ProgramOp op = simple_op(ProgramOpTag::SumRange);
            op.row_offset = (int32_t)r0;
            op.col_offset = (int32_t)c0;
            op.row_offset_end = (int32_t)r1;
            op.col_offset_end = (int32_t)c1;
            out.push_back(op);
            return true;
        }
        if ((node.function == FN_ROUND || node.function == FN_ROUNDUP || node.function == FN_ROUNDDOWN) &&
            (node.args.size() == 1 || node.args.size() == 2) && !node.args[0].is_range &&
            (node.args.size() == 1 || !node.args[1].is_range)) {
            if (!compile_node(*node.args[0].expr, b, out, Use::Arith)) return false;
            if (node.args.size() == 2) {
                if (!compile_node(*node.args[1].expr, b, out, Use::Arith)) return false;
            } else {
                out.push_back(simple_op(ProgramOpTag::PushConst));  // no digits: 0
            }
            ProgramOp op = simple_op(ProgramOpTag::Round);
            op.function = node.function;
            out.push_back(op);
            return true;
        }
        if (node.function == FN_IF) return compile_if(node, b, out, use);
        if (compiles_as_call1(node.function) && node.args.size() == 1 && !node.args[0].is_range) {
            if (!compile_node(*node.args[0].expr, b, out, Use::Arith)) return false;
            ProgramOp op = simple_op(ProgramOpTag::Call1);
            op.function = node.function;
            out.push_back(op);
            return true;
        }
        return false;
    default: return false;
    }
}

static bool compiled_root(const FormulaAst& node) {
    AstKind k = node.kind;
    return k == AstKind::Binary || k == AstKind::Negate || k == AstKind::Percent ||
           (k == AstKind::Call && (node.function == FN_SUM || node.function == FN_ROUND || node.function == FN_ROUNDUP ||
                                   node.function == FN_ROUNDDOWN || node.function == FN_IF));
}

// A tree parsed at the base, run at the same base; other sheets' names into `sheets`.
static bool compile_at_base(const FormulaAst& tree, uint32_t base_row, uint32_t base_col, std::vector<ProgramOp>& out,
                            std::vector<std::string>& sheets, bool& fixed_part) {
    if (!compiled_root(tree)) return false;
    CompileBase b{base_row, base_col, base_row, base_col, false, &sheets};
    bool ok = compile_node(tree, b, out, Use::Result);
    fixed_part = b.fixed_part;
    return ok;
}

SharedProgram compile_shape_program(const FormulaAst& tree, uint32_t base_row, uint32_t base_col, bool& per_text) {
    per_text = false;
    std::vector<ProgramOp> ops;
    std::vector<std::string> sheets;
    bool fixed_part = false;
    if (!compile_at_base(tree, base_row, base_col, ops, sheets, fixed_part)) return nullptr;
    if (fixed_part) {
        per_text = true;
        return nullptr;
    }
    auto p = std::make_shared<FormulaProgram>();
    p->ops = std::move(ops);
    p->sheets = std::move(sheets);
    return p;
}

// ---------------------------------------------------------------------------
// run_formula_program

// The tree road's comparison of two numbers: with NaN, as there, only <> holds.
static bool compare_numbers(ProgramOpTag tag, double a, double b) {
    switch (tag) {
    case ProgramOpTag::CmpEq: return a == b;
    case ProgramOpTag::CmpNe: return a != b;
    case ProgramOpTag::CmpLt: return a < b;
    case ProgramOpTag::CmpLe: return a <= b;
    case ProgramOpTag::CmpGt: return a > b;
    default: return a >= b;
    }
}

// The sheet a PushCell reads, as the tree road resolves its name; none when no sheet has it
// (the tree road's "#REF!").
static inline std::optional<uint32_t> op_sheet(const EvalContext& ctx, const FormulaProgram& program,
                                               const ProgramOp& op) {
    if (op.sheet == 0) return ctx.sheet;
    return resolve_sheet_name(ctx, program.sheets[op.sheet - 1]);
}

// The cell of a PushCell, or none off the grid.
static bool cell_at(const ProgramOp& op, uint32_t base_row, uint32_t base_col, uint32_t& row, uint32_t& col) {
    int64_t r = (int64_t)base_row + op.row_offset, c = (int64_t)base_col + op.col_offset;
    if (r < 0 || r > UINT32_MAX || c < 0 || c > UINT32_MAX) return false;
    row = (uint32_t)r;
    col = (uint32_t)c;
    return true;
}

// The range of a SumRange: offsets from the base the program was compiled for give back the
// range's own corners.
static EvalArg range_of(const EvalContext& ctx, const ProgramOp& op, uint32_t base_row, uint32_t base_col) {
    EvalArg range;
    range.is_range = true;
    range.sheet = ctx.sheet;
    range.row_min = (uint32_t)((int64_t)base_row + op.row_offset);
    range.col_min = (uint32_t)((int64_t)base_col + op.col_offset);
    range.row_max = (uint32_t)((int64_t)base_row + op.row_offset_end);
    range.col_max = (uint32_t)((int64_t)base_col + op.col_offset_end);
    return range;
}

namespace {
// A cell read as a comparison operand or condition: its number, or the program ends with
// the error, or hands the formula back.
struct TypedRead {
    double number = 0;
    ErrorCode error = ErrorCode::None;
    bool handed_back = false;
};
}  // namespace

// A number, TRUE/FALSE and a blank compare and test as they read in arithmetic; a text, an
// array or a lambda compares or tests otherwise.
[[gnu::noinline]] static TypedRead read_typed_cell(const EvalContext& ctx, const FormulaProgram& program,
                                                   const ProgramOp& op, uint32_t base_row, uint32_t base_col,
                                                   EvalMemo& memo, EvalStack& stack) {
    std::optional<uint32_t> sheet = op_sheet(ctx, program, op);
    if (!sheet) return {0, ErrorCode::Ref, false};
    uint32_t row, col;
    if (!cell_at(op, base_row, base_col, row, col)) return {};
    Value v = eval_cell_reference(ctx, *sheet, row, col, memo, stack);
    switch (v.kind) {
    case ValueKind::Number: return {v.number, ErrorCode::None, false};
    case ValueKind::Bool: return {v.boolean ? 1.0 : 0.0, ErrorCode::None, false};
    case ValueKind::Empty: return {};
    case ValueKind::Error: return {0, v.error, false};
    default: return {0, ErrorCode::None, true};
    }
}

// A cell that is the formula's result: its value itself (a blank hands the formula back).
[[gnu::noinline]] static Value read_result_cell(const EvalContext& ctx, const FormulaProgram& program,
                                                const ProgramOp& op, uint32_t base_row, uint32_t base_col,
                                                EvalMemo& memo, EvalStack& stack) {
    std::optional<uint32_t> sheet = op_sheet(ctx, program, op);
    if (!sheet) return make_error(ErrorCode::Ref);
    uint32_t row, col;
    if (!cell_at(op, base_row, base_col, row, col)) return Value{};
    return eval_cell_reference(ctx, *sheet, row, col, memo, stack);
}

// The tree road evaluates every part of a formula: the IF branch not taken, and what follows
// an error. Cells read there evaluate on demand then, with this formula's cell on the stack,
// so a cycle through it gives them "#CIRC!". A program skipping such ops still makes their
// reads, in order, for those cells to get what the tree road gives them.
[[gnu::noinline]] static void make_skipped_reads(const EvalContext& ctx, const FormulaProgram& program, size_t from,
                                                 size_t to, uint32_t base_row, uint32_t base_col, EvalMemo& memo,
                                                 EvalStack& stack) {
    const ProgramOp* ops = program.ops.data();
    for (size_t i = from; i < to; ++i) {
        const ProgramOp& op = ops[i];
        uint32_t row, col;
        if (op.tag == ProgramOpTag::PushCell && cell_at(op, base_row, base_col, row, col)) {
            if (std::optional<uint32_t> sheet = op_sheet(ctx, program, op))
                eval_cell_arith_number(ctx, *sheet, row, col, memo, stack);
        } else if (op.tag == ProgramOpTag::SumRange) {
            sum_range_numbers(ctx, range_of(ctx, op, base_row, base_col), memo, stack);
        }
    }
}

[[gnu::noinline]] static void grow_values(std::vector<double>& grown, double*& values, size_t& capacity, size_t top) {
    grown.assign(values, values + top);
    grown.resize(capacity * 2);
    values = grown.data();
    capacity *= 2;
}

Value run_formula_program(const EvalContext& ctx, const FormulaProgram& program, uint32_t base_row, uint32_t base_col,
                          EvalMemo& memo, EvalStack& stack) {
    double fixed[16];
    std::vector<double> grown;  // used only past 16 values
    double* values = fixed;
    size_t capacity = 16, top = 0;
    auto push = [&](double x) {
        if (top == capacity) grow_values(grown, values, capacity, top);
        values[top++] = x;
    };
    const ProgramOp* ops = program.ops.data();
    const size_t count = program.ops.size();
    size_t i = 0;
    // The program's result before its last ops: their reads are made first.
    auto ends_with = [&](Value v) {
        make_skipped_reads(ctx, program, i + 1, count, base_row, base_col, memo, stack);
        return v;
    };
    for (; i < count; ++i) {
        const ProgramOp& op = ops[i];
        switch (op.tag) {
        case ProgramOpTag::PushConst:
            if (!std::isfinite(op.constant)) return ends_with(make_error(ErrorCode::Num));
            push(op.constant);
            break;
        case ProgramOpTag::PushCell: {
            uint32_t row, col;
            double x = 0;
            uint32_t sheet = ctx.sheet;
            if (op.sheet) {
                std::optional<uint32_t> named = op_sheet(ctx, program, op);
                if (!named) return ends_with(make_error(ErrorCode::Ref));
                sheet = *named;
            }
            if (cell_at(op, base_row, base_col, row, col)) {
                NumberResult n = eval_cell_arith_number(ctx, sheet, row, col, memo, stack);
                if (!n.ok()) return ends_with(make_error(n.error));
                x = n.number;
            }
            push(x);
            break;
        }
        // These read the PushCell after them their own way, and step over it.
        case ProgramOpTag::TypedCell: {
            TypedRead t = read_typed_cell(ctx, program, ops[++i], base_row, base_col, memo, stack);
            if (t.handed_back) return Value{};
            if (t.error != ErrorCode::None) return ends_with(make_error(t.error));
            push(t.number);
            break;
        }
        case ProgramOpTag::ResultCell: {
            Value v = read_result_cell(ctx, program, ops[++i], base_row, base_col, memo, stack);
            if (program_handed_back(v)) return v;
            return ends_with(std::move(v));
        }
        case ProgramOpTag::SumRange: {
            NumberResult n = sum_range_numbers(ctx, range_of(ctx, op, base_row, base_col), memo, stack);
            if (!n.ok()) return ends_with(make_error(n.error));
            push(n.number);
            break;
        }
        case ProgramOpTag::Round: {
            // The digits as value_to_i32 reads a number.
            double d = values[--top];
            if (!std::isfinite(d)) return ends_with(make_error(ErrorCode::Value));
            RoundMode mode = op.function == FN_ROUND     ? RoundMode::Nearest
                             : op.function == FN_ROUNDUP ? RoundMode::Up
                                                         : RoundMode::Down;
            values[top - 1] = round_number(values[top - 1], clamp_to_i32(d), mode);
            break;
        }
        case ProgramOpTag::Neg: values[top - 1] = -values[top - 1]; break;
        case ProgramOpTag::Percent: values[top - 1] = values[top - 1] / 100; break;
        case ProgramOpTag::Call1: {
            NumberResult n = eval_unary_math(op.function, values[top - 1]);
            if (!n.ok()) return ends_with(make_error(n.error));
            values[top - 1] = n.number;
            break;
        }
        case ProgramOpTag::CmpEq: case ProgramOpTag::CmpNe: case ProgramOpTag::CmpLt:
        case ProgramOpTag::CmpLe: case ProgramOpTag::CmpGt: case ProgramOpTag::CmpGe: {
            double b = values[--top];
            values[top - 1] = compare_numbers(op.tag, values[top - 1], b) ? 1.0 : 0.0;
            break;
        }
        case ProgramOpTag::JumpIfFalse: {
            // value_to_bool of a number: NaN is true.
            double x = values[--top];
            if (x == 0) {
                make_skipped_reads(ctx, program, i + 1, op.target, base_row, base_col, memo, stack);
                i = op.target - 1;
            }
            break;
        }
        case ProgramOpTag::Else:
            make_skipped_reads(ctx, program, i + 1, op.target, base_row, base_col, memo, stack);
            i = op.target - 1;
            break;
        case ProgramOpTag::EndIf: break;
        case ProgramOpTag::ReturnFalse: return ends_with(make_bool(false));
        default: {
            double b = values[--top];
            double a = values[top - 1];
            double r = 0;
            switch (op.tag) {
            case ProgramOpTag::Add: r = a + b; break;
            case ProgramOpTag::Sub: r = a - b; break;
            case ProgramOpTag::Mul: r = a * b; break;
            case ProgramOpTag::Div:
                if (b == 0) return ends_with(make_error(ErrorCode::Div0));
                r = a / b;
                break;
            default: r = std::pow(a, b); break;
            }
            if (!std::isfinite(r)) return ends_with(make_error(ErrorCode::Num));
            values[top - 1] = r;
            break;
        }
        }
    }
    return finite_number(top ? values[top - 1] : 0);
}

// ---------------------------------------------------------------------------
// eval_formula

// Each formula has a budget of its own: the formula that read this cell resumes with what
// it had spent. A formula past its budget gives "#CALC!" even when an IFERROR inside it
// caught the errors the spent budget produced. The tree is read at the given base.
static std::optional<Value> tree_road_of(const EvalContext& ctx, const FormulaAst& ast, uint32_t base_row,
                                         uint32_t base_col, EvalMemo& memo, EvalStack& stack) {
    const uint64_t reader_work = stack.work;
    const uint32_t reader_row = stack.base_row, reader_col = stack.base_col;
    stack.work = 0;
    stack.base_row = base_row;
    stack.base_col = base_col;
    std::optional<Value> v = eval_expr(ctx, ast, memo, stack, nullptr);
    const bool spent = stack.work > stack.work_limit;
    stack.work = reader_work;
    stack.base_row = reader_row;
    stack.base_col = reader_col;
    if (spent) return make_error(ErrorCode::Calc);
    return v;
}

// Each text parsed on its own (shared trees off).
static std::optional<Value> tree_road(const EvalContext& ctx, const SharedText& text, EvalMemo& memo, EvalStack& stack) {
    std::optional<SharedAst> ast = get_or_parse_ast(*ctx.ast_cache, ctx.shared_asts, text);
    if (!ast) return std::nullopt;
    return tree_road_of(ctx, **ast, 0, 0, memo, stack);
}

// The program of a text whose "$" parts make it its own, by text as before shared trees.
static bool per_text_program(const EvalContext& ctx, const SharedText& text, const ShapeAt* at, EvalStack& stack,
                             ProgramEntry& entry) {
    // The entry is copied out: running it may insert into the maps and rehash them.
    if (ctx.shared_programs && !ctx.shared_programs->empty()) {
        auto it = ctx.shared_programs->find(std::string_view(*text));
        if (it != ctx.shared_programs->end()) { entry = it->second; return true; }
    }
    auto it = ctx.program_cache->map.find(std::string_view(*text));
    if (it != ctx.program_cache->map.end()) { entry = it->second; return true; }
    if (stack.cells.empty() || stack.cells.back().sheet != ctx.sheet) return false;
    std::vector<ProgramOp> ops;
    std::vector<std::string> sheets;
    bool fixed_part = false;
    if (at) {
        // The text's own base: its tree is the shape's read there.
        entry.base_row = at->base_row;
        entry.base_col = at->base_col;
        if (compile_at_base(**at->shape->tree, at->base_row, at->base_col, ops, sheets, fixed_part))
            entry.program = intern_program(*ctx.program_cache, std::move(ops), std::move(sheets));
    } else {
        const Sheet& sheet = ctx.sheets->at(ctx.sheet);
        entry.base_row = stack.cells.back().row + sheet.origin_row;
        entry.base_col = stack.cells.back().col + sheet.origin_col;
        std::optional<SharedAst> ast = get_or_parse_ast(*ctx.ast_cache, ctx.shared_asts, text);
        CompileBase b{0, 0, entry.base_row, entry.base_col, false, &sheets};
        if (ast && compiled_root(**ast) && compile_node(**ast, b, ops, Use::Result))
            entry.program = intern_program(*ctx.program_cache, std::move(ops), std::move(sheets));
    }
    ctx.program_cache->map.insert_or_assign(text, entry);
    return true;
}

// The text's value from its shape read at its base: the shape's program, else the text's own
// program when "$" parts make it its own, else the shape's tree.
static std::optional<Value> shape_value(const EvalContext& ctx, const SharedText& text, const ShapeAt& at,
                                        EvalMemo& memo, EvalStack& stack) {
    if (!at.shape || !at.shape->tree) return std::nullopt;
    if (ctx.program_cache && !stack.cells.empty() && stack.cells.back().sheet == ctx.sheet) {
        ProgramEntry entry;
        if (at.shape->program) {
            Value v = run_formula_program(ctx, *at.shape->program, at.base_row, at.base_col, memo, stack);
            if (!program_handed_back(v)) return v;
        } else if (at.shape->program_per_text && per_text_program(ctx, text, &at, stack, entry) && entry.program) {
            Value v = run_formula_program(ctx, *entry.program, entry.base_row, entry.base_col, memo, stack);
            if (!program_handed_back(v)) return v;
        }
    }
    return tree_road_of(ctx, **at.shape->tree, at.base_row, at.base_col, memo, stack);
}

// eval_formula before the recalculation's memory budget is charged for its value.
static std::optional<Value> formula_value(const EvalContext& ctx, const SharedText& text, EvalMemo& memo,
                                          EvalStack& stack) {
    if (!ctx.shapes) {
        if (!ctx.program_cache) return tree_road(ctx, text, memo, stack);
        ProgramEntry entry;
        if (!per_text_program(ctx, text, nullptr, stack, entry) || !entry.program) return tree_road(ctx, text, memo, stack);
        Value v = run_formula_program(ctx, *entry.program, entry.base_row, entry.base_col, memo, stack);
        if (!program_handed_back(v)) return v;
        return tree_road(ctx, text, memo, stack);
    }
    return shape_value(ctx, text, resolve_formula_shape(*ctx.ast_cache, ctx.shared_asts, text), memo, stack);
}

std::optional<Value> eval_formula(const EvalContext& ctx, const SharedText& text, EvalMemo& memo, EvalStack& stack) {
    std::optional<Value> v = formula_value(ctx, text, memo, stack);
    eval_memory_charge(v);
    return v;
}

// The slot's value as eval_formula would find it by text, its shape taken from the store.
static std::optional<Value> indexed_formula_value(const EvalContext& ctx, uint32_t slot, EvalMemo& memo,
                                                  EvalStack& stack) {
    const FormulaStore& store = *ctx.formula_store;
    const SharedText& text = formula_slot_text(store, (*ctx.sheets)[ctx.sheet], slot);
    ShapeAt at = ctx.shapes ? formula_slot_shape(store, slot) : ShapeAt{};
    if (!at.shape) return formula_value(ctx, text, memo, stack);
    const FormulaProgram* own = at.shape->program_per_text ? formula_slot_program(store, slot, at) : nullptr;
    if (ctx.program_cache && own) {
        Value v = run_formula_program(ctx, *own, at.base_row, at.base_col, memo, stack);
        if (!program_handed_back(v)) return v;
        return tree_road_of(ctx, **at.shape->tree, at.base_row, at.base_col, memo, stack);
    }
    return shape_value(ctx, text, at, memo, stack);
}

std::optional<Value> eval_indexed_formula(const EvalContext& ctx, uint32_t slot, EvalMemo& memo, EvalStack& stack) {
    std::optional<Value> v = indexed_formula_value(ctx, slot, memo, stack);
    eval_memory_charge(v);
    return v;
}
