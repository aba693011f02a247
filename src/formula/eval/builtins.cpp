// builtins.cpp: the dispatch table, gathered once from the family tables.
#include "formula/eval/builtins.h"

namespace {
// Unfilled places stay null, which is how builtin_entry reports an id that no family serves.
struct DispatchTable {
    const BuiltinEntry* by_id[BUILTIN_FUNCTION_COUNT] = {};
};

// Stores pointers into the family's own rows and copies nothing. The first row to claim an id
// keeps it, so the order of `families` decides a tie.
void add_family(DispatchTable& t, const BuiltinTable& f) {
    for (size_t i = 0; i < f.count; ++i)
        if (f.entries[i].id < BUILTIN_FUNCTION_COUNT && !t.by_id[f.entries[i].id]) t.by_id[f.entries[i].id] = &f.entries[i];
}

DispatchTable build_table() {
    DispatchTable t;
    const BuiltinTable families[] = {core_functions(),     date_functions(),     math_functions(), text_functions(),
                                     criteria_functions(), lookup_functions(), array_functions()};
    for (const BuiltinTable& f : families) add_family(t, f);
    return t;
}

// The static is built on first use, so a family registered during another file's static
// initialisation still finds the engine's rows in place.
DispatchTable& dispatch_table() {
    static DispatchTable table = build_table();
    return table;
}
}  // namespace

void register_builtin_family(BuiltinTable family) { add_family(dispatch_table(), family); }

const BuiltinEntry* builtin_entry(unsigned id) {
    if (id >= BUILTIN_FUNCTION_COUNT) return nullptr;
    return dispatch_table().by_id[id];
}

Value dispatch_builtin(const EvalContext& ctx, BuiltinFunction id, const std::vector<EvalArg>& args, EvalMemo& memo,
                       EvalStack& stack) {
    const BuiltinEntry* e = builtin_entry(id);
    if (!e) return make_error(ErrorCode::Name);
    // With a row of {3, 3}, two or four arguments give #VALUE! and the handler does not run.
    if (args.size() < e->min_args || (e->max_args != ARGS_ANY && args.size() > e->max_args))
        return make_error(ErrorCode::Value);
    return finite_result(e->handler(ctx, id, args, memo, stack));
}
