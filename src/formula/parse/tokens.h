// tokens.h: formula tokens, the built-in name table and address helpers.
//
// Index:
//   FormulaOp, TokenKind, RefSpan, FormulaToken
//   BuiltinFunction ids (FN_SUM ... FN_LOG) and the name table
//   tokenize_formula, tokenize_formula_into
//   formula_token_key, formula_relative_key    the relative form shared trees are indexed by
//   RowDigits, formula_relative_key_rows, rows_moved_copy   a filled-down copy known without a scan
//   function_prefix_length, strip_function_prefixes (model/function_prefixes.h)
//   A1 helpers: parse_a1_cell, parse_a1_range, is_a1_reference, scan_cell_reference
//   R1C1 helper: parse_r1c1_part
//   quote_formula_argument, formula_string_literal
//   Unicode white space: formula_body (unicode_space_length, trim_unicode_space:
//   platform/unicode_space.h)
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/function_prefixes.h"
#include "platform/unicode_space.h"

enum class FormulaOp : uint8_t { Concat, Mul, Add, Sub, Div, Pow, Lt, Gt, Eq, Ne, Le, Ge };

// The operator's text: "&", "*", "+", ...
const char* formula_op_text(FormulaOp op);

enum class TokenKind : uint8_t { Number, Text, Bool, CellRef, Op, Function, Name, LParen, RParen, Comma, Colon, Percent };

// How a CellRef was written: a cell, or one end of a whole column (A:A, no row written;
// rows 1 and 1,048,576) or a whole row (1:1, no column written; columns A and XFD).
// A whole column's rows and a whole row's columns never move.
enum class RefSpan : uint8_t { Cell, WholeColumn, WholeRow };

// The last worksheet row and column, 0-based: where a whole column or row ends.
constexpr uint32_t LAST_WORKSHEET_ROW = 1048575;
constexpr uint32_t LAST_WORKSHEET_COLUMN = 16383;

// Built-in function id: the dispatch key of the evaluator; the order is binding.
using BuiltinFunction = uint8_t;
enum : BuiltinFunction {
    FN_SUM, FN_AVERAGE, FN_MIN, FN_MAX, FN_COUNT, FN_IF, FN_MONTH, FN_IFERROR, FN_SUMIFS, FN_YEAR,
    FN_RIGHT, FN_CONCATENATE, FN_SUMPRODUCT, FN_DAY, FN_DATE, FN_EOMONTH, FN_EDATE, FN_TODAY, FN_LEFT, FN_MID,
    FN_LEN, FN_TRIM, FN_UPPER, FN_LOWER, FN_PROPER, FN_SUBSTITUTE, FN_REPT, FN_FIND, FN_SEARCH, FN_VALUE,
    FN_ABS, FN_INT, FN_SIGN, FN_SQRT, FN_ROUND, FN_ROUNDUP, FN_ROUNDDOWN, FN_TRUNC, FN_MOD, FN_POWER,
    FN_PRODUCT, FN_MEDIAN, FN_COUNTIF, FN_COUNTIFS, FN_SUMIF, FN_AVERAGEIF, FN_AVERAGEIFS, FN_COUNTA, FN_COUNTBLANK, FN_AND,
    FN_OR, FN_NOT, FN_XOR, FN_IFS, FN_IFNA, FN_VLOOKUP, FN_HLOOKUP, FN_MATCH, FN_INDEX, FN_CHOOSE,
    FN_NOW, FN_WEEKDAY, FN_ISNUMBER, FN_ISTEXT, FN_ISERROR, FN_ISERR, FN_ISNA, FN_ISLOGICAL, FN_NA, FN_LET,
    FN_LAMBDA, FN_MAP, FN_REDUCE, FN_SCAN, FN_BYROW, FN_BYCOL, FN_MAKEARRAY, FN_FILTER, FN_SORT, FN_UNIQUE,
    FN_SEQUENCE, FN_XLOOKUP, FN_XMATCH, FN_ISBLANK, FN_BDP, FN_BDH, FN_BQL, FN_EXP, FN_LN, FN_PI,
    FN_NORMSDIST, FN_NORMSINV, FN_LOG,
    BUILTIN_FUNCTION_COUNT  // 93
};

// The table name of an id; absent above 92.
std::optional<std::string_view> builtin_function_name(unsigned id);
// The id of an upper-case name (table names plus AVG and CONCAT).
std::optional<BuiltinFunction> builtin_function_id(std::string_view upper_name);

struct FormulaToken {
    TokenKind kind = TokenKind::Number;
    FormulaOp op = FormulaOp::Add;     // Op
    BuiltinFunction function = 0;      // Function
    bool boolean = false;              // Bool
    bool row_absolute = false, col_absolute = false;  // CellRef
    RefSpan span = RefSpan::Cell;      // CellRef
    uint32_t row = 0, col = 0;         // CellRef, 0-based
    double number = 0;                 // Number
    std::string text;                  // Text content, Name (lower case)
    std::optional<std::string> sheet;  // CellRef sheet prefix as written
};

// Tokens of a formula without its leading "="; absent when any byte does not tokenize.
std::optional<std::vector<FormulaToken>> tokenize_formula(std::string_view text);
// The same into a vector kept between calls (cleared first); false when any byte does not
// tokenize, the vector's content then being meaningless.
bool tokenize_formula_into(std::string_view text, std::vector<FormulaToken>& out);

// The relative form of a text's tokens: every field the parser reads, each relative row
// (column) written as its distance from the base, the first relative row (column) of the
// text. formula_token_key appends one token's bytes; formula_relative_key writes the whole
// form of a text (as tokenize_formula_into reads it) in one scan without a token list, byte
// for byte what the tokens would give, and its base. False when the text does not tokenize,
// the key then being meaningless.
void formula_token_key(std::string& key, const FormulaToken& t, uint32_t base_row, uint32_t base_col);
bool formula_relative_key(std::string_view text, std::string& key, uint32_t& base_row, uint32_t& base_col);

// The digits of one row of a text: bytes [begin, end), the 1-based row they write.
struct RowDigits {
    uint32_t begin = 0, end = 0;
    uint64_t row = 0;
};
// formula_relative_key, listing the rows that move when the text is filled down: the digits
// of each cell reference written without a sheet and without "$" before its row. `every` is
// false when the text has a relative row elsewhere (a line, a reference after a sheet name),
// which the list then lacks.
bool formula_relative_key_rows(std::string_view text, std::string& key, uint32_t& base_row, uint32_t& base_col,
                               std::vector<RowDigits>& rows, bool& every);
// Whether `text` is `model` with the digits of every listed row (all its relative rows) moved
// by one distance and each row still at least 1: byte for byte the same elsewhere, so its
// form is the model's and its base row the model's moved as far. `moved` is the distance.
bool rows_moved_copy(std::string_view model, const std::vector<RowDigits>& rows, std::string_view text,
                     int64_t& moved);


struct A1Cell { uint64_t row = 0, col = 0; };
struct A1Range { uint64_t row_min = 0, col_min = 0, row_max = 0, col_max = 0; };

// 0-based (row, column) of "AA10"-style text (no "$", no sheet); absent when malformed
// or when a part does not fit 64 bits.
std::optional<A1Cell> parse_a1_cell(std::string_view text);
// Trimmed, "$" removed, optional ":"; corners normalised to min <= max.
std::optional<A1Range> parse_a1_range(std::string_view text);
// Whether a text (optionally after "Sheet!") names one A1 cell; "A0" counts.
bool is_a1_reference(std::string_view text);

struct ScannedRef { uint32_t row = 0, col = 0; bool row_absolute = false, col_absolute = false; };
// Reads a reference at pos (after a sheet prefix) and moves pos past its digits.
// Fails when the row or column does not fit 32 bits.
std::optional<ScannedRef> scan_cell_reference(std::string_view text, size_t& pos);

struct R1C1Part { int64_t index = 0; bool absolute = false; size_t consumed = 0; };
// One R1C1 row or column component starting at start (just after "R" or "C"), reading before end.
std::optional<R1C1Part> parse_r1c1_part(std::string_view text, size_t end, size_t start, int64_t base);

// An A1 reference unchanged, anything else as a quoted string literal.
std::string quote_formula_argument(std::string_view text);
// The text exactly as given (untrimmed, never bare), in double quotes with each inner
// double quote doubled: always read back as that one text.
std::string formula_string_literal(std::string_view text);

// What the tokenizer reads of a cell formula: trimmed, one "=" dropped, trimmed
// again, one "+" dropped (no trim after it).
std::string_view formula_body(std::string_view text);
