// formula_harness.h: types cells into a workbook and evaluates formulas, so that formula
// behaviour is tested as tables of formula -> expected display text.
//
//   check_formulas({{"A1", "5"}, {"Data!B2", "=A1*2"}},
//                  {{"=A1+1", "6"}, {"=Data!B2", "0"}});
//
// Sheets are created on first mention, in order; the first is "Sheet1". Each case formula
// is typed into its own cell of column AZ of Sheet1 and evaluated at once (fresh memo, the
// stack holding that cell), so formula cells it references on Sheet1 evaluate on demand,
// while formula cells on other sheets read their stored content (nothing is recalculated).
#pragma once
#include <initializer_list>
#include <string>
#include <string_view>

#include "formula/calc/formula_cache.h"
#include "formula/eval/eval.h"
#include "model/workbook.h"

struct CellInput {
    const char* ref;   // "A1", "Data!B2" or "'My Sheet'!C3"
    const char* text;  // typed as the user would, "=..." for formulas
};

struct FormulaCase {
    const char* formula;
    const char* expected;  // display text, or "<no value>"
};

struct ParsedRef {
    uint32_t sheet = 0;
    uint32_t row = 0, col = 0;  // A1 indexes
};

// The sheet is created when missing.
ParsedRef harness_ref(Workbook& wb, std::string_view ref);
void type_cell(Workbook& wb, std::string_view ref, std::string text);
// The cell's formula evaluated now, as display text ("<no value>" when it yields none);
// a cell without a formula gives its stored display text.
// With programs, the context carries the workbook's ProgramCache, so arithmetic formulas
// take the stack machine; without, every formula takes the tree road.
std::string eval_cell_text(Workbook& wb, std::string_view ref, bool with_programs = false);
// The Value itself (absent for no value).
std::optional<Value> eval_cell_value(Workbook& wb, std::string_view ref, bool with_programs = false);
// Stores the evaluated result as recalculation would (value_to_cell), for later reads.
void store_cell_result(Workbook& wb, std::string_view ref);

// Runs the table in a fresh workbook with the given cells, one EXPECT per case.
// `render` shows each result (default: the display text, "<no value>" when there is none).
void check_formulas(std::initializer_list<CellInput> cells, std::initializer_list<FormulaCase> cases,
                    std::string (*render)(const Value&) = nullptr);

// The shape the cache holds for a text's relative form, found by content; null when none.
const FormulaShape* shape_of_text(const AstCache& cache, std::string_view text);
