// bloomberg_functions.h: BDP, BDH and BQL for the expression evaluator.
//
// The engine knows their names and ids but not their handlers: the program calls
// register_bloomberg_functions once at start-up, before any evaluation; until then they
// give "#NAME?" like any unserved id.
#pragma once
#include <string>
#include <vector>

#include "formula/eval/builtins.h"
#include "formula/eval/eval.h"

// The family's table, and its joining the engine's dispatch (repeat calls change nothing).
BuiltinTable bloomberg_functions();
void register_bloomberg_functions();

// Never fails: without a client "#N/A"; too few arguments "#VALUE!"; otherwise the cached
// answer (pending and failures as Text values).
Value fn_bloomberg(const EvalContext& ctx, BuiltinFunction id, const std::vector<EvalArg>& args, EvalMemo& memo,
                   EvalStack& stack);
// The YYYYMMDD text of a BDH start or end argument.
std::string bbg_date_argument(const Value& v);
