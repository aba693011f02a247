// Fuzz target: arbitrary formula text typed into a small workbook and evaluated on both
// paths, on the evaluation stack.
#include <cstddef>
#include <cstdint>
#include <string>

#include "bloomberg/bloomberg_functions.h"
#include "formula/eval/eval.h"
#include "model/workbook.h"

namespace {
// Stores the input as the formula in B2 of a two-sheet workbook, then evaluates B2 and its
// dependent C2, first without the program cache and then with it. Run carries the workbook and
// that choice through the void pointer which run_with_eval_stack takes beside evaluate. Both
// passes use the same workbook and its AST cache.
struct Run {
    Workbook* wb;
    bool with_programs;
};

void evaluate(void* p) {
    Run* run = static_cast<Run*>(p);
    Workbook& wb = *run->wb;
    for (uint32_t col : {1u, 2u}) {
        EvalContext ctx = build_eval_context(wb.sheets, 0, wb.ast_cache);
        if (run->with_programs) ctx.program_cache = &engine_cache(wb.program_cache);
        EvalMemo memo;
        EvalStack stack;
        eval_stack_start(stack, EvalCell{0, 1, col});
        auto f = wb.sheets[0].formulas.find(CellKey{1, col});
        // A cell without a formula entry is skipped, since the iterator is dereferenced below.
        if (f == wb.sheets[0].formulas.end()) continue;
        auto v = eval_formula(ctx, f->second, memo, stack);
        if (v) {
            value_display_text(*v);
            value_to_cell(*v);
        }
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The comma expression makes registration run once per process, on the first call.
    static const bool registered = (register_bloomberg_functions(), true);
    (void)registered;
    if (size > 2048) return 0;
    Workbook wb;
    wb.sheets.push_back(new_sheet("Sheet1", 3, 3));
    wb.sheets.push_back(new_sheet("Data", 2, 2));
    Sheet& s = wb.sheets[0];
    set_cell_from_input(s, 0, 0, "1");
    set_cell_from_input(s, 0, 1, "abc");
    set_cell_from_input(s, 0, 2, "TRUE");
    set_cell_from_input(s, 1, 0, "=A1+1");
    set_cell_from_input(s, 1, 1, "=" + std::string(reinterpret_cast<const char*>(data), size));
    set_cell_from_input(s, 1, 2, "=B2*2+A2");
    // A3 reads B2, so an input that mentions A3 closes a cycle.
    set_cell_from_input(s, 2, 0, "=B2");
    set_cell_from_input(wb.sheets[1], 0, 0, "5");
    for (bool with_programs : {false, true}) {
        Run run{&wb, with_programs};
        run_with_eval_stack(evaluate, &run);
    }
    return 0;
}
