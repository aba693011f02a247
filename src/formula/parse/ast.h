// ast.h: the parsed formula tree and parse_formula.
//
// Index:
//   RefPoint, RefBox: references relative to the tree's base
//   AstKind, FormulaArg, LambdaDef, LetBinding, FormulaAst
//   parse limits
//   parse_formula, parse_formula_tokens
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formula/parse/tokens.h"
#include "model/cell.h"

// A tree is parsed at a base cell (A1 row and column). A reference part written without
// "$" holds its distance from that base, wrapping in 32 bits, and is read back at the base
// of the text being evaluated: filled copies of a formula, which differ only in such
// parts, share one tree. parse_formula's base is A1 itself (0, 0), so there every part
// holds its own row or column.
struct RefPoint {
    uint32_t row = 0, col = 0;
    bool row_relative = false, col_relative = false;
};
inline uint32_t ref_row_at(const RefPoint& p, uint32_t base_row) { return p.row_relative ? p.row + base_row : p.row; }
inline uint32_t ref_col_at(const RefPoint& p, uint32_t base_col) { return p.col_relative ? p.col + base_col : p.col; }

// A range's corners at a base, min <= max.
struct RefBox {
    uint32_t row_min = 0, col_min = 0, row_max = 0, col_max = 0;
};
inline RefBox range_box_at(const RefPoint& a, const RefPoint& b, uint32_t base_row, uint32_t base_col) {
    uint32_t r1 = ref_row_at(a, base_row), r2 = ref_row_at(b, base_row);
    uint32_t c1 = ref_col_at(a, base_col), c2 = ref_col_at(b, base_col);
    return {r1 < r2 ? r1 : r2, c1 < c2 ? c1 : c2, r1 < r2 ? r2 : r1, c1 < c2 ? c2 : c1};
}

enum class AstKind : uint8_t { Number, Text, Bool, CellRef, Binary, Negate, Percent, Call, Name, Lambda, Let, Apply };

struct FormulaAst;
using AstNode = std::unique_ptr<FormulaAst>;           // a child, owned by its parent
using SharedAst = std::shared_ptr<const FormulaAst>;   // a whole formula or a lambda body

// One argument as written: an expression, or a range (only as a whole argument or LET value).
struct FormulaArg {
    bool is_range = false;
    AstNode expr;                                  // !is_range
    RefPoint first, second;                        // is_range: the corners as written
    std::optional<std::string> sheet_first, sheet_second;  // the names before and after ":"
};

// The corners of a range argument read at a base, min <= max.
inline RefBox formula_arg_box(const FormulaArg& a, uint32_t base_row, uint32_t base_col) {
    return range_box_at(a.first, a.second, base_row, base_col);
}

struct LambdaDef {
    std::vector<std::string> params;  // lower case, written order
    SharedAst body;
};

struct LetBinding {
    SharedText name;  // lower case
    FormulaArg value;
};

// One node. Fields are used by kind:
//   Number: number. Text: text. Bool: boolean. CellRef: row, col (relative parts as in
//   RefPoint), sheet.
//   Binary: op, left, right. Negate, Percent: left. Call: function, args.
//   Name: text. Lambda: lambda. Let: bindings, left (body). Apply: left (callee), args.
struct FormulaAst {
    AstKind kind = AstKind::Number;
    FormulaOp op = FormulaOp::Add;
    BuiltinFunction function = 0;
    bool boolean = false;
    uint32_t row = 0, col = 0;
    bool row_relative = false, col_relative = false;  // CellRef
    uint32_t height = 1;  // longest path to a leaf, counting this node
    double number = 0;
    std::optional<std::string> sheet;
    SharedText text;
    AstNode left, right;
    std::vector<FormulaArg> args;
    std::vector<LetBinding> bindings;
    std::shared_ptr<const LambdaDef> lambda;
};

// Deeper formulas fail to parse instead of exhausting the stack: nested parentheses,
// arguments, signs and postfixes, and the height of the finished tree.
constexpr uint32_t MAX_PARSE_NESTING = 1024;
constexpr uint32_t MAX_TREE_HEIGHT = 4096;  // an 8,192-character formula stays below it

// The tree of a cell formula (leading "=" and one "+" allowed), at base A1; absent when it
// does not parse.
std::optional<SharedAst> parse_formula(std::string_view text);
// The tree of tokenize_formula's tokens of a formula body, relative parts taken as
// distances from the base (A1 row and column); absent when they do not parse.
std::optional<SharedAst> parse_formula_tokens(const std::vector<FormulaToken>& tokens, uint32_t base_row,
                                              uint32_t base_col);

inline RefPoint cell_ref_point(const FormulaAst& n) { return {n.row, n.col, n.row_relative, n.col_relative}; }
