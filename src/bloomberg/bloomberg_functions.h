// bloomberg_functions.h: BDP, BDH and BQL for the expression evaluator.
#pragma once
#include <string>
#include <vector>

#include "formula/eval.h"

// Never fails: without a client "#N/A"; too few arguments "#VALUE!"; otherwise the cached
// answer (pending and failures as Text values).
Value fn_bloomberg(const EvalContext& ctx, BuiltinFunction id, const std::vector<EvalArg>& args, EvalMemo& memo,
                   EvalStack& stack);
// The YYYYMMDD text of a BDH start or end argument.
std::string bbg_date_argument(const Value& v);
