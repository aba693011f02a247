// bench_report.h: the --bench report on one workbook file.
//
// Loads the file headless, reports load time, sheet sizes, a memory model of the grid,
// imported colours, a second layout scan (.xlsx/.xlsm), and a check of every formula
// against the value the file stored for it.
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formula/eval/value.h"
#include "model/cell.h"

struct Workbook;

// One formula whose result differs from the stored value, classified as the report does.
struct FormulaDifference {
    enum Kind { Live, Suspect, ValueVsValue } kind;
    std::string sheet, cell, formula, ours, cached;
};

// A formula that reads (on its own sheet, directly or through other formulas) one the engine
// cannot evaluate, whose file stored a value other than "#NAME?", gets "#NAME?" from it, so
// it is not compared: it counts as reading unsupported, beside the unsupported ones.
// Formulas of other sheets read the stored values.
struct FormulaCheck {
    uint64_t computable = 0, unsupported = 0, matching = 0, differing = 0;
    uint64_t reading_unsupported = 0;
    std::vector<std::string> reading_unsupported_cells;  // "Sheet!A1", at most 15
    uint64_t live = 0, suspects = 0, value_vs_value = 0;
    std::vector<std::pair<std::string, uint64_t>> error_kinds;  // in order of first sight
    std::vector<std::string> samples;                           // at most 15
    std::vector<FormulaDifference> differences;
};

// Evaluates every formula cell (one memo per sheet) and compares it with the stored value.
// Call it on a thread with the evaluator's stack (run_with_eval_stack).
FormulaCheck check_workbook_formulas(Workbook& wb);

// Writes the report to bench_out.txt in the working folder and to standard output.
void run_bench_report(const std::string& path);
// The report text itself.
std::string build_bench_report(const std::string& path);

// Whether our result agrees with the value the file stored.
bool values_match(const Value& ours, const Cell* stored);
// ASCII letters and digits, letters lower-cased: "#DIV/0!" gives "div0".
std::string error_match_key(std::string_view text);
// Whether the formula calls a volatile or live-data function.
bool is_volatile_formula(std::string_view text);
