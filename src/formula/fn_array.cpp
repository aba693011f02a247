// fn_array.cpp: dynamic-array and lambda functions.
// Not built yet: the table is empty, so these ids give "#NAME?".
#include "formula/builtins.h"

BuiltinTable array_functions() { return {}; }
