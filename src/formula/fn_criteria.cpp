// fn_criteria.cpp: conditional aggregates, SUMPRODUCT, COUNTA, COUNTBLANK.
// Not built yet: the table is empty, so these ids give "#NAME?".
#include "formula/builtins.h"

BuiltinTable criteria_functions() { return {}; }
