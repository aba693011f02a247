// The tree evaluator, as tables of formula -> display text.
#include <gtest/gtest.h>

#include "bloomberg/bloomberg_client.h"
#include "bloomberg/bloomberg_functions.h"
#include "formula/eval/builtins.h"
#include "support/formula_harness.h"

namespace {

TEST(Eval, Operators) {
    check_formulas({{"A1", "3"}, {"A2", "abc"}, {"A3", "2"}},
                   {
                       {"=-2^2", "4"},
                       {"=2^3^2", "64"},  // left to right
                       {"=2*-3", "-6"},
                       {"=10%", "0.1"},
                       {"=-A1%", "-0.03"},
                       {"=A1%%", "0.0003"},
                       {"=1<2<3", "TRUE"},  // TRUE (1) < 3
                       {"=1/0", "#DIV/0!"},
                       {"=1/-0", "#DIV/0!"},
                       {"=1/B9", "#DIV/0!"},
                       {"=2^1024", "#NUM!"},  // an overflow
                       {"=(-8)^(1/3)", "#NUM!"},  // NaN from the C library power
                       {"=2^-1", "0.5"},
                       {"=7-2-1", "4"},
                       {"=8/4/2", "1"},
                       {"=1+2*3-4/2", "5"},
                       {"=\"a\"&\"b\"&1&TRUE", "ab1TRUE"},
                       {"=1+2&3", "33"},
                       {"=A1&B9&A2", "3abc"},
                       {"=TRUE+TRUE", "2"},
                       {"=-B9=0", "TRUE"},
                   });
}

// Where the engine deliberately reads values its own way.
TEST(Eval, CoercionRules) {
    check_formulas({{"A1", "abc"}, {"A2", " 12 "}, {"A3", "b"}, {"B3", "A"}, {"A4", "_"}, {"B4", "a"}},
                   {
                       // Non-numeric text is 0 in arithmetic.
                       {"=\"abc\"+1", "1"},
                       {"=A1*5", "0"},
                       {"=A2+1", "13"},
                       {"=\"1,000\"+1", "1"},
                       // Number text equals its number when both sides read as numbers.
                       {"=1=\"1\"", "TRUE"},
                       {"=\"10\">\"9\"", "TRUE"},
                       {"=B9=0", "TRUE"},
                       {"=B9=\"\"", "TRUE"},
                       // Texts compare upper-cased, byte by byte.
                       {"=\"a\"=\"A\"", "TRUE"},
                       {"=A3>B3", "TRUE"},
                       {"=A4<B4", "FALSE"},  // "_" sorts after the upper-case letters
                       {"=\"ab\"<\"abc\"", "TRUE"},
                       {"=\"abc\"<>\"ABC\"", "FALSE"},
                       {"=1<\"a\"", "TRUE"},  // "1" before "A"
                       {"=TRUE=1", "TRUE"},
                       // NaN compares false except <>.
                       {"=\"nan\"=\"nan\"", "FALSE"},
                       {"=\"nan\"<>\"nan\"", "TRUE"},
                   });
}

TEST(Eval, ErrorsPropagate) {
    check_formulas({{"A1", "=1/0"}, {"A2", "=NA()"}},
                   {
                       {"=A1+1", "#DIV/0!"},
                       {"=A2*A1", "#N/A"},  // left error first
                       {"=A1&A2", "#DIV/0!"},
                       {"=\"x\"&A2", "#N/A"},
                       {"=A2=A1", "#N/A"},
                       {"=-A2", "#N/A"},
                       {"=A1%", "#DIV/0!"},
                       {"=IF(A2,1,2)", "#N/A"},
                       {"=NOT(A1)", "#DIV/0!"},
                       {"=IFERROR(A1,\"x\")", "x"},
                       {"=IFERROR(1/0,\"x\")", "x"},
                       {"=IFNA(NA(),7)", "7"},
                       {"=IFNA(A1,7)", "#DIV/0!"},
                       {"=IFERROR(5,1/0)", "5"},
                   });
}

TEST(Eval, InlineBuiltins) {
    check_formulas({{"A1", "abc"}, {"A2", "h\xc3\xa9llo"}},
                   {
                       {"=IF(TRUE,1,1/0)", "1"},
                       {"=IF(FALSE,1/0,2)", "2"},
                       {"=IF(FALSE,1)", "FALSE"},
                       {"=IF(1)", "#VALUE!"},
                       {"=IF(1,2,3,4)", "#VALUE!"},
                       {"=IF(\"FALSE\",1,2)", "1"},  // non-empty text is true
                       {"=IF(B9,1,2)", "2"},
                       {"=NOT(0)", "TRUE"},
                       {"=NOT()", "#VALUE!"},
                       {"=NA(1,2)", "#N/A"},
                       {"=PI()", "3.14159265358979"},
                       {"=PI(1)", "#VALUE!"},
                       {"=RIGHT(NA(),2)", "/A"},
                       {"=RIGHT(A1,5)", "abc"},
                       {"=RIGHT(A1,-1)", "#VALUE!"},
                       {"=RIGHT(A1)", "c"},
                       {"=RIGHT(A1,0)", ""},
                       {"=RIGHT(A1,1.9)", "c"},
                       {"=RIGHT(A2,4)", "\xc3\xa9llo"},
                       {"=RIGHT(12345,2)", "45"},
                       {"=RIGHT(A1,1E300)", "abc"},
                       {"=RIGHT(A1,\"nan\")", "#VALUE!"},
                       {"=RIGHT(A1,1/0)", "#VALUE!"},
                   });
}

TEST(Eval, DateBuiltins) {
    check_formulas({},
                   {
                       {"=YEAR(60)", "1900"},
                       {"=MONTH(60)", "2"},
                       {"=DAY(60)", "29"},
                       {"=DAY(61)", "1"},
                       {"=YEAR(45292)", "2024"},
                       {"=YEAR(0)", "#VALUE!"},
                       {"=YEAR(0.5)", "#VALUE!"},
                       {"=YEAR(NA())", "#VALUE!"},  // not "#N/A"
                       {"=YEAR(\"x\")", "#VALUE!"},
                       {"=DATE(NA(),1,1)", "#N/A"},
                       {"=DATE(1900,1,1)", "1"},
                       {"=DATE(99,1,1)", "36161"},  // 1999-01-01
                       {"=DATE(-1,1,1)", "#NUM!"},
                       {"=DATE(10000,1,1)", "#NUM!"},
                       {"=DATE(2024,1,0)", "45291"},
                       {"=DATE(2024,1,32)", "45323"},
                       {"=DATE(1900,2,29)", "60"},
                       {"=DATE(1900,3,0)", "60"},
                       {"=DATE(2024,-1,1)", "45231"},  // 2023-11-01
                       {"=DATE(2024,13,1)", "45658"},  // 2025-01-01
                       {"=EDATE(DATE(2024,1,31),1)", "45351"},  // 2024-02-29
                       {"=EDATE(DATE(2024,3,31),-1)", "45351"},
                       {"=EDATE(60,0)", "59"},
                       {"=EDATE(0.5,1)", "#NUM!"},
                       {"=EDATE(NA(),1)", "#VALUE!"},
                       {"=EOMONTH(DATE(1900,1,15),1)", "60"},
                       {"=EOMONTH(DATE(2024,1,15),-1)", "45291"},  // 2023-12-31
                       {"=EOMONTH(DATE(9999,12,1),1)", "#NUM!"},
                       {"=TODAY()>45000", "TRUE"},
                       {"=NOW()>=TODAY()", "TRUE"},
                       {"=NOW()<TODAY()+1", "TRUE"},
                       {"=YEAR(1E300)>9999", "#NUM!"},  // past the calendar's last day
                   });
}

TEST(Eval, NamesLetAndLambda) {
    check_formulas({{"A1", "1"}, {"A2", "2"}, {"A3", "4"}},
                   {
                       {"=LET(x,2,y,x+1,x*y)", "6"},
                       {"=LET(x,2,f,LAMBDA(y,x*y),f(5))", "10"},
                       {"=LET(x,2,f,LAMBDA(y,x*y),x,100,f(5))", "10"},  // the closure keeps its x
                       {"=LET(x,1,x,x+1,x)", "2"},  // a later binding hides an earlier one
                       {"=LAMBDA(x,x)(1,2)", "#VALUE!"},
                       {"=LAMBDA(x,y,x+y)(1,2)", "3"},
                       {"=LAMBDA(x,x,x)(1,2)", "2"},
                       {"=LAMBDA(5)()", "5"},
                       {"=LAMBDA(x,x)", "#CALC!"},
                       {"=LAMBDA(x,x)+1", "#VALUE!"},
                       {"=LAMBDA(x,x)&\"\"", "#CALC!"},
                       {"=LET(f,5,f(1))", "#VALUE!"},  // applying a non-lambda
                       {"=LET(x,A1:A3,x)", "1"},
                       {"=LET(x,A1:A3,x+1)", "2"},  // an Array reads as its first element
                       {"=LAMBDA(r,r)(A2:A3)", "2"},
                       {"=LET(g,LAMBDA(f,f(3)),g(LAMBDA(n,n*n)))", "9"},
                       {"=LET(x,1,LAMBDA(y,x+y))(41)", "42"},
                       {"=total", "<no value>"},
                       {"=LET(x,1,y)", "<no value>"},
                       {"=1+zzz", "<no value>"},
                       {"=IF(TRUE,1,zzz)", "<no value>"},  // every argument is evaluated
                       {"=LAMBDA(x,y)(1)", "<no value>"},
                       {"=LAMBDA(x,x)(zzz)", "<no value>"},
                       {"=zzz(1)", "<no value>"},
                   });
}

TEST(Eval, SheetsAndRanges) {
    check_formulas({{"A1", "1"}, {"Data!A1", "5"}, {"Data!A2", "6"}, {"'My Sheet'!B2", "7"}, {"Data!C1", "=NA()"}},
                   {
                       {"=Data!A1+1", "6"},
                       {"=data!A2", "6"},  // sheet names match without case
                       {"=DATA!A2", "6"},
                       {"='My Sheet'!B2", "7"},
                       {"=Nosuch!A1", "#REF!"},
                       {"=Data!C1", ""},  // another sheet's formula is not evaluated: its stored content
                       {"=LET(x,Data!A1:A2,x)", "5"},
                       {"=LET(x,A1:Data!A2,x)", "1"},  // the first end without a name is this sheet
                       {"=LET(x,Data!A2:Nosuch!A1,x)", "5"},  // normalised to A1:A2 of Data
                       {"=LET(x,Nosuch!A1:Data!A2,x)", "5"},  // the second end's sheet
                       // An end naming a missing sheet never falls back to this sheet.
                       {"=LET(x,Nosuch!A1:A2,x)", "<no value>"},
                       {"=LET(x,A1:Nosuch!A2,x)", "<no value>"},
                       {"=NA(Nosuch!A1:A2)", "<no value>"},
                       {"=LAMBDA(r,r)(Nosuch!A1:B2)", "<no value>"},
                       {"=IFERROR(Nosuch!A1,\"gone\")", "gone"},
                       {"=Sheet1!A1", "1"},
                       {"=Z99", ""},  // outside the stored grid: Empty
                   });
}

TEST(Eval, RangeCap) {
    // A whole column is allowed; a materialised range past 16,777,216 cells is "#NUM!".
    check_formulas({{"A1", "9"}},
                   {
                       {"=LET(x,A1:A1048576,x)", "9"},
                       {"=LET(x,A1:XFD1048576,x)", "#NUM!"},
                       {"=LET(x,A1:XFD1048576,1)", "1"},  // the error is bound, not used
                       {"=LAMBDA(r,r)(A1:Q1048576)", "#NUM!"},  // 17 columns: 17,825,792 cells
                       {"=LET(x,A1:MWLQKWV4294967296,x)", "#NUM!"},  // 2^32 by 2^32 must not wrap to 0
                   });
}

// What other programs write. The case formulas sit in column AZ of Sheet1, so rows are
// read on Data.
TEST(Eval, WholeColumnsRowsAndCallsOtherProgramsWrite) {
    check_formulas({{"A1", "1"}, {"A2", "2"}, {"A3", "x"}, {"B1", "k1"}, {"B2", "k2"}, {"C1", "10"}, {"C2", "20"},
                    {"F8", "0.25"}, {"Data!H1", "1.5"}, {"Data!H7", "2"}, {"Data!A1", "head"}, {"Data!A2", "a"},
                    {"Data!C1", "east"}, {"Data!C2", "west"}, {"Data!C3", "east"}, {"Data!D1", "1"},
                    {"Data!D2", "1"}, {"Data!D3", "1"}, {"'My Sheet'!B4", "3"}, {"Data!B2", "5"}, {"Data!E2", "6"},
                    {"Data!AB1000", "7"}},
                   {
                       {"=ROUND(SUM(Data!H:H)-F8,2)", "3.25"},
                       {"=SUM(A:A)", "3"},
                       {"=SUM($A:$C)", "33"},
                       {"=COUNTIFS(Data!$C:$C,\"east\",Data!$D:$D,1)", "2"},
                       {"=SUMIFS(Data!D:D,Data!C:C,\"west\")", "1"},
                       {"=COUNTA(Data!A:A)-1", "1"},
                       {"=SUM('My Sheet'!A:C)", "3"},
                       {"=SUM(Data!2:2)", "12"},
                       {"=SUM(Data!$1:$3)", "15.5"},
                       {"=COUNT(Data!1000:1000)", "1"},
                       {"=SUM(Data!A:XFD)", "24.5"},  // the whole sheet, read where it is stored
                       {"=VLOOKUP(\"k2\",B:C,2,FALSE())", "20"},
                       {"=INDEX(C:C,MATCH(\"k2\",B:B,0))", "20"},
                       {"=MATCH(\"zz\",B:B,0)", "#N/A"},
                       {"=IF(TRUE(),1,2)", "1"},
                       {"=AND(TRUE(),FALSE())", "FALSE"},
                       {"=TRUE()", "TRUE"},
                       {"=NOT(FALSE())", "TRUE"},
                       {"=LOG10(100)", "<no value>"},  // not one of ours: as any unknown name
                       {"=ATAN2(1,1)", "<no value>"},
                       {"=FOO(1)", "<no value>"},
                       {"=LOG10+1", "1"},            // the cell LOG10, Empty
                       {"=SUM(LOG10:LOG11)", "0"},
                   });
}

TEST(Eval, UnservedIdsGiveName) {
    // Ids whose family is not registered yet give "#NAME?"; every id has at most one handler.
    Workbook wb;
    type_cell(wb, "A1", "=BDP(\"IBM US Equity\",\"PX_LAST\")");
    EXPECT_EQ(eval_cell_text(wb, "A1"), "#N/A");  // no Bloomberg client
    for (unsigned id = 0; id < BUILTIN_FUNCTION_COUNT; ++id) {
        if (id == FN_LET || id == FN_LAMBDA || builtin_entry(id)) continue;
        std::string text = "=" + std::string(*builtin_function_name(id)) + "(1)";
        type_cell(wb, "B1", text);
        EXPECT_EQ(eval_cell_text(wb, "B1"), "#NAME?") << text;
    }
    for (const BuiltinTable& t : {core_functions(), date_functions(), math_functions(), text_functions(),
                                  criteria_functions(), lookup_functions(), array_functions(), bloomberg_functions()})
        for (size_t i = 0; i < t.count; ++i) EXPECT_EQ(builtin_entry(t.entries[i].id), &t.entries[i]) << (int)t.entries[i].id;
}

TEST(Eval, CircularReferences) {
    Workbook wb;
    type_cell(wb, "A1", "=B1");
    type_cell(wb, "B1", "=A1+1");
    type_cell(wb, "C1", "=C1");
    type_cell(wb, "D1", "=A1*2");
    EXPECT_EQ(eval_cell_text(wb, "A1"), "#CIRC!");
    EXPECT_EQ(eval_cell_text(wb, "B1"), "#CIRC!");
    EXPECT_EQ(eval_cell_text(wb, "C1"), "#CIRC!");
    EXPECT_EQ(eval_cell_text(wb, "D1"), "#CIRC!");
}

TEST(Eval, OnDemandCellsAndNoValue) {
    Workbook wb;
    type_cell(wb, "A1", "5");
    type_cell(wb, "B1", "=A1*2");
    type_cell(wb, "C1", "=B1+B1");
    EXPECT_EQ(eval_cell_text(wb, "C1"), "20");
    // A formula without a value leaves the stored content; its readers see "#NAME?", which
    // the cell shows once its result is stored, not the content it had.
    type_cell(wb, "D1", "7");
    type_cell(wb, "D1", "=foo+1");
    EXPECT_EQ(eval_cell_text(wb, "D1"), "<no value>");
    type_cell(wb, "E1", "=D1*3");
    EXPECT_EQ(eval_cell_text(wb, "E1"), "#NAME?");
    // Unparsable formulas are parsed once per cache and give no value every time.
    uint64_t before = engine_cache(wb.ast_cache).parse_count;
    type_cell(wb, "F1", "=1+");
    type_cell(wb, "F2", "=1+");
    EXPECT_EQ(eval_cell_text(wb, "F1"), "<no value>");
    EXPECT_EQ(eval_cell_text(wb, "F2"), "<no value>");
    EXPECT_EQ(engine_cache(wb.ast_cache).parse_count, before + 1);
    // A stored Lambda result is "#CALC!".
    type_cell(wb, "G1", "=LAMBDA(x,x)");
    store_cell_result(wb, "G1");
    EXPECT_EQ(wb.sheets[0].grid[0][6].text(), "#CALC!");
}

TEST(Eval, RestrictedCellsReadStoredContent) {
    Workbook wb;
    type_cell(wb, "A1", "=2+2");
    type_cell(wb, "B1", "=A1*10");
    wb.sheets[0].grid[0][0] = Cell::make_number(1);  // a stale stored result
    CellKeySet only_b{CellKey{0, 1}};
    EvalContext ctx = build_eval_context(wb.sheets, 0, wb.ast_cache, &only_b);
    EvalMemo memo;
    EvalStack stack;
    eval_stack_start(stack, EvalCell{0, 0, 1});
    auto v = eval_formula(ctx, wb.sheets[0].formulas.at(CellKey{0, 1}), memo, stack);
    ASSERT_TRUE(v);
    EXPECT_EQ(value_display_text(*v), "10");  // A1 is outside the set: its stored 1
    EvalContext all = build_eval_context(wb.sheets, 0, wb.ast_cache);
    EvalMemo memo2;
    eval_stack_start(stack, EvalCell{0, 0, 1});
    EXPECT_EQ(value_display_text(*eval_formula(all, wb.sheets[0].formulas.at(CellKey{0, 1}), memo2, stack)), "40");
    EXPECT_EQ(memo2.values.size(), 1u);  // A1 memoised
}

TEST(Eval, GridOrigin) {
    Workbook wb;
    wb.sheets.push_back(new_sheet("Sheet1", 3, 3));
    Sheet& s = wb.sheets[0];
    s.origin_row = 2;  // grid row 0 is A1 row index 2 ("A3")
    s.grid[0][0] = Cell::make_number(11);
    set_cell_from_input(s, 1, 0, "=A3*2");
    set_cell_from_input(s, 2, 0, "=A1+A4");
    EXPECT_EQ(eval_cell_text(wb, "A5"), "22");  // A1 lies above the origin: Empty
    // A range bound as an array that reaches past the grid on every side: its cells over
    // the grid keep their places, the others are empty.
    set_cell_from_input(s, 0, 2, "=SUM(LET(x,A1:B9,x))");
    set_cell_from_input(s, 1, 2, "=INDEX(LET(x,A1:A9,x),4)");
    set_cell_from_input(s, 2, 2, "=INDEX(LET(x,A1:B9,x),3,1)+INDEX(LET(x,A1:XFD9,x),4,1)");
    EXPECT_EQ(eval_cell_text(wb, "C3"), "55");
    EXPECT_EQ(eval_cell_text(wb, "C4"), "22");
    EXPECT_EQ(eval_cell_text(wb, "C5"), "33");  // A3 + A4
}

// The 200,000-row running total evaluated on demand from its last cell, and far deeper
// chains, on the evaluation stack: results or "#CALC!", never a crash.
struct ChainRun {
    Workbook* wb;
    const char* ref;
    std::string result;
};

void run_chain(void* p) {
    ChainRun* run = static_cast<ChainRun*>(p);
    run->result = eval_cell_text(*run->wb, run->ref);
}

TEST(Eval, DeepChainsComputeOrStopWithCalc) {
    Workbook wb;
    wb.sheets.push_back(new_sheet("Sheet1", 200000, 2));
    Sheet& s = wb.sheets[0];
    s.grid[0][0] = Cell::make_number(1);
    for (uint32_t r = 1; r < 200000; ++r)
        s.formulas[CellKey{r, 0}] = make_shared_text("=A" + std::to_string(r) + "+1");
    ChainRun run{&wb, "A200000", ""};
    run_with_eval_stack(run_chain, &run);
    EXPECT_EQ(run.result, "200000");

}

TEST(Eval, DepthLimitGivesCalc) {
    Workbook wb;
    wb.sheets.push_back(new_sheet("Sheet1", 3000, 2));
    Sheet& s = wb.sheets[0];
    s.grid[0][0] = Cell::make_number(1);
    for (uint32_t r = 1; r < 3000; ++r) s.formulas[CellKey{r, 0}] = make_shared_text("=A" + std::to_string(r) + "+1");
    type_cell(wb, "B1", "=LET(f,LAMBDA(g,n,g(g,n+1)),f(f,1))");  // calls itself without end
    type_cell(wb, "B2", "=IFERROR(A3000,\"deep\")");
    struct Case { const char* ref; const char* expected; };
    for (Case c : {Case{"A3000", "#CALC!"}, Case{"B1", "#CALC!"}, Case{"B2", "deep"}, Case{"A100", "100"}}) {
        ParsedRef r = harness_ref(wb, c.ref);
        EvalContext ctx = build_eval_context(wb.sheets, 0, wb.ast_cache);
        EvalMemo memo;
        EvalStack stack;
        eval_stack_start(stack, EvalCell{0, r.row, r.col});
        stack.depth_limit = 1000;
        auto v = eval_formula(ctx, s.formulas.at(CellKey{r.row, r.col}), memo, stack);
        ASSERT_TRUE(v);
        EXPECT_EQ(value_display_text(*v), c.expected) << c.ref;
    }
}

}  // namespace

namespace {

// A lambda that calls itself twice per level runs about 2^depth calls, IF evaluating both
// branches, before the depth limit ends a branch: the formula's work budget stops it early
// with "#CALC!" (in a fraction of a second in a release build). On the evaluation stack, as
// recalculation runs it, since the first branch goes down to the depth limit.
void run_work_budget_cases(void*) {
    check_formulas({}, {{"=LET(f,LAMBDA(f,n,IF(n=0,0,f(f,n-1)+f(f,n-1))),f(f,40))", "#CALC!"},
                        {"=SUM(MAKEARRAY(200,200,LAMBDA(r,c,r*c)))", "404010000"}});
}

TEST(Eval, WorkBudgetStopsRunawayFormulasWithCalc) { run_with_eval_stack(run_work_budget_cases, nullptr); }

// The budget is per formula: a chain whose every cell is cheap computes however long it is,
// while one formula doing more than the budget gives "#CALC!".
TEST(Eval, WorkBudgetCountsEachFormulaOnItsOwn) {
    Workbook wb;
    wb.sheets.push_back(new_sheet("Sheet1", 600, 2));
    Sheet& s = wb.sheets[0];
    s.grid[0][0] = Cell::make_number(1);
    for (uint32_t r = 1; r < 600; ++r) s.formulas[CellKey{r, 0}] = make_shared_text("=A" + std::to_string(r) + "+1");
    type_cell(wb, "B1", "=SUM(MAP(SEQUENCE(100),LAMBDA(x,x*2)))");
    type_cell(wb, "B2", "=SUM(MAP(SEQUENCE(1000),LAMBDA(x,x*2)))");
    type_cell(wb, "B3", "=IFERROR(SUM(MAP(SEQUENCE(1000),LAMBDA(x,x*2))),-1)");  // a spent budget is not caught
    type_cell(wb, "B4", "=REDUCE(0,SEQUENCE(1000),LAMBDA(a,x,IFERROR(a+x,a)))");
    struct Case { const char* ref; const char* expected; };
    for (Case c : {Case{"A600", "600"}, Case{"B1", "10100"}, Case{"B2", "#CALC!"}, Case{"B3", "#CALC!"},
                   Case{"B4", "#CALC!"}}) {
        ParsedRef r = harness_ref(wb, c.ref);
        EvalContext ctx = build_eval_context(wb.sheets, 0, wb.ast_cache);
        EvalMemo memo;
        EvalStack stack;
        eval_stack_start(stack, EvalCell{0, r.row, r.col});
        stack.work_limit = 1000;
        auto v = eval_formula(ctx, s.formulas.at(CellKey{r.row, r.col}), memo, stack);
        ASSERT_TRUE(v);
        EXPECT_EQ(value_display_text(*v), c.expected) << c.ref;
    }
}

}  // namespace
