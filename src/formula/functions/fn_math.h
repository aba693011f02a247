// fn_math.h: the numeric routines other parts of the engine share.
//
// Index:
//   collect_number_args, sum_range_numbers, aggregate_numbers   (aggregates over ranges and values)
//   eval_unary_math                          (also run by the stack machine)
//   round_number
#pragma once
#include <vector>

#include "formula/eval/eval.h"

// The numbers of the arguments in order: ranges walk their stored cells (formula cells of
// the sheet being recalculated evaluate on demand), values go through push_value_numbers.
// The first error met ends the walk and is returned; numbers gathered so far stay in out.
ErrorCode collect_number_args(const EvalContext& ctx, const std::vector<EvalArg>& args, EvalMemo& memo,
                              EvalStack& stack, std::vector<double>& out);

// SUM of one range, as collect_number_args and aggregate_numbers give it, without a list.
NumberResult sum_range_numbers(const EvalContext& ctx, const EvalArg& range, EvalMemo& memo, EvalStack& stack);

// SUM AVERAGE MIN MAX COUNT PRODUCT MEDIAN over collected numbers; "#NAME?" for other ids.
// MEDIAN sorts a copy, so the list is not changed.
Value aggregate_numbers(BuiltinFunction id, const std::vector<double>& numbers);

// ABS INT SIGN SQRT EXP LN NORMSDIST NORMSINV of one number; "#NAME?" for other ids.
NumberResult eval_unary_math(BuiltinFunction id, double x);

enum class RoundMode : uint8_t { Nearest, Up, Down };
// x rounded at digits places (negative digits round left of the point).
double round_number(double x, int32_t digits, RoundMode mode);
