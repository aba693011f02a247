// Shifting formula references, range addresses and reference lists.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "formula/parse/ast.h"
#include "formula/parse/ref_rewrite.h"
#include "formula/parse/tokens.h"

namespace {

// rows and cols are signed distances, positive down and to the right.
struct ShiftCase {
    const char* text;
    int64_t rows, cols;
    const char* expected;  // nullptr: absent
};

// A missing result stops the rest of the table, since ASSERT_TRUE returns from this helper, though
// the calling test goes on; a wrong text is reported and the loop continues.
void check_shifts(const ShiftCase* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const ShiftCase& c = cases[i];
        auto got = shift_formula_references(c.text, c.rows, c.cols);
        if (!c.expected) {
            EXPECT_FALSE(got.has_value()) << c.text << " -> " << got.value_or("");
        } else {
            ASSERT_TRUE(got.has_value()) << c.text;
            EXPECT_EQ(*got, c.expected) << c.text << " by (" << c.rows << ", " << c.cols << ")";
        }
    }
}

// The result is written anew from tokens, so it comes back in one standard form: spaces go, and
// known function names, TRUE and FALSE turn to upper case. Nothing is parsed, so SUM(1,) shifts
// though it has an empty argument, while text that cannot be tokenized gives no result.
TEST(ShiftFormulaReferences, FillDownAndRight) {
    static const ShiftCase cases[] = {
        {"=A1+B$2", 1, 1, "=B2+C$2"},
        {"=A1*2", 1, 0, "=A2*2"},            // fill down
        {"=A1*2", 9, 0, "=A10*2"},
        {"=A1*2", 0, 1, "=B1*2"},            // fill right
        {"=Z1", 0, 1, "=AA1"},               // past Z
        {"=AZ7", 0, 1, "=BA7"},
        {"=XFD1", 0, 1, "=XFE1"},            // no upper bound
        {"= sum( a1 : a3 )", 0, 1, "=SUM(B1:B3)"},
        {"=SUM(A1:A3)", 2, 0, "=SUM(A3:A5)"},
        {"=AVG(A1)", 1, 0, "=AVERAGE(A2)"},  // alias comes back as the table name
        {"=_xlfn.CONCAT(A1,B1)", 1, 0, "=CONCATENATE(A2,B2)"},
        {"=LET(x,1,x+A1)", 1, 0, "=LET(x,1,x+A2)"},
        {"=Total+A1", 1, 0, "=total+A2"},    // names come back lower case
        {"A1+1", 1, 0, "=A2+1"},             // no "=" in the input
        {"=+A1", 1, 0, "=A2"},               // one "+" is dropped like the parser does
        {"  =  A1 ", 1, 0, "=A2"},
        {"=A1%", 1, 0, "=A2%"},
        {"=A1<>B1", 1, 0, "=A2<>B2"},
        {"=A1<=B1&\"x\"", 1, 0, "=A2<=B2&\"x\""},
        {"=IF(A1>=0,TRUE,false)", 1, 0, "=IF(A2>=0,TRUE,FALSE)"},
        {"=SUM(1,)", 1, 0, "=SUM(1,)"},      // only tokenizing is required
        {"=#N/A", 1, 0, nullptr},
        {"=A1;B1", 1, 0, nullptr},
        {"=\"open", 1, 0, nullptr},
    };
    check_shifts(cases, std::size(cases));
}

// Relative parts stop at the first row or column and anchored parts stay. C10 moved by -10 rows
// would have row index 9-10 = -1, so it stops at row 1. B2 moved by INT64_MAX gives index 2^63,
// past what int64_t holds, and prints as that plus one.
TEST(ShiftFormulaReferences, AbsolutePartsAndSheetEdge) {
    static const ShiftCase cases[] = {
        {"=$A$1", 3, 3, "=$A$1"},
        {"=$A1", 3, 3, "=$A4"},
        {"=A$1", 3, 3, "=D$1"},
        {"=A1", -5, 0, "=A1"},      // stops at row 1
        {"=B5", 0, -1, "=A5"},
        {"=B5", 0, -7, "=A5"},      // stops at column A
        {"=C10", -9, -2, "=A1"},
        {"=C10", -10, 0, "=C1"},
        {"=$C$10", -100, -100, "=$C$10"},
        {"=B2", INT64_MIN, INT64_MIN, "=A1"},
        {"=A4294967296", 1, 0, "=A4294967297"},  // the largest row tokenizes; shifting does not wrap
        {"=B2", INT64_MAX, 0, "=B9223372036854775809"},
    };
    check_shifts(cases, std::size(cases));
}

// A whole column moves only across and a whole row only down, each written back in the
// form it was typed; TRUE() stays a call.
TEST(ShiftFormulaReferences, WholeColumnsAndRowsKeepTheirForm) {
    // Corners are not sorted again after a move: A:$B moved two columns becomes C:$B.
    static const ShiftCase cases[] = {
        {"=COUNTIF($C:$C,D:D)", 1, 1, "=COUNTIF($C:$C,E:E)"},
        {"=SUM(A:B)", 5, 0, "=SUM(A:B)"},
        {"=SUM(A:$B)", 0, 2, "=SUM(C:$B)"},
        {"=SUM(B:B)", 0, -3, "=SUM(A:A)"},
        {"=SUM(1:1)", 1, 1, "=SUM(2:2)"},
        {"=SUM($3:5)", 2, 4, "=SUM($3:7)"},
        {"=SUM(Data!H:H)-F8", 1, 1, "=SUM(Data!I:I)-G9"},
        {"=SUM('My Sheet'!2:4)", 1, 0, "=SUM('My Sheet'!3:5)"},
        {"=COUNTA(Data!A:A)-1", 3, 0, "=COUNTA(Data!A:A)-1"},
        {"=SUM(XFD:XFD)", 0, 0, "=SUM(XFD:XFD)"},
        {"=VLOOKUP(A1,B:C,2,FALSE())", 1, 0, "=VLOOKUP(A2,B:C,2,FALSE())"},
        {"=LOG10(A1)", 1, 0, "=log10(A2)"},
    };
    check_shifts(cases, std::size(cases));
}

TEST(ShiftFormulaReferences, SheetNames) {
    // Quotes are taken off and put back by need. Q1x drops them because it is no cell address,
    // while Q1 is one; a doubled quote inside a name is doubled again on output.
    static const ShiftCase cases[] = {
        {"='My Sheet'!A1", 0, 1, "='My Sheet'!B1"},
        {"=Sheet1!A1", 0, 1, "=Sheet1!B1"},
        {"=sheet1!$A1", 1, 1, "=sheet1!$A2"},    // case kept
        {"='Data'!A1", 1, 0, "=Data!A2"},        // quotes only where needed
        {"=S$he$et1!A1", 1, 0, "=Sheet1!A2"},    // "$" of a bare prefix is dropped
        {"=SUM('Q1 Plan'!A1:'Q1 Plan'!B2)", 1, 0, "=SUM('Q1 Plan'!A2:'Q1 Plan'!B3)"},
        // Names the tokenizer only reads quoted stay quoted, so the result reads back.
        {"='.x'!A1", 1, 0, "='.x'!A2"},
        {"='2019'!A1", 1, 0, "='2019'!A2"},
        {"='Q1x'!A1", 1, 0, "=Q1x!A2"},
        {"='My_Sheet.2'!A1", 1, 0, "=My_Sheet.2!A2"},
        // Names that read as a reference or a value stay quoted, so other programs read a sheet.
        {"='Q1'!A1", 1, 0, "='Q1'!A2"},
        {"='R1C1'!A1", 1, 0, "='R1C1'!A2"},
        {"='rc'!A1", 1, 0, "='rc'!A2"},
        {"='TRUE'!A1", 1, 0, "='TRUE'!A2"},
        {"='O''Brien'!A1", 1, 0, "='O''Brien'!A2"},
        {"=''!A1", 1, 0, "=''!A2"},
        {"='Größe'!A1", 1, 0, "='Größe'!A2"},
    };
    check_shifts(cases, std::size(cases));
}

TEST(ShiftFormulaReferences, TextLiteralsAndNumbers) {
    // Numbers are written in plain digits whatever form they were typed in: 1E3 becomes 1000 and
    // .25 becomes 0.25.
    static const ShiftCase cases[] = {
        {"=\"A1\"&A1", 1, 0, "=\"A1\"&A2"},                  // references inside text stay
        {"=\"say \"\"hi\"\"\"&B1", 0, 1, "=\"say \"\"hi\"\"\"&C1"},  // quotes doubled again
        {"=\"\"", 1, 0, "=\"\""},
        {"=\"é ü\"", 1, 0, "=\"é ü\""},
        {"=1E3+A1", 1, 0, "=1000+A2"},
        {"=1+A1", 1, 0, "=1+A2"},
        {"=0.5", 1, 0, "=0.5"},
        {"=.25", 1, 0, "=0.25"},
        {"=1.", 1, 0, "=1"},
        {"=1e-7", 1, 0, "=0.0000001"},
        {"=1E21", 1, 0, "=1000000000000000000000"},
        {"=0.1", 1, 0, "=0.1"},
        {"=123.456", 1, 0, "=123.456"},
        {"=2.5E-3", 1, 0, "=0.0025"},
        {"=0", 1, 0, "=0"},
    };
    check_shifts(cases, std::size(cases));
    // Plain digits, no exponent, for large values too.
    auto big = shift_formula_references("=1.5e300", 1, 0);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->size(), 302u);  // "=" + "15" + 299 zeros
    // Finding no other digits shows that the short form 15 is padded with zeros; the double's
    // exact value would bring in others.
    EXPECT_EQ(big->find_first_not_of("=150"), std::string::npos);
}

// With both distances zero the text need not tokenize, so spacing and case survive and =#N/A gives
// a result, though a shift by one row refuses it.
TEST(ShiftFormulaReferences, ZeroOffsetsReturnTheTextUntouched) {
    for (const char* text : {" =a1 + 1", "=#N/A", "", "=sum( a1 )", "no formula at all"}) {
        auto got = shift_formula_references(text, 0, 0);
        ASSERT_TRUE(got) << text;
        EXPECT_EQ(*got, text);
    }
}

// Every rendered number reads back as the same double, and every shifted
// formula tokenizes again to the same kinds.
TEST(ShiftFormulaReferences, RenderedTextReadsBack) {
    srand(7);
    for (int i = 0; i < 2000; ++i) {
        double v;
        // The kinds take turns: magnitudes spread from about 1e-20 to 1e19, short decimals up to
        // 99.999, whole numbers scaled by powers of two, and large products. None is negative, so
        // no minus sign adds a token.
        switch (i % 4) {
        case 0: v = (double)rand() / RAND_MAX * std::pow(10.0, rand() % 40 - 20); break;
        case 1: v = (double)(rand() % 100000) / 1000; break;
        case 2: v = std::ldexp((double)rand(), rand() % 200 - 100); break;
        // The cast makes the product a double; two ints could overflow.
        default: v = (double)rand() * rand(); break;
        }
        char text[64];
        // Seventeen significant digits are enough for a double to read back exactly.
        snprintf(text, sizeof text, "=%.17g+A1", v);
        auto got = shift_formula_references(text, 1, 0);
        ASSERT_TRUE(got) << text;
        EXPECT_EQ(got->find_first_of("eE"), std::string::npos) << *got;
        auto toks = tokenize_formula(formula_body(*got));
        ASSERT_TRUE(toks) << *got;
        ASSERT_EQ(toks->size(), 3u) << *got;
        EXPECT_EQ((*toks)[0].number, v) << text << " -> " << *got;
        // Rows are zero-based in tokens, so A1 shifted down to A2 has row 1.
        EXPECT_EQ((*toks)[2].row, 1u);
    }
    for (const char* text : {"='a b'!A1+'x_y'!B2*'9'!C3", "=LET(x,'My Sheet'!A1:B2,SUM(x))", "=\"a\"\"b\"&-A1%"}) {
        auto once = shift_formula_references(text, 2, 1);
        ASSERT_TRUE(once) << text;
        // The first shift moves away from the edge, so nothing is clamped and the way back
        // restores the cells.
        auto back = shift_formula_references(*once, -2, -1);
        ASSERT_TRUE(back) << *once;
        // The input may have quotes the writer drops, so it cannot be compared directly; the round
        // trip and the input are both shifted one row, which puts both in the standard form.
        auto canonical = shift_formula_references(*back, 1, 0);
        auto direct = shift_formula_references(text, 1, 0);
        EXPECT_EQ(canonical, direct) << text;
    }
}

TEST(FormatRangeAddress, CellsAndRectangles) {
    // Inputs are zero-based. The last row index 4294967295 prints as 4294967296, so adding one
    // must not happen in 32 bits, where it would give 0.
    struct { uint32_t r1, c1, r2, c2; const char* text; } cases[] = {
        {4, 2, 4, 2, "C5"},
        {0, 0, 1, 1, "A1:B2"},
        {1, 1, 0, 0, "B2:A1"},  // corners kept in the given order
        {0, 26, 0, 26, "AA1"},
        {0, 0, 0, 16383, "A1:XFD1"},
        {1048575, 0, 1048575, 0, "A1048576"},
        {4294967295u, 0, 4294967295u, 0, "A4294967296"},
    };
    for (auto& c : cases) EXPECT_EQ(format_range_address(c.r1, c.c1, c.r2, c.c2), c.text);
}

// Lists a formula's references as text, in the order collected. A failed parse has its own words,
// so it cannot pass for a formula without references, which gives an empty string.
std::string describe_refs(const char* formula) {
    auto tree = parse_formula(formula);
    if (!tree) return "no parse";
    std::vector<FormulaRef> refs;
    collect_formula_refs(**tree, refs);
    std::string out;
    for (const FormulaRef& r : refs) {
        if (!out.empty()) out += "; ";
        if (r.is_range) {
            out += "range " + format_range_address(r.row_min, r.col_min, r.row_max, r.col_max);
            // The second corner's sheet follows a bar, apart from the first's: A1:'x y'!B2 gives
            // range A1:B2|x y.
            if (r.sheet_first) out += "@" + *r.sheet_first;
            if (r.sheet_second) out += "|" + *r.sheet_second;
        } else {
            // A single cell is stored as a box of one row and one column, with at most one sheet.
            EXPECT_EQ(r.row_min, r.row_max);
            EXPECT_EQ(r.col_min, r.col_max);
            EXPECT_FALSE(r.sheet_second);
            out += "cell " + format_range_address(r.row_min, r.col_min, r.row_min, r.col_min);
            if (r.sheet_first) out += "@" + *r.sheet_first;
        }
    }
    return out;
}

TEST(CollectFormulaRefs, FormulaOrderThroughEveryNodeKind) {
    // References come in reading order, repeats included, so A1+A1 gives two. A lambda's body
    // comes before the arguments of its call. Unlike the corners given to format_range_address,
    // collected ones are sorted, and whole columns or rows are spelled out to the sheet's last row
    // or column.
    struct { const char* formula; const char* refs; } cases[] = {
        {"=SUM(A1:B2)+C3*Sheet2!D4", "range A1:B2; cell C3; cell D4@Sheet2"},
        {"=A1+A1", "cell A1; cell A1"},
        {"=SUM(B2:A1)", "range A1:B2"},
        {"=SUM(Sheet2!A1:B2)", "range A1:B2@Sheet2"},
        {"=SUM(A1:'x y'!B2)", "range A1:B2|x y"},
        {"=-A1%+(B1)", "cell A1; cell B1"},
        {"=IF(A1>0,B1,C1)", "cell A1; cell B1; cell C1"},
        {"=LET(x,A1:A3,y,B1,SUM(x)+y+C1)", "range A1:A3; cell B1; cell C1"},
        {"=LAMBDA(x,x+A1)(B1)", "cell A1; cell B1"},
        {"=LAMBDA(x,x)(A1:A2,B1)", "range A1:A2; cell B1"},
        {"=MAP(A1:A3,LAMBDA(v,v*C1))", "range A1:A3; cell C1"},
        {"=1+\"A1\"&TRUE", ""},
        {"=total*2", ""},
        {"=SUM(A:A)+COUNT(Data!2:3)", "range A1:A1048576; range A2:XFD3@Data"},
    };
    for (auto& c : cases) EXPECT_EQ(describe_refs(c.formula), c.refs) << c.formula;
}

TEST(CollectFormulaRefs, Appends) {
    auto tree = parse_formula("=B1");
    ASSERT_TRUE(tree);
    // The list starts with one blank entry, which a collector that cleared its output would lose.
    std::vector<FormulaRef> refs(1);
    collect_formula_refs(**tree, refs);
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_EQ(refs[1].col_min, 1u);
}

}  // namespace
