// The memory budget of a recalculation: texts and arrays formulas give share one budget over
// every sheet and evaluation thread; past it a formula gives "#NUM!", its text kept, and the
// next recalculation evaluates it again.
#include <gtest/gtest.h>

#include <string>

#include "formula/calc/eval_threads.h"
#include "formula/calc/recalc.h"
#include "formula/eval/eval_memory.h"
#include "model/workbook.h"

namespace {

// `sheets` sheets of `rows` rows: A gets `text_formula`, B =1+1.
Workbook book(uint32_t sheets, uint32_t rows, const std::string& text_formula) {
    Workbook wb = new_workbook_record();
    wb.sheets.clear();
    for (uint32_t i = 0; i < sheets; ++i) {
        wb.sheets.push_back(new_sheet("S" + std::to_string(i + 1), rows, 2));
        Sheet& s = wb.sheets.back();
        for (uint32_t r = 0; r < rows; ++r) {
            s.formulas[{r, 0}] = make_shared_text(text_formula);
            s.formulas[{r, 1}] = make_shared_text("=1+1");
        }
        s.formula_revision = 1;
    }
    return wb;
}

struct Counts {
    uint64_t texts = 0, num_errors = 0, numbers_right = 0;
};

Counts count(const Workbook& wb, size_t text_length) {
    Counts c;
    for (const Sheet& s : wb.sheets)
        for (uint32_t r = 0; r < s.grid.size(); ++r) {
            const Cell& a = s.grid[r][0];
            if (a.text() == "#NUM!") ++c.num_errors;
            else if (a.text().size() == text_length) ++c.texts;
            if (s.grid[r][1].number == 2) ++c.numbers_right;
        }
    return c;
}

TEST(EvalMemory, TextsPastTheBudgetGiveNumErrorsOverEverySheet) {
    const uint64_t limit = uint64_t(8) << 20;  // 8 texts of 1,000,000 bytes fit, not 9
    struct Case {
        const char* label;
        uint32_t sheets, rows;
        const char* formula;
        size_t length;
        uint64_t fit;
    } cases[] = {
        {"one sheet", 1, 20, "=REPT(\"x\",1000000)", 1000000, 8},
        {"four sheets", 4, 5, "=REPT(\"x\",1000000)", 1000000, 8},
        {"a large batch on the evaluation threads", 1, 3000, "=REPT(\"y\",10000)", 10000, limit / 10000},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        Workbook wb = book(k.sheets, k.rows, k.formula);
        {
            EvalMemoryScope budget(limit);
            recalc_all_sheets(wb);
        }
        Counts c = count(wb, k.length);
        EXPECT_EQ(c.texts, k.fit);
        EXPECT_EQ(c.num_errors, uint64_t(k.sheets) * k.rows - k.fit);
        EXPECT_EQ(c.numbers_right, uint64_t(k.sheets) * k.rows) << "numbers cost nothing";
        // Nothing is lost: the formulas are kept, and a recalculation with the budget to
        // spare gives every text.
        EXPECT_EQ(*wb.sheets[0].formulas.at({0, 0}), k.formula);
        recalc_all_sheets(wb);
        c = count(wb, k.length);
        EXPECT_EQ(c.texts, uint64_t(k.sheets) * k.rows);
        EXPECT_EQ(c.num_errors, 0u);
    }
}

// An array counts its elements and their texts; a scope inside another shares its budget.
TEST(EvalMemory, ArraysCountAndScopesNest) {
    Value seq = make_array(3, 1, {make_number(1), make_text("abcd"), make_bool(true)});
    EXPECT_EQ(value_memory_bytes(seq, UINT64_MAX), 3 * sizeof(Value) + 4);
    EXPECT_EQ(value_memory_bytes(make_text("hello"), UINT64_MAX), 5u);
    EXPECT_EQ(value_memory_bytes(make_number(3), UINT64_MAX), 0u);

    Workbook wb = book(1, 1, "=SUM(SEQUENCE(100000))");
    wb.sheets[0].formulas[{0, 0}] = make_shared_text("=SEQUENCE(100000)");
    EXPECT_EQ(eval_memory_current(), nullptr);
    {
        EvalMemoryScope outer(uint64_t(1) << 20);  // less than 100,000 elements
        EvalMemoryScope inner;                      // the outer one's budget
        EXPECT_EQ(eval_memory_current(), &outer.own);
        recalc_all_sheets(wb);
    }
    EXPECT_EQ(eval_memory_current(), nullptr);
    EXPECT_EQ(wb.sheets[0].grid[0][0].text(), "#NUM!");
    recalc_all_sheets(wb);
    ASSERT_GE(wb.sheets[0].grid.size(), 100000u);
    EXPECT_EQ(wb.sheets[0].grid[99999][0].number, 100000);
}

// Jobs handed to the evaluation threads run under the budget of the thread that handed them
// over, and the threads go back to none after.
TEST(EvalMemory, EvaluationThreadsRunUnderTheCallersBudget) {
    struct Seen {
        EvalMemoryBudget* budget[16] = {};
    } seen;
    auto task = [](void* p, size_t i) { static_cast<Seen*>(p)->budget[i] = eval_memory_current(); };
    {
        EvalMemoryScope scope(1000);
        ASSERT_TRUE(run_eval_tasks(16, 4, task, &seen));
        for (EvalMemoryBudget* b : seen.budget) EXPECT_EQ(b, &scope.own);
    }
    ASSERT_TRUE(run_eval_tasks(16, 4, task, &seen));
    for (EvalMemoryBudget* b : seen.budget) EXPECT_EQ(b, nullptr);
}

}  // namespace
