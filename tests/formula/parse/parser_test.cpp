// Parser: tree shapes, precedence levels and the failures.
#include <gtest/gtest.h>

#include "formula/calc/formula_cache.h"
#include "formula/parse/ast.h"
#include "formula/parse/ref_rewrite.h"
#include "support/formula_harness.h"

namespace {

// Declared ahead because dump and dump_arg call each other: an argument may hold an expression,
// and a call holds arguments.
std::string dump(const FormulaAst& n);

// A range prints the zero-based row,column corners of its box, smaller first, so A1:B2 and B2:A1
// both give range(0,0:1,1). One "@" marks the first corner's sheet and "@@" the second's, which
// tells Sheet2!A1:B2 from A1:Sheet2!B2.
std::string dump_arg(const FormulaArg& a) {
    if (!a.is_range) return dump(*a.expr);
    RefBox box = formula_arg_box(a, 0, 0);  // parse_formula's base: every part its own index
    std::string s = "range(" + std::to_string(box.row_min) + "," + std::to_string(box.col_min) + ":" +
                    std::to_string(box.row_max) + "," + std::to_string(box.col_max);
    if (a.sheet_first) s += " @" + *a.sheet_first;
    if (a.sheet_second) s += " @@" + *a.sheet_second;
    return s + ")";
}

// Each argument brings its own leading space, so an empty list adds nothing and SUM() prints as
// (call 0).
std::string dump_args(const std::vector<FormulaArg>& args) {
    std::string s;
    for (const FormulaArg& a : args) s += " " + dump_arg(a);
    return s;
}

// S-expressions: (op l r), (neg x), (pct x), (call id args), (let (name v)... body), (lambda (p...) body), (apply f args).
std::string dump(const FormulaAst& n) {
    switch (n.kind) {
    case AstKind::Number: {
        char buf[64];
        snprintf(buf, sizeof buf, "%g", n.number);
        return buf;
    }
    case AstKind::Text: return "\"" + *n.text + "\"";
    case AstKind::Bool: return n.boolean ? "TRUE" : "FALSE";
    case AstKind::CellRef:
        // Rows and columns are zero-based here, so F8 prints as r7c5.
        return "r" + std::to_string(n.row) + "c" + std::to_string(n.col) + (n.sheet ? "@" + *n.sheet : "");
    case AstKind::Binary: return std::string("(") + formula_op_text(n.op) + " " + dump(*n.left) + " " + dump(*n.right) + ")";
    case AstKind::Negate: return "(neg " + dump(*n.left) + ")";
    case AstKind::Percent: return "(pct " + dump(*n.left) + ")";
    // The function prints as its numeric id, 0 for SUM and 5 for IF, so renumbering the functions
    // changes the expected trees below.
    case AstKind::Call: return "(call " + std::to_string(n.function) + dump_args(n.args) + ")";
    // The "$" tells a name from a quoted text literal; names arrive in lower case, so Total and
    // TOTAL both print $total.
    case AstKind::Name: return "$" + *n.text;
    case AstKind::Lambda: {
        std::string s = "(lambda (";
        for (size_t i = 0; i < n.lambda->params.size(); ++i) s += (i ? " " : "") + n.lambda->params[i];
        return s + ") " + dump(*n.lambda->body) + ")";
    }
    case AstKind::Let: {
        std::string s = "(let";
        for (const LetBinding& b : n.bindings) s += " (" + *b.name + " " + dump_arg(b.value) + ")";
        return s + " " + dump(*n.left) + ")";
    }
    // Here left is what gets called, which may itself be an Apply: f(1)(2) nests the first call
    // inside the second.
    case AstKind::Apply: return "(apply " + dump(*n.left) + dump_args(n.args) + ")";
    }
    return "?";
}

// A failed parse becomes the word fail, which no tree in these cases can print, since names carry
// "$" and texts carry quotes.
std::string parsed(const std::string& text) {
    auto ast = parse_formula(text);
    if (!ast) return "fail";
    return dump(**ast);
}

struct ParseCase {
    const char* text;
    const char* tree;
};

// A leading "+" leaves no node while each "-" and "%" does, with "%" binding tighter than "-". The
// _xlfn. and _xlpm. prefixes are dropped, and LAMBDA's last argument is its body, so LAMBDA(5) has
// no parameters.
TEST(Parser, Shapes) {
    const ParseCase cases[] = {
        {"=SUM(A1:B2)", "(call 0 range(0,0:1,1))"},
        {"=SUM(B2:A1)", "(call 0 range(0,0:1,1))"},
        {"=SUM(A2:B1)", "(call 0 range(0,0:1,1))"},
        {"=SUM(Sheet2!A1:B2)", "(call 0 range(0,0:1,1 @Sheet2))"},
        {"=SUM(A1:'x y'!B2)", "(call 0 range(0,0:1,1 @@x y))"},
        {"=SUM()", "(call 0)"},
        {"=SUM(1,A1:A2,\"t\")", "(call 0 1 range(0,0:1,0) \"t\")"},
        {"  = 1 + 2  ", "(+ 1 2)"},
        {"=+A1", "r0c0"},
        {"=++A1", "r0c0"},
        {"=+ 1", "1"},
        {"1+1", "(+ 1 1)"},
        {"=IF(A1>0,1,2)", "(call 5 (> r0c0 0) 1 2)"},
        {"=Total", "$total"},
        {"=TOTAL", "$total"},
        {"=A1%%", "(pct (pct r0c0))"},
        {"=-A1%", "(neg (pct r0c0))"},
        {"=10%", "(pct 10)"},
        {"=NOW()", "(call 60)"},
        // LET and LAMBDA
        {"=LET(x,2,y,x+1,x*y)", "(let (x 2) (y (+ $x 1)) (* $x $y))"},
        {"=LET(x,A1:A3,SUM(x))", "(let (x range(0,0:2,0)) (call 0 $x))"},
        {"=LAMBDA(x,y,x+y)(1,2)", "(apply (lambda (x y) (+ $x $y)) 1 2)"},
        {"=LAMBDA(5)", "(lambda () 5)"},
        {"=f(1)(2)", "(apply (apply $f 1) 2)"},
        {"=f()", "(apply $f)"},
        {"=LAMBDA(x,x)(A1:A2)", "(apply (lambda (x) $x) range(0,0:1,0))"},
        {"=_xlfn.LET(_xlpm.x,1,_xlpm.x)", "(let (x 1) $x)"},
    };
    for (const ParseCase& c : cases) EXPECT_EQ(parsed(c.text), c.tree) << "text: " << c.text;
}

// One case per level, loosest first, with its left fold.
TEST(Parser, PrecedenceAndAssociativity) {
    // Two levels differ from usual mathematics: unary minus binds tighter than "^", so -2^2 is
    // (-2)^2 = 4, and "^" folds from the left, so 2^3^2 is 8^2 = 64. Changing either would change
    // what existing formulas give.
    const ParseCase cases[] = {
        {"=1<2<3", "(< (< 1 2) 3)"},
        {"=1=2<>3", "(<> (= 1 2) 3)"},
        {"=1<=2>=3", "(>= (<= 1 2) 3)"},
        {"=1&2=3&4", "(= (& 1 2) (& 3 4))"},
        {"=\"a\"&\"b\"&\"c\"", "(& (& \"a\" \"b\") \"c\")"},
        {"=1+2&3-4", "(& (+ 1 2) (- 3 4))"},
        {"=1-2-3", "(- (- 1 2) 3)"},
        {"=1+2*3", "(+ 1 (* 2 3))"},
        {"=8/4/2", "(/ (/ 8 4) 2)"},
        {"=2*3^2", "(* 2 (^ 3 2))"},
        {"=2^3^2", "(^ (^ 2 3) 2)"},
        {"=-2^2", "(^ (neg 2) 2)"},
        {"=2^-1", "(^ 2 (neg 1))"},
        {"=2*-3", "(* 2 (neg 3))"},
        {"=(1+2)*3", "(* (+ 1 2) 3)"},
        {"=2^3%", "(^ 2 (pct 3))"},
        {"=--1", "(neg (neg 1))"},
    };
    for (const ParseCase& c : cases) EXPECT_EQ(parsed(c.text), c.tree) << "text: " << c.text;
}

// What other programs write: whole columns and rows as ranges over the whole worksheet,
// TRUE() and FALSE() as the literals, and a function name that would read as a cell.
TEST(Parser, FormsOtherProgramsWrite) {
    // The sheet is taken as 1048576 rows by 16384 columns, so H:H runs to row index 1048575 and
    // 5:3 to column index 16383. LOG10 reads as a name when "(" follows; otherwise it is a cell,
    // with column LOG = 12*676+15*26+7 = 8509, index 8508, and row index 9.
    const ParseCase cases[] = {
        {"=ROUND(SUM(Data!H:H)-F8,2)", "(call 34 (- (call 0 range(0,7:1048575,7 @Data)) r7c5) 2)"},
        {"=COUNTIFS(Data!$C:$C,$A13,Data!$D:$D,B$12)",
         "(call 43 range(0,2:1048575,2 @Data) r12c0 range(0,3:1048575,3 @Data) r11c1)"},
        {"=COUNTA(Data!A:A)-1", "(- (call 47 range(0,0:1048575,0 @Data)) 1)"},
        {"=SUM('My Sheet'!C:A)", "(call 0 range(0,0:1048575,2 @My Sheet))"},
        {"=SUM(5:3)", "(call 0 range(2,0:4,16383))"},
        {"=SUM(A:A,$1:$1)", "(call 0 range(0,0:1048575,0) range(0,0:0,16383))"},
        {"=LET(x,B:B,SUM(x))", "(let (x range(0,1:1048575,1)) (call 0 $x))"},
        {"=TRUE()", "TRUE"},
        {"=FALSE()", "FALSE"},
        {"=IF(TRUE(),1,2)", "(call 5 TRUE 1 2)"},
        {"=AND(TRUE(),FALSE())", "(call 49 TRUE FALSE)"},
        {"=VLOOKUP(A1,B:C,2,FALSE())", "(call 55 r0c0 range(0,1:1048575,2) 2 FALSE)"},
        {"=TRUE(1)", "(apply TRUE 1)"},
        {"=LOG10(100)", "(apply $log10 100)"},
        {"=LOG10+1", "(+ r9c8508 1)"},
        {"=SUM(LOG10:LOG11)", "(call 0 range(9,8508:10,8508))"},
    };
    for (const ParseCase& c : cases) EXPECT_EQ(parsed(c.text), c.tree) << "text: " << c.text;
    // These are half-open ranges, a column paired with a row or a cell, a chained range, row 0,
    // the first column and row past the sheet's edge, and whole columns or rows outside an
    // argument.
    const char* failures[] = {"=SUM(A:)", "=SUM(:A)", "=SUM(A:1)", "=SUM(0:0)", "=SUM(XFE:XFE)",
                              "=SUM(1048577:1048577)", "=A:A", "=SUM(A:A:B)", "=SUM(A:B5)", "=1:1+1"};
    for (const char* c : failures) EXPECT_EQ(parsed(c), "fail") << "text: " << c;
}

// Several refusals follow from the grammar: an argument may not be empty, a range may not be the
// whole formula, an operand or a LET or LAMBDA body, LET needs name and value pairs and then a
// body, and x1 cannot be a LET name because it reads as a cell.
TEST(Parser, Failures) {
    const char* cases[] = {
        "==1", "=", "", "   ", "=1+", "=(1", "=1)", "=()", "=SUM(1,)", "=SUM(,1)", "=SUM", "=SUM(1", "=IF(A1,,1)",
        "=LET(x,2)", "=LET(1,2,3)", "=LET(x1,2,x1)", "=LET(x,2,A1:A2)", "=LET(x,2,y,3)", "=LAMBDA()",
        "=LAMBDA(x,A1:A2)", "=LAMBDA(1,x)", "=A1:B2", "=A1:B2+1", "=(A1:B2)", "=1 2", "=*1", "=1+*2", "=my_total",
        "=#N/A", "=SUM(A1:B2:C3)", "=f(1,)", "=1%%+", "=A1:", "=SUM(A1:)",
    };
    for (const char* c : cases) EXPECT_EQ(parsed(c), "fail") << "text: " << c;
}

TEST(Parser, NestingLimitIsAParseFailure) {
    auto nest = [](const char* open, size_t depth, const char* core, const char* close) {
        std::string s = "=";
        for (size_t i = 0; i < depth; ++i) s += open;
        s += core;
        for (size_t i = 0; i < depth; ++i) s += close;
        return s;
    };
    // Parentheses leave no node, so a hundred pairs still print as the bare number.
    EXPECT_EQ(parsed(nest("(", 100, "1", ")")), "1");
    EXPECT_NE(parsed(nest("ABS(", 200, "1", ")")), "fail");
    // Far past the limit: refused, never a stack overflow.
    for (const char* open : {"(", "-", "ABS(", "f(", "LET(x,1,"}) {
        // The minus sign is a prefix with nothing to close; the other openers each need one ")".
        const char* close = (open[0] == '-') ? "" : ")";
        EXPECT_EQ(parsed(nest(open, 5000, "1", close)), "fail") << open;
    }
    // Each "%" wraps the tree so far, so depth grows here without any brackets and has to be
    // limited too.
    EXPECT_EQ(parsed("=1" + std::string(10000, '%')), "fail");
    std::string long_sum = "=1";
    // Sums fold from the left, each "+1" making the previous sum its left child, so 10000
    // additions give a tree 10000 deep.
    for (int i = 0; i < 10000; ++i) long_sum += "+1";
    EXPECT_EQ(parsed(long_sum), "fail");
    // A long but ordinary sum still parses.
    std::string sum = "=A1";
    // These 1999 additions mark the other side: a limit tightened below this would refuse formulas
    // meant to parse.
    for (int i = 2; i <= 2000; ++i) sum += "+A" + std::to_string(i);
    EXPECT_NE(parsed(sum), "fail");
}

TEST(Parser, SharedPartsAreShared) {
    auto ast = parse_formula("=LAMBDA(x,x*2)");
    ASSERT_TRUE(ast);
    const FormulaAst& root = **ast;
    ASSERT_EQ(root.kind, AstKind::Lambda);
    std::shared_ptr<const LambdaDef> copy = root.lambda;  // a Value holding the lambda shares it
    // Comparing addresses shows one body object held by both, not two equal ones.
    EXPECT_EQ(copy->body.get(), root.lambda->body.get());
    EXPECT_EQ(copy->params, std::vector<std::string>{"x"});
}

// Filled copies share a relative form; anything else the parser reads keeps forms apart.
TEST(Parser, RelativeFormsOfFilledCopies) {
    struct Case { const char* a; const char* b; bool same; };
    // A relative part counts by its distance within the text and an anchored part by its fixed
    // index. In A5+A1 the second row is 4 above the first; in A1+A4294967293 it is 4294967292
    // below, which is -4 in 32 bits, so a key kept in 32 bits alone would wrongly join them.
    const Case cases[] = {
        {"=A1*2+B1", "=A7*2+B7", true},            // filled down
        {"=A1*2+B1", "=C1*2+D1", true},            // filled right
        {"=a1 * 2+b1", "=A5*2+B5", true},          // case and spaces are not read
        {"=$A$1+A1", "=$A$1+A9", true},            // "$" parts stay
        {"=$A$1+A1", "=$A$2+A2", false},
        {"=A$1+$A1", "=B$1+$A2", true},            // mixed anchors: each part its own way
        {"=A$1+$A1", "=B$2+$A2", false},
        {"=SUM(A1:C1)", "=SUM(A30000:C30000)", true},
        {"=SUM(A:A)", "=SUM(B:B)", true},           // whole columns move sideways only
        {"=SUM(1:1)", "=SUM(2:2)", true},
        {"=SUM($A:$A)", "=SUM($B:$B)", false},
        {"=A1+B1", "=A1+B2", false},                // distances differ
        {"=A1", "=Sheet2!A1", false},
        {"=Sheet2!A1", "=Sheet2!A2", true},
        {"=Sheet2!A1", "=sheet2!A2", false},        // the name as written: resolved at evaluation
        {"=A1+1", "=A2+1.0", true},                 // the same number
        {"=A1+1", "=A2+2", false},
        {"=A1&\"x\"", "=A2&\"X\"", false},
        {"=A1", "=#REF!", false},                   // a copy fallen off the sheet
        {"=A5+A1", "=A1+A4294967293", false},       // distances equal only modulo 2^32
        {"=LET(x,A1,x)", "=LET(y,A2,y)", false},
        {"=SUM(A1:B2)", "=SUM(B2:A1)", false},      // the corners as written
    };
    for (const Case& c : cases) {
        std::string fa, fb;
        // The bases written here go unused, since the form alone decides whether two texts are the
        // same.
        uint32_t r, col;
        bool a = formula_relative_key(formula_body(c.a), fa, r, col);
        bool b = formula_relative_key(formula_body(c.b), fb, r, col);
        // Both keys must be made, so that two texts refused alike do not count as equal.
        EXPECT_EQ(a && b && fa == fb, c.same) << c.a << " vs " << c.b;
    }
}

// A shared tree's references read at a text's base are the ones its own parse has, at the
// sheet's edges and where distances wrap in 32 bits too.
TEST(Parser, SharedTreesReadAtTheirBaseGiveEachTextsReferences) {
    // Some texts share a form with an earlier one, such as A7*2+B7 with A1*2+B1, so their
    // references come from a tree first built for another base.
    const char* texts[] = {
        "=A1*2+B1", "=A7*2+B7", "=XFD1048576+A1", "=A1+XFD1048576", "=$B$3+SUM(C4:$D5)", "=SUM(A:C)+SUM(3:4)",
        "=Data!$A1+'My Sheet'!B$2", "=SUM(B2:A1)", "=A4294967296+A1", "=A1+A4294967296", "=LAMBDA(x,x+B9)(C1)",
        "=LET(v,E5:F6,SUM(v))+G7", "=A5+A1", "=A1+A4294967293",
    };
    // One cache serves the whole list; a cache per text would leave no tree to share.
    AstCache cache;
    for (const char* text : texts) {
        SharedText t = make_shared_text(text);
        ShapeAt at = resolve_formula_shape(cache, nullptr, t);
        ASSERT_TRUE(at.shape && at.shape->tree) << text;
        std::vector<FormulaRef> own;
        collect_formula_refs(**parse_formula(text), own);
        // Equal counts are required before the loop indexes both lists by i.
        ASSERT_EQ(at.shape->refs.size(), own.size()) << text;
        for (size_t i = 0; i < own.size(); ++i) {
            FormulaRef r = shape_ref_at(at.shape->refs[i], at.base_row, at.base_col);
            EXPECT_EQ(format_range_address(r.row_min, r.col_min, r.row_max, r.col_max),
                      format_range_address(own[i].row_min, own[i].col_min, own[i].row_max, own[i].col_max))
                << text << " ref " << i;
            EXPECT_EQ(r.sheet_first, own[i].sheet_first) << text;
            EXPECT_EQ(r.sheet_second, own[i].sheet_second) << text;
        }
    }
    // The first two are one form: one tree.
    EXPECT_EQ(shape_of_text(cache, "=A1*2+B1"), shape_of_text(cache, "=A7*2+B7"));
}

}  // namespace
