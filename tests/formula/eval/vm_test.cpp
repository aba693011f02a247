// The stack machine against the tree road, and the sharing of programs.
#include <gtest/gtest.h>

#include "formula/eval/vm.h"
#include "support/formula_harness.h"

namespace {

const ProgramEntry* entry_of(const Workbook& wb, const std::string& text) {
    auto it = engine_cache(wb.program_cache).map.find(std::string_view(text));
    return it == engine_cache(wb.program_cache).map.end() ? nullptr : &it->second;
}

TEST(StackMachine, BothPathsAgree) {
    const CellInput cells[] = {
        {"A1", "3"}, {"A2", "abc"}, {"A3", "-1"}, {"A4", "0"}, {"A5", "=NA()"}, {"A6", "TRUE"}, {"A7", " 12 "},
        {"A8", "=1/0"}, {"Sheet2!A1", "#N/A"},
    };
    const char* formulas[] = {
        "=A1+1", "=1/A9", "=1/A4", "=A2+1", "=SQRT(A3)+0", "=PI()*A1^2", "=-A1", "=A1%", "=ABS(A1)*2",
        "=A5+1", "=A8*2", "=A1/-0", "=2^1024", "=(-8)^(1/3)", "=-A9", "=A6*2", "=A7/4", "=LN(A4)*1", "=LN(A1)-1",
        "=EXP(A1)%", "=INT(-A1/2)+SIGN(A3)", "=NORMSDIST(A4)+NORMSINV(0.5)", "=NORMSINV(1)+0", "=1+2+3+4+5+6+7+8+9+10+11+12+13+14+15+16+17",
        "=1-(2-(3-(4-(5-(6-(7-(8-(9-(10-(11-(12-(13-(14-(15-(16-(17-(18-19)))))))))))))))))",
        "=A1+Sheet2!A1", "=Sheet2!A1+1", "=A2&1", "=A1>0", "=A1", "=5", "=ABS(A1)", "=-ABS(A3)",
        "=A1%%", "=--A1", "=A1+B1", "=10%*A1",
        // SUM of one range: text, bools, errors and formula results inside it.
        "=SUM(A1:A4)", "=SUM(A1:A8)", "=SUM(A6:A7)*2", "=SUM(A1:B7)+1", "=SUM(A9:A12)", "=SUM($A$1:A3)-1",
        "=SUM(C1:C2)",
        // Rounding: digits from cells (text, bool, error, fractions), none, negative, huge.
        "=ROUND(A1/7,2)", "=ROUNDUP(A1/7,A1)", "=ROUNDDOWN(-A1/7,1)", "=ROUND(A1*1234.5,-2)", "=ROUND(A1/7)",
        "=ROUND(A1/7,A2)", "=ROUND(A1/7,A6)", "=ROUND(A1/7,A5)", "=ROUND(A5,2)", "=ROUND(A1/7,2.9)",
        "=ROUND(A1/7,1E300)", "=ROUND(A1/7,2^1024)", "=ROUND(2.5,0)+ROUND(-2.5,0)", "=ROUND(A1/7,-1E300)",
    };
    Workbook vm, tree;
    for (const CellInput& c : cells) {
        type_cell(vm, c.ref, c.text);
        type_cell(tree, c.ref, c.text);
    }
    uint32_t row = 1;
    for (const char* f : formulas) {
        std::string ref = "C" + std::to_string(row++);
        type_cell(vm, ref, f);
        type_cell(tree, ref, f);
        EXPECT_EQ(eval_cell_text(vm, ref, true), eval_cell_text(tree, ref, false)) << f;
    }
    EXPECT_TRUE(engine_cache(tree.program_cache).map.empty());  // no program cache in the context: tree road only
    // The Part's examples, through the machine.
    EXPECT_EQ(eval_cell_text(vm, "C1", true), "4");
    EXPECT_EQ(eval_cell_text(vm, "C2", true), "#DIV/0!");
    EXPECT_EQ(eval_cell_text(vm, "C4", true), "1");
    EXPECT_EQ(eval_cell_text(vm, "C5", true), "#NUM!");
    EXPECT_EQ(eval_cell_text(vm, "C6", true), "28.2743338823081");
    EXPECT_EQ(eval_cell_text(vm, "C10", true), "#N/A");
    EXPECT_EQ(eval_cell_text(vm, "C27", true), "1");  // Sheet2's stored "#N/A" text reads as 0
}

TEST(StackMachine, WhichFormulasCompile) {
    Workbook wb;
    wb.engine.shapes = false;
    type_cell(wb, "A1", "2");
    struct Case { const char* formula; bool compiles; };
    const Case cases[] = {
        {"=A1+1", true}, {"=-A1", true}, {"=A1%", true}, {"=ABS(A1)*2", true}, {"=PI()*A1^2", true},
        {"=SQRT(A1)+0", true}, {"=-PI()", true},
        {"=SUM(A1:A3)", true}, {"=SUM(A1:A3)*2", true}, {"=SUM(A:A)+1", true},
        {"=ROUND(A1/3,2)", true}, {"=ROUNDDOWN(A1)*2", true}, {"=ROUND(A1:A2,1)", false}, {"=ROUND(A1,2,3)", false},
        {"=SUM(A1:A3,1)", false}, {"=SUM(Sheet2!A1:A3)", false}, {"=AVERAGE(A1:A3)", false},
        {"=A1", false}, {"=5", false}, {"=ABS(A1)", false}, {"=A1&B1", false},
        {"=A1>0", false}, {"=Sheet2!A1+1", true}, {"=ABS(A1,2)+1", false}, {"=IF(A1,1,2)+1", true},
        {"=\"1\"+1", false}, {"=TRUE+1", false}, {"=LET(x,1,x)+1", false}, {"=PI(1)+1", false},
        // IF: comparisons or values as conditions, arithmetic or cells as branches.
        {"=IF(A1>0,A1-1,0)", true}, {"=IF(A1,A1)", true}, {"=IF(A1<>B1,B1,-A1%)", true},
        {"=ROUND(IF(A1>=1,A1/3,SUM(A1:A3)),2)", true}, {"=IF(IF(A1=1,B1)<=2,1,2)", true},
        {"=IF(A1>0,\"x\",2)", false}, {"=IF(A1>0,A1>1,2)", false}, {"=IF(A1&\"\"=\"2\",1,2)", false},
        {"=IF(Sheet2!A1>0,1,2)", true}, {"=IF(A1,TRUE,2)", false}, {"=IF(A1)", false}, {"=IF(A1,1,2,3)", false},
        {"=(A1>0)+1", false}, {"=IF(A1>B1>0,1,2)", false},
    };
    uint32_t row = 1;
    for (const Case& c : cases) {
        std::string ref = "B" + std::to_string(row++);
        type_cell(wb, ref, c.formula);
        eval_cell_text(wb, ref, true);
        const ProgramEntry* e = entry_of(wb, c.formula);
        ASSERT_TRUE(e) << c.formula;  // cached either way, since the cell is on the sheet
        EXPECT_EQ(e->program != nullptr, c.compiles) << c.formula;
    }
}

TEST(StackMachine, FilledCopiesShareOneProgram) {
    Workbook wb;
    wb.engine.shapes = false;
    for (int r = 1; r <= 10; ++r) {
        type_cell(wb, "A" + std::to_string(r), std::to_string(r));
        type_cell(wb, "B" + std::to_string(r), "=A" + std::to_string(r) + "*2");
    }
    for (int r = 1; r <= 10; ++r) EXPECT_EQ(eval_cell_text(wb, "B" + std::to_string(r), true), std::to_string(2 * r));
    EXPECT_EQ(engine_cache(wb.program_cache).map.size(), 10u);
    EXPECT_EQ(engine_cache(wb.program_cache).interned.size(), 1u);
    const ProgramEntry* e5 = entry_of(wb, "=A5*2");
    ASSERT_TRUE(e5);
    EXPECT_EQ(e5->base_row, 4u);
    EXPECT_EQ(e5->program.get(), entry_of(wb, "=A1*2")->program.get());
    // A text met again in another cell runs from its stored base: the same absolute cells.
    type_cell(wb, "D7", "=A5*2");
    EXPECT_EQ(eval_cell_text(wb, "D7", true), "10");
    EXPECT_EQ(engine_cache(wb.program_cache).map.size(), 10u);
    // Constants equal by bit pattern only: 0 and -0 make two programs.
    type_cell(wb, "E1", "=A1+0");
    type_cell(wb, "E2", "=A2+-0");
    eval_cell_text(wb, "E1", true);
    eval_cell_text(wb, "E2", true);
    EXPECT_EQ(engine_cache(wb.program_cache).interned.size(), 3u);
}

TEST(StackMachine, EvaluationOffTheSheetTakesTheTreeRoad) {
    Workbook wb;
    type_cell(wb, "A1", "4");
    type_cell(wb, "Sheet2!A1", "1");
    const Sheet& s = wb.sheets[0];
    EvalContext ctx = build_eval_context(wb.sheets, 0, wb.ast_cache);
    ctx.program_cache = &engine_cache(wb.program_cache);
    EvalMemo memo;
    EvalStack stack;  // empty: nothing to compile against
    SharedText text = make_shared_text("=A1*3");
    auto v = eval_formula(ctx, text, memo, stack);
    ASSERT_TRUE(v);
    EXPECT_EQ(value_display_text(*v), "12");
    EXPECT_TRUE(engine_cache(wb.program_cache).map.empty());
    eval_stack_start(stack, EvalCell{1, 0, 0});  // last cell on another sheet
    v = eval_formula(ctx, text, memo, stack);
    EXPECT_EQ(value_display_text(*v), "12");
    EXPECT_TRUE(engine_cache(wb.program_cache).map.empty());
    (void)s;
}

TEST(StackMachine, OnDemandChainInsertsWhileRunning) {
    // Distinct texts evaluated on demand: every level inserts into both caches while
    // outer levels are running programs from them.
    Workbook wb;
    wb.engine.shapes = false;
    wb.sheets.push_back(new_sheet("Sheet1", 5000, 1));
    Sheet& s = wb.sheets[0];
    s.grid[0][0] = Cell::make_number(1);
    for (uint32_t r = 1; r < 5000; ++r) s.formulas[CellKey{r, 0}] = make_shared_text("=A" + std::to_string(r) + "+1");
    struct Run {
        Workbook* wb;
        std::string result;
    } run{&wb, ""};
    run_with_eval_stack([](void* p) { auto* r = static_cast<Run*>(p); r->result = eval_cell_text(*r->wb, "A5000", true); }, &run);
    EXPECT_EQ(run.result, "5000");
    EXPECT_EQ(engine_cache(wb.program_cache).map.size(), 4999u);
    EXPECT_EQ(engine_cache(wb.program_cache).interned.size(), 1u);
    EXPECT_EQ(engine_cache(wb.ast_cache).map.size(), 4999u);
}

// The program a text runs with shared trees: its shape's, or its own by text when "$"
// parts make its offsets its own; null when it takes the tree road.
const FormulaProgram* shared_program_of(const Workbook& wb, const std::string& text) {
    const FormulaShape* shape = shape_of_text(engine_cache(wb.ast_cache), text);
    if (!shape) return nullptr;
    if (shape->program) return shape->program.get();
    const ProgramEntry* e = shape->program_per_text ? entry_of(wb, text) : nullptr;
    return e ? e->program.get() : nullptr;
}

TEST(StackMachine, SharedTreesCompileTheSameFormulas) {
    // What WhichFormulasCompile lists, now per relative form.
    Workbook wb;
    type_cell(wb, "A1", "2");
    struct Case { const char* formula; bool compiles; };
    const Case cases[] = {
        {"=A1+1", true}, {"=-A1", true}, {"=ABS(A1)*2", true}, {"=SUM(A1:A3)*2", true}, {"=SUM(A:A)+1", true},
        {"=ROUND(A1/3,2)", true}, {"=SUM($A$1:A3)-1", true}, {"=$A$1*2+A1", true}, {"=ROUND(A1:A2,1)", false},
        {"=SUM(Sheet2!A1:A3)", false}, {"=A1", false}, {"=A1>0", false}, {"=IF(A1,1,2)+1", true},
        {"=IF($A$1>0,A1,0)", true}, {"=IF(A1>0,\"x\",2)", false},
    };
    uint32_t row = 1;
    for (const Case& c : cases) {
        std::string ref = "B" + std::to_string(row++);
        type_cell(wb, ref, c.formula);
        eval_cell_text(wb, ref, true);
        ASSERT_TRUE(shape_of_text(engine_cache(wb.ast_cache), c.formula)) << c.formula;
        EXPECT_EQ(shared_program_of(wb, c.formula) != nullptr, c.compiles) << c.formula;
    }
    // "$" parts: compiled for each text; relative parts only: one program for the form.
    EXPECT_TRUE(shape_of_text(engine_cache(wb.ast_cache), "=$A$1*2+A1")->program_per_text);
    EXPECT_TRUE(shape_of_text(engine_cache(wb.ast_cache), "=A1+1")->program);
}

TEST(StackMachine, FilledCopiesShareOneShape) {
    Workbook wb;
    for (int r = 1; r <= 10; ++r) {
        type_cell(wb, "A" + std::to_string(r), std::to_string(r));
        type_cell(wb, "B" + std::to_string(r), "=A" + std::to_string(r) + "*2");
    }
    for (int r = 1; r <= 10; ++r) EXPECT_EQ(eval_cell_text(wb, "B" + std::to_string(r), true), std::to_string(2 * r));
    const AstCache& asts = engine_cache(wb.ast_cache);
    EXPECT_EQ(asts.shapes.size(), 1u);
    EXPECT_EQ(asts.parse_count, 1u);
    EXPECT_EQ(asts.texts.entries.size(), 10u);
    EXPECT_TRUE(engine_cache(wb.program_cache).map.empty());  // no program by text
    const FormulaShape* shape = shape_of_text(asts, "=A5*2");
    ASSERT_TRUE(shape && shape->program);
    EXPECT_EQ(shape, shape_of_text(asts, "=A1*2"));
    // A text met again in another cell reads the same cells: its base is its own.
    type_cell(wb, "D7", "=A5*2");
    EXPECT_EQ(eval_cell_text(wb, "D7", true), "10");
    EXPECT_EQ(asts.shapes.size(), 1u);
    // Another form, another shape: a negated zero is not the constant 0.
    type_cell(wb, "E1", "=A1+0");
    type_cell(wb, "E2", "=A2+-0");
    type_cell(wb, "E3", "=A3+0");
    eval_cell_text(wb, "E1", true);
    eval_cell_text(wb, "E2", true);
    EXPECT_EQ(eval_cell_text(wb, "E3", true), "3");
    EXPECT_EQ(asts.shapes.size(), 3u);
}

TEST(StackMachine, OnDemandChainSharesOneShape) {
    // As OnDemandChainInsertsWhileRunning: every level adds its text to the table while
    // outer levels run the shape's program.
    Workbook wb;
    wb.sheets.push_back(new_sheet("Sheet1", 5000, 1));
    Sheet& s = wb.sheets[0];
    s.grid[0][0] = Cell::make_number(1);
    for (uint32_t r = 1; r < 5000; ++r) s.formulas[CellKey{r, 0}] = make_shared_text("=A" + std::to_string(r) + "+1");
    struct Run {
        Workbook* wb;
        std::string result;
    } run{&wb, ""};
    run_with_eval_stack([](void* p) { auto* r = static_cast<Run*>(p); r->result = eval_cell_text(*r->wb, "A5000", true); }, &run);
    EXPECT_EQ(run.result, "5000");
    EXPECT_EQ(engine_cache(wb.ast_cache).texts.entries.size(), 4999u);
    EXPECT_EQ(engine_cache(wb.ast_cache).shapes.size(), 1u);
}

TEST(StackMachine, StackGrowsPastSixteen) {
    std::string f = "=1";
    std::string close;
    for (int i = 2; i <= 40; ++i) {
        f += "+(" + std::to_string(i);
        close += ")";
    }
    f += close;  // right-nested: 40 values pending at once
    Workbook wb;
    wb.engine.shapes = false;
    type_cell(wb, "A1", f);
    EXPECT_EQ(eval_cell_text(wb, "A1", true), "820");
    ASSERT_TRUE(entry_of(wb, f)->program);
}

}  // namespace

namespace {

TEST(StackMachine, OneArgumentMathOnBothPaths) {
    // Each formula twice: as a call (tree road) and inside arithmetic (stack machine).
    struct Case { const char* call; const char* expected; };
    const Case cases[] = {
        {"NORMSDIST(0)", "0.5"}, {"NORMSINV(0.5)", "0"}, {"NORMSINV(1)", "#NUM!"}, {"NORMSINV(0)", "#NUM!"},
        {"SIGN(-0)", "0"}, {"SIGN(-2)", "-1"}, {"SQRT(-1)", "#NUM!"}, {"SQRT(16)", "4"}, {"LN(0)", "#NUM!"},
        {"LN(1)", "0"}, {"INT(-1.5)", "-2"}, {"ABS(-3)", "3"}, {"EXP(0)", "1"}, {"NORMSDIST(40)", "1"},
        {"NORMSDIST(-40)", "0"}, {"NORMSDIST(1.96)", "0.975002104851780"}, {"NORMSINV(0.975)", "1.95996398454005"},
        {"NORMSINV(0.01)", "-2.32634787404084"}, {"NORMSINV(0.99)", "2.32634787404084"}, {"ABS(1/0)", "#DIV/0!"},
    };
    Workbook wb;
    uint32_t row = 1;
    for (const Case& c : cases) {
        std::string tree_ref = "A" + std::to_string(row), vm_ref = "B" + std::to_string(row);
        ++row;
        type_cell(wb, tree_ref, std::string("=") + c.call);
        type_cell(wb, vm_ref, std::string("=") + c.call + "*1");
        std::string tree = eval_cell_text(wb, tree_ref, true), vm = eval_cell_text(wb, vm_ref, true);
        // Display texts keep 15 significant digits; compare those where the expected has them.
        EXPECT_EQ(tree.substr(0, 14), std::string(c.expected).substr(0, 14)) << c.call;
        EXPECT_EQ(vm, tree) << c.call;
    }
}

}  // namespace

namespace {

// The value with its kind, so that FALSE, 0 and a blank stay apart.
std::string shown(const std::optional<Value>& v) {
    if (!v) return "<no value>";
    const char* kinds[] = {"number", "text", "bool", "error", "blank", "array", "lambda"};
    size_t k = (size_t)v->kind;
    return std::string(k < std::size(kinds) ? kinds[k] : "?") + " " + value_display_text(*v);
}

TEST(StackMachine, IfGivesWhatTheTreeRoadGives) {
    const CellInput cells[] = {
        {"A1", "3"}, {"A2", "abc"}, {"A3", "-1"}, {"A4", "0"}, {"A5", "=NA()"}, {"A6", "TRUE"}, {"A7", " 12 "},
        {"A8", "=1/0"}, {"A10", "FALSE"}, {"A11", "=(-8)^(1/3)"}, {"A12", "=SEQUENCE(2)"}, {"A13", "=\"x\"&1"},
        {"A14", "=LAMBDA(v,v)"}, {"A15", "=A1*2"},
    };
    // "@" stands for the formula's own cell. Every formula compiles unless marked.
    struct Case { const char* formula; bool compiles = true; };
    const Case cases[] = {
        // Each comparison, and values as conditions (NaN and -0 too).
        {"=IF(A1>2,A1-2,0)"}, {"=IF(A1<2,1,2)"}, {"=IF(A1=3,1,2)"}, {"=IF(A1<>3,1,2)"}, {"=IF(A1<=3,1,2)"},
        {"=IF(A1>=4,1,2)"}, {"=IF(1<2,3,4)"}, {"=IF(A1,1,2)"}, {"=IF(A4,1,2)"}, {"=IF(A1-3,1,2)"}, {"=IF(-A4,1,2)"},
        {"=IF(A11,1,2)"}, {"=IF(A11*1,1,2)"}, {"=IF(A11=A11,1,2)"}, {"=IF(A11<>1,1,2)"}, {"=IF(A11<1,1,2)"},
        {"=IF(2^1024>1,1,2)"}, {"=IF(ROUND(A1/7,2)>0.4,SUM(A1:A4),-A1%)"}, {"=IF(A15>=6,A15,0)"},
        // Texts: compared as texts above numbers, or as the numbers they spell; a text condition.
        {"=IF(A2>1,1,2)"}, {"=IF(A2<A1,1,2)"}, {"=IF(A1<A2,1,2)"}, {"=IF(A7=12,1,2)"}, {"=IF(A7>A1,1,2)"},
        {"=IF(A2,1,2)"}, {"=IF(A13>0,1,2)"}, {"=IF(A13,1,2)"}, {"=IF(A2=\"ABC\",1,2)", false},
        // Booleans, blanks (A9 and A16 are empty), arrays and lambdas.
        {"=IF(A6,1,2)"}, {"=IF(A10,1,2)"}, {"=IF(A6=1,1,2)"}, {"=IF(A6>A1,1,2)"}, {"=IF(A10<A4+1,1,2)"},
        {"=IF(A9,1,2)"}, {"=IF(A9=0,1,2)"}, {"=IF(A9<A3,1,2)"}, {"=IF(A9=A16,1,2)"}, {"=IF(A9>=A10,1,2)"},
        {"=IF(A12>0,1,2)"}, {"=IF(A12,1,2)"}, {"=IF(A14=1,1,2)"}, {"=IF(A14,1,2)"},
        // Errors: the condition's first, the taken branch's, never the other branch's.
        {"=IF(A5>1,1,2)"}, {"=IF(A1>A5,1,2)"}, {"=IF(A8,1,2)"}, {"=IF(A5>A8,1,2)"}, {"=IF(A8<A5,1,2)"},
        {"=IF(1/A4>0,1,2)"}, {"=IF(A1>0,A5,2)"}, {"=IF(A1>0,1,A5)"}, {"=IF(A1<0,1/0,2)"}, {"=IF(A1>0,1/A4,2)"},
        {"=IF(A1>0,1,SQRT(A3))"}, {"=IF(A1>0,A14,1)"},
        // A cycle in the branch not taken, and in the one taken.
        {"=IF(A1>0,1,@+1)"}, {"=IF(A1<0,@,2)"}, {"=IF(A1>0,@+1,2)"}, {"=IF(@>0,1,2)"},
        // Two arguments: FALSE as the result, 0 wherever it is read as a number.
        {"=IF(A1>0,5)"}, {"=IF(A1<0,5)"}, {"=IF(A1<0,5)+1"}, {"=ROUND(IF(A1<0,5),0)"}, {"=IF(IF(A1<0,5),1,2)"},
        {"=IF(IF(A1<0,5)=0,1,2)"}, {"=IF(A1>0,IF(A3>0,1),3)"}, {"=IF(A1>0,A2)"},
        // A cell as a branch gives its value itself at the top, its number inside arithmetic.
        {"=IF(A1>0,A2,0)"}, {"=IF(A1>0,A6,0)"}, {"=IF(A1>0,A9,1)"}, {"=IF(A1>0,A12,0)"}, {"=IF(A1>0,A3,0)"},
        {"=IF(A1>0,A9,1)+1"}, {"=IF(A1>0,A6,0)*2"}, {"=IF(A1>0,A2,0)+1"}, {"=IF(A1<0,0,A5)"},
        // Nested, and next to each other.
        {"=IF(A1>0,IF(A3>0,1,2),3)"}, {"=IF(IF(A1>0,A3,1)<0,1,2)"}, {"=IF(IF(A1>0,A2,1)<0,1,2)"},
        {"=IF(A1>0,1,2)+IF(A3>0,10,20)"}, {"=IF(A1>0,1,2)*IF(A1<0,5)"}, {"=IF(A1>0,1,2)+A3"}, {"=IF(A1>0,1,2+A3)"},
    };
    for (bool shapes : {false, true}) {
        Workbook vm, tree;
        vm.engine.shapes = tree.engine.shapes = shapes;
        for (const CellInput& c : cells) {
            type_cell(vm, c.ref, c.text);
            type_cell(tree, c.ref, c.text);
        }
        uint32_t row = 1;
        for (const Case& c : cases) {
            std::string ref = "C", f = c.formula;
            ref += std::to_string(row++);
            for (size_t at = f.find('@'); at != std::string::npos; at = f.find('@')) f.replace(at, 1, ref);
            type_cell(vm, ref, f);
            type_cell(tree, ref, f);
            EXPECT_EQ(shown(eval_cell_value(vm, ref, true)), shown(eval_cell_value(tree, ref, false))) << f;
            const FormulaProgram* p = shapes ? shared_program_of(vm, f) : entry_of(vm, f) ? entry_of(vm, f)->program.get() : nullptr;
            EXPECT_EQ(p != nullptr, c.compiles) << f << (shapes ? ", shared trees" : "");
        }
    }
}

// References to other sheets compile; their names resolve as the tree road resolves them
// (any case, a missing sheet "#REF!", the formula's own sheet on demand).
TEST(StackMachine, OtherSheetReferencesGiveWhatTheTreeRoadGives) {
    const CellInput cells[] = {
        {"A1", "3"}, {"A2", "=A1*2"}, {"Data!A1", "4"}, {"Data!A2", "abc"}, {"Data!A3", "=1/0"}, {"Data!A4", "TRUE"},
        {"Data!A5", "=A1+1"}, {"Data!A6", "#N/A"}, {"Q 1!B2", "7"},
    };
    const char* formulas[] = {
        "=Data!A1*2", "=data!A1+DATA!A1", "=Data!A2+1", "=Data!A3*2", "=Data!A4*2", "=Data!A9+1", "=Data!A5-1",
        "=Data!A6+1", "=Nosuch!A1+1", "=1+Nosuch!A1*Data!A3", "=Sheet1!A2*2", "=Sheet1!A1+A1", "='Q 1'!B2/Data!A1",
        "=IF(Data!A1>3,Data!A1,0)", "=IF(Data!A2>1,1,2)", "=IF(Data!A1<3,Nosuch!A1,2)", "=IF(Nosuch!A1>0,1,2)",
        "=IF(Data!A1>3,Data!A2,0)", "=IF(Data!A9,1,Data!$A$1)", "=ROUND(Data!A1/7,2)+Data!$A$1",
    };
    for (bool shapes : {false, true}) {
        Workbook vm, tree;
        vm.engine.shapes = tree.engine.shapes = shapes;
        for (const CellInput& c : cells) {
            type_cell(vm, c.ref, c.text);
            type_cell(tree, c.ref, c.text);
        }
        for (const char* ref : {"Data!A3", "Data!A5"}) {
            store_cell_result(vm, ref);
            store_cell_result(tree, ref);
        }
        uint32_t row = 1;
        for (const char* f : formulas) {
            std::string ref = "C" + std::to_string(row++);
            type_cell(vm, ref, f);
            type_cell(tree, ref, f);
            EXPECT_EQ(shown(eval_cell_value(vm, ref, true)), shown(eval_cell_value(tree, ref, false)))
                << f << (shapes ? ", shared trees" : "");
            const FormulaProgram* p = shapes ? shared_program_of(vm, f) : entry_of(vm, f) ? entry_of(vm, f)->program.get() : nullptr;
            EXPECT_TRUE(p) << f << (shapes ? ", shared trees" : "");
        }
        EXPECT_EQ(eval_cell_text(vm, "C1", true), "8");
        EXPECT_EQ(eval_cell_text(vm, "C9", true), "#REF!");
        EXPECT_EQ(eval_cell_text(vm, "C11", true), "12");
    }
}

// Programs alike but for the sheet they read are two programs.
TEST(StackMachine, ProgramsOfOtherSheetsStayApart) {
    Workbook wb;
    wb.engine.shapes = false;
    type_cell(wb, "Data!A1", "4");
    type_cell(wb, "More!A1", "5");
    type_cell(wb, "B1", "=Data!A1*2");
    type_cell(wb, "B2", "=More!A1*2");
    EXPECT_EQ(eval_cell_text(wb, "B1", true), "8");
    EXPECT_EQ(eval_cell_text(wb, "B2", true), "10");
    const ProgramEntry* a = entry_of(wb, "=Data!A1*2");
    const ProgramEntry* b = entry_of(wb, "=More!A1*2");
    ASSERT_TRUE(a && b && a->program && b->program);
    EXPECT_NE(a->program, b->program);
}

// A program that meets a value its numbers cannot stand for hands the formula to the tree
// path, which reads the cells the program evaluated on demand from the memo.
TEST(StackMachine, IfHandsTextsToTheTreeRoad) {
    Workbook wb;
    wb.engine.shapes = false;
    type_cell(wb, "A1", "=B1&\"y\"");
    type_cell(wb, "B1", "x");
    type_cell(wb, "C1", "=IF(A2*0+A1>0,1,2)");  // a text read as a number: no hand-back
    type_cell(wb, "C2", "=IF(A1>0,1,2)");
    type_cell(wb, "C3", "=IF(A1<0,1)");
    EXPECT_EQ(eval_cell_text(wb, "C1", true), "2");
    EXPECT_EQ(eval_cell_text(wb, "C2", true), "1");  // "xy" above any number
    EXPECT_EQ(eval_cell_text(wb, "C3", true), "FALSE");
    for (const char* f : {"=IF(A2*0+A1>0,1,2)", "=IF(A1>0,1,2)", "=IF(A1<0,1)"})
        EXPECT_TRUE(entry_of(wb, f) && entry_of(wb, f)->program) << f;
}

// The branches end where their Else and EndIf stand: programs that differ only there
// are not one program.
TEST(StackMachine, IfProgramsKeepTheirBranchesApart) {
    Workbook wb;
    wb.engine.shapes = false;
    for (const char* col : {"A", "B"}) {
        type_cell(wb, std::string(col) + "1", "3");
        type_cell(wb, std::string(col) + "3", "-1");
    }
    type_cell(wb, "D1", "=IF(A1>0,1,2)+A3");
    type_cell(wb, "E1", "=IF(B1>0,1,2+B3)");
    EXPECT_EQ(eval_cell_text(wb, "D1", true), "0");
    EXPECT_EQ(eval_cell_text(wb, "E1", true), "1");
    EXPECT_EQ(engine_cache(wb.program_cache).interned.size(), 2u);
}

}  // namespace
