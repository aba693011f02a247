// eval_builtins.cpp: the built-ins the evaluator serves itself.
//
// Index:
//   IF, IFERROR, IFNA, NOT, NA, PI
//   RIGHT
//   core_functions table
#include <cmath>
#include <iterator>

#include "formula/eval/builtins.h"

// An error in the condition is the result. The branch not chosen is never looked at here, so an
// error it holds does not surface.
static Value fn_if(const EvalContext& ctx, BuiltinFunction, const std::vector<EvalArg>& args, EvalMemo& memo,
                   EvalStack& stack) {
    Value cond = eval_arg_scalar(ctx, args[0], memo, stack);
    if (cond.is_error()) return cond;
    if (value_to_bool(cond)) return eval_arg_scalar(ctx, args[1], memo, stack);
    if (args.size() == 3) return eval_arg_scalar(ctx, args[2], memo, stack);
    // Two arguments and a false condition: IF(FALSE, 5) gives FALSE.
    return make_bool(false);
}

// Serves both IFERROR and IFNA, told apart by id: with "#DIV/0!" first, IFERROR gives the fallback
// and IFNA passes the error through. A fallback that is itself an error is returned as it is.
static Value fn_iferror(const EvalContext& ctx, BuiltinFunction id, const std::vector<EvalArg>& args, EvalMemo& memo,
                        EvalStack& stack) {
    Value v = eval_arg_scalar(ctx, args[0], memo, stack);
    bool replace = id == FN_IFNA ? (v.is_error() && v.error == ErrorCode::NA) : v.is_error();
    return replace ? eval_arg_scalar(ctx, args[1], memo, stack) : v;
}

static Value fn_not(const EvalContext& ctx, BuiltinFunction, const std::vector<EvalArg>& args, EvalMemo& memo,
                    EvalStack& stack) {
    Value v = eval_arg_scalar(ctx, args[0], memo, stack);
    if (v.is_error()) return v;
    return make_bool(!value_to_bool(v));
}

static Value fn_na(const EvalContext&, BuiltinFunction, const std::vector<EvalArg>&, EvalMemo&, EvalStack&) {
    return make_error(ErrorCode::NA);
}

static Value fn_pi(const EvalContext&, BuiltinFunction, const std::vector<EvalArg>&, EvalMemo&, EvalStack&) {
    return make_number(3.141592653589793);
}

// The last count characters (Unicode scalar values); errors show their text.
static Value fn_right(const EvalContext& ctx, BuiltinFunction, const std::vector<EvalArg>& args, EvalMemo& memo,
                      EvalStack& stack) {
    std::string text = value_display_text(eval_arg_scalar(ctx, args[0], memo, stack));
    uint64_t count = 1;
    if (args.size() == 2) {
        NumberResult n = value_to_arith_number(eval_arg_scalar(ctx, args[1], memo, stack));
        // An error in the count becomes "#VALUE!" whatever its kind. The sign is tested before
        // rounding down, so -0.5 fails while 0.5 counts as 0.
        if (!n.ok() || std::isnan(n.number) || n.number < 0) return make_error(ErrorCode::Value);
        double f = std::floor(n.number);
        // The literal rounds to 2^64 as a double; converting that or more, infinity included, to
        // uint64_t is undefined, hence the clamp.
        count = f >= 18446744073709551615.0 ? UINT64_MAX : (uint64_t)f;
    }
    size_t start = text.size();
    // Steps back one character a turn, stopping at the front when count exceeds the length. For
    // "aé" (61 C3 A9) and count 1, start goes 3, 2, 1, leaving "é".
    for (uint64_t taken = 0; taken < count && start > 0; ++taken) {
        --start;
        while (start > 0 && ((unsigned char)text[start] & 0xc0) == 0x80) --start;  // to the lead byte
    }
    return make_text(text.substr(start));
}

// Id, fewest and most arguments, handler. Handlers index args up to the minimum unchecked, so
// lowering one needs a size test there.
static const BuiltinEntry CORE_FUNCTIONS[] = {
    {FN_IF, 2, 3, fn_if},       {FN_IFERROR, 2, 2, fn_iferror}, {FN_IFNA, 2, 2, fn_iferror},
    {FN_NOT, 1, 1, fn_not},     {FN_NA, 0, ARGS_ANY, fn_na},    {FN_PI, 0, 0, fn_pi},
    {FN_RIGHT, 1, 2, fn_right},
};

BuiltinTable core_functions() { return {CORE_FUNCTIONS, std::size(CORE_FUNCTIONS)}; }
