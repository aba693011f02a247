// fn_lookup.cpp: VLOOKUP, HLOOKUP, MATCH, INDEX, XLOOKUP, XMATCH.
// Not built yet: the table is empty, so these ids give "#NAME?".
#include "formula/builtins.h"

BuiltinTable lookup_functions() { return {}; }
