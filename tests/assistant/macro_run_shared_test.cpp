// The three ways a macro lands on an open workbook (a Lua macro, a Python run's
// results, the assistant's run_lua) go through one routine: the same undo entry,
// the same recalculation and the same edit count without history.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assistant/ai_chat.h"
#include "formula/calc/recalc.h"
#include "formula/calc/recalc_edits.h"
#include "macros/lua_macro_run.h"
#include "macros/py_macro.h"
#include "model/undo.h"
#include "model/workbook.h"
#include "support/test_support.h"

namespace {

// The numeric value appears in failure messages through the casts to int below: 1 is Python, 2 the
// assistant.
enum class Caller { Lua, Python, Assistant };

// Lua's set counts rows and columns from 1, so this fills A1 with 5 and A2 with a formula. The
// Python JSON below must describe the same two writes, or the landings could not compare equal.
const char* const LUA_SCRIPT = "set(1, 1, 5)\nset(2, 1, \"=A1*2\")";
const char* const PYTHON_WRITES = R"([{"r":1,"c":1,"v":5},{"r":2,"c":1,"v":"=A1*2"}])";

// Builds the starting workbook: B1 holds =A1*10 while A1 is still empty, so B1 starts at 0 and
// changes only if a landing recalculates cells its script never wrote.
Workbook book(PerfProfile profile, uint64_t rows, uint64_t cols) {
    Workbook wb = new_workbook_record();
    wb.perf_profile = profile;
    wb.sheets = {new_sheet("Sheet1", rows, cols)};
    set_cell_from_input(wb.sheets[0], 0, 1, "=A1*10");
    recalc_all_sheets(wb);
    // Set after the recalculation on purpose: the flag has to be true beforehand for a later false
    // to show that the landing itself cleared it.
    wb.recalculation_pending = true;
    return wb;
}

// Sends the same two writes through the entry point of one caller. The Python case starts no
// interpreter; it hands over a finished outcome holding just the writes.
void land(Workbook& wb, Caller caller) {
    switch (caller) {
    case Caller::Lua: run_lua_macro_with_undo(wb, "m", LUA_SCRIPT); break;
    case Caller::Python: {
        PythonMacroOutcome outcome;
        outcome.results.writes = PYTHON_WRITES;
        finish_python_run(wb, "m.py", std::move(outcome));
        break;
    }
    case Caller::Assistant: run_ai_tool_call(wb, ToolCall{"t1", LUA_SCRIPT}, {}); break;
    }
}

// Gives kind and number, then the formula if there is one, so a cell that keeps its value but
// gains or loses a formula still reads differently.
std::string state_text(const CellState& s) {
    std::string t = std::to_string((int)s.cell.kind) + ":" + std::to_string(s.cell.number);
    if (s.formula) t += " " + std::string(*s.formula);
    return t;
}

// What a landing left: the undo stack, the cells, the flags and counters.
std::string landing_text(const Workbook& wb) {
    std::string t = "undo " + std::to_string(wb.undo_stack.size()) + " redo " + std::to_string(wb.redo_stack.size()) +
                    " edits " + std::to_string(wb.edit_counter) + " pending " +
                    std::to_string(wb.recalculation_pending) + "\n";
    for (const UndoEntry& e : wb.undo_stack) {
        t += "entry sheet " + std::to_string(e.sheet) + "\n";
        for (const CellChange& c : e.changes)
            t += "  " + std::to_string(c.row) + "," + std::to_string(c.col) + " " + state_text(c.before) + " -> " +
                 state_text(c.after) + "\n";
    }
    const Sheet& s = wb.sheets[0];
    // The top left 2 by 2 block covers A1, A2 and the dependent B1. Formulas are left empty here,
    // so this part compares values; formulas are compared through the undo entries.
    for (uint64_t r = 0; r < 2; r++)
        for (uint64_t c = 0; c < 2; c++) t += state_text(CellState{s.grid[r][c], {}, {}}) + " ";
    return t;
}

}  // namespace

TEST(MacroRunShared, SameUndoEntryAndRecalculation) {
    ScopedEnv claude_key{"ANTHROPIC_API_KEY", std::nullopt};
    ScopedEnv deepseek_key{"DEEPSEEK_API_KEY", std::nullopt};
    Workbook lua = book(PerfProfile::Balanced, 3, 3);
    // A dummy redo entry makes the redo count in landing_text meaningful: callers that treat the
    // redo stack differently would give different texts.
    lua.redo_stack.push_back(UndoEntry{});
    land(lua, Caller::Lua);
    // The Lua landing is the reference. The checks below pin its actual values, so the other
    // callers are not merely compared with a shared wrong result.
    std::string expected = landing_text(lua);
    EXPECT_EQ(lua.sheets[0].grid[0][1].number, 50) << "recalculated";
    EXPECT_EQ(lua.sheets[0].grid[1][0].number, 10);
    EXPECT_FALSE(lua.recalculation_pending);
    for (Caller caller : {Caller::Python, Caller::Assistant}) {
        Workbook wb = book(PerfProfile::Balanced, 3, 3);
        wb.redo_stack.push_back(UndoEntry{});
        land(wb, caller);
        EXPECT_EQ(landing_text(wb), expected) << "caller " << (int)caller;
        // Both writes must come back with a single undo. A1 is then empty again, so B1 returns
        // from 50 to 0.
        undo_last_action(wb);
        EXPECT_TRUE(wb.undo_stack.empty()) << "one action";
        EXPECT_EQ(wb.sheets[0].grid[0][1].number, 0) << "undone and recalculated";
    }
}

TEST(MacroRunShared, SameEditWithoutHistory) {
    ScopedEnv claude_key{"ANTHROPIC_API_KEY", std::nullopt};
    ScopedEnv deepseek_key{"DEEPSEEK_API_KEY", std::nullopt};
    // 200,000 cells, above Min memory's macro-run limit of 100,000.
    Workbook lua = book(PerfProfile::MinMemory, 1000, 200);
    lua.redo_stack.push_back(UndoEntry{});
    land(lua, Caller::Lua);
    std::string expected = landing_text(lua);
    EXPECT_TRUE(lua.undo_stack.empty());
    // The script makes two writes, yet the counter rises by one: the landing counts as a single
    // edit.
    EXPECT_EQ(lua.edit_counter, 1u) << "counted as an edit without history";
    for (Caller caller : {Caller::Python, Caller::Assistant}) {
        Workbook wb = book(PerfProfile::MinMemory, 1000, 200);
        wb.redo_stack.push_back(UndoEntry{});
        land(wb, caller);
        EXPECT_EQ(landing_text(wb), expected) << "caller " << (int)caller;
    }
}
