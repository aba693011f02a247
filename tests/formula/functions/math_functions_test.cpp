// Aggregates, one-argument math, rounding, MOD/POWER/LOG, logic, IS functions, IFS, CHOOSE
// and WEEKDAY, as tables of formula -> display text. Values of standard spreadsheet
// behaviour are checked against a peer in functions_peer_test.cpp.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>
#include <ctime>

#include "formula/functions/fn_math.h"
#include "formula/parse/tokens.h"
#include "platform/clock.h"
#include "support/formula_harness.h"

namespace {

// Stores a cell exactly (typed input would turn "5" into a number).
void put_cell(Workbook& wb, const char* ref, Cell cell) {
    type_cell(wb, ref, "x");
    ParsedRef r = harness_ref(wb, ref);
    Sheet& s = wb.sheets[r.sheet];
    s.grid[r.row - s.origin_row][r.col - s.origin_col] = std::move(cell);
}

void expect_formulas(Workbook& wb, std::initializer_list<FormulaCase> cases) {
    uint32_t row = 1;
    for (const FormulaCase& c : cases) {
        std::string ref = "AZ" + std::to_string(row++);
        type_cell(wb, ref, c.formula);
        EXPECT_EQ(eval_cell_text(wb, ref), c.expected) << "formula: " << c.formula;
    }
}

TEST(MathFunctions, AggregatesOverEmptyAndMixedInput) {
    Workbook wb;
    put_cell(wb, "A1", Cell::make_text("5"));
    put_cell(wb, "A2", Cell::make_bool(true));
    put_cell(wb, "B1", Cell::make_text("abc"));
    put_cell(wb, "B2", Cell::make_number(1));
    put_cell(wb, "C1", Cell::make_text(" 12 "));
    put_cell(wb, "C2", Cell::make_datetime(45000.5));
    put_cell(wb, "D1", Cell::make_text("#DIV/0!"));  // an error stored by an earlier recalculation
    put_cell(wb, "D2", Cell::make_number(4));
    expect_formulas(wb, {
        {"=SUM()", "0"},
        {"=SUM(Z1:Z3)", "0"},
        {"=AVERAGE(Z1:Z3)", "#DIV/0!"},
        {"=MIN(Z1:Z3)", "0"},
        {"=MAX(Z1:Z3)", "0"},
        {"=PRODUCT(Z1:Z3)", "0"},
        {"=MEDIAN(Z1:Z3)", "#NUM!"},
        {"=COUNT(Z1:Z3)", "0"},
        {"=SUM(A1:A2)", "6"},  // numeric text and booleans count in ranges
        {"=COUNT(A1:A2)", "2"},
        {"=SUM(B1:B2)", "1"},  // non-numeric text is skipped
        {"=COUNT(B1:B2)", "1"},
        {"=SUM(C1:C2)", "45012.5"},  // trimmed number text; dates are numbers
        {"=SUM(D1:D2)", "4"},        // stored error texts are skipped
        {"=SUM(\"5\",TRUE,\"abc\")", "6"},  // and so as direct arguments
        {"=SUM(1,NA())", "#N/A"},
        {"=MEDIAN(1,3,2,4)", "2.5"},
        {"=MEDIAN(5,1,3)", "3"},
        {"=AVERAGE(1,2,3,4)", "2.5"},
        {"=MIN(4,-2,7)", "-2"},
        {"=MAX(4,-2,7)", "7"},
        {"=PRODUCT(2,3,4)", "24"},
        {"=COUNT(1,\"x\",TRUE,\"2\")", "3"},
        {"=SUM(A1:D2,10)", "45033.5"},
    });
}

TEST(MathFunctions, ErrorsInRangesEndTheAggregate) {
    // A formula error on the sheet being recalculated propagates; the same stored error
    // text on another sheet is only text.
    Workbook wb;
    type_cell(wb, "A1", "1");
    type_cell(wb, "A2", "=1/0");
    type_cell(wb, "A3", "3");
    type_cell(wb, "Other!A1", "1");
    put_cell(wb, "Other!A2", Cell::make_text("#DIV/0!"));
    type_cell(wb, "Other!A3", "3");
    type_cell(wb, "Other!A4", "=1/0");  // not evaluated from Sheet1: its stored content counts
    expect_formulas(wb, {
        {"=SUM(A1:A3)", "#DIV/0!"},
        {"=COUNT(A1:A3)", "#DIV/0!"},
        {"=MAX(A1:A3)", "#DIV/0!"},
        {"=SUM(Other!A1:A4)", "4"},
        {"=AND(A1:A3)", "#DIV/0!"},
    });
}

TEST(MathFunctions, AggregatesReadFormulaCellsAndStopAtTheStoredExtent) {
    Workbook wb;
    type_cell(wb, "A1", "2");
    type_cell(wb, "B1", "=A1*10");
    type_cell(wb, "C1", "=\"7\"");  // a Text result that reads as a number
    type_cell(wb, "D1", "=\"x\"");
    type_cell(wb, "Data!B3", "5");
    put_cell(wb, "Data!C1000", Cell::make_bool(true));
    expect_formulas(wb, {
        {"=SUM(A1:D1)", "29"},
        {"=COUNT(A1:D1)", "3"},
        // Whole-sheet ranges walk only what is stored, so they answer at once. (The
        // cases sit in column AZ, which a range over every column would include.)
        {"=SUM(A1:AY1048576)", "29"},
        {"=COUNT(A1:A1048576)", "1"},
        {"=MAX(A1:AY1048576)", "20"},
        {"=SUM(Data!A1:XFD1048576)", "6"},
        {"=COUNT(Data!A1:XFD1048576,Data!B2:B3)", "3"},
        {"=SUM(Data!C1001:XFD1048576)", "0"},
    });
}

TEST(MathFunctions, RangeWalksMeetFormulaCellsInRowOrder) {
    // The first error in row-by-row order wins, whether the walk finds the formula cells
    // through one pass over the formula map (few formulas) or a lookup per cell (many).
    for (int extra : {0, 40}) {
        Workbook wb;
        type_cell(wb, "B1", "=1/0");
        type_cell(wb, "A2", "=NA()");
        type_cell(wb, "A3", "=2");
        type_cell(wb, "C3", "=3");
        type_cell(wb, "B3", "4");
        for (int i = 1; i <= extra; ++i) type_cell(wb, "Z" + std::to_string(i), "=1");
        expect_formulas(wb, {
            {"=SUM(A1:B2)", "#DIV/0!"},
            {"=SUM(A2:C3)", "#N/A"},
            {"=SUM(A3:C3)", "9"},
            {"=COUNT(A3:D9)", "3"},
            {"=SUM(Z1:Z100)", std::to_string(extra).c_str()},
        });
    }
}

TEST(MathFunctions, MedianPutsNanLastAndMinMaxIgnoreIt) {
    // Comparisons with NaN are no order; MEDIAN keeps NaN at the end so it stays repeatable.
    std::vector<double> xs = {NAN, 1, 2};
    Value m = aggregate_numbers(FN_MEDIAN, xs);
    ASSERT_EQ(m.kind, ValueKind::Number);
    EXPECT_EQ(m.number, 2);  // sorted 1, 2, NaN: the middle is 2
    std::vector<double> ys = {3, NAN, 1, NAN, 2, 5};
    Value m2 = aggregate_numbers(FN_MEDIAN, ys);
    EXPECT_EQ(m2.number, 4);  // 1 2 3 5 NaN NaN: (3 + 5) / 2
    EXPECT_EQ(aggregate_numbers(FN_MIN, ys).number, 1);
    EXPECT_EQ(aggregate_numbers(FN_MAX, ys).number, 5);
    std::vector<double> only_nan = {NAN};
    EXPECT_EQ(aggregate_numbers(FN_MIN, only_nan).number, INFINITY);
    EXPECT_EQ(aggregate_numbers(FN_MAX, only_nan).number, -INFINITY);
    EXPECT_EQ(aggregate_numbers(FN_IF, ys).error, ErrorCode::Name);

    Workbook wb;
    put_cell(wb, "A1", Cell::make_text("nan"));
    type_cell(wb, "A2", "1");
    type_cell(wb, "A3", "2");
    type_cell(wb, "B1", "=MEDIAN(A1:A3)");
    EXPECT_EQ(eval_cell_text(wb, "B1"), "2");
}

TEST(MathFunctions, OneArgumentMath) {
    check_formulas({{"A1", "abc"}},
                   {
                       {"=ABS(-3.5)", "3.5"},
                       {"=INT(-2.5)", "-3"},
                       {"=INT(2.9)", "2"},
                       {"=SIGN(-0)", "0"},
                       {"=SIGN(-4)", "-1"},
                       {"=SIGN(0.001)", "1"},
                       {"=SQRT(16)", "4"},
                       {"=SQRT(-1)", "#NUM!"},
                       {"=LN(0)", "#NUM!"},
                       {"=LN(-1)", "#NUM!"},
                       {"=LN(EXP(2))", "2"},
                       {"=EXP(0)", "1"},
                       {"=ABS(A1)", "0"},  // non-numeric text reads as 0
                       {"=ABS(NA())", "#N/A"},
                       {"=ABS(\"-2\")", "2"},
                       {"=ABS()", "#VALUE!"},
                       {"=ABS(1,2)", "#VALUE!"},
                       {"=NORMSDIST(0)", "0.5"},
                       {"=NORMSDIST(38)", "1"},
                       {"=NORMSDIST(-38)", "0"},
                       {"=NORMSINV(0.5)", "0"},
                       {"=NORMSINV(1)", "#NUM!"},
                       {"=NORMSINV(0)", "#NUM!"},
                   });
}

TEST(MathFunctions, NormalDistributionRoundTrips) {
    // Each branch of both approximations: the inverse undoes the distribution.
    for (double p : {1e-10, 0.001, 0.02, 0.1, 0.5, 0.9, 0.98, 0.999, 1 - 1e-10}) {
        NumberResult z = eval_unary_math(FN_NORMSINV, p);
        ASSERT_TRUE(z.ok()) << p;
        NumberResult back = eval_unary_math(FN_NORMSDIST, z.number);
        EXPECT_NEAR(back.number, p, 1e-14 + p * 1e-9) << p;
    }
    EXPECT_NEAR(eval_unary_math(FN_NORMSDIST, 8).number, 1, 1e-15);  // the continued-fraction tail
    // The continued fraction of the far tail is good to about eight digits.
    EXPECT_NEAR(eval_unary_math(FN_NORMSDIST, -8).number, 6.22096057427178e-16, 1e-23);
    EXPECT_EQ(eval_unary_math(FN_NORMSINV, NAN).error, ErrorCode::Num);
    EXPECT_EQ(eval_unary_math(FN_SUM, 1).error, ErrorCode::Name);
}

TEST(MathFunctions, Rounding) {
    check_formulas({},
                   {
                       {"=ROUND(2.5,0)", "3"},
                       {"=ROUND(-2.5,0)", "-3"},
                       {"=ROUND(2.5)", "3"},
                       {"=ROUNDUP(-1.1,0)", "-2"},
                       {"=ROUNDUP(1.1)", "2"},
                       {"=ROUNDDOWN(-1.9,0)", "-1"},
                       {"=TRUNC(-1.9)", "-1"},
                       {"=TRUNC(1.99,1)", "1.9"},
                       {"=ROUND(1234,-2)", "1200"},
                       {"=ROUND(1250,-2)", "1300"},
                       {"=ROUNDUP(1201,-2)", "1300"},
                       {"=ROUND(1.5,\"x\")", "2"},  // digits read as numbers: text is 0
                       {"=ROUND(NA(),1)", "#N/A"},
                       {"=ROUND(1,NA())", "#N/A"},
                       {"=ROUND(1,1/0)", "#DIV/0!"},
                       {"=ROUND()", "#VALUE!"},
                       {"=ROUND(1,2,3)", "#VALUE!"},
                   });
}

TEST(MathFunctions, RoundingStaysFiniteAtExtremeDigits) {
    // Digits past the range of a double leave x as it is, or give 0 where 10^digits
    // underflows, instead of inf/inf or 0/0.
    check_formulas({},
                   {
                       {"=ROUND(1.5,400)", "1.5"},
                       {"=ROUNDUP(1.5,400)", "1.5"},
                       {"=TRUNC(-1.5,400)", "-1.5"},
                       {"=ROUND(1E300,10)=1E300", "TRUE"},
                       {"=ROUND(5,-400)", "0"},
                       {"=ROUNDDOWN(-5,-400)", "0"},
                       {"=ROUND(0,400)", "0"},
                       {"=ROUND(1E308,-308)=1E308", "TRUE"},
                       {"=ROUND(5,-320)", "0"},
                   });
    EXPECT_EQ(round_number(INFINITY, 2, RoundMode::Nearest), INFINITY);
    EXPECT_TRUE(std::isnan(round_number(NAN, 2, RoundMode::Up)));
}

TEST(MathFunctions, RoundingReadsFifteenDigits) {
    // x * 10^digits is first read to 15 significant digits, so decimal halves stored a hair
    // below .5 round up, and a value a hair above a whole number does not round up.
    check_formulas({},
                   {
                       {"=ROUND(1.05*(0.0284+0.0046)-0.0284,4)", "0.0063"},
                       {"=ROUND(2.675,2)", "2.68"},
                       {"=ROUND(1.005,2)", "1.01"},
                       {"=ROUND(-1.005,2)", "-1.01"},
                       {"=ROUNDUP(0.1*3,1)", "0.3"},
                       {"=ROUNDDOWN(1-0.9,1)", "0.1"},
                       // From 10^15 on every digit counts: nothing is reduced.
                       {"=ROUND(1E15+0.5,0)-1E15", "1"},
                       {"=ROUND(1234567890123456,0)-1234567890123450", "6"},
                   });
}

// round_number writes the fifteen digits out only near a boundary: against the rule written
// out for every value (x * 10^digits read to 15 significant digits, then rounded), bit for
// bit, on values a few units from halves and whole numbers, decimal halves, and random ones.
TEST(MathFunctions, RoundingAsIfFifteenDigitsWereAlwaysRead) {
    auto fifteen = [](double y) {
        if (!(std::fabs(y) < 1e15) || y == std::trunc(y)) return y;
        char buf[40];
        auto res = std::to_chars(buf, buf + sizeof buf, y, std::chars_format::scientific, 14);
        double out = y;
        std::from_chars(buf, res.ptr, out);
        return out;
    };
    auto rule = [&](double x, int32_t digits, RoundMode mode) {
        auto whole = [&](double y) {
            y = fifteen(y);
            return mode == RoundMode::Nearest ? std::round(y) : mode == RoundMode::Up ? (y >= 0 ? std::ceil(y) : std::floor(y))
                                                                                      : std::trunc(y);
        };
        if (digits >= 0) {
            double factor = std::pow(10.0, (double)digits), y = x * factor;
            return std::isfinite(y) ? whole(y) / factor : x;
        }
        double divisor = std::pow(10.0, -(double)digits);
        return std::isfinite(divisor) ? whole(x / divisor) * divisor : 0.0;
    };
    std::vector<double> xs = {2.675, 1.005, -1.005, 0.285, 0.1 * 3, 1 - 0.9, 1e-300, -1e-300, 4.9e-324, 0.5, -0.5,
                              2.5, -2.5, 1e15 + 0.5, 123456789.125, 1e14 + 0.5, -7.5e13 - 0.5, 1.0 / 3};
    for (double base : {0.5, 1.0, 2.5, 10.0, 12345.5, 99999.0, 1e9 + 0.5, 4503599627370495.5}) {
        for (double sign : {1.0, -1.0}) {
            double v = sign * base;
            for (int i = 0; i < 40; ++i) {
                xs.push_back(v);
                xs.push_back(-v);
                v = std::nextafter(v, sign * INFINITY);
            }
            v = sign * base;
            for (int i = 0; i < 40; ++i) v = std::nextafter(v, 0.0), xs.push_back(v);
        }
    }
    uint64_t state = 12345;
    for (int i = 0; i < 20000; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        double unit = (double)(state >> 11) / 9007199254740992.0;
        int exponent = (int)(state % 31) - 15;
        xs.push_back((unit - 0.5) * std::pow(10.0, exponent));
        xs.push_back(std::round(unit * 2e6) / 2e3 / 3);  // thirds of halves: F/3 of the peer workload
    }
    size_t checked = 0;
    for (double x : xs)
        for (int32_t digits : {-3, -1, 0, 1, 2, 3, 6, 15, 22, 23})
            for (RoundMode mode : {RoundMode::Nearest, RoundMode::Up, RoundMode::Down}) {
                double got = round_number(x, digits, mode), want = rule(x, digits, mode);
                ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0)
                    << "x " << std::hexfloat << x << " digits " << digits << " mode " << (int)mode << ": " << got
                    << " against " << want;
                checked += 1;
            }
    EXPECT_GT(checked, 1000000u);
}

TEST(MathFunctions, ModPowerLog) {
    check_formulas({},
                   {
                       {"=MOD(-7,3)", "2"},
                       {"=MOD(7,-3)", "-2"},
                       {"=MOD(7,3)", "1"},
                       {"=MOD(5,0)", "#DIV/0!"},
                       {"=MOD(5,-0)", "#DIV/0!"},
                       {"=MOD(NA(),0)", "#N/A"},   // the first error wins
                       {"=MOD(1,NA())", "#N/A"},
                       {"=MOD(1/0,NA())", "#DIV/0!"},
                       {"=POWER(10,400)", "#NUM!"},
                       {"=10^400", "#NUM!"},  // an overflow is the error, not an infinite Number
                       {"=ISNUMBER(10^400)", "FALSE"},
                       {"=ISNUMBER(POWER(10,400))", "FALSE"},
                       {"=POWER(-8,1/3)", "#NUM!"},  // NaN
                       {"=POWER(2,10)", "1024"},
                       {"=POWER(0,0)", "1"},
                       {"=LOG(8,2)", "3"},
                       {"=LOG(100)", "2"},
                       {"=LOG(5,1)", "#NUM!"},
                       {"=LOG(0)", "#NUM!"},
                       {"=LOG(10,0)", "#NUM!"},
                       {"=LOG(10,-2)", "#NUM!"},
                       {"=LOG(-1,NA())", "#N/A"},  // errors before the range checks
                       {"=LOG(NA(),1/0)", "#N/A"},
                   });
}

TEST(MathFunctions, LogicAndChoice) {
    Workbook wb;
    put_cell(wb, "A1", Cell::make_text("abc"));
    put_cell(wb, "B1", Cell::make_text(""));
    type_cell(wb, "C1", "=\"\"");
    type_cell(wb, "D1", "=1/0");
    put_cell(wb, "E1", Cell::make_datetime(45306));  // a stored date, 2024-01-15
    type_cell(wb, "F1", "=NA()");
    put_cell(wb, "G1", Cell::make_text("#N/A"));  // a stored error text reads as Text
    expect_formulas(wb, {
        {"=AND()", "#VALUE!"},
        {"=AND(Z1:Z3)", "#VALUE!"},
        {"=AND(A1)", "#VALUE!"},  // non-numeric text is ignored
        {"=AND(1,A1)", "TRUE"},
        {"=AND(1,0)", "FALSE"},
        {"=AND(TRUE,\"1\")", "TRUE"},
        {"=OR(0,0)", "FALSE"},
        {"=OR(0,-1)", "TRUE"},
        {"=OR(0,NA())", "#N/A"},
        {"=XOR(1,1,1)", "TRUE"},
        {"=XOR(1,1)", "FALSE"},
        {"=AND(\"nan\")", "TRUE"},  // NaN differs from 0
        {"=ISNUMBER(E1)", "TRUE"},
        {"=ISNUMBER(\"1\")", "FALSE"},
        {"=ISTEXT(A1)", "TRUE"},
        {"=ISTEXT(B1)", "TRUE"},
        {"=ISERR(NA())", "FALSE"},
        {"=ISERR(D1)", "TRUE"},
        {"=ISERROR(F1)", "TRUE"},
        {"=ISNA(NA())", "TRUE"},
        {"=ISNA(F1)", "TRUE"},
        {"=ISNA(G1)", "FALSE"},
        {"=ISTEXT(G1)", "TRUE"},
        {"=ISLOGICAL(1=1)", "TRUE"},
        {"=ISLOGICAL(1)", "FALSE"},
        {"=ISBLANK(Z1)", "TRUE"},
        {"=ISBLANK(C1)", "FALSE"},  // the empty text is not blank
        {"=ISBLANK(B1)", "FALSE"},
        {"=ISBLANK(Z1:Z5)", "TRUE"},  // a range reads its top-left cell
        {"=ISNUMBER(LET(x,E1:E2,x))", "FALSE"},  // an Array is no number
        {"=ISBLANK()", "#VALUE!"},
        {"=IFS(FALSE,1)", "#N/A"},
        {"=IFS(NA(),1)", "#N/A"},
        {"=IFS(1/0,1)", "#DIV/0!"},
        {"=IFS(FALSE,1,TRUE,2)", "2"},
        {"=IFS(0,1,\"x\",2)", "2"},  // a non-empty text is true
        {"=IFS(TRUE,E1:E3)", "45306"},
        {"=IFS(TRUE)", "#VALUE!"},
        {"=IFS(TRUE,1,FALSE)", "#VALUE!"},
        {"=CHOOSE(2.9,10,20,30)", "20"},
        {"=CHOOSE(4,10,20,30)", "#VALUE!"},
        {"=CHOOSE(0,10,20,30)", "#VALUE!"},
        {"=CHOOSE(1,E1:E3,20)", "45306"},
        {"=CHOOSE(NA(),1,2)", "#N/A"},
        {"=CHOOSE(1/0*0,1,2)", "#DIV/0!"},
        {"=CHOOSE(1)", "#VALUE!"},
    });
}

TEST(MathFunctions, Weekday) {
    check_formulas({{"A1", "45306"}},  // 2024-01-15
                   {
                       {"=WEEKDAY(1)", "1"},
                       {"=WEEKDAY(1,2)", "7"},
                       {"=WEEKDAY(1,3)", "6"},
                       {"=WEEKDAY(0)", "7"},
                       {"=WEEKDAY(0.5)", "7"},
                       {"=WEEKDAY(-0)", "7"},
                       {"=WEEKDAY(-1)", "#NUM!"},
                       {"=WEEKDAY(-0.5)", "#NUM!"},
                       {"=WEEKDAY(1,4)", "#NUM!"},
                       {"=WEEKDAY(1,0)", "#NUM!"},
                       {"=WEEKDAY(10^400)", "#NUM!"},
                       {"=WEEKDAY(NA())", "#N/A"},
                       {"=WEEKDAY(1,NA())", "#N/A"},
                       {"=WEEKDAY(1,10^400)", "#NUM!"},  // the overflow's error
                       {"=WEEKDAY(A1)", "2"},  // a Monday
                       {"=WEEKDAY(A1,2)", "1"},
                       {"=WEEKDAY(A1,3)", "0"},
                       {"=WEEKDAY(1,2.9)", "7"},  // the type is truncated
                       {"=WEEKDAY()", "#VALUE!"},
                   });
}

TEST(MathFunctions, TodayAndNowReadTheUtcClock) {
    Workbook wb;
    type_cell(wb, "A1", "=TODAY()");
    type_cell(wb, "A2", "=NOW()");
    // The clock NOW() reads: time() is a coarser clock that can trail it across a second.
    double before = unix_time_seconds();
    std::optional<Value> today = eval_cell_value(wb, "A1");
    std::optional<Value> now = eval_cell_value(wb, "A2");
    double after = unix_time_seconds();
    ASSERT_TRUE(today && now);
    EXPECT_GE(today->number, std::floor(before / 86400) + 25569);
    EXPECT_LE(today->number, std::floor(after / 86400) + 25569);
    EXPECT_EQ(today->number, std::floor(today->number));
    EXPECT_GE(now->number, std::floor(before) / 86400 + 25569 - 1e-9);
    EXPECT_LE(now->number, after / 86400 + 25569 + 1e-9);
    // Whole seconds only.
    double seconds = (now->number - 25569) * 86400;
    EXPECT_NEAR(seconds, std::round(seconds), 1e-3);
    type_cell(wb, "A3", "=TODAY(1)");
    EXPECT_EQ(eval_cell_text(wb, "A3"), "#VALUE!");
}

}  // namespace
