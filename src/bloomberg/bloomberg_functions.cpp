// bloomberg_functions.cpp: the BDP, BDH and BQL built-ins.
//
// Index:
//   bbg_date_argument
//   fn_bloomberg and its table
#include "bloomberg/bloomberg_functions.h"

#include <cmath>
#include <iterator>

#include "formula/functions/bloomberg_check.h"
#include "bloomberg/bloomberg_client.h"
#include "formula/eval/builtins.h"
#include "formula/functions/fn_date.h"

// ---------------------------------------------------------------------------
// bbg_date_argument

std::string bbg_date_argument(const Value& v) {
    // Numbers below 1 and non-finite ones are not treated as date serials and go to the digit
    // filter below, as does a serial that serial_to_ymd rejects.
    if (v.kind == ValueKind::Number && std::isfinite(v.number) && std::floor(v.number) >= 1) {
        auto d = serial_to_ymd(v.number);
        if (d) {
            char buf[48];
            // Zero padding keeps the text at eight digits for four-digit years: 5 March 2024 gives
            // 20240305, not 202435.
            snprintf(buf, sizeof buf, "%04lld%02d%02d", (long long)d->year, d->month, d->day);
            return buf;
        }
    }
    // Keeps the digits in the order they appear, so "2024-03-05" becomes 20240305. A text without
    // digits gives an empty string.
    std::string out;
    for (char c : value_display_text(v))
        if (c >= '0' && c <= '9') out.push_back(c);
    return out;
}

// ---------------------------------------------------------------------------
// fn_bloomberg

static Value scalar_value(const BloombergScalar& s) { return s.is_number ? make_number(s.number) : make_text(s.text); }

Value fn_bloomberg(const EvalContext& ctx, BuiltinFunction id, const std::vector<EvalArg>& args, EvalMemo& memo,
                   EvalStack& stack) {
    if (!ctx.bloomberg_client) return make_error(ErrorCode::NA);
    size_t n = args.size();
    // The table below accepts any number of arguments, so the minimum is enforced here, before
    // args is indexed. A wrong count gives the Value error without evaluating anything.
    if ((id == FN_BDP && n < 2) || (id == FN_BDH && n < 4) || (id == FN_BQL && n < 1)) return make_error(ErrorCode::Value);
    if (id != FN_BDP && id != FN_BDH && id != FN_BQL) return make_error(ErrorCode::Name);
    auto text_of = [&](size_t i) { return value_display_text(eval_arg_scalar(ctx, args[i], memo, stack)); };
    BloombergRequest req;
    if (id == FN_BDP || id == FN_BDH) {
        std::string security = text_of(0), field = text_of(1);
        if (security.empty() || field.empty()) return make_error(ErrorCode::Value);
        // Field names are upper-cased so that px_last and PX_LAST share one cache entry and one
        // request; bbg_bdh_blocking does the same.
        ascii_upper_in_place(field);
        req.kind = id == FN_BDP ? BloombergRequestKind::Bdp : BloombergRequestKind::Bdh;
        req.texts = {security, field};
        if (id == FN_BDH) {
            req.texts.push_back(bbg_date_argument(eval_arg_scalar(ctx, args[2], memo, stack)));
            req.texts.push_back(bbg_date_argument(eval_arg_scalar(ctx, args[3], memo, stack)));
            // A missing fifth argument becomes an empty text, which bbg_run_request leaves out of
            // the request. One that is present but not recognised stops here with the Value error,
            // before anything is sent.
            std::optional<std::string> periodicity = n >= 5 ? parse_bdh_periodicity(text_of(4)) : std::string();
            if (!periodicity) return make_error(ErrorCode::Value);
            req.texts.push_back(std::move(*periodicity));
        }
    } else {
        req.kind = BloombergRequestKind::Bql;
        // A single argument is the whole query. With two, the security comes first and the field
        // second: "XYZ Equity" and "px_last" give get(px_last) for('XYZ Equity'). Further
        // arguments are ignored.
        req.texts = {n == 1 ? text_of(0) : "get(" + text_of(1) + ") for('" + text_of(0) + "')"};
    }
    // Returns at once with whatever the cache holds. The first evaluation gets Pending and sends
    // the request; a later evaluation with the same texts finds the answer.
    BloombergResult r = bbg_cached_request(*ctx.bloomberg_client, req);
    switch (r.kind) {
    // This is an ordinary text value, not an error value, so formulas that test for errors do not
    // see one while the answer is awaited.
    case BloombergResultKind::Pending: return make_text("#N/A Requesting...");
    case BloombergResultKind::Value: return scalar_value(r.value);
    case BloombergResultKind::Table: {
        std::vector<Value> items;
        items.reserve(r.values.size());
        for (const BloombergScalar& s : r.values) items.push_back(scalar_value(s));
        // The array needs exactly rows times cols items, so 5 items for a 2 by 3 table give the
        // Value error. The cast widens the product, which could otherwise wrap at 32 bits.
        if (items.size() != (size_t)r.rows * r.cols) return make_error(ErrorCode::Value);
        return make_array(r.rows, r.cols, std::move(items));
    }
    case BloombergResultKind::Error: return make_text("#BBG: " + r.message);
    // Only Flds requests ask for field lists, and this function never builds one, so the case is
    // here to complete the switch.
    case BloombergResultKind::Fields: return make_error(ErrorCode::NA);
    }
    return make_error(ErrorCode::NA);
}

// All three names share one function, which tells them apart by the id it is passed.
static const BuiltinEntry BLOOMBERG_FUNCTIONS[] = {
    {FN_BDP, 0, ARGS_ANY, fn_bloomberg},
    {FN_BDH, 0, ARGS_ANY, fn_bloomberg},
    {FN_BQL, 0, ARGS_ANY, fn_bloomberg},
};

BuiltinTable bloomberg_functions() { return {BLOOMBERG_FUNCTIONS, std::size(BLOOMBERG_FUNCTIONS)}; }

void register_bloomberg_functions() { register_builtin_family(bloomberg_functions()); }
