// fn_date.cpp: the date routines and the date built-ins.
//
// Index:
//   day counts (the calendar itself is in model/format/date_serial)
//   serial_to_ymd, date_serial, add_months_to_serial, eomonth_serial
//   today_serial, now_serial
//   built-ins: YEAR MONTH DAY DATE EDATE EOMONTH WEEKDAY TODAY NOW
//   date_functions table
#include "formula/functions/fn_date.h"

#include <cmath>
#include <iterator>

#include "formula/eval/builtins.h"
#include "model/format/date_serial.h"
#include "platform/clock.h"

// ---------------------------------------------------------------------------
// day counts

static const int64_t DAY_1899_12_31 = days_from_civil(1899, 12, 31);
// Counting from a day earlier leaves room for the fictitious 1900-02-29: 1900-03-01 lies 60 days
// after 1899-12-31 but must be serial 61.
static const int64_t DAY_1899_12_30 = days_from_civil(1899, 12, 30);

// The serial of a month's first day (before March 1900 counted from 1899-12-31).
static double first_of_month_serial(int64_t y, int m) {
    // The real calendar has no 1900-02-29, so the base switches at March: 1900-02-01 gives 32, and
    // 1900-03-01 gives 61 rather than 60.
    int64_t days = days_from_civil(y, (uint32_t)m, 1);
    bool before_march_1900 = y < 1900 || (y == 1900 && m < 3);
    return (double)(days - (before_march_1900 ? DAY_1899_12_31 : DAY_1899_12_30));
}

// Floor division of a month index into (year change, zero-based month).
static void split_months(int64_t index, int64_t& years, int& month0) {
    // Integer division truncates towards zero, so negative indexes are rounded down by hand to
    // keep month0 within 0..11. Index -1 gives year change -1 and month0 11; -12 gives -1 and 0;
    // -13 gives -2 and 11.
    years = index >= 0 ? index / 12 : -((-index + 11) / 12);
    month0 = (int)(index - years * 12);
}

// Converting a double outside the int64_t range is undefined, so such values saturate. NaN passes
// both tests, hence callers must reject it first.
static int64_t floor_to_i64(double x) {
    double f = std::floor(x);
    if (f >= 9223372036854775807.0) return INT64_MAX;
    if (f <= -9223372036854775808.0) return INT64_MIN;
    return (int64_t)f;
}

// ---------------------------------------------------------------------------
// conversions

std::optional<CalendarDate> serial_to_ymd(double serial) {
    if (!std::isfinite(serial)) return std::nullopt;
    int64_t n = floor_to_i64(serial);
    // Works on the floored serial, so 0.5 counts as 0 and is refused, while any time of day on the
    // last calendar day is accepted.
    if (n <= 0 || n > (int64_t)LAST_CALENDAR_SERIAL) return std::nullopt;
    CivilDate c = serial_civil_date(n);
    return CalendarDate{c.year, (int)c.month, (int)c.day};
}

std::optional<double> date_serial(int32_t year, int32_t month, int32_t day) {
    int64_t y = year;
    if (y >= 0 && y <= 1899) y += 1900;
    // The year is checked before the months are applied as well as after, so year 10000 with month
    // 0 is refused although it would normalise to December 9999.
    if (y < 0 || y > 9999) return std::nullopt;
    int64_t years;
    int month0;
    // Widened before subtracting, since the smallest int32_t month minus 1 would overflow.
    split_months((int64_t)month - 1, years, month0);
    y += years;
    if (y < 1 || y > 9999) return std::nullopt;
    // The day is a plain offset from the first of the month: 2024, 3, 0 gives 45351, which is
    // 2024-02-29, and 1900, 2, 29 gives 32 + 28 = 60.
    return first_of_month_serial(y, month0 + 1) + (double)((int64_t)day - 1);
}

// The serial of an existing calendar date (1900-02-29 is 60).
static double serial_of_date(int64_t y, int m, int d) {
    if (y == 1900 && m == 2 && d == 29) return 60;
    return first_of_month_serial(y, m) + (d - 1);
}

// Moves the month and keeps the day, cut to the target month's length; the time of day is dropped.
// 45322.75 (2024-01-31) plus 1 month gives 45351 (2024-02-29).
std::optional<double> add_months_to_serial(double serial, int32_t months) {
    if (!std::isfinite(serial)) return std::nullopt;
    if (std::floor(serial) < 1) return std::nullopt;
    auto date = serial_to_ymd(serial);
    if (!date) return std::nullopt;
    if (date->year > 9999) return std::nullopt;  // the target year would be out of range anyway
    int64_t years;
    int month0;
    split_months((int64_t)(date->month - 1) + months, years, month0);
    int64_t y = date->year + years;
    if (y < 1 || y > 9999) return std::nullopt;
    int m = month0 + 1;
    // February 1900 is held to 28 days, so serial 31 plus one month gives 59 and not the
    // fictitious day 60.
    int limit = (y == 1900 && m == 2) ? 28 : (int)days_in_month(y, (uint32_t)m);
    int d = date->day < limit ? date->day : limit;
    return serial_of_date(y, m, d);
}

// Takes the first day of the month after the target and steps back one day, so no month length is
// needed. For February 1900 this gives 61 - 1 = 60, unlike add_months_to_serial.
std::optional<double> eomonth_serial(double serial, int32_t months) {
    if (!std::isfinite(serial)) return std::nullopt;
    if (std::floor(serial) < 1) return std::nullopt;
    auto date = serial_to_ymd(serial);
    if (!date || date->year > 9999) return std::nullopt;
    int64_t years;
    int month0;
    // The 1-based month serves as the zero-based index of the following month: January plus 1
    // month gives index 2, March.
    split_months((int64_t)date->month + months, years, month0);
    int64_t y = date->year + years;
    if (y == 10000 && month0 == 0) return LAST_CALENDAR_SERIAL;  // the end of December 9999
    if (y < 1 || y > 9999) return std::nullopt;
    return first_of_month_serial(y, month0 + 1) - 1;
}

// ---------------------------------------------------------------------------
// clock

static thread_local double fixed_today = NAN;

void set_today_serial_for_tests(double serial) { fixed_today = serial; }

double today_serial() {
    if (std::isfinite(fixed_today)) return fixed_today;
    double s = unix_time_seconds();
    // Written as a negation so that NaN also falls back to 25569.
    if (!(s > 0)) return 25569;
    // Flooring after the division leaves whole days: 1700000000 seconds gives 19675 + 25569 =
    // 45244.
    return std::floor(s / 86400) + 25569;
}

double now_serial() {
    double s = unix_time_seconds();
    if (!(s > 0)) return 25569;
    // Here the seconds are floored before the division, so the time of day survives as the
    // fraction.
    return std::floor(s) / 86400 + 25569;
}

// ---------------------------------------------------------------------------
// built-ins

static Value fn_ymd(const EvalContext& ctx, BuiltinFunction id, const std::vector<EvalArg>& args, EvalMemo& memo,
                    EvalStack& stack) {
    // Any error, a propagated one included, reads as "#VALUE!" here.
    NumberResult n = value_to_arith_number(eval_arg_scalar(ctx, args[0], memo, stack));
    if (!n.ok()) return make_error(ErrorCode::Value);
    // Tested ahead of serial_to_ymd, whose empty result would turn a serial past the calendar into
    // "#VALUE!". The + 1 admits times during the last day.
    if (n.number >= LAST_CALENDAR_SERIAL + 1) return make_error(ErrorCode::Num);
    auto date = serial_to_ymd(n.number);
    if (!date) return make_error(ErrorCode::Value);
    if (id == FN_YEAR) return make_number((double)date->year);
    if (id == FN_MONTH) return make_number(date->month);
    return make_number(date->day);
}

static Value fn_date_of(const EvalContext& ctx, BuiltinFunction, const std::vector<EvalArg>& args, EvalMemo& memo,
                        EvalStack& stack) {
    int32_t parts[3];
    for (int i = 0; i < 3; ++i) {
        I32Result r = arg_to_i32(ctx, args[i], memo, stack);
        // Arguments are read left to right and the first error is returned unchanged.
        if (!r.ok()) return make_error(r.error);
        parts[i] = r.number;
    }
    auto s = date_serial(parts[0], parts[1], parts[2]);
    if (!s) return make_error(ErrorCode::Num);
    return make_number(*s);
}

static Value fn_add_months(const EvalContext& ctx, BuiltinFunction id, const std::vector<EvalArg>& args,
                           EvalMemo& memo, EvalStack& stack) {
    NumberResult start = value_to_arith_number(eval_arg_scalar(ctx, args[0], memo, stack));
    I32Result months = arg_to_i32(ctx, args[1], memo, stack);
    // An error in either argument becomes "#VALUE!" instead of being passed on; a refused serial
    // or target year gives "#NUM!" below.
    if (!start.ok() || !months.ok()) return make_error(ErrorCode::Value);
    auto s = id == FN_EDATE ? add_months_to_serial(start.number, months.number) : eomonth_serial(start.number, months.number);
    if (!s) return make_error(ErrorCode::Num);
    return make_number(*s);
}

// 1 Sunday .. 7 Saturday (type 1), Monday 1 .. Sunday 7 (type 2), Monday 0 .. Sunday 6 (type 3).
static Value fn_weekday(const EvalContext& ctx, BuiltinFunction, const std::vector<EvalArg>& args, EvalMemo& memo,
                        EvalStack& stack) {
    NumberResult s = value_to_arith_number(eval_arg_scalar(ctx, args[0], memo, stack));
    if (!s.ok()) return make_error(s.error);
    // Serials from 0 up to 1 are accepted here, though serial_to_ymd refuses them.
    if (!std::isfinite(s.number) || s.number < 0 || s.number >= LAST_CALENDAR_SERIAL + 1)
        return make_error(ErrorCode::Num);
    int32_t type = 1;
    if (args.size() == 2) {
        I32Result t = arg_to_i32(ctx, args[1], memo, stack);
        if (!t.ok()) return make_error(t.error);
        type = t.number;
    }
    // The remainder is already the type 1 number, with 0 standing for Saturday: 45292 (2024-01-01)
    // leaves 2, Monday.
    int64_t w = floor_to_i64(s.number) % 7;
    if (w == 0) w = 7;
    switch (type) {
    case 1: return make_number((double)w);
    case 2: return make_number(w == 1 ? 7.0 : (double)(w - 1));
    // Sunday wraps to the end: w 1 becomes 6, while Monday's 2 becomes 0 and Saturday's 7 becomes
    // 5.
    case 3: return make_number(w == 1 ? 6.0 : (double)(w - 2));
    default: return make_error(ErrorCode::Num);
    }
}

static Value fn_clock(const EvalContext&, BuiltinFunction id, const std::vector<EvalArg>&, EvalMemo&, EvalStack&) {
    return make_number(id == FN_TODAY ? today_serial() : now_serial());
}

// The numbers are the least and greatest argument counts. Handlers index args without checking its
// size, so these limits must match what they read.
static const BuiltinEntry DATE_FUNCTIONS[] = {
    {FN_YEAR, 1, 1, fn_ymd},          {FN_MONTH, 1, 1, fn_ymd},          {FN_DAY, 1, 1, fn_ymd},
    {FN_DATE, 3, 3, fn_date_of},      {FN_EDATE, 2, 2, fn_add_months},   {FN_EOMONTH, 2, 2, fn_add_months},
    {FN_TODAY, 0, 0, fn_clock},       {FN_NOW, 0, 0, fn_clock},          {FN_WEEKDAY, 1, 2, fn_weekday},
};

BuiltinTable date_functions() { return {DATE_FUNCTIONS, std::size(DATE_FUNCTIONS)}; }
