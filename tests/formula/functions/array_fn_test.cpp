// Dynamic-array and lambda functions as values: each case renders the result with
// arrays written {a,b;c,d} (rows split by ";"), so shape and elements are both checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "formula/eval/builtins.h"
#include "formula/functions/fn_array.h"
#include "support/formula_harness.h"

namespace {

std::string render(const Value& v) {
    if (v.kind != ValueKind::Array || !v.array) return value_display_text(v);
    std::string out = "{";
    const ValueArray& a = *v.array;
    for (uint32_t r = 0; r < a.rows; ++r) {
        if (r) out += ";";
        for (uint32_t c = 0; c < a.cols; ++c) {
            if (c) out += ",";
            out += render(a.items[(size_t)r * a.cols + c]);
        }
    }
    return out + "}";
}

void check_arrays(std::initializer_list<CellInput> cells, std::initializer_list<FormulaCase> cases) {
    check_formulas(cells, cases, render);
}

// ---------------------------------------------------------------------------
// compare_values_for_sort

TEST(ArrayFunctions, CompareValuesForSort) {
    struct Case {
        Value a, b;
        ValueOrder want;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {make_number(1), make_number(2), ValueOrder::Less},
        {make_number(1), make_text("1"), ValueOrder::Equal},        // number text reads as its number
        {make_text("10"), make_text("9"), ValueOrder::Greater},     // both numeric: by value
        {make_bool(true), make_number(1), ValueOrder::Equal},
        {make_empty(), make_number(0), ValueOrder::Equal},
        {make_empty(), make_text("a"), ValueOrder::Less},           // the empty text first
        {make_number(10), make_text("A"), ValueOrder::Less},        // digits before letters
        {make_text("Apple"), make_text("apple"), ValueOrder::Equal},
        {make_text("ab"), make_text("abc"), ValueOrder::Less},      // a proper prefix is smaller
        {make_text("b"), make_text("A"), ValueOrder::Greater},
        {make_text("_"), make_text("a"), ValueOrder::Less},         // lower-cased, so "_" before letters
        {make_bool(true), make_text("b"), ValueOrder::Greater},     // "true" after "b"
        {make_error(ErrorCode::NA), make_error(ErrorCode::NA), ValueOrder::Incomparable},
        {make_number(1), make_error(ErrorCode::Div0), ValueOrder::Incomparable},
        {make_number(nan), make_number(1), ValueOrder::Incomparable},
        {make_text("nan"), make_number(nan), ValueOrder::Incomparable},
        {make_number(INFINITY), make_text("#NUM!"), ValueOrder::Equal},  // a non-finite number shows "#NUM!"
        {make_array(1, 2, {make_number(3), make_text("x")}), make_number(3), ValueOrder::Equal},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compare_values_for_sort(c.a, c.b), c.want)
            << render(c.a) << " vs " << render(c.b);
}

// ---------------------------------------------------------------------------
// the stable sort under any predicate

TEST(ArrayFunctions, MergeSortIsStableAndLosesNothingWhateverThePredicate) {
    std::vector<int> keys = {3, 1, 2, 1, 3, 2, 1, 0, 5, 2, 2, 1, 4};
    std::vector<uint32_t> idx(keys.size());
    for (uint32_t i = 0; i < idx.size(); ++i) idx[i] = i;
    stable_merge_sort(idx, [&](uint32_t x, uint32_t y) { return keys[x] < keys[y]; });
    for (size_t i = 1; i < idx.size(); ++i) {
        ASSERT_LE(keys[idx[i - 1]], keys[idx[i]]);
        if (keys[idx[i - 1]] == keys[idx[i]]) EXPECT_LT(idx[i - 1], idx[i]) << "equal keys keep their order";
    }
    // A predicate that answers at random is no order at all: the result is still a permutation.
    std::mt19937 rng(12);
    for (size_t n : {0, 1, 2, 7, 64, 1000}) {
        std::vector<uint32_t> v(n);
        for (uint32_t i = 0; i < n; ++i) v[i] = i;
        stable_merge_sort(v, [&](uint32_t, uint32_t) { return (rng() & 1) != 0; });
        std::vector<bool> seen(n);
        for (uint32_t i : v) {
            ASSERT_LT(i, n);
            EXPECT_FALSE(seen[i]);
            seen[i] = true;
        }
    }
}

// ---------------------------------------------------------------------------
// FILTER

TEST(ArrayFunctions, Filter) {
    check_arrays({{"A1", "1"}, {"B1", "a"}, {"A2", "2"}, {"B2", "b"}, {"A3", "3"}, {"B3", "c"}, {"A4", "4"},
                  {"B4", "=NA()"},
                  {"C1", "=TRUE"}, {"C2", "=FALSE"}, {"C3", "1"}, {"C4", "0"},
                  {"D1", "=FALSE"}, {"D2", "=FALSE"}, {"D3", "0"}, {"D4", "0"},
                  {"E1", "FALSE"}, {"E2", "=NA()"}, {"E3", "x"}, {"E4", "=TRUE"},  // E1: the typed text FALSE
                  {"A6", "=TRUE"}, {"B6", "0"}, {"C6", "=TRUE"}},
                 {
                     {"=FILTER(A1:B4,C1:C4)", "{1,a;3,c}"},
                     {"=FILTER(A1:B4,D1:D4)", "#CALC!"},
                     {"=FILTER(A1:B4,D1:D4,0)", "0"},
                     {"=FILTER(A1:B4,D1:D4,NA())", "#N/A"},   // the if-empty value of any kind
                     {"=FILTER(A1:B4,D1:D4,A1:A2)", "1"},     // its scalar: the top-left cell
                     // Text (even FALSE) is true, an error is false; errors in the array are kept.
                     {"=FILTER(A1:B4,E1:E4)", "{1,a;3,c;4,#N/A}"},
                     {"=FILTER(A1:C2,A6:C6)", "{1,TRUE;2,FALSE}"},  // columns
                     {"=FILTER(A1:B4,C1:C3)", "#VALUE!"},
                     {"=FILTER(A1:B4,A6:C6)", "#VALUE!"},
                     {"=FILTER(A1:B4,C1:D4)", "#VALUE!"},
                     {"=FILTER(5,TRUE)", "{5}"},
                     {"=FILTER(5,FALSE)", "#CALC!"},
                     {"=FILTER(SEQUENCE(3),MAP(SEQUENCE(3),LAMBDA(x,x>1)))", "{2;3}"},
                     {"=FILTER(A1:A4)", "#VALUE!"},
                     {"=FILTER(A1:A4,C1:C4,0,0)", "#VALUE!"},
                 });
}

// ---------------------------------------------------------------------------
// UNIQUE

TEST(ArrayFunctions, Unique) {
    check_arrays({{"A1", "1"}, {"A2", "=\"1\""}, {"A3", "a"}, {"A4", "A"}, {"A5", "2"},
                  {"B1", "1"}, {"C1", "2"}, {"B2", "1"}, {"C2", "2"}, {"B3", "1"}, {"C3", "3"},
                  {"D1", "=NA()"}, {"D2", "=NA()"}, {"D3", ""}, {"D4", "0"}, {"D5", "=FALSE"},
                  {"E1", "inf"}, {"E2", "#NUM!"}, {"E3", "Infinity"}, {"E4", "=1E308*10"},
                  {"G1", "=TRUE"}, {"G2", "true"}, {"G3", "1"}, {"H1", "=\"\""}, {"H2", ""}, {"H3", "0"}},
                 {
                     {"=UNIQUE(A1:A5)", "{1;a;2}"},
                     {"=UNIQUE(A1:A5,TRUE,TRUE)", "{1;a;2}"},  // the further arguments have no effect
                     {"=UNIQUE(B1:C3)", "{1,2;1,3}"},
                     // Errors never match; Empty equals 0 and FALSE (both read as 0).
                     {"=UNIQUE(D1:D5)", "{#N/A;#N/A;}"},
                     // The texts inf and Infinity are the same number; the text #NUM! is not a number,
                     // and 1E308*10 overflows to the error, which matches nothing.
                     {"=UNIQUE(E1:E4)", "{inf;#NUM!;#NUM!}"},
                     {"=UNIQUE(E2:E4)", "{#NUM!;Infinity;#NUM!}"},
                     // TRUE equals 1 as numbers and the text true by display text.
                     {"=UNIQUE(G1:G3)", "{TRUE}"},
                     // The empty text equals Empty, which is 0; the empty text and 0 differ.
                     {"=UNIQUE(H1:H3)", "{;0}"},
                     {"=UNIQUE(7)", "{7}"},
                     {"=UNIQUE(A1:A5,1,1,1)", "#VALUE!"},
                 });
}

// The bucketed walk must keep exactly the rows an all-pairs walk keeps.
TEST(ArrayFunctions, UniqueMatchesTheAllPairsWalk) {
    std::mt19937 rng(7);
    const Value pool[] = {make_number(1), make_text("1"), make_text(" 1 "), make_bool(true), make_number(0),
                          make_empty(), make_bool(false), make_text("a"), make_text("A"), make_text(""),
                          make_number(INFINITY), make_number(-INFINITY), make_text("inf"), make_text("#num!"),
                          make_number(std::nan("")), make_text("nan"), make_error(ErrorCode::NA),
                          make_number(-0.0), make_text("true"), make_text("FALSE"), make_number(2.5), make_text("2.50")};
    const size_t pool_n = std::size(pool);
    for (int round = 0; round < 300; ++round) {
        uint32_t rows = 1 + rng() % 30, cols = 1 + rng() % 2;
        std::vector<Value> items;
        for (uint32_t i = 0; i < rows * cols; ++i) items.push_back(pool[rng() % pool_n]);
        std::vector<uint32_t> want;
        for (uint32_t r = 0; r < rows; ++r) {
            bool dup = false;
            for (uint32_t k : want) {
                bool eq = true;
                for (uint32_t c = 0; c < cols && eq; ++c)
                    eq = compare_values_for_sort(items[k * cols + c], items[r * cols + c]) == ValueOrder::Equal;
                dup = dup || eq;
            }
            if (!dup) want.push_back(r);
        }
        Value array = make_array(rows, cols, items);
        Workbook wb;
        wb.sheets.push_back(new_sheet("Sheet1", 1, 1));
        EvalContext ctx = build_eval_context(wb.sheets, 0, wb.ast_cache);
        EvalMemo memo;
        EvalStack stack;
        EvalArg arg;
        arg.value = array;
        const BuiltinEntry* unique = builtin_entry(FN_UNIQUE);
        ASSERT_NE(unique, nullptr);
        Value got = unique->handler(ctx, FN_UNIQUE, {arg}, memo, stack);
        ASSERT_EQ(got.kind, ValueKind::Array);
        ASSERT_EQ(got.array->rows, want.size());
        for (size_t i = 0; i < want.size(); ++i)
            for (uint32_t c = 0; c < cols; ++c)
                EXPECT_EQ(render(got.array->items[i * cols + c]), render(items[want[i] * cols + c]));
    }
}

// ---------------------------------------------------------------------------
// SORT

TEST(ArrayFunctions, Sort) {
    check_arrays({{"A1", "10"}, {"A2", "b"}, {"A3", "9"}, {"A4", "A"},
                  // key, tag: equal keys (2 and "2", b and B) must keep their order
                  {"C1", "2"}, {"D1", "first"}, {"C2", "1"}, {"D2", "x"}, {"C3", "=\"2\""}, {"D3", "second"},
                  {"C4", "b"}, {"D4", "b1"}, {"C5", "B"}, {"D5", "b2"}},
                 {
                     {"=SORT(A1:A4)", "{9;10;A;b}"},
                     {"=SORT(A1:A4,1,-1)", "{b;A;10;9}"},
                     {"=SORT(A1:A4,1,0)", "{9;10;A;b}"},
                     {"=SORT(A1:A4,1,7)", "{9;10;A;b}"},
                     {"=SORT(A1:A4,1.9)", "{9;10;A;b}"},
                     {"=SORT(C1:D5)", "{1,x;2,first;2,second;b,b1;B,b2}"},
                     {"=SORT(C1:D5,1,-1)", "{b,b1;B,b2;2,first;2,second;1,x}"},
                     {"=SORT(C1:D5,2)", "{b,b1;B,b2;2,first;2,second;1,x}"},
                     {"=SORT(C1:D5,0)", "#VALUE!"},
                     {"=SORT(C1:D5,3)", "#VALUE!"},
                     {"=SORT(C1:D5,-1)", "#VALUE!"},
                     {"=SORT(C1:D5,NA())", "#N/A"},
                     {"=SORT(C1:D5,1,1/0)", "#DIV/0!"},
                     {"=SORT(C1:D5,3,NA())", "#N/A"},  // the order's error before the column's range
                     {"=SORT(5)", "{5}"},
                     {"=SORT()", "#VALUE!"},
                     {"=SORT(A1:A4,1,1,1)", "#VALUE!"},
                 });
}

// Errors and NaN in the key column are no order: every row must survive.
TEST(ArrayFunctions, SortWithIncomparableKeysKeepsEveryRow) {
    Workbook wb;
    wb.sheets.push_back(new_sheet("Sheet1", 1, 1));
    const char* col[] = {"=NA()", "nan", "3", "1", "=1/0", "nan", "2", "=NA()", "0"};
    for (size_t i = 0; i < std::size(col); ++i) type_cell(wb, "A" + std::to_string(i + 1), col[i]);
    for (const char* f : {"=SORT(A1:A9)", "=SORT(A1:A9,1,-1)", "=SORT(A1:A4)"}) {
        type_cell(wb, "C1", f);
        std::optional<Value> v = eval_cell_value(wb, "C1");
        ASSERT_TRUE(v && v->kind == ValueKind::Array) << f;
        std::vector<std::string> got, want;
        for (const Value& e : v->array->items) got.push_back(render(e));
        for (uint32_t i = 0; i < v->array->rows; ++i) want.push_back(eval_cell_text(wb, "A" + std::to_string(i + 1)));
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << f;
    }
}

// ---------------------------------------------------------------------------
// SEQUENCE and MAKEARRAY

TEST(ArrayFunctions, SequenceAndMakeArray) {
    check_arrays({{"A1", "2"}, {"A2", "x"}},
                 {
                     {"=SEQUENCE(2,3)", "{1,2,3;4,5,6}"},
                     {"=SEQUENCE(3,1,10,-2)", "{10;8;6}"},
                     {"=SEQUENCE(2.9)", "{1;2}"},
                     {"=SEQUENCE(1)", "{1}"},
                     {"=SEQUENCE(2,2,0.5,0.25)", "{0.5,0.75;1,1.25}"},  // start and step are not truncated
                     {"=SEQUENCE(A1,1,A2)", "{0;1}"},                   // non-numeric text reads as 0
                     {"=SEQUENCE(0)", "#VALUE!"},
                     {"=SEQUENCE(-3)", "#VALUE!"},
                     {"=SEQUENCE(2,0)", "#VALUE!"},
                     {"=SEQUENCE(1/0)", "#DIV/0!"},
                     {"=SEQUENCE(2,NA())", "#N/A"},
                     {"=SEQUENCE(2,1,NA())", "#N/A"},
                     {"=SEQUENCE(2,1,1,1/0)", "#DIV/0!"},
                     {"=SEQUENCE(2^40)", "#NUM!"},               // saturated to the i32 range
                     {"=SEQUENCE(\"inf\")", "#VALUE!"},          // non-finite
                     {"=SEQUENCE(1001,1000)", "#NUM!"},
                     {"=SEQUENCE(1000001)", "#NUM!"},
                     {"=SEQUENCE(2147483647,2147483647)", "#NUM!"},  // no overflow in rows x columns
                     {"=SEQUENCE(2000000,0)", "#VALUE!"},
                     {"=SEQUENCE(1,1,1,1,1)", "#VALUE!"},
                     {"=MAKEARRAY(2,2,LAMBDA(r,c,r*10+c))", "{11,12;21,22}"},
                     {"=MAKEARRAY(1,3,LAMBDA(r,c,SEQUENCE(c)))", "{{1},{1;2},{1;2;3}}"},  // an array stays one element
                     {"=MAKEARRAY(2,2,LAMBDA(r,r))", "#VALUE!"},
                     {"=MAKEARRAY(2,2,LAMBDA(r,c,x,r))", "#VALUE!"},
                     {"=MAKEARRAY(2,2,5)", "#VALUE!"},
                     {"=MAKEARRAY(2,2,A1:A2)", "#VALUE!"},  // a range is never a lambda
                     {"=MAKEARRAY(0,2,LAMBDA(r,c,1))", "#VALUE!"},
                     {"=MAKEARRAY(NA(),2,LAMBDA(r,c,1))", "#N/A"},
                     {"=MAKEARRAY(1001,1000,LAMBDA(r,c,1))", "#NUM!"},
                     {"=MAKEARRAY(1,2,LAMBDA(r,c,nosuch))", "{#CALC!,#CALC!}"},
                     {"=MAKEARRAY(2,2)", "#VALUE!"},
                 });
}

// The largest allowed array is built in full (MAKEARRAY shares the limit check).
TEST(ArrayFunctions, SizeLimitEdges) {
    Workbook wb;
    wb.sheets.push_back(new_sheet("Sheet1", 1, 1));
    type_cell(wb, "A1", "=SEQUENCE(1000,1000)");
    std::optional<Value> v = eval_cell_value(wb, "A1");
    ASSERT_TRUE(v && v->kind == ValueKind::Array);
    EXPECT_EQ(v->array->rows, 1000u);
    EXPECT_EQ(v->array->cols, 1000u);
    EXPECT_EQ(render(v->array->items.back()), "1000000");
}

// Lambda results that are arrays count toward the same limit, nested ones included, so
// a helper cannot pile up a million-element array per call (ISERROR keeps failures short).
TEST(ArrayFunctions, LambdaHelpersLimitArraysTheyKeep) {
    // s is built once and returned by every call: two copies pass the limit.
    check_arrays({},
                 {
                     {"=LET(s,SEQUENCE(500001),MAP(SEQUENCE(2),LAMBDA(x,s)))", "#NUM!"},
                     {"=LET(s,SEQUENCE(500001),ISERROR(MAP(SEQUENCE(2),LAMBDA(y,MAP(1,LAMBDA(x,s))))))", "TRUE"},
                     {"=LET(s,SEQUENCE(500001),ISERROR(MAKEARRAY(2,1,LAMBDA(r,c,s))))", "TRUE"},
                     {"=LET(s,SEQUENCE(500001),ISERROR(SCAN(0,SEQUENCE(2),LAMBDA(a,x,s))))", "TRUE"},
                     {"=LET(s,SEQUENCE(500001),ISERROR(BYROW(SEQUENCE(2),LAMBDA(r,s))))", "TRUE"},
                     {"=LET(s,SEQUENCE(500001),ISERROR(BYCOL(SEQUENCE(1,2),LAMBDA(c,s))))", "TRUE"},
                     // At the limit, and for REDUCE, which keeps only its last accumulator, nothing changes.
                     {"=LET(s,SEQUENCE(500000),REDUCE(0,MAP(SEQUENCE(2),LAMBDA(x,s)),LAMBDA(a,x,a+SUM(x))))",
                      "250000500000"},
                     {"=LET(s,SEQUENCE(500001),SUM(REDUCE(0,SEQUENCE(3),LAMBDA(a,x,s))))", "125000750001"},
                     {"=MAP(SEQUENCE(2),LAMBDA(x,SEQUENCE(2)))", "{{1;2};{1;2}}"},
                 });
}

// ---------------------------------------------------------------------------
// MAP, REDUCE, SCAN, BYROW, BYCOL

TEST(ArrayFunctions, LambdaHelpers) {
    check_arrays({{"A1", "1"}, {"A2", "2"}, {"A3", "4"}, {"B1", "10"}, {"B2", "20"}, {"B3", "=NA()"},
                  {"C1", "1"}, {"D1", "2"}, {"C2", "3"}, {"D2", "4"}},
                 {
                     {"=MAP(A1:A3,LAMBDA(x,x*2))", "{2;4;8}"},
                     {"=MAP(A1:A3,B1:B3,LAMBDA(x,y,x+y))", "{11;22;#N/A}"},  // errors go to the lambda
                     {"=MAP(A1:A3,B1:B3,LAMBDA(x,y,IFERROR(y,x)))", "{10;20;4}"},
                     {"=MAP(C1:D2,LAMBDA(x,-x))", "{-1,-2;-3,-4}"},
                     {"=MAP(A1:A3,B1:B2,LAMBDA(x,y,x+y))", "#VALUE!"},
                     {"=MAP(A1:A3,LAMBDA(x,y,x))", "#VALUE!"},
                     {"=MAP(A1:A3,A1:A3,LAMBDA(x,x))", "#VALUE!"},
                     {"=MAP(A1:A3,5)", "#VALUE!"},
                     {"=MAP(A1:A3,A1:A3)", "#VALUE!"},
                     {"=MAP(LAMBDA(x,x))", "#VALUE!"},
                     {"=MAP(3,LAMBDA(x,x+1))", "{4}"},
                     {"=MAP(A1:A3,LAMBDA(x,nosuch))", "{#CALC!;#CALC!;#CALC!}"},
                     {"=REDUCE(0,A1:A3,LAMBDA(a,x,a+x))", "7"},
                     {"=REDUCE(A2:A3,A1:A2,LAMBDA(a,x,a*x))", "4"},  // the initial value of a range: its top-left cell
                     {"=REDUCE(0,A1:A3,LAMBDA(a,x,a+nosuch))", "#CALC!"},
                     {"=REDUCE(0,A1:A3,LAMBDA(a,x,x))", "4"},
                     // The fold goes on after an error: the lambda may recover from it.
                     {"=REDUCE(0,B1:B3,LAMBDA(a,x,a+x))", "#N/A"},
                     {"=REDUCE(NA(),A1:A3,LAMBDA(a,x,IFERROR(a,0)+x))", "7"},
                     {"=REDUCE(0,MAP(A1:A3,LAMBDA(x,nosuch)),LAMBDA(a,x,IFERROR(x,1)+a))", "3"},
                     {"=REDUCE(0,A1:A3,LAMBDA(a,a))", "#VALUE!"},
                     {"=REDUCE(0,A1:A3)", "#VALUE!"},
                     {"=SCAN(0,A1:A3,LAMBDA(a,x,a+x))", "{1;3;7}"},
                     {"=SCAN(1,C1:D2,LAMBDA(a,x,a*x))", "{1,2;6,24}"},
                     {"=SCAN(0,A1:A3,LAMBDA(a,x,a+nosuch))", "{#CALC!;#CALC!;#CALC!}"},
                     {"=SCAN(0,A1:A3,5)", "#VALUE!"},
                     {"=BYROW(C1:D2,LAMBDA(r,SUM(r)))", "{3;7}"},
                     {"=BYCOL(C1:D2,LAMBDA(c,SUM(c)))", "{4,6}"},
                     {"=BYROW(C1:D2,LAMBDA(r,REDUCE(0,r,LAMBDA(a,x,a+x))))", "{3;7}"},
                     {"=BYCOL(C1:D2,LAMBDA(c,REDUCE(0,c,LAMBDA(a,x,a+x))))", "{4,6}"},
                     {"=BYROW(C1:D2,LAMBDA(r,r))", "{{1,2};{3,4}}"},  // each row is one 1 x 2 array
                     {"=BYCOL(C1:D2,LAMBDA(c,c))", "{{1;3},{2;4}}"},
                     {"=BYROW(C1:D2,LAMBDA(r,nosuch))", "{#CALC!;#CALC!}"},
                     {"=BYROW(C1:D2,LAMBDA(a,b,a))", "#VALUE!"},
                     {"=BYCOL(C1:D2,C1:D2)", "#VALUE!"},
                     {"=BYROW(C1:D2)", "#VALUE!"},
                     // A closure keeps the names of where it was made.
                     {"=LET(k,3,MAP(A1:A3,LAMBDA(x,x*k)))", "{3;6;12}"},
                     {"=LET(f,LAMBDA(x,x+1),MAP(A1:A3,f))", "{2;3;5}"},
                 });
}

}  // namespace
