// ast.h: the parsed formula tree and parse_formula.
//
// Index:
//   AstKind, FormulaArg, LambdaDef, LetBinding, FormulaAst
//   parse limits
//   parse_formula
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formula/tokens.h"
#include "model/cell.h"

enum class AstKind : uint8_t { Number, Text, Bool, CellRef, Binary, Negate, Percent, Call, Name, Lambda, Let, Apply };

struct FormulaAst;
using AstNode = std::unique_ptr<FormulaAst>;           // a child, owned by its parent
using SharedAst = std::shared_ptr<const FormulaAst>;   // a whole formula or a lambda body

// One argument as written: an expression, or a range (only as a whole argument or LET value).
struct FormulaArg {
    bool is_range = false;
    AstNode expr;                                  // !is_range
    uint32_t row_min = 0, col_min = 0, row_max = 0, col_max = 0;  // is_range, 0-based, min <= max
    std::optional<std::string> sheet_first, sheet_second;  // the names before and after ":"
};

struct LambdaDef {
    std::vector<std::string> params;  // lower case, written order
    SharedAst body;
};

struct LetBinding {
    SharedText name;  // lower case
    FormulaArg value;
};

// One node. Fields are used by kind:
//   Number: number. Text: text. Bool: boolean. CellRef: row, col, sheet.
//   Binary: op, left, right. Negate, Percent: left. Call: function, args.
//   Name: text. Lambda: lambda. Let: bindings, left (body). Apply: left (callee), args.
struct FormulaAst {
    AstKind kind = AstKind::Number;
    FormulaOp op = FormulaOp::Add;
    BuiltinFunction function = 0;
    bool boolean = false;
    uint32_t row = 0, col = 0;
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

// The tree of a cell formula (leading "=" and one "+" allowed); absent when it does not parse.
std::optional<SharedAst> parse_formula(std::string_view text);
