// builtins.h: the dispatch table of the built-in functions.
//
// How a family registers. Each family lives in its own file and declares its functions
// as ONE table of BuiltinEntry rows, returned by the family's table function below:
//
//     static const BuiltinEntry TEXT_FUNCTIONS[] = {
//         {FN_LEN, 1, 1, fn_len},
//         {FN_MID, 3, 3, fn_mid},
//         {FN_CONCATENATE, 0, ARGS_ANY, fn_concatenate},
//     };
//     BuiltinTable text_functions() { return {TEXT_FUNCTIONS, std::size(TEXT_FUNCTIONS)}; }
//
// A row gives the id, the argument count the function accepts (min and max; ARGS_ANY for
// no upper bound) and the handler. The dispatcher checks the count ("#VALUE!" outside it)
// before calling the handler, so handlers only check what their count rules cannot say
// (e.g. "an even number"). Every argument is already evaluated: an EvalArg is a value or a
// range; read it with eval_arg_scalar, eval_arg_range, arg_to_i32 or by walking the range's
// cells (eval.h). Handlers return a Value and never fail; errors are values. An id that no
// table serves yields "#NAME?". An id served by two tables is a programming error caught
// by the dispatch tests.
//
// The families below are the engine's own. A library above the engine adds its family at
// start-up with register_builtin_family (the market-data library's BDP, BDH and BQL:
// register_bloomberg_functions in bloomberg/bloomberg_functions.h).
//
// Index:
//   BuiltinHandler, BuiltinEntry, BuiltinTable
//   family tables, register_builtin_family
//   dispatch_builtin, builtin_entry
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formula/eval/eval.h"

using BuiltinHandler = Value (*)(const EvalContext& ctx, BuiltinFunction id, const std::vector<EvalArg>& args,
                                 EvalMemo& memo, EvalStack& stack);

constexpr uint8_t ARGS_ANY = 255;

struct BuiltinEntry {
    BuiltinFunction id;
    uint8_t min_args;
    uint8_t max_args;  // ARGS_ANY: unbounded
    BuiltinHandler handler;
};

struct BuiltinTable {
    const BuiltinEntry* entries = nullptr;
    size_t count = 0;
};

// One table per family, each defined in its own file.
BuiltinTable core_functions();      // eval_builtins.cpp: IF IFERROR IFNA NOT NA PI RIGHT
BuiltinTable date_functions();      // fn_date.cpp: YEAR MONTH DAY DATE EDATE EOMONTH TODAY NOW WEEKDAY
BuiltinTable math_functions();      // fn_math.cpp: aggregates, math, rounding, logic, IS, IFS, CHOOSE
BuiltinTable text_functions();      // fn_text.cpp
BuiltinTable criteria_functions();  // fn_criteria.cpp: SUMIFS ... COUNTBLANK, SUMPRODUCT
BuiltinTable lookup_functions();    // fn_lookup.cpp: VLOOKUP HLOOKUP MATCH INDEX XLOOKUP XMATCH
BuiltinTable array_functions();     // fn_array.cpp: MAP ... SEQUENCE

// Adds a family from outside the engine; ids already served keep their handler. Call it at
// start-up, before any evaluation: the table is not locked. The table must outlive the
// program (a static array).
void register_builtin_family(BuiltinTable family);

// The entry serving an id, or null (unknown id or family not built).
const BuiltinEntry* builtin_entry(unsigned id);

// Checks the argument count and runs the handler; "#NAME?" for ids nobody serves.
Value dispatch_builtin(const EvalContext& ctx, BuiltinFunction id, const std::vector<EvalArg>& args, EvalMemo& memo,
                       EvalStack& stack);
