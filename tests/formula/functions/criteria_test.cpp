// Criteria, the conditional aggregates, COUNTA, COUNTBLANK and SUMPRODUCT.
#include <gtest/gtest.h>

#include <cmath>

#include "formula/eval/builtins.h"
#include "formula/functions/fn_criteria.h"
#include "formula/functions/fn_shared.h"
#include "formula/parse/ast.h"
#include "support/formula_harness.h"

namespace {

// Tests criteria from the inside out: the wildcard matcher alone, one value against one criterion,
// then the functions that apply criteria or multiply over ranges. Most function tests hand
// check_formulas a list of cells and a list of formulas with their displayed results. The last two
// build their sheets by hand, because they need grids that don't start at A1: one compares with
// fixed results, the other with totals gathered cell by cell.
TEST(Wildcard, Patterns) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    };
    // The whole text has to be used up: "a*c" fails on "abcd" because d is left over. Order counts
    // too: "*a*b*" fails on "xxbxxaxx", where the only b stands before the only a.
    const Case cases[] = {
        {"", "", true},
        {"", "a", false},
        {"*", "", true},
        {"*", "anything", true},
        {"?", "", false},
        {"?", "a", true},
        {"?", "ab", false},
        {"?", "\xc3\xa9", true},       // one scalar value of two bytes
        {"??", "\xc3\xa9", false},
        {"?", "\xf0\x9f\x98\x80", true},  // four bytes
        {"a*c", "abc", true},
        {"a*c", "ac", true},
        {"a*c", "abcd", false},
        {"*ab", "aab", true},          // the star has to give back a character
        {"a*b*c", "aXbYbc", true},
        {"*a*b*", "xxaxxbxx", true},
        {"*a*b*", "xxbxxaxx", false},
        {"*?", "", false},
        {"*?", "x", true},
        {"~*", "*", true},
        {"~*", "a", false},
        {"~?", "?", true},
        {"~?", "a", false},
        {"~~", "~", true},
        {"~~", "~~", false},
        {"a~", "a~", true},            // a trailing tilde is literal
        {"a~b", "ab", true},           // "~b" is a literal b
        {"a~b", "a~b", false},
        {"~\xc3\xa9", "\xc3\xa9", true},
        {"A", "a", false},             // case-sensitive; callers fold first
        {"\xc3\xa9*", "\xc3\xa9t\xc3\xa9", true},
        {"*~*", "ab*", true},
        {"*~*", "ab", false},
    };
    for (const Case& c : cases) EXPECT_EQ(wildcard_match(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
    // The pattern has to arrive in lower case already: "a?c" matches "AbC" because the text is
    // folded to "abc", while the capitals of "A?C" find nothing equal in a folded text.
    EXPECT_TRUE(wildcard_match_folding_text("a?c", "AbC"));
    EXPECT_FALSE(wildcard_match_folding_text("A?C", "abc"));  // only the text is folded
}

TEST(Criteria, OperatorsAndOperands) {
    struct Case {
        Value v;
        Value criterion;
        bool match;
        const char* what;
    };
    // Serial 45000 is 15 March 2023, yet the criterion "2023-03-15" doesn't match it: that operand
    // is no number, so it is compared with the display text "45000". For the same reason
    // ">2023-01-01" holds only because the character 4 sorts after 2.
    const Value date = make_number(45000);  // DateTime cells read as numbers
    // When cell and operand both read as numbers they are compared as numbers; otherwise their
    // display texts are compared, ignoring A-Z case. An empty cell reads as 0, so it meets "=0"
    // and "<1". A blank operand is a case of its own: it matches empty cells and empty texts but
    // not the number 0. A criterion that is itself an empty cell matches all three. An error on
    // either side matches nothing.
    const Case cases[] = {
        {make_number(2), make_text(">=2"), true, "ge"},
        {make_number(1.5), make_text(">=2"), false, "ge below"},
        {make_number(2), make_text(" >= 2 "), true, "spaces around operator and operand"},
        {make_number(2), make_text("\xe2\x80\x83<=2\xc2\xa0"), true, "unicode spaces"},
        {make_number(3), make_text("<>3"), false, "ne"},
        {make_number(3), make_text("<3"), false, "lt"},
        {make_number(3), make_text(">3"), false, "gt"},
        {make_number(3), make_text("=3"), true, "eq"},
        {make_number(3), make_text("3"), true, "no operator"},
        {make_number(10), make_text("1e1"), true, "number text with exponent"},
        {make_text("5"), make_text("5"), true, "number text cell against number text"},
        {make_text(" 5 "), make_number(5), true, "number text cell against a number"},
        {make_number(5), make_text("five"), false, "number against text"},
        {make_text("Apple"), make_text("apple"), true, "texts ignore A-Z case"},
        {make_text("APPLE"), make_text("=apple"), true, "eq text"},
        {make_text("apple"), make_text("<>apple"), false, "ne text"},
        {make_text("\xc3\x89t\xc3\xa9"), make_text("\xc3\xa9t\xc3\xa9"), false, "non-ASCII case is not folded"},
        {make_text("abc"), make_text(">5"), true, "text against a number operand compares display texts"},
        {make_text("abc"), make_text("<5"), false, "letters sort after digits"},
        {make_text("ab"), make_text("<abc"), true, "a proper prefix is smaller"},
        {make_text("a*"), make_text(">a"), true, "no wildcards in ordering"},
        {make_text("ax"), make_text("<>a*"), false, "ne with a pattern"},
        {make_text("a~b"), make_text("a~b"), true, "a tilde alone is no pattern"},
        {make_text("ab"), make_text("a~b"), false, "a tilde alone stays literal"},
        {make_text("a*b"), make_text("a~*b"), true, "escaped star"},
        {make_text("axb"), make_text("a~*b"), false, "escaped star is literal"},
        {make_number(11), make_text("1*"), true, "numbers match patterns through display text"},
        {make_number(21), make_text("1*"), false, "display text 21"},
        {make_bool(true), make_bool(true), true, "bool"},
        {make_number(1), make_bool(true), true, "bool criterion is 1"},
        {make_text("True"), make_bool(true), true, "bool criterion against text"},
        {make_number(2), make_bool(true), false, "bool criterion against 2"},
        {make_bool(true), make_text("true"), true, "bool cell against text"},
        {make_bool(false), make_text("0"), true, "bool cell against number"},
        {make_empty(), make_text("=0"), true, "empty reads as 0"},
        {make_empty(), make_text("<1"), true, "empty below 1"},
        {make_empty(), make_text(""), true, "empty criterion text"},
        {make_empty(), make_text("="), true, "bare ="},
        {make_empty(), make_text("<>"), false, "bare <>"},
        {make_text(""), make_text("="), true, "empty text and bare ="},
        {make_text(""), make_text("=0"), false, "empty text is no number"},
        {make_number(0), make_text(""), false, "0 is not blank"},
        {make_empty(), make_empty(), true, "empty criterion cell"},
        {make_text(""), make_empty(), true, "empty criterion cell against empty text"},
        {make_number(0), make_empty(), true, "empty criterion cell reads 0"},
        {make_error(ErrorCode::NA), make_text("#N/A"), false, "error cells never match"},
        {make_error(ErrorCode::NA), make_text("<>1"), false, "not even <>"},
        {make_number(1), make_error(ErrorCode::NA), false, "error criteria match nothing"},
        {make_number(std::nan("")), make_text("<>1"), true, "NaN is unequal"},
        {make_number(std::nan("")), make_text("=1"), false, "NaN"},
        {date, make_text("45000"), true, "a date serial given as a number"},
        {date, make_text(">=44927"), true, "a date serial bound"},
        {date, make_text("2023-03-15"), false, "a date as text is compared as text"},
        {make_text("2023-03-15"), make_text("2023-03-15"), true, "text date against text date"},
        {date, make_text(">2023-01-01"), true, "display text 45000 sorts after 2"},
        {make_text("1,000"), make_number(1000), false, "thousands separators do not parse"},
        {make_text("a"), make_text(">=A"), true, "ordering folds case"},
    };
    // Wildcards work only with equality and "<>", and only when the operand holds a star or
    // question mark. So "a~b" is compared literally and matches the text a~b, although
    // wildcard_match alone reads that pattern as ab. "a~*b" does hold a star, goes through the
    // matcher and finds a*b.
    for (const Case& c : cases) EXPECT_EQ(match_criteria(c.v, c.criterion), c.match) << c.what;
}

// A6:A10 tells the kinds of blank apart: A6, A8 and A9 are empty, A7 is a formula giving an empty
// text, and A10 is 5. Hence "=" finds four cells but "=0" only three.
TEST(Criteria, Countif) {
    // Pairs are joined row by row: ">1" on column A with ">5" on column C holds in rows 2 and 3,
    // and row 4 fails because the empty C4 reads as 0. Adding "b*" on column B leaves only row 3,
    // banana. Every range of a call needs the same shape, and a single reference such as A1 isn't
    // accepted as a range, which gives #VALUE!.
    check_formulas(
        {{"A1", "1"}, {"A2", "2"}, {"A3", "3"}, {"A4", "=\"4\""},
         {"A7", "=\"\""}, {"A10", "5"},
         {"B1", "apple"}, {"B2", "Avocado"}, {"B3", "banana"}, {"B4", "*"}, {"B5", "a~b"}, {"B6", "Apple"},
         {"C1", "1"}, {"C2", "10"}, {"C3", "21"},
         {"D1", "apple"}, {"D2", "cherry"}, {"D3", "7"}, {"D4", "b"},
         {"E1", "=TRUE"}, {"E2", "1"}, {"E3", "True"}, {"E4", "2"}, {"E5", "=NA()"}, {"E6", "=1/0"}},
        {
            {"=COUNTIF(A1:A4,\">=2\")", "3"},  // the text 4 compares as a number
            {"=COUNTIF(A1:A4,\"<>3\")", "3"},
            {"=COUNTIF(A6:A10,\"=\")", "4"},  // the empty cells and the empty text
            {"=COUNTIF(A6:A10,\"\")", "4"},
            {"=COUNTIF(A6:A10,\"<>\")", "1"},
            {"=COUNTIF(A6:A10,\"=0\")", "3"},  // empty cells, not the empty text
            {"=COUNTIF(A6:A10,\"<1\")", "4"},  // the empty text sorts before 1 as text
            {"=COUNTIF(A6:A10,A6)", "4"},     // an empty cell as criterion
            {"=COUNTIF(B1:B3,\"a*\")", "2"},
            {"=COUNTIF(B1:B6,\"?pple\")", "2"},
            {"=COUNTIF(B1:B6,\"~*\")", "1"},
            {"=COUNTIF(B1:B6,\"*\")", "6"},
            {"=COUNTIF(B1:B6,\"a~b\")", "1"},
            {"=COUNTIF(C1:C3,\"1*\")", "2"},
            {"=COUNTIF(D1:D2,\">b\")", "1"},
            {"=COUNTIF(D3:D4,\">b\")", "0"},
            {"=COUNTIF(E1:E4,TRUE)", "3"},
            {"=COUNTIF(E1:E6,NA())", "0"},
            {"=COUNTIF(E1:E6,\"#N/A\")", "0"},
            {"=COUNTIF(E1:E6,\"<>1\")", "2"},  // True (text) and 2; errors match nothing, not even <>
            {"=COUNTIF(A1:A4,A2:A3)", "1"},   // a range criterion gives its top-left cell
            // Several pairs: COUNTIF takes them as COUNTIFS does.
            {"=COUNTIFS(A1:A4,\">1\",C1:C4,\">5\")", "2"},
            {"=COUNTIF(A1:A4,\">1\",C1:C4,\">5\")", "2"},
            {"=COUNTIFS(A1:A4,\">1\",C1:C4,\">5\",B1:B4,\"b*\")", "1"},
            // Shapes and argument kinds.
            {"=COUNTIF(A1,1)", "#VALUE!"},
            {"=COUNTIF(A1:A3)", "#VALUE!"},
            {"=COUNTIF(A1:A3,1,B1:B3)", "#VALUE!"},
            {"=COUNTIFS(A1:A3,1,B1:B4,1)", "#VALUE!"},
            {"=COUNTIFS(A1:A3,1,B1:C3,1)", "#VALUE!"},
            {"=COUNTIF(1,1)", "#VALUE!"},
        });
}

// The criteria range sets the shape and the sum range gives only its top-left corner. With B2:B2
// as sum range, the matches in A2 and A3 lead to B3 and the empty B4, so the sum is 3.
TEST(Criteria, SumifAndAverageif) {
    // For the average, a matched text is left out of both the sum and the count, while a matched
    // empty cell is counted as 0: H1 and H2 give (4 + 0) / 2 = 2. With nothing left to count the
    // result is #DIV/0!. An error as criterion isn't passed on; it matches nothing, so SUMIF gives
    // 0.
    check_formulas(
        {{"A1", "y"}, {"A2", "x"}, {"A3", "X"}, {"B1", "100"}, {"B2", "2"}, {"B3", "3"},
         {"C1", "x"}, {"C2", "x"}, {"D1", "=1/0"}, {"D2", "4"},
         {"E1", "x"}, {"E2", "x"}, {"F1", "abc"}, {"F2", "def"},
         {"G1", "4"}, {"G2", "x"}, {"G3", "=\"\""}, {"H1", "4"}, {"H3", "nope"}},
        {
            {"=SUMIF(A1:A3,\"x\",B1:B1)", "5"},  // only the sum range's corner matters
            {"=SUMIF(A1:A3,\"x\",B1:B3)", "5"},
            {"=SUMIF(A1:A3,\"x\",B2:B2)", "3"},  // shifted corner: B3 and B4 (empty)
            {"=SUMIF(A1:A3,\"x\",B1)", "#VALUE!"},
            {"=SUMIF(A1,\"x\",B1:B3)", "#VALUE!"},
            {"=SUMIF(B1:B3,\">2\")", "103"},      // sums the criteria range itself
            {"=SUMIF(B1:B3,\"none\")", "0"},
            {"=SUMIF(C1:C2,\"x\",D1:D2)", "#DIV/0!"},
            {"=SUMIF(C1:C2,\"x\",D2:D3)", "4"},
            {"=SUMIF(E1:E2,\"x\",F1:F2)", "0"},   // non-numeric text is skipped
            {"=AVERAGEIF(E1:E2,\"x\",F1:F2)", "#DIV/0!"},
            {"=AVERAGEIF(A1:A3,\"x\",B1)", "#VALUE!"},
            {"=AVERAGEIF(A1:A3,\"x\",B1:B3)", "2.5"},
            // G1:G3 all match "<>x"? G1 and G3 do; H1 is 4 and H3 text: skipped.
            {"=AVERAGEIF(G1:G3,\"<>x\",H1:H3)", "4"},
            // An empty matched cell counts as 0.
            {"=AVERAGEIF(G1:G2,\"<>y\",H1:H2)", "2"},
            {"=AVERAGEIF(B1:B3,\">1000\")", "#DIV/0!"},
            {"=SUMIF(A1:A3,NA(),B1:B3)", "0"},
        });
}

// Here the range to add comes first and must have the same shape as the criteria ranges; it isn't
// stretched from its corner as in SUMIF, so C1:C3 with A1:A2 gives #VALUE!.
TEST(Criteria, SumifsAndAverageifs) {
    // An error in the added range shows only if its row matches: "<0" picks row 2 and gives 5,
    // while ">0" picks rows 1 and 3 and meets the #N/A in D1. Over D2:D3 the text isn't counted
    // either, so the average is 5 and not 2.5.
    check_formulas(
        {{"A1", "1"}, {"A2", "-1"}, {"A3", "2"}, {"B1", "a"}, {"B2", "a"}, {"B3", "b"},
         {"C1", "10"}, {"C2", "20"}, {"C3", "30"}, {"D1", "=NA()"}, {"D2", "5"}, {"D3", "text"}},
        {
            {"=SUMIFS(C1:C3,A1:A3,\">0\")", "40"},
            {"=SUMIFS(C1:C3,A1:A3,\">0\",B1:B3,\"a\")", "10"},
            {"=SUMIFS(C1:C3,A1:A3,\">0\",B1:B2,1)", "#VALUE!"},
            {"=SUMIFS(C1:C3,A1:A3)", "#VALUE!"},
            {"=SUMIFS(C1:C3,A1,1)", "#VALUE!"},
            {"=SUMIFS(C1,A1:A1,1)", "#VALUE!"},
            {"=SUMIFS(D1:D3,A1:A3,\"<0\")", "5"},       // the error cell is not read
            {"=SUMIFS(D1:D3,A1:A3,\">0\")", "#N/A"},    // it is read when its row matches
            {"=SUMIFS(D2:D3,A2:A3,\"<>0\")", "5"},      // text skipped
            {"=AVERAGEIFS(C1:C3,A1:A3,\">0\")", "20"},
            {"=AVERAGEIFS(C1:C3,A1:A3,\">0\",B1:B3,\"b\")", "30"},
            {"=AVERAGEIFS(C1:C3,A1:A3,\">5\")", "#DIV/0!"},
            {"=AVERAGEIFS(C1:C3,A1:A2,\">0\")", "#VALUE!"},
            {"=AVERAGEIFS(C1:C3,A1:A3)", "#VALUE!"},
            {"=AVERAGEIFS(D1:D3,A1:A3,\">0\")", "#N/A"},
            {"=AVERAGEIFS(D2:D3,A2:A3,\"<>0\")", "5"},
        });
}

// An empty text is treated by where it comes from. In a cell of a range it counts as content, so
// COUNTBLANK(A1:A5) finds only A3, whereas COUNTIF with "" takes such a cell as blank. Written as
// an argument it is blank for both functions.
TEST(Criteria, CountaAndCountblank) {
    // Errors count as content, and a range given twice is counted twice: 4 + 4 + 1 = 9. The full
    // column has 1048576 cells, four of them with content, which leaves 1048572 blank.
    check_formulas(
        {{"A1", "1"}, {"A2", "=\"\""}, {"A4", "x"}, {"A5", "=NA()"}},
        {
            {"=COUNTA(A1:A5)", "4"},   // the formula with an empty result counts
            {"=COUNTBLANK(A1:A5)", "1"},
            {"=COUNTA(A1:B5)", "4"},
            {"=COUNTBLANK(A1:B5)", "6"},
            {"=COUNTA(\"\")", "0"},
            {"=COUNTBLANK(\"\")", "1"},
            {"=COUNTA(1,\"\",TRUE)", "2"},
            {"=COUNTA(NA(),B9)", "1"},  // B9 is an expression giving Empty
            {"=COUNTA()", "0"},
            {"=COUNTBLANK()", "0"},
            {"=COUNTA(A1:A5,A1:A5,7)", "9"},
            {"=COUNTBLANK(A1:A1048576)", "1048572"},
            {"=COUNTA(A1:AY1048576)", "4"},
        });
}

// A plain value is paired with each cell of the ranges, so A1:A3 with 2 gives 2 + 4 + 6 = 12.
// Ranges have to agree in shape. Text that reads as a number is used as that number and other text
// as 0.
TEST(Criteria, Sumproduct) {
    // Which error comes out depends on the order of reading: position by position, and within a
    // position argument by argument. With C1:C3 and NA() the first position already fails with
    // #N/A, before C3 is reached; with C3:C4 the range cell fails first. 2^1024 overflows to
    // infinity, and infinity times 0 is not a number, which shows as #NUM!.
    check_formulas(
        {{"A1", "1"}, {"A2", "2"}, {"A3", "3"}, {"B1", "4"}, {"B2", "5"}, {"B3", "6"},
         {"C1", "x"}, {"C2", "=\"2\""}, {"C3", "=1/0"}, {"D1", "1"}, {"D2", "2"}, {"D3", "3"}, {"D4", "4"}},
        {
            {"=SUMPRODUCT(A1:A3,B1:B3)", "32"},
            {"=SUMPRODUCT(A1:A3,2)", "12"},
            {"=SUMPRODUCT(A1:A2,B1:B3)", "#VALUE!"},
            {"=SUMPRODUCT(2,3)", "6"},
            {"=SUMPRODUCT(2,\"x\")", "0"},
            {"=SUMPRODUCT(2,\"3\")", "6"},
            {"=SUMPRODUCT(2,NA())", "#N/A"},
            {"=SUMPRODUCT()", "#VALUE!"},
            {"=SUMPRODUCT(A1:A3)", "6"},
            {"=SUMPRODUCT(A1:B3)", "21"},
            {"=SUMPRODUCT(A1:A2,C1:C2)", "4"},   // text x is 0, text 2 is 2
            {"=SUMPRODUCT(A1:A3,C1:C3)", "#DIV/0!"},
            {"=SUMPRODUCT(C1:C3,NA())", "#N/A"},  // the first position fails on the value
            {"=SUMPRODUCT(C3:C4,NA())", "#DIV/0!"},  // the range cell comes first
            {"=SUMPRODUCT(A1:A3,D1:D4)", "#VALUE!"},
            {"=SUMPRODUCT(D1:D1048576,D1:D1048576)", "30"},
            {"=SUMPRODUCT(D1:D1048576,2^1024)", "#NUM!"},  // infinity times the empty cells' 0
        });
}

// A formula evaluated for a cell outside the grid, so that the sheet keeps its shape.
std::string eval_detached(Workbook& wb, uint32_t sheet, const char* formula) {
    // A failed parse, like a missing value further down, returns a marker in angle brackets, so it
    // shows up as a mismatch in the calling test instead of a crash.
    std::optional<SharedAst> ast = parse_formula(formula);
    if (!ast) return "<no parse>";
    EvalContext ctx = build_eval_context(wb.sheets, sheet, wb.ast_cache);
    // The memo starts empty for each formula, so no value worked out for one formula is carried
    // into the next; only the parsed formulas are kept, in the workbook's cache.
    EvalMemo memo;
    EvalStack stack;
    // The position lies beyond the last row and column, so even A1:XFD1048576 doesn't contain the
    // formula's own cell and can't form a cycle with it.
    eval_stack_start(stack, EvalCell{sheet, 5000000, 5000000});
    std::optional<Value> v = eval_expr(ctx, **ast, memo, stack, nullptr);
    return v ? value_display_text(*v) : "<no value>";
}

// A sheet whose stored grid starts below and right of A1: the parts of ranges above or left
// of it read Empty, and whole-column ranges are settled without reading every cell.
TEST(Criteria, GridOriginAndWholeColumns) {
    Workbook wb;
    wb.sheets.push_back(new_sheet("Sheet1", 4, 3));
    Sheet& s = wb.sheets[0];
    // Sheet positions are grid positions plus the origin, so grid (2, 1) is D13. Rows 1 to 10 and
    // columns A and B have no stored cells at all.
    s.origin_row = 10;  // grid (0, 0) is C11
    s.origin_col = 2;
    s.grid[0][0] = Cell::make_number(1);   // C11
    s.grid[1][0] = Cell::make_number(2);   // C12
    s.grid[2][0] = Cell::make_text("a");   // C13
    s.grid[0][1] = Cell::make_number(10);  // D11
    s.grid[1][1] = Cell::make_number(20);  // D12
    s.grid[2][1] = Cell::make_number(30);  // D13
    // The position is given in grid terms, not sheet terms: row 3 and column 2 plus the origin
    // make E14.
    set_cell_from_input(s, 3, 2, "=\"\"");  // E14, evaluated on demand to the empty text
    // The input went into an existing grid cell. Had the grid grown, the cell names noted above
    // and the expected counts would no longer hold.
    ASSERT_EQ(s.grid.size(), 4u);
    ASSERT_EQ(sheet_column_count(s), 3u);
    // The counts are the range size less the cells that differ. The full sheet has 1048576 * 16384
    // = 17179869184 cells, more than 32 bits can hold; six are not blank, which leaves
    // 17179869178. COUNTA gives 7 because it also counts the empty text in E14. The small average
    // is 30 / 1048575, since every row but C13 is in the divisor.
    const FormulaCase cases[] = {
        {"=COUNTIF(C1:C1048576,\"\")", "1048573"},
        {"=COUNTIF(C1:C1048576,\">0\")", "3"},  // the text a sorts after 0
        {"=COUNTIF(A1:XFD1048576,\"<>\")", "6"},  // the empty text of E14 is blank here
        {"=COUNTIF(A1:XFD1048576,\"\")", "17179869178"},
        {"=COUNTIFS(C1:C20,\"\",D1:D20,\"\")", "17"},
        {"=COUNTIFS(C1:C20,\"<3\",E1:E20,\"\")", "19"},
        {"=SUMIF(C1:C1048576,\">1\",D1:D1)", "50"},  // C12 and the text C13
        {"=SUMIF(C1:C1048576,\"\",D1:D1)", "0"},
        {"=AVERAGEIF(C1:C20,\"\",D1:D20)", "0"},  // 17 empty matches, each 0
        // Every row but C13 (the text a) matches; D11 and D12 hold 10 and 20.
        {"=AVERAGEIF(C1:C1048576,\"<>a\",D1:D1048576)", "0.0000286102567770546"},
        {"=SUMIFS(D1:D1048576,C1:C1048576,\"<3\")", "30"},
        {"=AVERAGEIFS(D1:D20,C1:C20,\"<3\")", "1.57894736842105"},  // 30 over 19 rows
        {"=SUMPRODUCT(C1:C1048576,D1:D1048576)", "50"},
        {"=SUMPRODUCT(C1:C1048576,D1:D1048576,2^1024)", "#NUM!"},
        {"=SUMPRODUCT(C20:C1048576,2^1024)", "#NUM!"},  // inf times the empty cells' 0
        {"=SUMPRODUCT(C20:C1048576,5)", "0"},
        {"=COUNTA(A1:E14)", "7"},
        {"=COUNTBLANK(A1:E14)", "63"},
        {"=COUNTA(C11:C11)", "1"},
        {"=COUNTBLANK(A1:B9)", "18"},
        {"=COUNTA(A1:XFD1048576)", "7"},
    };
    for (const FormulaCase& c : cases) EXPECT_EQ(eval_detached(wb, 0, c.formula), c.expected) << c.formula;
}

// Ranges on sheets of different sizes and origins, checked position by position against
// the plain reading of every cell.
TEST(Criteria, WholeRangesAgreeWithCellByCell) {
    Workbook wb;
    wb.sheets.push_back(new_sheet("Sheet1", 30, 4));
    wb.sheets.push_back(new_sheet("Data", 12, 2));
    // Data's first stored row is sheet row 26, so a range that starts at row 11 passes through 15
    // rows above the grid, then 12 stored rows, then rows below it.
    wb.sheets[1].origin_row = 25;
    // Leaves 24 of the 120 cells empty and puts whole numbers from 0 to 8 in the rest. Stored
    // zeros next to empty cells matter, because "" matches only the empty ones while "=0" matches
    // both.
    for (uint32_t r = 0; r < 30; ++r)
        for (uint32_t c = 0; c < 4; ++c)
            if ((r * 7 + c * 3) % 5 != 0) wb.sheets[0].grid[r][c] = Cell::make_number((double)((r * 13 + c) % 9));
    // Fills one cell per row, column A in even grid rows and column B in odd ones, so each stored
    // row also has an empty cell.
    for (uint32_t r = 0; r < 12; ++r) wb.sheets[1].grid[r][(r % 2)] = Cell::make_number((double)(r % 4));
    // A formula in B4, inside both the criteria range and the sum range, so the whole-range code
    // has to evaluate a cell on demand too. A1 is one of the empty cells, which makes the result
    // 100.
    set_cell_from_input(wb.sheets[0], 3, 1, "=A1+100");
    EvalContext ctx = build_eval_context(wb.sheets, 0, wb.ast_cache);
    // Bounds are zero-based and inclusive: rows 0 to 59 with columns 1 to 2 are B1:C60.
    auto range = [](uint32_t sheet, uint32_t r0, uint32_t c0, uint32_t r1, uint32_t c1) {
        EvalArg a;
        a.is_range = true;
        a.sheet = sheet, a.row_min = r0, a.col_min = c0, a.row_max = r1, a.col_max = c1;
        return a;
    };
    auto value = [](Value v) {
        EvalArg a;
        a.value = std::move(v);
        return a;
    };
    const char* criteria[] = {"", "<>", ">2", "<5", "=0", "<>3"};
    for (const char* c1 : criteria)
        for (const char* c2 : criteria) {
            // Sheet1 B1:C60 against Data!A11:B70 (rows 0..24 of Data lie above its origin).
            EvalArg a = range(0, 0, 1, 59, 2), b = range(1, 10, 0, 69, 1), sum = range(0, 0, 0, 59, 1);
            // The expected totals, gathered by the plain loop below. The three ranges are all 60
            // rows by 2 columns, so one pair of offsets addresses the same position in each.
            double count = 0, sum_total = 0, sum_count = 0, product = 0;
            EvalMemo memo;
            EvalStack stack;
            // The starting cell lies outside the three ranges, so no formula read through them can
            // come back to it.
            eval_stack_start(stack, EvalCell{0, 1000, 1000});
            for (uint32_t r = 0; r < 60; ++r)
                for (uint32_t c = 0; c < 2; ++c) {
                    Value x = eval_cell_reference(ctx, 0, r, 1 + c, memo, stack);
                    // The same offsets as for x, moved to Data's range, which starts ten rows
                    // further down.
                    Value y = eval_cell_reference(ctx, 1, 10 + r, c, memo, stack);
                    Value z = eval_cell_reference(ctx, 0, r, c, memo, stack);
                    // Has to stand before the criteria check: SUMPRODUCT knows no criteria and
                    // takes in all 120 positions. What doesn't read as a number counts as 0.
                    product += value_to_number(x).value_or(0) * value_to_number(y).value_or(0);
                    if (!match_criteria(x, make_text(c1)) || !match_criteria(y, make_text(c2))) continue;
                    count += 1;
                    // Keeps its own count for the average, since a match that isn't a number
                    // belongs to COUNTIFS but not to the divisor.
                    if (auto n = value_to_number(z)) sum_total += *n, sum_count += 1;
                }
            std::vector<EvalArg> countifs{a, value(make_text(c1)), b, value(make_text(c2))};
            // The sum range goes first, unlike in COUNTIFS. AVERAGEIFS takes the same order, so
            // this list serves both calls.
            std::vector<EvalArg> sumifs{sum, a, value(make_text(c1)), b, value(make_text(c2))};
            // Exact comparison is sound here: the stored values are small whole numbers, so the
            // sums carry no rounding whatever order they are added in. Only the average, a
            // quotient, is compared with a tolerance.
            EXPECT_EQ(dispatch_builtin(ctx, FN_COUNTIFS, countifs, memo, stack).number, count) << c1 << " " << c2;
            EXPECT_EQ(dispatch_builtin(ctx, FN_SUMIFS, sumifs, memo, stack).number, sum_total) << c1 << " " << c2;
            Value avg = dispatch_builtin(ctx, FN_AVERAGEIFS, sumifs, memo, stack);
            // With no number among the matches there is nothing to divide by, so an error is
            // expected and the number field isn't looked at.
            if (sum_count == 0) EXPECT_TRUE(avg.is_error());
            else EXPECT_DOUBLE_EQ(avg.number, sum_total / sum_count) << c1 << " " << c2;
            // The product doesn't depend on the criteria, so each of the 36 pairs has to give the
            // same value.
            std::vector<EvalArg> sp{a, b};
            EXPECT_EQ(dispatch_builtin(ctx, FN_SUMPRODUCT, sp, memo, stack).number, product);
        }
}

}  // namespace
