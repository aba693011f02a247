// fn_math.h: the numeric routines other parts of the engine share.
//
// Index:
//   eval_unary_math   (also run by the stack machine)
#pragma once
#include "formula/eval.h"

// ABS INT SIGN SQRT EXP LN NORMSDIST NORMSINV of one number; "#NAME?" for other ids.
NumberResult eval_unary_math(BuiltinFunction id, double x);
