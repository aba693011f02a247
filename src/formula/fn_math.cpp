// fn_math.cpp: aggregates, one-argument math, rounding, MOD, POWER, LOG, AND/OR/XOR,
// IS functions, IFS, CHOOSE.
//
// Index:
//   normal distribution (Hart / West, Acklam)
//   eval_unary_math
//   the one-argument handler and the math_functions table (the other ids are not built yet)
#include "formula/fn_math.h"

#include <cmath>
#include <iterator>

#include "formula/builtins.h"

// ---------------------------------------------------------------------------
// normal distribution

static double normsdist(double x) {
    // Works on the absolute value and finds the area of the upper tail; the last line mirrors it,
    // so one set of formulas serves both signs.
    double a = std::fabs(x);
    // Beyond 37 the answer is taken as exactly 0 or 1. NaN fails this test and the next one, and
    // comes out as NaN.
    if (a > 37) return x > 0 ? 1 : 0;
    double e = std::exp(-a * a / 2);
    double tail;
    // A ratio of two polynomials near the centre, a continued fraction further out. At a = 0, e is
    // 1 and p / q is 220.206867912376 / 440.413735824752 = 0.5.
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

static double normsinv(double p) {
    static const double a[] = {-39.69683028665376, 220.9460984245205, -275.9285104469687,
                               138.357751867269,   -30.66479806614716, 2.506628277459239};
    static const double b[] = {-54.47609879822406, 161.5858368580409, -155.6989798598866, 66.80131188771972,
                               -13.28068155288572};
    static const double c[] = {-0.007784894002430293, -0.3223964580411365, -2.400758277161838,
                               -2.549732539343734,    4.374664141464968,   2.938163982698783};
    static const double d[] = {0.007784695709041462, 0.3224671290700398, 2.445134137142996, 3.754408661907416};
    double z;
    // p must lie strictly between 0 and 1, which eval_unary_math checks first: at either end a
    // logarithm below would be infinite.
    if (p < 0.02425) {
        double q = std::sqrt(-2 * std::log(p));
        z = (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
            ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
    } else if (p <= 0.97575) {
        // The middle part is odd in q, so p = 0.5 gives exactly z = 0.
        double q = p - 0.5, r = q * q;
        z = (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
            (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
    } else {
        // The upper tail mirrors the lower one (0.97575 is 1 - 0.02425): same coefficients, with 1
        // - p for p and the sign turned.
        double q = std::sqrt(-2 * std::log(1 - p));
        z = -(((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
            ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
    }
    // One Halley step sharpens the estimate: u is the error in probability, measured by normsdist,
    // divided by the normal density at z. A change to normsdist therefore changes this result too.
    double u = (normsdist(z) - p) * 2.5066282746310002 * std::exp(z * z / 2);
    return z - u / (1 + z * u / 2);
}

// ---------------------------------------------------------------------------
// eval_unary_math

NumberResult eval_unary_math(BuiltinFunction id, double x) {
    switch (id) {
    case FN_ABS: return {std::fabs(x), ErrorCode::None};
    // Rounds toward minus infinity, not toward zero: -2.5 gives -3.
    case FN_INT: return {std::floor(x), ErrorCode::None};
    case FN_SIGN: return {x > 0 ? 1.0 : x < 0 ? -1.0 : 0.0, ErrorCode::None};
    case FN_SQRT:
        if (x < 0) return {0, ErrorCode::Num};
        return {std::sqrt(x), ErrorCode::None};
    case FN_EXP: return {std::exp(x), ErrorCode::None};
    case FN_LN:
        if (!(x > 0)) return {0, ErrorCode::Num};  // NaN is not above 0 either
        return {std::log(x), ErrorCode::None};
    case FN_NORMSDIST: return {normsdist(x), ErrorCode::None};
    case FN_NORMSINV:
        // Written as a negation so that NaN is refused along with 0, 1 and everything outside
        // them.
        if (!(x > 0 && x < 1)) return {0, ErrorCode::Num};
        return {normsinv(x), ErrorCode::None};
    default: return {0, ErrorCode::Name};
    }
}

// ---------------------------------------------------------------------------
// table

static Value fn_unary_math(const EvalContext& ctx, BuiltinFunction id, const std::vector<EvalArg>& args,
                           EvalMemo& memo, EvalStack& stack) {
    // Reads args[0] without looking at the count, so a call needs at least one argument.
    NumberResult n = value_to_arith_number(eval_arg_scalar(ctx, args[0], memo, stack));
    // An error from the argument is passed on as it is, before any math runs.
    if (!n.ok()) return make_error(n.error);
    NumberResult r = eval_unary_math(id, n.number);
    if (!r.ok()) return make_error(r.error);
    return make_number(r.number);
}

// A new one-argument function needs both a row here and a case in eval_unary_math; with the row
// alone it gives the Name error.
static const BuiltinEntry MATH_FUNCTIONS[] = {
    {FN_ABS, 1, 1, fn_unary_math},  {FN_INT, 1, 1, fn_unary_math},       {FN_SIGN, 1, 1, fn_unary_math},
    {FN_SQRT, 1, 1, fn_unary_math}, {FN_EXP, 1, 1, fn_unary_math},       {FN_LN, 1, 1, fn_unary_math},
    {FN_NORMSDIST, 1, 1, fn_unary_math}, {FN_NORMSINV, 1, 1, fn_unary_math},
};

BuiltinTable math_functions() { return {MATH_FUNCTIONS, std::size(MATH_FUNCTIONS)}; }
