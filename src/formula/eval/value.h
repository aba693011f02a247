// value.h: evaluation results, the fixed error texts and the coercions.
//
// Index:
//   ErrorCode, error_text, error_code_from_text
//   Value, ValueArray and constructors
//   size caps
//   parse_number_text
//   coercions: value_to_number, value_to_arith_number, value_to_bool, value_to_i32,
//              value_display_text, append_value_text, push_value_numbers, value_to_cell
//   compare_values, LookupKey, lookup_key
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/cell.h"

// The nine error values. None is not an error: it is the "no error" result of the
// routines below that return an optional error.
enum class ErrorCode : uint8_t { None, Value, Div0, Name, NA, Ref, Num, Calc, Circ, Err };

// "#VALUE!", "#DIV/0!", "#NAME?", "#N/A", "#REF!", "#NUM!", "#CALC!", "#CIRC!", "#ERR!"; "" for None.
const char* error_text(ErrorCode code);
// The error whose text is exactly `text`; None for any other text.
ErrorCode error_code_from_text(std::string_view text);

enum class ValueKind : uint8_t { Number, Text, Bool, Error, Empty, Array, Lambda };

struct ValueArray;
struct LambdaClosure;

// A tagged record: only the fields of its kind mean anything. Copies copy Text and
// share Array and Lambda payloads.
struct Value {
    ValueKind kind = ValueKind::Empty;
    ErrorCode error = ErrorCode::None;  // Error
    bool boolean = false;               // Bool
    double number = 0;                  // Number
    std::string text;                   // Text
    std::shared_ptr<const ValueArray> array;     // Array
    std::shared_ptr<const LambdaClosure> lambda; // Lambda

    bool is_error() const { return kind == ValueKind::Error; }
};

// Elements row by row.
struct ValueArray {
    uint32_t rows = 0, cols = 0;
    std::vector<Value> items;
};

Value make_number(double x);
Value make_text(std::string s);
Value make_bool(bool b);
Value make_error(ErrorCode code);
Value make_empty();
Value make_array(uint32_t rows, uint32_t cols, std::vector<Value> items);
Value make_lambda(std::shared_ptr<const LambdaClosure> closure);
// Results that overflowed or are not numbers are "#NUM!": finite_number for one number,
// finite_result for a function's result (an array element by element).
Value finite_number(double x);
Value finite_result(Value v);

// Ranges materialised as values, and text results, are capped so that formula text
// cannot exhaust memory; beyond the caps the result is an error value.
constexpr uint64_t MAX_RANGE_CELLS = 16777216;           // "#NUM!"
constexpr uint64_t MAX_TEXT_RESULT_BYTES = 16u << 20;    // "#VALUE!"

// The number a text reads as: trimmed of Unicode white space, then a decimal literal
// with optional sign and exponent, or inf / infinity / nan in any case.
std::optional<double> parse_number_text(std::string_view text);

// The strict reading: Number, Bool, Empty and number text; none otherwise.
std::optional<double> value_to_number(const Value& v);

// A number, or the error that stands in for it.
struct NumberResult {
    double number = 0;
    ErrorCode error = ErrorCode::None;
    bool ok() const { return error == ErrorCode::None; }
};
struct I32Result {
    int32_t number = 0;
    ErrorCode error = ErrorCode::None;
    bool ok() const { return error == ErrorCode::None; }
};

// The arithmetic reading: text that is not a number reads as 0; errors pass through.
NumberResult value_to_arith_number(const Value& v);
bool value_to_bool(const Value& v);
// Truncated toward zero and clamped to the i32 range; non-finite is "#VALUE!".
I32Result value_to_i32(const Value& v);
// Range-checked conversion shared by every "truncate and clamp" reading.
int32_t clamp_to_i32(double x);

std::string value_display_text(const Value& v);
// Appends display texts (arrays element by element); stops at the first error and returns it.
ErrorCode append_value_text(const Value& v, std::string& out);
// Adds the numbers a value holds (arrays element by element); stops at the first error.
ErrorCode push_value_numbers(const Value& v, std::vector<double>& out);

// Write-back of a formula result: never Empty or DateTime.
Cell value_to_cell(Value v);

enum class ValueOrder : uint8_t { Less, Equal, Greater, Incomparable };
ValueOrder compare_values(const Value& a, const Value& b);

struct LookupKey {
    enum Kind : uint8_t { Number, Text, Bool } kind = Number;
    uint64_t bits = 0;  // Number: bit pattern (negative zero folded); Bool: 0 or 1
    std::string text;   // Text: ASCII lower case
    friend bool operator==(const LookupKey&, const LookupKey&) = default;
};
struct LookupKeyHash {
    size_t operator()(const LookupKey& k) const;
};
std::optional<LookupKey> lookup_key(const Value& v);

// ASCII-only case changes used by comparisons and lookups.
void ascii_lower_in_place(std::string& s);
void ascii_upper_in_place(std::string& s);
