// value.cpp: constructors, number text and the coercions of Value.
//
// Index:
//   errors and constructors
//   parse_number_text
//   numeric coercions
//   text coercions
//   value_to_cell
//   compare_values, lookup_key
#include "formula/eval/value.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "formula/parse/tokens.h"
#include "model/format/display_text.h"

// ---------------------------------------------------------------------------
// errors and constructors

const char* error_text(ErrorCode code) {
    switch (code) {
    case ErrorCode::None: return "";
    case ErrorCode::Value: return "#VALUE!";
    case ErrorCode::Div0: return "#DIV/0!";
    case ErrorCode::Name: return "#NAME?";
    case ErrorCode::NA: return "#N/A";
    case ErrorCode::Ref: return "#REF!";
    case ErrorCode::Num: return "#NUM!";
    case ErrorCode::Calc: return "#CALC!";
    case ErrorCode::Circ: return "#CIRC!";
    case ErrorCode::Err: return "#ERR!";
    }
    return "";
}

ErrorCode error_code_from_text(std::string_view text) {
    // The shortest error text, "#N/A", has 4 characters and the longest, such as "#VALUE!", has 7.
    // A new error text outside these bounds would never be recognised unless they change too.
    if (text.size() < 4 || text.size() > 7 || text[0] != '#') return ErrorCode::None;
    static const ErrorCode codes[] = {ErrorCode::Value, ErrorCode::Div0, ErrorCode::Name, ErrorCode::NA, ErrorCode::Ref,
                                      ErrorCode::Num,   ErrorCode::Calc, ErrorCode::Circ, ErrorCode::Err};
    for (ErrorCode code : codes)
        if (text == error_text(code)) return code;
    return ErrorCode::None;
}

Value make_number(double x) {
    Value v;
    v.kind = ValueKind::Number;
    v.number = x;
    return v;
}

Value finite_number(double x) { return std::isfinite(x) ? make_number(x) : make_error(ErrorCode::Num); }

// Gives a value that is already finite back as it came, an array still sharing its payload. Only
// Number elements are tested, so an array nested inside another is left as it is.
Value finite_result(Value v) {
    if (v.kind == ValueKind::Number) return std::isfinite(v.number) ? v : make_error(ErrorCode::Num);
    if (v.kind != ValueKind::Array || !v.array) return v;
    const std::vector<Value>& items = v.array->items;
    auto bad = [](const Value& e) { return e.kind == ValueKind::Number && !std::isfinite(e.number); };
    size_t first = 0;
    while (first < items.size() && !bad(items[first])) first++;
    if (first == items.size()) return v;
    // The payload is const and may be shared with other Values, so the replacement is made in a
    // copy. For {1, infinity, 3} the scan stops at index 1, and the copy becomes {1, #NUM!, 3}.
    std::vector<Value> kept = items;
    for (size_t i = first; i < kept.size(); i++)
        if (bad(kept[i])) kept[i] = make_error(ErrorCode::Num);
    return make_array(v.array->rows, v.array->cols, std::move(kept));
}

Value make_text(std::string s) {
    Value v;
    v.kind = ValueKind::Text;
    v.text = std::move(s);
    return v;
}

Value make_bool(bool b) {
    Value v;
    v.kind = ValueKind::Bool;
    v.boolean = b;
    return v;
}

Value make_error(ErrorCode code) {
    Value v;
    v.kind = ValueKind::Error;
    v.error = code;
    return v;
}

Value make_empty() { return Value{}; }

// Items come row by row. Their count is not compared with rows * cols here, so the caller must
// pass matching sizes.
Value make_array(uint32_t rows, uint32_t cols, std::vector<Value> items) {
    auto a = std::make_shared<ValueArray>();
    a->rows = rows;
    a->cols = cols;
    a->items = std::move(items);
    Value v;
    v.kind = ValueKind::Array;
    v.array = std::move(a);
    return v;
}

Value make_lambda(std::shared_ptr<const LambdaClosure> closure) {
    Value v;
    v.kind = ValueKind::Lambda;
    v.lambda = std::move(closure);
    return v;
}

// The first element of an array, or null when the array is empty.
static const Value* first_element(const Value& v) {
    // The pointer returned points into the payload, so it is valid only while some Value still
    // holds that array.
    if (!v.array || v.array->items.empty()) return nullptr;
    return &v.array->items[0];
}

// ---------------------------------------------------------------------------
// parse_number_text

static bool equals_ascii_nocase(std::string_view a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = a[i];
        // Only the first argument is folded, so `b` must be given in lower case.
        if (c >= 'A' && c <= 'Z') c = (char)(c + 32);
        if (c != b[i]) return false;
    }
    return true;
}

std::optional<double> parse_number_text(std::string_view text) {
    std::string_view t = trim_unicode_space(text);
    if (t.empty()) return std::nullopt;
    bool negative = false;
    // The sign is taken off here because from_chars does not accept a leading "+". Only one is
    // removed: in "+-5" the "-" is left, no digit is found, and the text is refused.
    if (t[0] == '+' || t[0] == '-') {
        negative = t[0] == '-';
        t = t.substr(1);
    }
    if (equals_ascii_nocase(t, "inf") || equals_ascii_nocase(t, "infinity"))
        return negative ? -INFINITY : INFINITY;
    if (equals_ascii_nocase(t, "nan")) return negative ? -NAN : NAN;
    // Validate the decimal shape first; from_chars would also take hex-like or partial input.
    size_t i = 0, digits = 0;
    // Digits on both sides of the point go into one count, so "5." and ".5" are numbers while "."
    // alone is not.
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') { ++i; ++digits; }
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') { ++i; ++digits; }
    }
    if (!digits) return std::nullopt;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        size_t exp_digits = 0;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') { ++i; ++exp_digits; }
        // An exponent mark needs digits after it: "1e" and "1e+" are not numbers.
        if (!exp_digits) return std::nullopt;
    }
    // Anything left over refuses the whole text: "1,000" stops at the comma with i = 1.
    if (i != t.size()) return std::nullopt;
    double x = 0;
    auto res = std::from_chars(t.data(), t.data() + t.size(), x, std::chars_format::general);
    // from_chars leaves x unchanged when out of range, so strtod supplies the value: infinity for
    // "1e999", zero or a tiny number for "1e-999". It needs a terminated string, which a view does
    // not promise, hence the copy. The function can therefore return a non-finite number.
    if (res.ec == std::errc::result_out_of_range) {
        std::string copy(t);
        x = std::strtod(copy.c_str(), nullptr);
    } else if (res.ec != std::errc() || res.ptr != t.data() + t.size()) {
        return std::nullopt;
    }
    return negative ? -x : x;
}

// ---------------------------------------------------------------------------
// numeric coercions

std::optional<double> value_to_number(const Value& v) {
    switch (v.kind) {
    case ValueKind::Number: return v.number;
    case ValueKind::Bool: return v.boolean ? 1.0 : 0.0;
    case ValueKind::Empty: return 0.0;
    case ValueKind::Text: return parse_number_text(v.text);
    case ValueKind::Error:
    case ValueKind::Lambda: return std::nullopt;
    // An array reads as its first element, by recursion, and an empty one has no number.
    case ValueKind::Array: {
        const Value* f = first_element(v);
        return f ? value_to_number(*f) : std::nullopt;
    }
    }
    return std::nullopt;
}

NumberResult value_to_arith_number(const Value& v) {
    switch (v.kind) {
    case ValueKind::Number: return {v.number, ErrorCode::None};
    case ValueKind::Bool: return {v.boolean ? 1.0 : 0.0, ErrorCode::None};
    case ValueKind::Empty: return {0.0, ErrorCode::None};
    case ValueKind::Text: {
        // Text such as "abc" becomes 0 with no error. Text such as "inf" or "nan" passes through
        // as a non-finite number, also with no error, so ok() does not mean finite.
        auto x = parse_number_text(v.text);
        return {x ? *x : 0.0, ErrorCode::None};
    }
    case ValueKind::Error: return {0.0, v.error};
    case ValueKind::Lambda: return {0.0, ErrorCode::Value};
    case ValueKind::Array: {
        const Value* f = first_element(v);
        if (!f) return {0.0, ErrorCode::Value};
        return value_to_arith_number(*f);
    }
    }
    return {0.0, ErrorCode::Value};
}

bool value_to_bool(const Value& v) {
    switch (v.kind) {
    case ValueKind::Number: return v.number != 0 || std::isnan(v.number);
    // The text is not interpreted: "0" and "FALSE" are both true, and only the empty text is
    // false.
    case ValueKind::Text: return !v.text.empty();
    case ValueKind::Bool: return v.boolean;
    case ValueKind::Array: {
        const Value* f = first_element(v);
        return f ? value_to_bool(*f) : false;
    }
    // Errors, blanks and lambdas read as false. A caller that must pass an error on has to test
    // for it first.
    default: return false;
    }
}

// The bounds are tested on the double because casting an out-of-range double to int32_t is
// undefined. So -2.7 gives -2 and 3e9 gives INT32_MAX. NaN fails both tests and would reach the
// cast, so callers must rule it out beforehand, as value_to_i32 does.
int32_t clamp_to_i32(double x) {
    double t = std::trunc(x);
    if (t <= -2147483648.0) return INT32_MIN;
    if (t >= 2147483647.0) return INT32_MAX;
    return (int32_t)t;
}

I32Result value_to_i32(const Value& v) {
    NumberResult n = value_to_arith_number(v);
    if (!n.ok()) return {0, n.error};
    // Infinity is an error here rather than being clamped, and NaN must not reach clamp_to_i32.
    if (!std::isfinite(n.number)) return {0, ErrorCode::Value};
    return {clamp_to_i32(n.number), ErrorCode::None};
}

// ---------------------------------------------------------------------------
// text coercions

std::string value_display_text(const Value& v) {
    switch (v.kind) {
    case ValueKind::Number:
        // A non-finite number can still arrive here, for example from make_number, which does not
        // check. It shows as the error finite_number would have given.
        if (!std::isfinite(v.number)) return "#NUM!";
        return general_number_text(v.number);
    case ValueKind::Text: return v.text;
    case ValueKind::Bool: return v.boolean ? "TRUE" : "FALSE";
    case ValueKind::Error: return error_text(v.error);
    case ValueKind::Empty: return std::string();
    case ValueKind::Array: {
        const Value* f = first_element(v);
        return f ? value_display_text(*f) : std::string("#VALUE!");
    }
    case ValueKind::Lambda: return "#CALC!";
    }
    return std::string();
}

// Takes every element of an array, where value_display_text shows only the first. On an error,
// what was already appended stays: {"a", 1, #N/A} leaves "a1" in `out` and returns NA.
ErrorCode append_value_text(const Value& v, std::string& out) {
    if (v.kind == ValueKind::Error) return v.error;
    if (v.kind == ValueKind::Array) {
        for (const Value& e : v.array->items) {
            ErrorCode err = append_value_text(e, out);
            if (err != ErrorCode::None) return err;
        }
        return ErrorCode::None;
    }
    // Text is appended directly, which saves the temporary copy value_display_text would make.
    if (v.kind == ValueKind::Text) out += v.text;
    else out += value_display_text(v);
    return ErrorCode::None;
}

ErrorCode push_value_numbers(const Value& v, std::vector<double>& out) {
    switch (v.kind) {
    case ValueKind::Error: return v.error;
    // A blank adds nothing, although value_to_number reads it as 0; otherwise blanks would count
    // as zeros among the numbers collected.
    case ValueKind::Empty: return ErrorCode::None;
    case ValueKind::Array:
        for (const Value& e : v.array->items) {
            // Numbers pushed before the error remain in `out`.
            ErrorCode err = push_value_numbers(e, out);
            if (err != ErrorCode::None) return err;
        }
        return ErrorCode::None;
    default: {
        auto x = value_to_number(v);
        // Text that is not a number, and lambdas, are skipped without an error. {1, blank, "x",
        // TRUE, "4"} adds 1, 1 and 4.
        if (x) out.push_back(*x);
        return ErrorCode::None;
    }
    }
}

// ---------------------------------------------------------------------------
// value_to_cell

Cell value_to_cell(Value v) {
    switch (v.kind) {
    case ValueKind::Number: return Cell::make_number(v.number);
    case ValueKind::Text: return Cell::make_text(v.text);
    case ValueKind::Bool: return Cell::make_bool(v.boolean);
    // Errors are stored as their text, which error_code_from_text turns back into the code.
    case ValueKind::Error: return Cell::make_text(error_text(v.error));
    // A blank result is written as the number 0, though value_display_text gives it as empty text.
    case ValueKind::Empty: return Cell::make_number(0);
    case ValueKind::Array: {
        const Value* f = first_element(v);
        return f ? value_to_cell(*f) : Cell::make_text("#VALUE!");
    }
    case ValueKind::Lambda: return Cell::make_text("#CALC!");
    }
    return Cell::make_number(0);
}

// ---------------------------------------------------------------------------
// compare_values, lookup_key

void ascii_lower_in_place(std::string& s) {
    // Bytes outside A to Z stay as they are, so multi-byte UTF-8 characters are not damaged.
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = (char)(c + 32);
}

void ascii_upper_in_place(std::string& s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = (char)(c - 32);
}

static int compare_lower_bytes(std::string_view a, std::string_view b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        // Unsigned bytes put non-ASCII text after ASCII; where char is signed, those bytes would
        // be negative and sort first. Folding to lower case also sets the order: "_" (95) comes
        // before "A", which is compared as 97.
        unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
        if (x >= 'A' && x <= 'Z') x = (unsigned char)(x + 32);
        if (y >= 'A' && y <= 'Z') y = (unsigned char)(y + 32);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    // When one text begins with the other, the shorter is less: "ab" comes before "abc".
    return a.size() < b.size() ? -1 : 1;
}

ValueOrder compare_values(const Value& a_in, const Value& b_in) {
    // Static, so that the pointers below can refer to it. Standing in for an empty array, it makes
    // the comparison Incomparable whatever the other side is, even another error.
    static const Value empty_array_error = make_error(ErrorCode::Value);
    const Value* a = &a_in;
    const Value* b = &b_in;
    if (a->kind == ValueKind::Array) a = first_element(*a) ? first_element(*a) : &empty_array_error;
    if (b->kind == ValueKind::Array) b = first_element(*b) ? first_element(*b) : &empty_array_error;
    // Nothing is coerced between kinds: the number 1 against the text "1", or a blank against 0,
    // is Incomparable. Callers wanting another reading must convert first.
    if (a->kind != b->kind) return ValueOrder::Incomparable;
    switch (a->kind) {
    case ValueKind::Number:
        // Without this test NaN would fail both comparisons below and come out Equal to every
        // number.
        if (std::isnan(a->number) || std::isnan(b->number)) return ValueOrder::Incomparable;
        if (a->number < b->number) return ValueOrder::Less;
        if (a->number > b->number) return ValueOrder::Greater;
        return ValueOrder::Equal;
    case ValueKind::Text: {
        int c = compare_lower_bytes(a->text, b->text);
        return c < 0 ? ValueOrder::Less : c > 0 ? ValueOrder::Greater : ValueOrder::Equal;
    }
    case ValueKind::Bool:
        if (a->boolean == b->boolean) return ValueOrder::Equal;
        return a->boolean ? ValueOrder::Greater : ValueOrder::Less;
    default: return ValueOrder::Incomparable;
    }
}

size_t LookupKeyHash::operator()(const LookupKey& k) const {
    // Mixing in the kind helps keep TRUE, whose bits are 1, apart from a Number key with the same
    // bits. Equality still compares the kind, so a collision costs only time.
    uint64_t h = (uint64_t)k.kind * 0x9e3779b97f4a7c15ull;
    if (k.kind == LookupKey::Text) h ^= std::hash<std::string>()(k.text);
    else h ^= (k.bits + 0x632be59bd9b4e019ull) * 0x9e3779b97f4a7c15ull;
    return (size_t)h;
}

// Two values with keys have equal keys exactly when compare_values finds them Equal, provided any
// array's first element is not itself an array. A change to the folding or number rules in one
// must be made in the other.
std::optional<LookupKey> lookup_key(const Value& v) {
    LookupKey k;
    switch (v.kind) {
    case ValueKind::Number: {
        // NaN equals nothing, but two identical bit patterns would match as keys, so it gets none.
        if (std::isnan(v.number)) return std::nullopt;
        double x = v.number == 0 ? 0.0 : v.number;  // folds -0 into +0
        std::memcpy(&k.bits, &x, 8);
        k.kind = LookupKey::Number;
        return k;
    }
    case ValueKind::Text:
        k.kind = LookupKey::Text;
        k.text = v.text;
        // The same A to Z folding as compare_lower_bytes, so "ABC" and "abc" share one key.
        ascii_lower_in_place(k.text);
        return k;
    case ValueKind::Bool:
        k.kind = LookupKey::Bool;
        k.bits = v.boolean ? 1 : 0;
        return k;
    case ValueKind::Array: {
        const Value* f = first_element(v);
        return f ? lookup_key(*f) : std::nullopt;
    }
    // Errors, blanks and lambdas have no key, in line with compare_values, which never finds them
    // Equal.
    default: return std::nullopt;
    }
}
