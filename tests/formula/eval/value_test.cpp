// Values, error texts and the coercions.
#include <gtest/gtest.h>

#include <cmath>

#include "formula/eval/eval.h"
#include "formula/eval/value.h"

namespace {

// Checks how a single formula value is read as a number, a truth value, a text, a stored cell or a
// lookup key, and how two values are ordered. The tests build their values by hand and call the
// coercions directly, with no workbook or evaluator in between. Where a reading needs one value,
// an array stands for its first item, and an empty array fails in that reading's own way: no
// result, an error, or FALSE. Appending text and pushing numbers instead walk the items in order
// until an error stops them.
Value one_row(std::vector<Value> items) {
    uint32_t n = (uint32_t)items.size();
    return make_array(1, n, std::move(items));
}

// The definition stays default-constructed, which is enough for telling the value's kind; it has
// nothing set up for a call.
Value some_lambda() {
    auto def = std::make_shared<LambdaDef>();
    auto closure = std::make_shared<LambdaClosure>();
    closure->def = def;
    return make_lambda(closure);
}

TEST(Value, ErrorTexts) {
    const char* expected[] = {"#VALUE!", "#DIV/0!", "#NAME?", "#N/A", "#REF!", "#NUM!", "#CALC!", "#CIRC!", "#ERR!"};
    // The list follows the numeric values of ErrorCode from 1 up, so i = 3 checks code 4 against
    // "#N/A". Reordering the enum breaks this test.
    for (int i = 0; i < 9; ++i) EXPECT_STREQ(error_text((ErrorCode)(i + 1)), expected[i]);
}

TEST(Value, NumberText) {
    struct Case { const char* text; bool ok; double x; };
    // The no-break space is a literal of its own because a hex escape would swallow the 7 after it
    // as one more digit. "1e999" overflows to infinity and still counts as a number.
    const Case cases[] = {
        {" 12 ", true, 12}, {"1e3", true, 1000}, {".5", true, 0.5}, {"5.", true, 5}, {"+5", true, 5},
        {"-2.5E-1", true, -0.25}, {"\xc2\xa0" "7\t", true, 7}, {"Infinity", true, INFINITY}, {"-inf", true, -INFINITY},
        {"1e999", true, INFINITY},
        {"1,000", false, 0}, {"0x10", false, 0}, {"12abc", false, 0}, {"", false, 0}, {" ", false, 0}, {".", false, 0},
        {"1e", false, 0}, {"$5", false, 0}, {"5%", false, 0}, {"++5", false, 0}, {"2024-01-01", false, 0},
    };
    for (const Case& c : cases) {
        auto x = parse_number_text(c.text);
        ASSERT_EQ(x.has_value(), c.ok) << c.text;
        if (x) EXPECT_EQ(*x, c.x) << c.text;
        // The arithmetic reading turns every non-number text into 0.
        NumberResult a = value_to_arith_number(make_text(c.text));
        EXPECT_TRUE(a.ok());
        EXPECT_EQ(a.number, c.ok ? c.x : 0.0) << c.text;
    }
    // NaN is kept out of the table because it never equals itself, so the EXPECT_EQ above would
    // fail on it.
    auto nan = value_to_number(make_text("NaN"));
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(*nan));
    EXPECT_EQ(value_display_text(make_number(*nan)), "#NUM!");
}

TEST(Value, NumericReadings) {
    EXPECT_EQ(value_to_number(make_bool(true)), 1.0);
    EXPECT_EQ(value_to_number(make_empty()), 0.0);
    EXPECT_FALSE(value_to_number(make_error(ErrorCode::NA)));
    EXPECT_FALSE(value_to_number(some_lambda()));
    // The first item is coerced in its turn: the text "4" gives 4, and the 9 is not looked at.
    EXPECT_EQ(value_to_number(one_row({make_text("4"), make_number(9)})), 4.0);
    EXPECT_FALSE(value_to_number(make_array(0, 0, {})));

    // Unlike value_to_number, which only yields nothing, this reading says which error it met, so
    // a #DIV/0! operand stays #DIV/0!.
    EXPECT_EQ(value_to_arith_number(make_error(ErrorCode::Div0)).error, ErrorCode::Div0);
    EXPECT_EQ(value_to_arith_number(some_lambda()).error, ErrorCode::Value);
    EXPECT_EQ(value_to_arith_number(make_array(0, 0, {})).error, ErrorCode::Value);
    EXPECT_EQ(value_to_arith_number(one_row({make_text("x")})).number, 0.0);

    struct Case { double x; int32_t expected; };
    // Fractions are cut toward zero, so -3.99 gives -3 and not -4. Finite values out of range stop
    // at the int32 limits, so 1e12 gives 2147483647.
    const Case cases[] = {{3.99, 3}, {-3.99, -3}, {1e12, 2147483647}, {-1e12, INT32_MIN}, {2147483647.5, 2147483647}, {-0.5, 0}};
    for (const Case& c : cases) EXPECT_EQ(value_to_i32(make_number(c.x)).number, c.expected) << c.x;
    // Infinity is not clamped like 1e12 but refused, as NaN is.
    EXPECT_EQ(value_to_i32(make_number(INFINITY)).error, ErrorCode::Value);
    EXPECT_EQ(value_to_i32(make_number(NAN)).error, ErrorCode::Value);
    EXPECT_EQ(value_to_i32(make_error(ErrorCode::NA)).error, ErrorCode::NA);
}

TEST(Value, TruthValues) {
    // A text is true when it has any characters at all; its spelling does not count.
    EXPECT_TRUE(value_to_bool(make_text("FALSE")));
    EXPECT_TRUE(value_to_bool(make_text("0")));
    EXPECT_FALSE(value_to_bool(make_text("")));
    // NaN differs from zero and so is true, while -0.0 equals zero and is false.
    EXPECT_TRUE(value_to_bool(make_number(NAN)));
    EXPECT_FALSE(value_to_bool(make_number(-0.0)));
    EXPECT_FALSE(value_to_bool(make_error(ErrorCode::NA)));
    EXPECT_FALSE(value_to_bool(make_empty()));
    EXPECT_FALSE(value_to_bool(some_lambda()));
    EXPECT_TRUE(value_to_bool(one_row({make_number(2), make_number(0)})));
    EXPECT_FALSE(value_to_bool(make_array(0, 0, {})));
}

TEST(Value, DisplayAndAppendText) {
    EXPECT_EQ(value_display_text(make_bool(true)), "TRUE");
    EXPECT_EQ(value_display_text(one_row({make_text("a"), make_number(2)})), "a");
    EXPECT_EQ(value_display_text(make_array(0, 0, {})), "#VALUE!");
    EXPECT_EQ(value_display_text(some_lambda()), "#CALC!");
    EXPECT_EQ(value_display_text(make_empty()), "");
    EXPECT_EQ(value_display_text(make_number(-INFINITY)), "#NUM!");
    EXPECT_EQ(value_display_text(make_error(ErrorCode::Circ)), "#CIRC!");

    // The starting "<" shows that text is added after what the string already holds.
    std::string out = "<";
    EXPECT_EQ(append_value_text(one_row({make_text("a"), make_number(2), make_bool(false)}), out), ErrorCode::None);
    EXPECT_EQ(out, "<a2FALSE");
    // The "b" before the error stays in the string, so a caller must check the returned code
    // before using the text.
    EXPECT_EQ(append_value_text(one_row({make_text("b"), make_error(ErrorCode::NA), make_text("c")}), out), ErrorCode::NA);
    EXPECT_EQ(out, "<a2FALSEb");  // stops at the error
}

TEST(Value, PushNumbers) {
    std::vector<double> xs;
    Value arr = one_row({make_number(1), make_text("2"), make_text("x"), make_bool(true), make_empty(), some_lambda()});
    EXPECT_EQ(push_value_numbers(arr, xs), ErrorCode::None);
    // The text "2" and TRUE count as 2 and 1; "x", the blank and the lambda are skipped without an
    // error.
    EXPECT_EQ(xs, (std::vector<double>{1, 2, 1}));
    EXPECT_EQ(push_value_numbers(one_row({make_number(5), make_error(ErrorCode::Ref)}), xs), ErrorCode::Ref);
    // The 5 was pushed before the error ended the walk, so after a failure the vector holds a
    // partial result.
    EXPECT_EQ(xs.back(), 5);
}

TEST(Value, WriteBack) {
    struct Case { Value v; CellKind kind; const char* text; double number; };
    // A blank is written as the number 0, and an array leaves only its first item, here 7. Errors
    // and lambdas are stored as their display text.
    const Case cases[] = {
        {make_empty(), CellKind::Number, "", 0},
        {some_lambda(), CellKind::Text, "#CALC!", 0},
        {make_error(ErrorCode::Div0), CellKind::Text, "#DIV/0!", 0},
        {make_array(0, 0, {}), CellKind::Text, "#VALUE!", 0},
        {one_row({make_number(7), make_number(8)}), CellKind::Number, "", 7},
        {make_text("t"), CellKind::Text, "t", 0},
        {make_number(-0.0), CellKind::Number, "", 0},
    };
    for (const Case& c : cases) {
        Cell cell = value_to_cell(c.v);
        EXPECT_EQ(cell.kind, c.kind);
        if (c.kind == CellKind::Text) EXPECT_EQ(cell.text(), c.text);
        // This comparison treats -0.0 and 0 as equal, so the sign of a stored zero is not checked.
        if (c.kind == CellKind::Number) EXPECT_EQ(cell.number, c.number);
    }
    Cell b = value_to_cell(make_bool(true));
    EXPECT_EQ(b.kind, CellKind::Bool);
    EXPECT_TRUE(b.boolean);
}

TEST(Value, CompareValues) {
    struct Case { Value a, b; ValueOrder order; };
    // Different kinds have no order here, not even 1 and "1". Blanks and errors are incomparable
    // even with their own like, so a caller can't take Incomparable to mean unequal values.
    const Case cases[] = {
        {make_number(1), make_text("1"), ValueOrder::Incomparable},
        {make_text("Apple"), make_text("apple"), ValueOrder::Equal},
        {make_text("ab"), make_text("abc"), ValueOrder::Less},
        {make_text("b"), make_text("A"), ValueOrder::Greater},
        {make_text("_"), make_text("a"), ValueOrder::Less},  // lower-cased: "_" (0x5f) before "a"
        {make_number(2), make_number(10), ValueOrder::Less},
        {make_number(NAN), make_number(1), ValueOrder::Incomparable},
        {make_bool(false), make_bool(true), ValueOrder::Less},
        {make_empty(), make_empty(), ValueOrder::Incomparable},
        {make_error(ErrorCode::NA), make_error(ErrorCode::NA), ValueOrder::Incomparable},
        {one_row({make_number(3)}), make_number(3), ValueOrder::Equal},
        {make_array(0, 0, {}), make_number(3), ValueOrder::Incomparable},
    };
    for (const Case& c : cases)
        EXPECT_EQ((int)compare_values(c.a, c.b), (int)c.order) << value_display_text(c.a) << " vs " << value_display_text(c.b);
}

TEST(Value, LookupKeys) {
    EXPECT_EQ(lookup_key(make_number(-0.0)), lookup_key(make_number(0.0)));
    // Equal keys must hash alike or a hash table would miss them. The two zeros differ in their
    // bits, so hashing the raw bits would break this.
    EXPECT_EQ(LookupKeyHash()(*lookup_key(make_number(-0.0))), LookupKeyHash()(*lookup_key(make_number(0.0))));
    EXPECT_EQ(lookup_key(make_text("ABC")), lookup_key(make_text("abc")));
    // The kind is part of the key, so the text "1", the number 1 and TRUE never match one another.
    EXPECT_NE(lookup_key(make_text("1")), lookup_key(make_number(1)));
    EXPECT_NE(lookup_key(make_bool(true)), lookup_key(make_number(1)));
    // NaN, blanks, errors and empty arrays have no key, so the result must be tested before it is
    // dereferenced.
    EXPECT_FALSE(lookup_key(make_number(NAN)));
    EXPECT_FALSE(lookup_key(make_empty()));
    EXPECT_FALSE(lookup_key(make_error(ErrorCode::NA)));
    EXPECT_FALSE(lookup_key(make_array(0, 0, {})));
    EXPECT_EQ(lookup_key(one_row({make_text("X")})), lookup_key(make_text("x")));
}

TEST(Value, CopiesShareArraysAndCopyText) {
    Value a = one_row({make_number(1)});
    Value b = a;
    // Both values point at the same array, so a change made through one would show in the other;
    // text belongs to each copy alone.
    EXPECT_EQ(a.array.get(), b.array.get());
    Value t = make_text("abc");
    Value u = t;
    u.text[0] = 'x';
    EXPECT_EQ(t.text, "abc");
}

}  // namespace
