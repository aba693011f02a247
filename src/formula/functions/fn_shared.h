// fn_shared.h: helpers that several built-in families share.
//
// Index:
//   wildcard_match, wildcard_match_folding_text   "*", "?" and "~" matching (criteria, lookups)
//   arg_to_array     any argument as a rectangle of values (lookups, dynamic arrays)
#pragma once
#include <string_view>

#include "formula/eval/eval.h"

// "*" matches any run of characters (also none), "?" exactly one, "~" makes the next
// character literal (a "~" at the end is itself literal). Characters are Unicode scalar
// values. Case-sensitive: callers lower-case A-Z on both sides first. An empty pattern
// matches only the empty text.
bool wildcard_match(std::string_view pattern, std::string_view text);
// The same with A-Z of the text read as a-z (pattern already lower-cased), without
// copying the text.
bool wildcard_match_folding_text(std::string_view lower_pattern, std::string_view text);

// A range as the Array of its cells (each read with eval_cell_reference, row by row), an
// Array value unchanged (shared), any other value as one row and one column holding it.
// The result is always an Array, except "#NUM!" for a range beyond MAX_RANGE_CELLS.
Value arg_to_array(const EvalContext& ctx, const EvalArg& arg, EvalMemo& memo, EvalStack& stack);
