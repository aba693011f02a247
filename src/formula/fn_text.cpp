// fn_text.cpp: text functions.
// Not built yet: the table is empty, so these ids give "#NAME?".
#include "formula/builtins.h"

BuiltinTable text_functions() { return {}; }
