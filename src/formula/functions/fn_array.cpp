// fn_array.cpp: dynamic-array and lambda functions.
//
// Index:
//   sort keys: sort_key, compare_sort_keys, compare_values_for_sort
//   argument helpers: lambda_arg, array_of, make_sized
//   FILTER, UNIQUE, SORT, SEQUENCE
//   MAKEARRAY, MAP, REDUCE, SCAN, BYROW/BYCOL
//   array_functions table
#include "formula/functions/fn_array.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <unordered_map>

#include "formula/eval/builtins.h"
#include "formula/functions/fn_shared.h"

// Arrays that SEQUENCE and MAKEARRAY build element by element.
static constexpr uint64_t MAX_BUILT_ELEMENTS = 1000000;
// Bytes of text a lambda helper keeps from its calls.
static constexpr uint64_t MAX_KEPT_TEXT_BYTES = uint64_t(64) << 20;

// ---------------------------------------------------------------------------
// sort keys

SortKey sort_key(const Value& v) {
    SortKey k;
    if (v.is_error()) {
        k.error = true;
        return k;
    }
    if (std::optional<double> n = value_to_number(v)) {
        k.numeric = true;
        k.number = *n;
    }
    k.lower_text = value_display_text(v);
    ascii_lower_in_place(k.lower_text);
    return k;
}

ValueOrder compare_sort_keys(const SortKey& a, const SortKey& b) {
    if (a.error || b.error) return ValueOrder::Incomparable;
    if (a.numeric && b.numeric) {
        if (std::isnan(a.number) || std::isnan(b.number)) return ValueOrder::Incomparable;
        if (a.number < b.number) return ValueOrder::Less;
        if (a.number > b.number) return ValueOrder::Greater;
        return ValueOrder::Equal;
    }
    size_t n = a.lower_text.size() < b.lower_text.size() ? a.lower_text.size() : b.lower_text.size();
    int c = n ? std::memcmp(a.lower_text.data(), b.lower_text.data(), n) : 0;
    if (c < 0) return ValueOrder::Less;
    if (c > 0) return ValueOrder::Greater;
    if (a.lower_text.size() == b.lower_text.size()) return ValueOrder::Equal;
    return a.lower_text.size() < b.lower_text.size() ? ValueOrder::Less : ValueOrder::Greater;
}

ValueOrder compare_values_for_sort(const Value& a, const Value& b) {
    if (a.is_error() || b.is_error()) return ValueOrder::Incomparable;
    return compare_sort_keys(sort_key(a), sort_key(b));
}

// ---------------------------------------------------------------------------
// argument helpers

namespace {

// The closure of a value argument of kind Lambda with `params` parameters, else null.
const LambdaClosure* lambda_arg(const EvalArg& arg, size_t params) {
    if (arg.is_range || arg.value.kind != ValueKind::Lambda || !arg.value.lambda) return nullptr;
    const LambdaClosure* c = arg.value.lambda.get();
    if (!c->def || c->def->params.size() != params) return nullptr;
    return c;
}

// A lambda argument of any parameter count (MAP checks the count against its arrays).
const LambdaClosure* any_lambda_arg(const EvalArg& arg) {
    if (arg.is_range || arg.value.kind != ValueKind::Lambda || !arg.value.lambda || !arg.value.lambda->def)
        return nullptr;
    return arg.value.lambda.get();
}

Value call_or_calc(const EvalContext& ctx, const LambdaClosure& f, std::vector<Value> args, EvalMemo& memo,
                   EvalStack& stack) {
    std::optional<Value> r = call_lambda(ctx, f, std::move(args), memo, stack);
    if (!r) return make_error(ErrorCode::Calc);
    return std::move(*r);
}

// What a helper has kept from its calls so far.
struct KeptResults {
    uint64_t elements = 0;    // of arrays
    uint64_t text_bytes = 0;  // of texts, in arrays or not
};

// Elements a kept result holds, nested arrays counted in full; stops once past `limit`.
uint64_t kept_elements(const Value& v, uint64_t limit) {
    if (v.kind != ValueKind::Array || !v.array) return 1;
    uint64_t n = 0;
    for (const Value& item : v.array->items) {
        n += kept_elements(item, limit - n);
        if (n > limit) break;
    }
    return n;
}

// Bytes of the texts a kept result holds, nested arrays counted in full; stops once past `limit`.
uint64_t kept_text_bytes(const Value& v, uint64_t limit) {
    if (v.kind == ValueKind::Text) return v.text.size();
    if (v.kind != ValueKind::Array || !v.array) return 0;
    uint64_t n = 0;
    for (const Value& item : v.array->items) {
        n += kept_text_bytes(item, limit - n);
        if (n > limit) break;
    }
    return n;
}

// Arrays that lambda calls return and a helper keeps share the built-array limit; plain
// results do not count, so a helper over a large range of scalars is not limited. The
// texts it keeps share the kept-text budget.
bool keep_within_limit(KeptResults& kept_so_far, const Value& result) {
    kept_so_far.text_bytes += kept_text_bytes(result, MAX_KEPT_TEXT_BYTES - kept_so_far.text_bytes);
    if (kept_so_far.text_bytes > MAX_KEPT_TEXT_BYTES) return false;
    if (result.kind != ValueKind::Array) return true;
    kept_so_far.elements += kept_elements(result, MAX_BUILT_ELEMENTS - kept_so_far.elements);
    return kept_so_far.elements <= MAX_BUILT_ELEMENTS;
}

// The array of an argument; arg_to_array gives an Error only for a range too large to read.
const ValueArray* array_of(const Value& v) {
    if (v.kind != ValueKind::Array || !v.array) return nullptr;
    return v.array.get();
}

// Rows or columns for SEQUENCE and MAKEARRAY: errors pass through, 0 or less is "#VALUE!".
ErrorCode positive_count(const EvalContext& ctx, const EvalArg& arg, EvalMemo& memo, EvalStack& stack,
                         uint32_t& out) {
    I32Result n = arg_to_i32(ctx, arg, memo, stack);
    if (!n.ok()) return n.error;
    if (n.number <= 0) return ErrorCode::Value;
    out = (uint32_t)n.number;
    return ErrorCode::None;
}

Value arith_scalar(const EvalContext& ctx, const EvalArg& arg, EvalMemo& memo, EvalStack& stack, double& out) {
    NumberResult n = value_to_arith_number(eval_arg_scalar(ctx, arg, memo, stack));
    if (!n.ok()) return make_error(n.error);
    out = n.number;
    return Value{};
}

// ---------------------------------------------------------------------------
// FILTER

Value fn_filter(const EvalContext& ctx, BuiltinFunction, const std::vector<EvalArg>& args, EvalMemo& memo,
                EvalStack& stack) {
    Value array_v = arg_to_array(ctx, args[0], memo, stack);
    const ValueArray* a = array_of(array_v);
    if (!a) return array_v;
    Value include_v = arg_to_array(ctx, args[1], memo, stack);
    const ValueArray* inc = array_of(include_v);
    if (!inc) return include_v;
    Value if_empty = args.size() == 3 ? eval_arg_scalar(ctx, args[2], memo, stack) : make_error(ErrorCode::Calc);

    std::vector<Value> items;
    uint32_t rows = 0, cols = 0;
    if (inc->rows == a->rows && inc->cols == 1) {
        cols = a->cols;
        for (uint32_t r = 0; r < a->rows; ++r) {
            if (!value_to_bool(inc->items[r])) continue;
            const Value* row = &a->items[(size_t)r * a->cols];
            items.insert(items.end(), row, row + a->cols);
            ++rows;
        }
    } else if (inc->rows == 1 && inc->cols == a->cols) {
        rows = a->rows;
        std::vector<uint32_t> keep;
        for (uint32_t c = 0; c < a->cols; ++c)
            if (value_to_bool(inc->items[c])) keep.push_back(c);
        cols = (uint32_t)keep.size();
        items.reserve((size_t)rows * cols);
        for (uint32_t r = 0; r < a->rows; ++r)
            for (uint32_t c : keep) items.push_back(a->items[(size_t)r * a->cols + c]);
    } else {
        return make_error(ErrorCode::Value);
    }
    if (rows == 0 || cols == 0) return if_empty;
    return make_array(rows, cols, std::move(items));
}

// ---------------------------------------------------------------------------
// UNIQUE
//
// A row is dropped when a row already kept equals it column by column. Rather than
// comparing with every kept row, kept rows are bucketed by a key that equal rows always
// share, and the exact comparison runs within the bucket only: the results are those of
// the all-pairs walk without its quadratic cost. Equal values share a bucket part:
//   - a finite number (value_to_number): the number, -0 folded. Its display text is number
//     text, "TRUE", "FALSE" or "" (Number, number text, Bool, Empty), so the only texts
//     that are not numbers and can equal it are "true" (bucket of 1), "false" and "" (0);
//   - an infinite or NaN number displays "#NUM!": one shared part with that text;
//   - any other text: its lower-cased display text.
// A row holding an Error equals nothing and is always kept.

uint64_t mix(uint64_t h, uint64_t x) {
    h ^= x + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return h;
}

uint64_t number_part(double x) {
    if (x == 0) x = 0.0;
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return mix(1, bits);
}

uint64_t unique_part_hash(const SortKey& k) {
    if (k.numeric) return std::isfinite(k.number) ? number_part(k.number) : 2;
    const std::string& t = k.lower_text;
    if (t == "#num!") return 2;
    if (t == "true") return number_part(1);
    if (t == "false" || t.empty()) return number_part(0);
    return mix(3, std::hash<std::string>()(t));
}

Value fn_unique(const EvalContext& ctx, BuiltinFunction, const std::vector<EvalArg>& args, EvalMemo& memo,
                EvalStack& stack) {
    // The second and third arguments are accepted and have no effect.
    Value array_v = arg_to_array(ctx, args[0], memo, stack);
    const ValueArray* a = array_of(array_v);
    if (!a) return array_v;
    uint32_t rows = a->rows, cols = a->cols;
    std::vector<SortKey> keys(a->items.size());
    for (size_t i = 0; i < a->items.size(); ++i) keys[i] = sort_key(a->items[i]);

    std::unordered_multimap<uint64_t, uint32_t> kept_by_hash;  // hash -> kept row
    kept_by_hash.reserve(rows);
    std::vector<uint32_t> kept;
    for (uint32_t r = 0; r < rows; ++r) {
        const SortKey* row = &keys[(size_t)r * cols];
        bool has_error = false;
        uint64_t h = 0;
        for (uint32_t c = 0; c < cols; ++c) {
            if (row[c].error) has_error = true;
            h = mix(h, unique_part_hash(row[c]));
        }
        bool duplicate = false;
        if (!has_error) {
            auto range = kept_by_hash.equal_range(h);
            for (auto it = range.first; it != range.second && !duplicate; ++it) {
                const SortKey* other = &keys[(size_t)it->second * cols];
                bool all_equal = true;
                for (uint32_t c = 0; c < cols && all_equal; ++c)
                    all_equal = compare_sort_keys(other[c], row[c]) == ValueOrder::Equal;
                duplicate = all_equal;
            }
        }
        if (duplicate) continue;
        kept.push_back(r);
        if (!has_error) kept_by_hash.emplace(h, r);
    }
    std::vector<Value> items;
    items.reserve(kept.size() * cols);
    for (uint32_t r : kept) {
        const Value* row = &a->items[(size_t)r * cols];
        items.insert(items.end(), row, row + cols);
    }
    return make_array((uint32_t)kept.size(), cols, std::move(items));
}

// ---------------------------------------------------------------------------
// SORT

Value fn_sort(const EvalContext& ctx, BuiltinFunction, const std::vector<EvalArg>& args, EvalMemo& memo,
              EvalStack& stack) {
    Value array_v = arg_to_array(ctx, args[0], memo, stack);
    const ValueArray* a = array_of(array_v);
    if (!a) return array_v;
    int32_t column = 1, order = 1;
    if (args.size() >= 2) {
        I32Result c = arg_to_i32(ctx, args[1], memo, stack);
        if (!c.ok()) return make_error(c.error);
        if (c.number < 1) return make_error(ErrorCode::Value);
        column = c.number;
    }
    if (args.size() >= 3) {
        I32Result o = arg_to_i32(ctx, args[2], memo, stack);
        if (!o.ok()) return make_error(o.error);
        order = o.number;
    }
    if ((uint32_t)column > a->cols) return make_error(ErrorCode::Value);

    uint32_t rows = a->rows, cols = a->cols;
    std::vector<SortKey> keys(rows);
    for (uint32_t r = 0; r < rows; ++r) keys[r] = sort_key(a->items[(size_t)r * cols + (uint32_t)(column - 1)]);
    std::vector<uint32_t> idx(rows);
    for (uint32_t r = 0; r < rows; ++r) idx[r] = r;
    ValueOrder wanted = order < 0 ? ValueOrder::Greater : ValueOrder::Less;
    stable_merge_sort(idx, [&](uint32_t x, uint32_t y) { return compare_sort_keys(keys[x], keys[y]) == wanted; });

    std::vector<Value> items;
    items.reserve(a->items.size());
    for (uint32_t r : idx) {
        const Value* row = &a->items[(size_t)r * cols];
        items.insert(items.end(), row, row + cols);
    }
    return make_array(rows, cols, std::move(items));
}

// ---------------------------------------------------------------------------
// SEQUENCE

Value fn_sequence(const EvalContext& ctx, BuiltinFunction, const std::vector<EvalArg>& args, EvalMemo& memo,
                  EvalStack& stack) {
    uint32_t rows = 0, cols = 1;
    if (ErrorCode e = positive_count(ctx, args[0], memo, stack, rows); e != ErrorCode::None) return make_error(e);
    if (args.size() >= 2)
        if (ErrorCode e = positive_count(ctx, args[1], memo, stack, cols); e != ErrorCode::None) return make_error(e);
    double start = 1, step = 1;
    if (args.size() >= 3)
        if (Value e = arith_scalar(ctx, args[2], memo, stack, start); e.is_error()) return e;
    if (args.size() >= 4)
        if (Value e = arith_scalar(ctx, args[3], memo, stack, step); e.is_error()) return e;
    uint64_t count = (uint64_t)rows * cols;  // both below 2^31: no overflow
    if (count > MAX_BUILT_ELEMENTS) return make_error(ErrorCode::Num);
    std::vector<Value> items;
    items.reserve((size_t)count);
    for (uint64_t i = 0; i < count; ++i) items.push_back(make_number(start + (double)i * step));
    return make_array(rows, cols, std::move(items));
}

// ---------------------------------------------------------------------------
// MAKEARRAY

Value fn_makearray(const EvalContext& ctx, BuiltinFunction, const std::vector<EvalArg>& args, EvalMemo& memo,
                   EvalStack& stack) {
    uint32_t rows = 0, cols = 0;
    if (ErrorCode e = positive_count(ctx, args[0], memo, stack, rows); e != ErrorCode::None) return make_error(e);
    if (ErrorCode e = positive_count(ctx, args[1], memo, stack, cols); e != ErrorCode::None) return make_error(e);
    const LambdaClosure* f = lambda_arg(args[2], 2);
    if (!f) return make_error(ErrorCode::Value);
    uint64_t count = (uint64_t)rows * cols;
    if (count > MAX_BUILT_ELEMENTS) return make_error(ErrorCode::Num);
    std::vector<Value> items;
    items.reserve((size_t)count);
    KeptResults kept_so_far;
    for (uint32_t r = 1; r <= rows; ++r)
        for (uint32_t c = 1; c <= cols; ++c) {
            std::vector<Value> call;
            call.push_back(make_number(r));
            call.push_back(make_number(c));
            items.push_back(call_or_calc(ctx, *f, std::move(call), memo, stack));
            if (eval_work_spent(stack)) return make_error(ErrorCode::Calc);  // the rest cannot change that
            if (!keep_within_limit(kept_so_far, items.back())) return make_error(ErrorCode::Num);
        }
    return make_array(rows, cols, std::move(items));
}

// ---------------------------------------------------------------------------
// MAP

Value fn_map(const EvalContext& ctx, BuiltinFunction, const std::vector<EvalArg>& args, EvalMemo& memo,
             EvalStack& stack) {
    const LambdaClosure* f = any_lambda_arg(args.back());
    if (!f) return make_error(ErrorCode::Value);
    size_t n = args.size() - 1;
    std::vector<Value> arrays;
    arrays.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        arrays.push_back(arg_to_array(ctx, args[i], memo, stack));
        if (!array_of(arrays.back())) return arrays.back();
    }
    const ValueArray* first = arrays[0].array.get();
    for (const Value& v : arrays)
        if (v.array->rows != first->rows || v.array->cols != first->cols) return make_error(ErrorCode::Value);
    if (f->def->params.size() != n) return make_error(ErrorCode::Value);
    std::vector<Value> items;
    items.reserve(first->items.size());
    KeptResults kept_so_far;
    for (size_t i = 0; i < first->items.size(); ++i) {
        std::vector<Value> call;
        call.reserve(n);
        for (const Value& v : arrays) call.push_back(v.array->items[i]);
        items.push_back(call_or_calc(ctx, *f, std::move(call), memo, stack));
        if (eval_work_spent(stack)) return make_error(ErrorCode::Calc);
        if (!keep_within_limit(kept_so_far, items.back())) return make_error(ErrorCode::Num);
    }
    return make_array(first->rows, first->cols, std::move(items));
}

// ---------------------------------------------------------------------------
// REDUCE and SCAN: one fold, SCAN keeping every step.

Value fold(const EvalContext& ctx, const std::vector<EvalArg>& args, EvalMemo& memo, EvalStack& stack,
           bool keep_steps) {
    Value acc = eval_arg_scalar(ctx, args[0], memo, stack);
    Value array_v = arg_to_array(ctx, args[1], memo, stack);
    const ValueArray* a = array_of(array_v);
    if (!a) return array_v;
    const LambdaClosure* f = lambda_arg(args[2], 2);
    if (!f) return make_error(ErrorCode::Value);
    std::vector<Value> steps;
    if (keep_steps) steps.reserve(a->items.size());
    // Errors in the accumulator are handed on to the next call, never returned early.
    KeptResults kept_so_far;
    for (const Value& item : a->items) {
        std::vector<Value> call;
        call.push_back(std::move(acc));
        call.push_back(item);
        acc = call_or_calc(ctx, *f, std::move(call), memo, stack);
        if (eval_work_spent(stack)) return make_error(ErrorCode::Calc);
        if (!keep_steps) continue;
        steps.push_back(acc);
        if (!keep_within_limit(kept_so_far, acc)) return make_error(ErrorCode::Num);
    }
    if (!keep_steps) return acc;
    return make_array(a->rows, a->cols, std::move(steps));
}

Value fn_reduce(const EvalContext& ctx, BuiltinFunction, const std::vector<EvalArg>& args, EvalMemo& memo,
                EvalStack& stack) {
    return fold(ctx, args, memo, stack, false);
}

Value fn_scan(const EvalContext& ctx, BuiltinFunction, const std::vector<EvalArg>& args, EvalMemo& memo,
              EvalStack& stack) {
    return fold(ctx, args, memo, stack, true);
}

// ---------------------------------------------------------------------------
// BYROW and BYCOL

Value fn_byrow(const EvalContext& ctx, BuiltinFunction id, const std::vector<EvalArg>& args, EvalMemo& memo,
               EvalStack& stack) {
    Value array_v = arg_to_array(ctx, args[0], memo, stack);
    const ValueArray* a = array_of(array_v);
    if (!a) return array_v;
    const LambdaClosure* f = lambda_arg(args[1], 1);
    if (!f) return make_error(ErrorCode::Value);
    bool by_row = id == FN_BYROW;
    uint32_t lines = by_row ? a->rows : a->cols;
    std::vector<Value> items;
    items.reserve(lines);
    KeptResults kept_so_far;
    for (uint32_t i = 0; i < lines; ++i) {
        std::vector<Value> line;
        if (by_row) {
            const Value* row = &a->items[(size_t)i * a->cols];
            line.assign(row, row + a->cols);
        } else {
            line.reserve(a->rows);
            for (uint32_t r = 0; r < a->rows; ++r) line.push_back(a->items[(size_t)r * a->cols + i]);
        }
        std::vector<Value> call;
        call.push_back(by_row ? make_array(1, a->cols, std::move(line)) : make_array(a->rows, 1, std::move(line)));
        items.push_back(call_or_calc(ctx, *f, std::move(call), memo, stack));
        if (eval_work_spent(stack)) return make_error(ErrorCode::Calc);
        if (!keep_within_limit(kept_so_far, items.back())) return make_error(ErrorCode::Num);
    }
    return by_row ? make_array(lines, 1, std::move(items)) : make_array(1, lines, std::move(items));
}

// ---------------------------------------------------------------------------
// table

const BuiltinEntry ARRAY_FUNCTIONS[] = {
    {FN_MAP, 2, ARGS_ANY, fn_map},
    {FN_REDUCE, 3, 3, fn_reduce},
    {FN_SCAN, 3, 3, fn_scan},
    {FN_BYROW, 2, 2, fn_byrow},
    {FN_BYCOL, 2, 2, fn_byrow},
    {FN_MAKEARRAY, 3, 3, fn_makearray},
    {FN_FILTER, 2, 3, fn_filter},
    {FN_SORT, 1, 3, fn_sort},
    {FN_UNIQUE, 1, 3, fn_unique},
    {FN_SEQUENCE, 1, 4, fn_sequence},
};

}  // namespace

BuiltinTable array_functions() { return {ARRAY_FUNCTIONS, std::size(ARRAY_FUNCTIONS)}; }
