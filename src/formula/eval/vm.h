// vm.h: the stack machine for arithmetic formulas.
//
// Index:
//   compile_shape_program
//   run_formula_program, program_handed_back
// eval_formula (eval.h) chooses between this path and the tree road.
#pragma once
#include <vector>

#include "formula/eval/eval.h"

// Arithmetic trees compile: numbers, references (other sheets' by the names the program
// keeps), + - * / ^, signs, percent, PI(), the one-argument math calls, SUM of one same-sheet
// range, ROUND, ROUNDUP, ROUNDDOWN, and IF of two or three such arguments whose condition may
// also be a comparison of two.
// The program every text of a shape shares (its tree parsed at the base given), or null: per_text
// set when the tree compiles but a "$" part makes each text's offsets its own.
SharedProgram compile_shape_program(const FormulaAst& tree, uint32_t base_row, uint32_t base_col, bool& per_text);

// Runs a program for the base cell (A1 row and column) on the context's sheet. A blank is
// never a program's result: it says the program met a value its numbers cannot stand for
// (a text compared, say), and the caller evaluates the formula on the tree road instead.
// The cells read until then are memoised as the tree road would have read them first.
Value run_formula_program(const EvalContext& ctx, const FormulaProgram& program, uint32_t base_row, uint32_t base_col,
                          EvalMemo& memo, EvalStack& stack);
inline bool program_handed_back(const Value& v) { return v.kind == ValueKind::Empty; }
