// BDP, BDH and BQL formulas read as text: the call parser, unquoting, periodicities and
// the problems the checker names.
#include <gtest/gtest.h>

#include "formula/functions/bloomberg_check.h"
#include "model/sheet.h"

using Args = std::vector<std::string>;

// Feeds BDP, BDH and BQL formula texts to the call parser, the two argument helpers, the
// one-formula checker and finally the sheet-wide checker, which reports the same kinds of problems
// per cell. The first three tests are tables of input and expected result, so a new case is one
// more row. An absent optional and an empty value mean different things: for the parser, no such
// call as against a call without arguments; for the checker, a formula it doesn't judge as against
// one without problems.
TEST(BloombergCheck, ParseCallCases) {
    // The arguments are what lies between the first opening parenthesis and the closing one that
    // ends the trimmed text. So "=BDP(a)+1" is no call, while "=BDP(a)*BDP(b)" is taken as a
    // single argument "a)*BDP(b". Commas split only outside quotes and nested parentheses.
    struct Case {
        const char* text;
        std::optional<Args> args;
    } cases[] = {
        {"=bdp( \"x\" , A1 )", Args{"\"x\"", "A1"}},
        {"=_xll.BDP(a,b)", Args{"a", "b"}},
        {"=_XLL.BDP(a,b)", Args{"a", "b"}},
        {"=_Xll.BDP(a,b)", std::nullopt},
        {"=BDP (a,b)", Args{"a", "b"}},
        {"  = BDP(a)  ", Args{"a"}},
        {"=BDPX(a)", std::nullopt},
        {"=BDP()", Args{}},
        {"=BDP(  )", Args{}},
        {"=BDP(,)", Args{"", ""}},
        {"=BDP(\"a,b\" , c)", Args{"\"a,b\"", "c"}},
        {"=BDP(f(a,b),c)", Args{"f(a,b)", "c"}},
        {"=BDP(a))),b)", Args{"a)))", "b"}},  // depth never below 0
        {"=BDP(a)+1", std::nullopt},
        {"=BDP(a)*BDP(b)", Args{"a)*BDP(b"}},
        {"BDP(a)", std::nullopt},
        {"=", std::nullopt},
        {"=BD", std::nullopt},
        {"=BDP", std::nullopt},
        {"=BDP(a", std::nullopt},
        {"=\xC3\xA9" "DP(a)", std::nullopt},  // a two-byte character among the first three
        {"=B\xC3\xA9(a)", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_bloomberg_call(c.text, "BDP"), c.args) << c.text;
}

TEST(BloombergCheck, UnquoteAndPeriodicities) {
    // Spaces outside the quotes are trimmed and those inside are kept. The quotes go only when
    // there is one at each end, so a lone quote and "abc without its closing quote come back
    // unchanged.
    std::pair<const char*, const char*> unquoted[] = {
        {"\"ab\"\"c\"", "ab\"c"}, {"\"\"", ""}, {"\"", "\""}, {" x ", "x"}, {"\"abc", "\"abc"}, {"\" x \"", " x "},
    };
    for (auto [in, out] : unquoted) EXPECT_EQ(unquote_argument(in), out) << in;
    // There are three outcomes: a full periodicity name, an empty text for a blank argument, and
    // no value for an unknown word. The accepted words are a fixed set: "annual" gives YEARLY but
    // "annually" is refused.
    std::pair<const char*, std::optional<std::string>> periods[] = {
        {" w ", "WEEKLY"}, {"semi", "SEMI_ANNUALLY"}, {"a", "YEARLY"}, {"annual", "YEARLY"}, {"Daily", "DAILY"},
        {"q", "QUARTERLY"}, {"m", "MONTHLY"}, {"Semi_Annually", "SEMI_ANNUALLY"}, {"y", "YEARLY"}, {"   ", ""},
        {"", ""}, {"annually", std::nullopt}, {"biweekly", std::nullopt}, {"\xC3\xA9", std::nullopt},
    };
    for (auto [in, out] : periods) EXPECT_EQ(parse_bdh_periodicity(in), out) << in;
}

TEST(BloombergCheck, ProblemsOfOneFormula) {
    // The expected messages are compared whole, dash and count included, so a reworded message has
    // to change here too.
    const char* NEED2 = "BDP needs at least 2 arguments, found 1 — evaluates to #VALUE!";
    const char* SEC = "security is empty — evaluates to #VALUE!";
    const char* FIELD = "field is empty — evaluates to #VALUE!";
    // Too few arguments stop the check: BDH with three reports only the count, although "z" is no
    // date. Too many don't stop it, and the order is then count, security, field, start date, end
    // date, periodicity, as the last row shows. Unquoted arguments such as A1 are not judged.
    struct Case {
        const char* text;
        std::optional<Args> problems;
    } cases[] = {
        {"=BDP(\"x\")", Args{NEED2}},
        {"=BDP()", Args{"BDP needs at least 2 arguments, found 0 — evaluates to #VALUE!"}},
        {"=BDP(\"\",\"\",1,2)", Args{"BDP takes at most 2 arguments; the extra 2 are ignored", SEC, FIELD}},
        {"=BDP(\"x\",\"PX_LAST\",\"y\")", Args{"BDP takes at most 2 arguments; the extra 1 are ignored"}},
        {"=BDP(\"\",\"\"  )", Args{SEC, FIELD}},
        {"=BDP(\"  \",\" px \")", Args{SEC}},
        {"=BDP(\"x\",\"PX LAST\")", Args{"field 'PX LAST' contains a space — use the mnemonic (e.g. PX_LAST)"}},
        {"=BDP(\"x\",\" PX LAST \")", Args{"field 'PX LAST' contains a space — use the mnemonic (e.g. PX_LAST)"}},
        {"=BDP(A1,B1)", Args{}},
        {"=BDP(A1,\"\")", Args{FIELD}},
        {"=_xll.BDP(a,b)", Args{}},
        {"=_Xll.BDP(a,b)", std::nullopt},
        {"=BDP (a,b)", Args{}},
        {"=BDPX(a)", std::nullopt},
        {"=BQL(A1)", std::nullopt},
        {"=SUM(A1)", std::nullopt},
        {"=BDH(\"x\",\"y\",\"z\")", Args{"BDH needs at least 4 arguments, found 3 — evaluates to #VALUE!"}},
        {"=BDH(\"x\",\"y\",\"2024-01-31\",\"20240229\")", Args{}},
        {"=BDH(\"x\",\"y\",\"2024-1-31\",\"20240131\")", Args{"start date '2024-1-31' doesn't spell YYYYMMDD"}},
        {"=BDH(\"x\",\"y\",\" 2024 \",\"20240131\")", Args{"start date ' 2024 ' doesn't spell YYYYMMDD"}},
        {"=BDH(\"x\",\"y\",0,\"20240101\")", Args{"start date 0 isn't a valid date serial"}},
        {"=BDH(\"x\",\"y\",45292,-2.5)", Args{"end date -2.5 isn't a valid date serial"}},
        {"=BDH(\"x\",\"y\",-1e-7,-inf)",
         Args{"start date -0.0000001 isn't a valid date serial", "end date -inf isn't a valid date serial"}},
        {"=BDH(\"x\",\"y\",nan,A1)", Args{}},
        {"=BDH(\"x\",\"y\",1e,0x5)", Args{}},  // not numbers: not examined
        {"=BDH(\"x\",\"y\",\"20240301\",\"20240101\")", Args{"start date is after end date"}},
        {"=BDH(\"x\",\"y\",99999999,\"20240101\")", Args{}},  // a number takes no part in the order
        {"=BDH(\"x\",\"y\",\"20240101\",\"20240131\",\"weekly\")", Args{}},
        {"=BDH(\"x\",\"y\",\"20240101\",\"20240131\",\"\")", Args{}},
        {"=BDH(\"x\",\"y\",\"20240101\",\"20240131\",A1)", Args{}},
        {"=BDH(\"x\",\"y\",\"20240101\",\"20240131\",\"annually\")",
         Args{"unknown periodicity 'annually' (use D, W, M, Q, S or Y) — evaluates to #VALUE!"}},
        {"=BDH(\"\",\"a b\",\"1\",\"2\",\"x\",6)",
         Args{"BDH takes at most 5 arguments; the extra 1 are ignored", SEC,
              "field 'a b' contains a space — use the mnemonic (e.g. PX_LAST)", "start date '1' doesn't spell YYYYMMDD",
              "end date '2' doesn't spell YYYYMMDD",
              "unknown periodicity 'x' (use D, W, M, Q, S or Y) — evaluates to #VALUE!"}},
    };
    // A quoted date has to spell a day, so 2024-01-31 passes and 2024-1-31 doesn't. A bare number
    // is reported at 0 or below, and the start and end are compared only when both are quoted.
    for (const Case& c : cases) EXPECT_EQ(check_bloomberg_formula(c.text), c.problems) << c.text;
}

TEST(BloombergCheck, SheetProblemsSortByCellThenText) {
    Sheet sheet = new_sheet("Data", 10, 5);
    // This cell is entered before (0, 0) but expected after it, so the order of the result can't
    // rest on the order of entry.
    sheet.formulas[CellKey{1, 1}] = make_shared_text("=BDP(\"\",\"X\")");
    sheet.formulas[CellKey{0, 0}] = make_shared_text("=BDH(\"x\",\"y\",\"1\",\"2\")");
    sheet.formulas[CellKey{0, 3}] = make_shared_text("=BQL(\"q\")");
    sheet.formulas[CellKey{2, 0}] = make_shared_text("=SUM(A1)");
    sheet.formulas[CellKey{3, 0}] = make_shared_text("=BDP(A1,B1)");
    SheetBloombergCheck check = check_sheet_bloomberg_formulas(sheet);
    // Three of the five formulas count: both BDP calls and the BDH call. BQL is left out just as
    // SUM is, and =BDP(A1,B1) counts although it has no problem.
    EXPECT_EQ(check.formulas, 3u);
    ASSERT_EQ(check.problems.size(), 3u);
    EXPECT_EQ(check.problems[0].first, (CellKey{0, 0}));
    // Within one cell the problems are sorted by their text, so "end date" comes before "start
    // date", the reverse of what the one-formula checker returns.
    EXPECT_EQ(check.problems[0].second, "end date '2' doesn't spell YYYYMMDD");
    EXPECT_EQ(check.problems[1].first, (CellKey{0, 0}));
    EXPECT_EQ(check.problems[1].second, "start date '1' doesn't spell YYYYMMDD");
    EXPECT_EQ(check.problems[2].first, (CellKey{1, 1}));
    EXPECT_EQ(check.problems[2].second, "security is empty — evaluates to #VALUE!");

    Sheet plain = new_sheet("Plain", 3, 3);
    plain.formulas[CellKey{0, 0}] = make_shared_text("=1+1");
    SheetBloombergCheck none = check_sheet_bloomberg_formulas(plain);
    EXPECT_EQ(none.formulas, 0u);
    EXPECT_TRUE(none.problems.empty());
}
