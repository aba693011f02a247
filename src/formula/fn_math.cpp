// fn_math.cpp: aggregates, one-argument math, rounding, MOD, POWER, LOG, AND/OR/XOR, IS functions, IFS, CHOOSE.
// Not built yet: the table is empty, so these ids give "#NAME?".
#include "formula/builtins.h"

BuiltinTable math_functions() { return {}; }
