// fn_math.cpp: aggregates, one-argument math, rounding, MOD, POWER, LOG, AND/OR/XOR, IS functions, IFS, CHOOSE.
//
// Index:
//   argument readers
//   collect_number_args (walks the stored grid), sum_range_numbers, aggregate_numbers
//   normal distribution (Hart / West, Acklam), eval_unary_math
//   rounding: round_number
//   handlers
//   math_functions table
#include "formula/functions/fn_math.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>

#include "formula/eval/builtins.h"

// ---------------------------------------------------------------------------
// argument readers

static NumberResult arg_number(const EvalContext& ctx, const EvalArg& arg, EvalMemo& memo, EvalStack& stack) {
    return value_to_arith_number(eval_arg_scalar(ctx, arg, memo, stack));
}

// ---------------------------------------------------------------------------
// collect_number_args

// Where a range walk puts its numbers: a list, or a running sum in walk order (which is
// what SUM of the list gives, bit for bit).
struct NumberList {
    std::vector<double>& out;
    void add(double x) { out.push_back(x); }
    ErrorCode add_value(const Value& v) { return push_value_numbers(v, out); }
};
struct NumberSum {
    double sum = 0;
    void add(double x) { sum += x; }
    // push_value_numbers' reading, summed.
    ErrorCode add_value(const Value& v) {
        switch (v.kind) {
        case ValueKind::Error: return v.error;
        case ValueKind::Empty: return ErrorCode::None;
        case ValueKind::Array:
            for (const Value& e : v.array->items) {
                ErrorCode err = add_value(e);
                if (err != ErrorCode::None) return err;
            }
            return ErrorCode::None;
        default:
            if (auto x = value_to_number(v)) add(*x);
            return ErrorCode::None;
        }
    }
};

// A stored cell's contribution: Number and DateTime count, Bool as 1 or 0, text only when
// it reads as a number; a formula's error result is that error.
template <class Sink>
static ErrorCode push_stored_cell(const Sheet& sheet, uint64_t gr, uint64_t gc, const Cell& c, Sink& out) {
    switch (c.kind) {
    case CellKind::Number:
    case CellKind::DateTime: out.add(c.number); break;
    case CellKind::Bool: out.add(c.boolean ? 1.0 : 0.0); break;
    case CellKind::Text:
        if (auto x = parse_number_text(c.text())) out.add(*x);
        else return stored_result_error(sheet, gr, gc, c.text());
        break;
    case CellKind::Empty: break;
    }
    return ErrorCode::None;
}

// The formula cells inside a grid box, in walk order (row by row). When the sheet holds
// fewer formulas than the box holds cells, one pass over the formula map finds them, so the
// walk needs no hash lookup per cell; otherwise a lookup per cell is the cheaper path.
static bool box_formula_cells(const Sheet& sheet, uint64_t gr0, uint64_t gc0, uint64_t gr1, uint64_t gc1,
                              std::vector<CellKey>& out) {
    uint64_t cells = (gr1 - gr0 + 1) * (gc1 - gc0 + 1);
    if (sheet.formulas.size() >= cells) return false;
    for (const auto& [key, text] : sheet.formulas)
        if (key.row >= gr0 && key.row <= gr1 && key.col >= gc0 && key.col <= gc1) out.push_back(key);
    std::sort(out.begin(), out.end(), [](CellKey a, CellKey b) { return a.row != b.row ? a.row < b.row : a.col < b.col; });
    return true;
}

// The loops stop at the stored extent, so a whole-sheet range costs what the sheet holds.
template <class Sink>
static ErrorCode collect_range_numbers(const EvalContext& ctx, const EvalArg& r, EvalMemo& memo, EvalStack& stack,
                                       Sink& out) {
    const Sheet& sheet = ctx.sheets->at(r.sheet);
    uint64_t rows = sheet_row_count(sheet), cols = sheet_column_count(sheet);
    if (r.row_max < sheet.origin_row || r.col_max < sheet.origin_col || !rows || !cols) return ErrorCode::None;
    uint64_t gr0 = r.row_min > sheet.origin_row ? r.row_min - sheet.origin_row : 0;
    uint64_t gc0 = r.col_min > sheet.origin_col ? r.col_min - sheet.origin_col : 0;
    uint64_t gr1 = std::min<uint64_t>(r.row_max - sheet.origin_row, rows - 1);
    uint64_t gc1 = std::min<uint64_t>(r.col_max - sheet.origin_col, cols - 1);
    if (gr0 > gr1 || gc0 > gc1) return ErrorCode::None;
    bool formulas = r.sheet == ctx.sheet && !sheet.formulas.empty();
    const FormulaStore* index = formulas ? ctx.formula_store : nullptr;  // a large batch finds them by position
    std::vector<CellKey> listed;
    bool use_list = formulas && !index && box_formula_cells(sheet, gr0, gc0, gr1, gc1, listed);
    size_t next = 0;  // the next listed formula cell
    for (uint64_t gr = gr0; gr <= gr1; ++gr) {
        const std::vector<Cell>& row = sheet.grid[gr];
        // Rows are separate blocks: fetch a few ahead so a column walk does not wait on each.
        if (gr + 8 <= gr1 && sheet.grid[gr + 8].size() > gc0) __builtin_prefetch(sheet.grid[gr + 8].data() + gc0);
        bool row_has_formulas = formulas && (!use_list || (next < listed.size() && listed[next].row == gr));
        // Formula cells may sit past the end of a short row; stored cells never do.
        uint64_t end = row_has_formulas ? gc1 : std::min<uint64_t>(gc1, row.size() ? row.size() - 1 : 0);
        if (!row_has_formulas && row.size() <= gc0) continue;
        for (uint64_t gc = gc0; gc <= end; ++gc) {
            bool is_formula = false;
            if (row_has_formulas) {
                if (index) {
                    is_formula = formula_slot(*index, (uint32_t)gr, (uint32_t)gc) != NO_FORMULA_SLOT;
                } else if (use_list) {
                    is_formula = next < listed.size() && listed[next].row == gr && listed[next].col == gc;
                    if (is_formula) ++next;
                } else {
                    is_formula = sheet.formulas.count(CellKey{(uint32_t)gr, (uint32_t)gc}) != 0;
                }
            }
            if (is_formula) {
                Value v = eval_cell_reference(ctx, r.sheet, (uint32_t)(gr + sheet.origin_row),
                                              (uint32_t)(gc + sheet.origin_col), memo, stack);
                ErrorCode err = out.add_value(v);
                if (err != ErrorCode::None) return err;
            } else if (gc < row.size()) {
                ErrorCode err = push_stored_cell(sheet, gr, gc, row[gc], out);
                if (err != ErrorCode::None) return err;
            }
        }
    }
    return ErrorCode::None;
}

ErrorCode collect_number_args(const EvalContext& ctx, const std::vector<EvalArg>& args, EvalMemo& memo,
                              EvalStack& stack, std::vector<double>& out) {
    NumberList list{out};
    for (const EvalArg& a : args) {
        ErrorCode err = a.is_range ? collect_range_numbers(ctx, a, memo, stack, list) : push_value_numbers(a.value, out);
        if (err != ErrorCode::None) return err;
    }
    return ErrorCode::None;
}

NumberResult sum_range_numbers(const EvalContext& ctx, const EvalArg& range, EvalMemo& memo, EvalStack& stack) {
    NumberSum sum;
    ErrorCode err = collect_range_numbers(ctx, range, memo, stack, sum);
    if (err != ErrorCode::None) return {0.0, err};
    return {sum.sum, ErrorCode::None};
}

// NaN sorts after every number, so the order is total and the result repeatable.
static bool number_before(double a, double b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}

Value aggregate_numbers(BuiltinFunction id, const std::vector<double>& xs) {
    size_t n = xs.size();
    switch (id) {
    case FN_SUM:
    case FN_AVERAGE: {
        double sum = 0;
        for (double x : xs) sum += x;
        if (id == FN_SUM) return make_number(sum);
        if (!n) return make_error(ErrorCode::Div0);
        return make_number(sum / (double)n);
    }
    case FN_MIN:
    case FN_MAX: {
        if (!n) return make_number(0);
        double best = id == FN_MIN ? INFINITY : -INFINITY;
        for (double x : xs) {
            if (id == FN_MIN ? x < best : x > best) best = x;  // NaN never wins
        }
        return make_number(best);
    }
    case FN_COUNT: return make_number((double)n);
    case FN_PRODUCT: {
        if (!n) return make_number(0);
        double p = 1;
        for (double x : xs) p *= x;
        return make_number(p);
    }
    case FN_MEDIAN: {
        if (!n) return make_error(ErrorCode::Num);
        std::vector<double> sorted(xs);
        std::sort(sorted.begin(), sorted.end(), number_before);
        if (n % 2) return make_number(sorted[n / 2]);
        return make_number((sorted[n / 2 - 1] + sorted[n / 2]) / 2);
    }
    default: return make_error(ErrorCode::Name);
    }
}

// ---------------------------------------------------------------------------
// normal distribution

// Hart's algorithm in West's double-precision form.
static double normsdist(double x) {
    double a = std::fabs(x);
    if (a > 37) return x > 0 ? 1 : 0;
    double e = std::exp(-a * a / 2);
    double tail;
    if (a < 7.07106781186547) {
        double p = ((((((0.0352624965998911 * a + 0.700383064443688) * a + 6.37396220353165) * a + 33.912866078383) * a +
                      112.079291497871) * a + 221.213596169931) * a + 220.206867912376);
        double q = (((((((0.0883883476483184 * a + 1.75566716318264) * a + 16.064177579207) * a + 86.7807322029461) * a +
                       296.564248779674) * a + 637.333633378831) * a + 793.826512519948) * a + 440.413735824752);
        tail = e * p / q;
    } else {
        double b = a + 1 / (a + 2 / (a + 3 / (a + 4 / (a + 0.65))));
        tail = e / (b * 2.506628274631);
    }
    return x > 0 ? 1 - tail : tail;
}

// Acklam's rational approximation, refined once with normsdist; p strictly inside (0, 1).
static double normsinv(double p) {
    static const double a[] = {-39.69683028665376, 220.9460984245205, -275.9285104469687,
                               138.357751867269,   -30.66479806614716, 2.506628277459239};
    static const double b[] = {-54.47609879822406, 161.5858368580409, -155.6989798598866, 66.80131188771972,
                               -13.28068155288572};
    static const double c[] = {-0.007784894002430293, -0.3223964580411365, -2.400758277161838,
                               -2.549732539343734,    4.374664141464968,   2.938163982698783};
    static const double d[] = {0.007784695709041462, 0.3224671290700398, 2.445134137142996, 3.754408661907416};
    double z;
    if (p < 0.02425) {
        double q = std::sqrt(-2 * std::log(p));
        z = (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
            ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
    } else if (p <= 0.97575) {
        double q = p - 0.5, r = q * q;
        z = (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
            (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
    } else {
        double q = std::sqrt(-2 * std::log(1 - p));
        z = -(((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
            ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
    }
    double u = (normsdist(z) - p) * 2.5066282746310002 * std::exp(z * z / 2);
    return z - u / (1 + z * u / 2);
}

NumberResult eval_unary_math(BuiltinFunction id, double x) {
    switch (id) {
    case FN_ABS: return {std::fabs(x)};
    case FN_INT: return {std::floor(x)};
    case FN_SIGN: return {x > 0 ? 1.0 : x < 0 ? -1.0 : 0.0};
    case FN_SQRT:
        if (x < 0) return {0, ErrorCode::Num};
        return {std::sqrt(x)};
    case FN_EXP: return {std::exp(x)};
    case FN_LN:
        if (!(x > 0)) return {0, ErrorCode::Num};
        return {std::log(x)};
    case FN_NORMSDIST: return {normsdist(x)};
    case FN_NORMSINV:
        if (!(x > 0 && x < 1)) return {0, ErrorCode::Num};
        return {normsinv(x)};
    default: return {0, ErrorCode::Name};
    }
}

// ---------------------------------------------------------------------------
// rounding

// y reduced to 15 significant digits, as spreadsheets read their own results, so that
// 62.49999999999999 (from 0.00625 * 10^4) rounds as the 62.5 it stands for. Whole numbers
// and magnitudes from 10^15 on are kept: there the digits are all significant.
static double to_15_digits(double y) {
    if (!(std::fabs(y) < 1e15) || y == std::trunc(y)) return y;
    char buf[40];
    auto res = std::to_chars(buf, buf + sizeof buf, y, std::chars_format::scientific, 14);
    double out = y;
    std::from_chars(buf, res.ptr, out);
    return out;
}

// Fifteen digits move y by at most 5.2e-15 of |y|, so they change the whole number only when
// y lies that close to a boundary (a half for Nearest, a whole number otherwise): the digits
// are written out only within 1e-13 of |y| of one.
static bool near_rounding_boundary(double y, RoundMode mode) {
    double f = y - std::floor(y);
    double d = mode == RoundMode::Nearest ? std::fabs(f - 0.5) : std::min(f, 1 - f);
    return d <= std::fabs(y) * 1e-13;
}

static double round_whole(double y, RoundMode mode) {
    if (near_rounding_boundary(y, mode)) y = to_15_digits(y);
    switch (mode) {
    case RoundMode::Nearest: return std::round(y);  // halves away from zero
    case RoundMode::Up: return y >= 0 ? std::ceil(y) : std::floor(y);
    case RoundMode::Down: return std::trunc(y);
    }
    return y;
}

double round_number(double x, int32_t digits, RoundMode mode) {
    if (!std::isfinite(x)) return x;
    if (digits >= 0) {
        static constexpr double exact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                           1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        double factor = digits <= 22 ? exact[digits] : std::pow(10.0, (double)digits);
        double y = x * factor;
        // Past the precision of a double there is nothing left to round.
        if (!std::isfinite(y)) return x;
        return round_whole(y, mode) / factor;
    }
    // Left of the point: divide by the exact power rather than multiply by an inexact 10^-n.
    double divisor = std::pow(10.0, -(double)digits);
    if (!std::isfinite(divisor)) return 0;  // 10^digits underflows: every x rounds to 0
    return round_whole(x / divisor, mode) * divisor;
}

// ---------------------------------------------------------------------------
// handlers

static Value fn_aggregate(const EvalContext& ctx, BuiltinFunction id, const std::vector<EvalArg>& args,
                          EvalMemo& memo, EvalStack& stack) {
    std::vector<double> xs;
    ErrorCode err = collect_number_args(ctx, args, memo, stack, xs);
    if (err != ErrorCode::None) return make_error(err);
    return aggregate_numbers(id, xs);
}

static Value fn_unary_math(const EvalContext& ctx, BuiltinFunction id, const std::vector<EvalArg>& args,
                           EvalMemo& memo, EvalStack& stack) {
    NumberResult x = arg_number(ctx, args[0], memo, stack);
    if (!x.ok()) return make_error(x.error);
    NumberResult r = eval_unary_math(id, x.number);
    if (!r.ok()) return make_error(r.error);
    return make_number(r.number);
}

static Value fn_round(const EvalContext& ctx, BuiltinFunction id, const std::vector<EvalArg>& args, EvalMemo& memo,
                      EvalStack& stack) {
    NumberResult x = arg_number(ctx, args[0], memo, stack);
    if (!x.ok()) return make_error(x.error);
    int32_t digits = 0;
    if (args.size() == 2) {
        I32Result d = arg_to_i32(ctx, args[1], memo, stack);
        if (!d.ok()) return make_error(d.error);
        digits = d.number;
    }
    RoundMode mode = id == FN_ROUND ? RoundMode::Nearest : id == FN_ROUNDUP ? RoundMode::Up : RoundMode::Down;
    return make_number(round_number(x.number, digits, mode));
}

static Value fn_mod_power(const EvalContext& ctx, BuiltinFunction id, const std::vector<EvalArg>& args,
                          EvalMemo& memo, EvalStack& stack) {
    NumberResult a = arg_number(ctx, args[0], memo, stack);
    NumberResult b = arg_number(ctx, args[1], memo, stack);
    if (!a.ok()) return make_error(a.error);
    if (!b.ok()) return make_error(b.error);
    if (id == FN_MOD) {
        if (b.number == 0) return make_error(ErrorCode::Div0);
        return make_number(a.number - std::floor(a.number / b.number) * b.number);
    }
    double p = std::pow(a.number, b.number);
    if (!std::isfinite(p)) return make_error(ErrorCode::Num);
    return make_number(p);
}

static Value fn_log(const EvalContext& ctx, BuiltinFunction, const std::vector<EvalArg>& args, EvalMemo& memo,
                    EvalStack& stack) {
    NumberResult x = arg_number(ctx, args[0], memo, stack);
    if (!x.ok()) return make_error(x.error);
    double base = 10;
    if (args.size() == 2) {
        NumberResult b = arg_number(ctx, args[1], memo, stack);
        if (!b.ok()) return make_error(b.error);
        base = b.number;
    }
    if (base == 1 || !(x.number > 0) || !(base > 0)) return make_error(ErrorCode::Num);
    return make_number(std::log(x.number) / std::log(base));
}

static Value fn_logical(const EvalContext& ctx, BuiltinFunction id, const std::vector<EvalArg>& args,
                        EvalMemo& memo, EvalStack& stack) {
    std::vector<double> xs;
    ErrorCode err = collect_number_args(ctx, args, memo, stack, xs);
    if (err != ErrorCode::None) return make_error(err);
    if (xs.empty()) return make_error(ErrorCode::Value);
    size_t nonzero = 0;
    for (double x : xs) nonzero += x != 0;  // NaN counts as non-zero
    if (id == FN_AND) return make_bool(nonzero == xs.size());
    if (id == FN_OR) return make_bool(nonzero > 0);
    return make_bool(nonzero % 2 == 1);
}

static Value fn_is(const EvalContext& ctx, BuiltinFunction id, const std::vector<EvalArg>& args, EvalMemo& memo,
                   EvalStack& stack) {
    // An Array stays whole here, so every test is FALSE for it.
    Value v = eval_arg_scalar(ctx, args[0], memo, stack);
    switch (id) {
    case FN_ISNUMBER: return make_bool(v.kind == ValueKind::Number);
    case FN_ISTEXT: return make_bool(v.kind == ValueKind::Text);
    case FN_ISERROR: return make_bool(v.is_error());
    case FN_ISERR: return make_bool(v.is_error() && v.error != ErrorCode::NA);
    case FN_ISNA: return make_bool(v.is_error() && v.error == ErrorCode::NA);
    case FN_ISLOGICAL: return make_bool(v.kind == ValueKind::Bool);
    case FN_ISBLANK: return make_bool(v.kind == ValueKind::Empty);
    default: return make_error(ErrorCode::Name);
    }
}

static Value fn_ifs(const EvalContext& ctx, BuiltinFunction, const std::vector<EvalArg>& args, EvalMemo& memo,
                    EvalStack& stack) {
    if (args.size() % 2) return make_error(ErrorCode::Value);
    for (size_t i = 0; i + 1 < args.size(); i += 2) {
        Value cond = eval_arg_scalar(ctx, args[i], memo, stack);
        if (cond.is_error()) return cond;
        if (value_to_bool(cond)) return eval_arg_scalar(ctx, args[i + 1], memo, stack);
    }
    return make_error(ErrorCode::NA);
}

static Value fn_pick(const EvalContext& ctx, BuiltinFunction, const std::vector<EvalArg>& args, EvalMemo& memo,
                     EvalStack& stack) {
    I32Result index = arg_to_i32(ctx, args[0], memo, stack);
    if (!index.ok()) return make_error(index.error);
    if (index.number < 1 || (size_t)index.number >= args.size()) return make_error(ErrorCode::Value);
    return eval_arg_scalar(ctx, args[(size_t)index.number], memo, stack);
}

// ---------------------------------------------------------------------------
// table

static const BuiltinEntry MATH_FUNCTIONS[] = {
    {FN_SUM, 0, ARGS_ANY, fn_aggregate},
    {FN_AVERAGE, 0, ARGS_ANY, fn_aggregate},
    {FN_MIN, 0, ARGS_ANY, fn_aggregate},
    {FN_MAX, 0, ARGS_ANY, fn_aggregate},
    {FN_COUNT, 0, ARGS_ANY, fn_aggregate},
    {FN_PRODUCT, 0, ARGS_ANY, fn_aggregate},
    {FN_MEDIAN, 0, ARGS_ANY, fn_aggregate},
    {FN_ABS, 1, 1, fn_unary_math},
    {FN_INT, 1, 1, fn_unary_math},
    {FN_SIGN, 1, 1, fn_unary_math},
    {FN_SQRT, 1, 1, fn_unary_math},
    {FN_EXP, 1, 1, fn_unary_math},
    {FN_LN, 1, 1, fn_unary_math},
    {FN_NORMSDIST, 1, 1, fn_unary_math},
    {FN_NORMSINV, 1, 1, fn_unary_math},
    {FN_ROUND, 1, 2, fn_round},
    {FN_ROUNDUP, 1, 2, fn_round},
    {FN_ROUNDDOWN, 1, 2, fn_round},
    {FN_TRUNC, 1, 2, fn_round},
    {FN_MOD, 2, 2, fn_mod_power},
    {FN_POWER, 2, 2, fn_mod_power},
    {FN_LOG, 1, 2, fn_log},
    {FN_AND, 0, ARGS_ANY, fn_logical},
    {FN_OR, 0, ARGS_ANY, fn_logical},
    {FN_XOR, 0, ARGS_ANY, fn_logical},
    {FN_ISNUMBER, 1, 1, fn_is},
    {FN_ISTEXT, 1, 1, fn_is},
    {FN_ISERROR, 1, 1, fn_is},
    {FN_ISERR, 1, 1, fn_is},
    {FN_ISNA, 1, 1, fn_is},
    {FN_ISLOGICAL, 1, 1, fn_is},
    {FN_ISBLANK, 1, 1, fn_is},
    {FN_IFS, 2, ARGS_ANY, fn_ifs},
    {FN_CHOOSE, 2, ARGS_ANY, fn_pick},
};

BuiltinTable math_functions() { return {MATH_FUNCTIONS, std::size(MATH_FUNCTIONS)}; }
