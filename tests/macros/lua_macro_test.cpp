// The Lua macro host on sheets in memory: outcomes, the sandbox's limits, the
// cells API's effect on the sheet record, chart requests and the providers.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "formula/calc/recalc.h"
#include "macros/lua_api.h"
#include "macros/lua_macro.h"
#include "model/workbook.h"
#include "platform/clock.h"
#include "platform/process_memory.h"

// Calls run_lua_macro directly on a vector of sheets, which the script changes in place. A run
// gives back either an outcome, with print lines, chart requests, a count of set cells and the
// writes into spills, or an error text and no outcome. Nothing is recalculated or recorded for
// undo at this level; the spill test does its own recalculation and hands it the outcome's
// spill_writes. Limits and providers are passed in per run. The default sheet of 100 rows by 26
// columns matters to the tests on growth and cell budgets, whose figures start from its 2,600
// cells.
static std::vector<Sheet> one_sheet(uint64_t rows = 100, uint64_t cols = 26) {
    std::vector<Sheet> sheets;
    sheets.push_back(new_sheet("Sheet1", rows, cols));
    return sheets;
}

// For scripts that must succeed. A failure is reported with the script and its error, and a blank
// outcome is returned so that the test can go on to its own checks. active is the zero-based index
// of the sheet the script starts on.
static LuaMacroOutcome run_ok(std::vector<Sheet>& sheets, const std::string& script, uint64_t active = 0,
                              const LuaProviders& providers = {}, const LuaRunLimits& limits = {}) {
    LuaMacroResult r = run_lua_macro(sheets, active, script, providers, limits);
    EXPECT_TRUE(r.outcome.has_value()) << script << "\n" << r.error;
    return r.outcome ? std::move(*r.outcome) : LuaMacroOutcome{};
}

static std::vector<std::string> prints(std::vector<Sheet>& sheets, const std::string& script, uint64_t active = 0) {
    return run_ok(sheets, script, active).print_lines;
}

TEST(LuaMacro, EmptyScriptAndFreshGlobals) {
    auto sheets = one_sheet();
    LuaMacroOutcome out = run_ok(sheets, "");
    EXPECT_TRUE(out.print_lines.empty());
    EXPECT_TRUE(out.chart_requests.empty());
    EXPECT_EQ(out.cells_set, 0u);
    // Defines a global and removes a library function. The next run must see neither change, so
    // Lua state cannot be shared between runs. The print that follows also shows that arguments
    // are joined by a tab.
    run_ok(sheets, "x = 1 string.upper = nil");
    EXPECT_EQ(prints(sheets, "print(x, string.upper('a'))"), std::vector<std::string>{"nil\tA"});
}

TEST(LuaMacro, CurrentSheetAtTheStart) {
    std::vector<Sheet> sheets;
    sheets.push_back(new_sheet("First", 3, 2));
    sheets.push_back(new_sheet("Second", 5, 4));
    // Index 1 is the second sheet, since active counts from 0, while select_sheet and sheet_name
    // count from 1 in scripts.
    EXPECT_EQ(prints(sheets, "print(sheet_name(), rows(), cols())", 1), std::vector<std::string>{"Second\t5\t4"});
    // Index 2 is past the last of the two sheets, and the run falls back to the first one.
    EXPECT_EQ(prints(sheets, "print(sheet_name(), rows(), cols())", 2), std::vector<std::string>{"First\t3\t2"});
    // select_sheet moves set, get, rows and cols; a false result leaves the sheet current.
    LuaMacroOutcome out = run_ok(sheets, "select_sheet('Second') set(1, 1, 9) print(select_sheet('Third'), sheet_name())");
    EXPECT_EQ(out.print_lines, std::vector<std::string>{"false\tSecond"});
    EXPECT_EQ(sheets[1].grid[0][0].number, 9);
    EXPECT_TRUE(sheets[0].grid[0][0].is_empty());
}

// With no sheet to work on, set and col_width do nothing, the sizes are 0 and the reads are nil.
// select_sheet answers false, but add_chart still answers true.
TEST(LuaMacro, WorkbookWithoutSheets) {
    std::vector<Sheet> sheets;
    LuaMacroOutcome out = run_ok(sheets, "set(1, 1, 5) col_width(1, 40) print(rows(), cols(), get(1, 1), sheet_name(), "
                                         "sheet_count(), select_sheet(1), add_chart('line', 'A1:B2'))");
    EXPECT_EQ(out.print_lines, std::vector<std::string>{"0\t0\tnil\tnil\t0\tfalse\ttrue"});
    EXPECT_EQ(out.cells_set, 0u);
    EXPECT_TRUE(sheets.empty());
}

TEST(LuaMacro, ErrorsKeepEarlierWritesAndDropPrints) {
    auto sheets = one_sheet();
    // The cell and the column width are written straight to the sheet and stay. Print lines travel
    // in the outcome, which a failed run does not have, so 'lost' is gone.
    LuaMacroResult r = run_lua_macro(sheets, 0, "print('lost') set(1, 1, 7) col_width(1, 30) error('boom')");
    EXPECT_FALSE(r.outcome);
    EXPECT_EQ(r.error.rfind("zzz:1: boom\nstack traceback:\n", 0), 0u) << r.error;
    EXPECT_EQ(sheets[0].grid[0][0].number, 7);
    EXPECT_EQ(sheets[0].column_widths, std::vector<float>{30});
    // A table has no message to show, so the text gives the type of the error object instead.
    r = run_lua_macro(sheets, 0, "error({})");
    EXPECT_EQ(r.error.rfind("(error object is a table value)", 0), 0u) << r.error;
    // A syntax error is found before anything runs. Its text has no traceback, so here the whole
    // of it can be compared.
    r = run_lua_macro(sheets, 0, "x = = 1");
    EXPECT_EQ(r.error, "zzz:1: unexpected symbol near '='");
}

TEST(LuaMacro, SetStoresByKind) {
    auto sheets = one_sheet();
    Sheet& s = sheets[0];
    // Gives B1 a formula for the script's number to replace. The counters are read after this, so
    // this step is not part of the differences checked below.
    s.formulas[CellKey{0, 1}] = make_shared_text("=1+1");
    uint64_t revision = s.formula_revision, generation = s.generation;
    // One call for each kind of value. Spaces before the equals sign are dropped from the formula,
    // ' 12 ' is read as the number 12, and an empty string empties the cell.
    LuaMacroOutcome out = run_ok(sheets, "set(1, 1, '  =A2+1') set(1, 2, 3) set(1, 3, true) set(1, 4, 2.5) "
                                         "set(1, 5, 'text') set(1, 6, ' 12 ') set(1, 7, '') set(1, 8, print)");
    // The call with a function as its value is counted here although it stores nothing, so
    // cells_set is 8 while the generation rises by 7.
    EXPECT_EQ(out.cells_set, 8u);
    ASSERT_TRUE(s.formulas.count(CellKey{0, 0}));
    EXPECT_EQ(*s.formulas.at(CellKey{0, 0}), "=A2+1");
    EXPECT_FALSE(s.formulas.count(CellKey{0, 1})) << "a number replaces the formula";
    EXPECT_EQ(s.formula_revision, revision + 2) << "one for the new formula, one for the removed one";
    EXPECT_EQ(s.generation, generation + 7) << "one per store; the function stores nothing";
    EXPECT_EQ(s.grid[0][1].kind, CellKind::Number);
    EXPECT_EQ(s.grid[0][2].kind, CellKind::Bool);
    EXPECT_EQ(s.grid[0][3].number, 2.5);
    EXPECT_EQ(s.grid[0][4].text(), "text");
    EXPECT_EQ(s.grid[0][5].number, 12);
    EXPECT_TRUE(s.grid[0][6].is_empty());
    EXPECT_TRUE(s.grid[0][7].is_empty());
}

TEST(LuaMacro, SetGrowsTheGridOnlyToItsCell) {
    auto sheets = one_sheet();
    Sheet& s = sheets[0];
    // Column 30 is four past the 26 the sheet has. Labels continue with AA at index 26 up to AD at
    // index 29, and the other rows are widened along with row 5.
    run_ok(sheets, "set(5, 30, 1)");
    EXPECT_EQ(s.column_labels.size(), 30u);
    EXPECT_EQ(s.column_labels[26], "AA");
    EXPECT_EQ(s.column_labels[29], "AD");
    for (const auto& row : s.grid) EXPECT_EQ(row.size(), 30u);
    // Grows the grid from 100 rows to 103. Index 101 is worksheet row 102, which was added on the
    // way without being written itself.
    run_ok(sheets, "set(103, 2, 'x')");
    EXPECT_EQ(s.grid.size(), 103u);
    EXPECT_EQ(s.grid[101].size(), 30u) << "appended rows are as wide as the sheet";
    // A loaded sheet's short row is only extended to the cell written.
    std::vector<Sheet> loaded;
    loaded.push_back(new_sheet("L", 2, 5));
    loaded[0].grid[1].resize(2);
    // Row 2 has two of the sheet's five cells. Writing column 4 makes it four long, not five, so
    // code that walks the grid cannot count on rows of equal length.
    run_ok(loaded, "set(2, 4, 1)");
    EXPECT_EQ(loaded[0].grid[1].size(), 4u);
}

TEST(LuaMacro, GetReadsStoredValues) {
    auto sheets = one_sheet();
    Sheet& s = sheets[0];
    // A date reads back as its serial number. math.type calls it a float, yet print shows 45292
    // where plain Lua would show 45292.0, so the host's print formats numbers in its own way.
    s.grid[0][0] = Cell::make_datetime(45292);
    s.grid[0][1] = Cell::make_text("#DIV/0!");
    // get returns the stored result, here the error text, and not the formula behind it.
    s.formulas[CellKey{0, 1}] = make_shared_text("=1/0");
    s.grid[0][2] = Cell::make_bool(false);
    s.grid[1].resize(1);  // a short row: cells past it read as nil
    EXPECT_EQ(prints(sheets, "print(get(1, 1), get(1, 2), get(1, 3), get(1, 4), get(2, 2), get(0, 1), get(101, 1), "
                             "math.type(get(1, 1)))"),
              std::vector<std::string>{"45292\t#DIV/0!\tfalse\tnil\tnil\tnil\tnil\tfloat"});
}

TEST(LuaMacro, ColumnWidths) {
    auto sheets = one_sheet();
    // Calls out of order, with awkward widths: -5 and 0/0 (not a number) become 0, the string '80'
    // is converted, a missing width gives 0, and column 0 is ignored. The list ends at column 5,
    // the highest one named.
    run_ok(sheets, "col_width(3, 120) col_width(2, -5) col_width(1, '80') col_width(0, 9) col_width(5, 0/0) col_width(4)");
    EXPECT_EQ(sheets[0].column_widths, (std::vector<float>{80, 0, 120, 0, 0}));
    // 1e300 is far beyond the range of a float, so a plain conversion would not give a finite
    // width.
    run_ok(sheets, "col_width(1, 1e300)");
    EXPECT_TRUE(std::isfinite(sheets[0].column_widths[0]));
}

TEST(LuaMacro, ChartRequests) {
    std::vector<Sheet> sheets;
    sheets.push_back(new_sheet("A", 5, 5));
    sheets.push_back(new_sheet("B", 5, 5));
    // Chart kinds are matched without regard to case or outer spaces, and other words for a kind
    // are accepted: doughnut gives Pie, XY gives Scatter, col gives Column. The range 'C10:$a$1'
    // runs backwards and has dollar signs, and must come out as A1:C10.
    LuaMacroOutcome out = run_ok(sheets, "add_chart('doughnut', 'A1:B5') select_sheet(2) "
                                         "add_chart(' XY ', 'C10:$a$1', '  Sales  ') add_chart('col', 'B2', ' ')");
    ASSERT_EQ(out.chart_requests.size(), 3u);
    // After the title come the first row and column, then the last row and column, all from 0, so
    // A1:B5 is 0, 0, 4, 1. The sheet number that follows counts from 1.
    MacroChartRequest pie{std::nullopt, 0, 0, 4, 1, 1, ChartKind::Pie};
    // A title with text in it keeps its outer spaces, while the blank title of the next request
    // counts as none.
    MacroChartRequest xy{std::string("  Sales  "), 0, 0, 9, 2, 2, ChartKind::Scatter};
    MacroChartRequest col{std::nullopt, 1, 1, 1, 1, 2, ChartKind::Column};
    EXPECT_EQ(out.chart_requests[0], pie);
    EXPECT_EQ(out.chart_requests[1], xy);
    EXPECT_EQ(out.chart_requests[2], col);
}

// Apart from the plain loop, each script tries to swallow the timeout error, through pcall, xpcall
// or a coroutine, and then carries on looping. Raising the error once would not end such a run, so
// the deadline has to hold in coroutines and after an error was caught.
TEST(LuaMacro, DeadlineEndsRunawayScripts) {
    const char* runaways[] = {
        "while true do end",
        "while true do pcall(function() while true do end end) end",
        "while true do xpcall(function() while true do end end, function(e) return e end) end",
        "local co = coroutine.create(function() while true do end end) while true do coroutine.resume(co) end",
        "local f = coroutine.wrap(function() while true do end end) while true do pcall(f) end",
    };
    for (const char* script : runaways) {
        auto sheets = one_sheet();
        LuaRunLimits limits;
        // The deadline is a point on the monotonic clock, not a length of time, so it must be
        // worked out anew for each run.
        limits.deadline_ns = monotonic_ns() + 250000000ull;  // a quarter second: each loop is entered long before
        auto start = std::chrono::steady_clock::now();
        LuaMacroResult r = run_lua_macro(sheets, 0, script, {}, limits);
        EXPECT_FALSE(r.outcome) << script;
        EXPECT_EQ(r.error, "script timed out") << script;
        // A wide margin over the quarter second, so a slow machine passes while a script that
        // escaped the deadline does not.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << script;
    }
    // A deadline far away changes nothing for a script that ends, yields included.
    auto sheets = one_sheet();
    LuaRunLimits limits;
    limits.deadline_ns = monotonic_ns() + 60000000000ull;
    // Yields from inside a pcall within a coroutine, so the deadline check must not get in the way
    // of yielding. The first co() gives 1, the second resumes and gives 2.
    LuaMacroOutcome out = run_ok(sheets,
                                 "local co = coroutine.wrap(function() pcall(coroutine.yield, 1) return 2 end) "
                                 "print(co(), co(), pcall(error, 'e'))",
                                 0, {}, limits);
    EXPECT_EQ(out.print_lines, std::vector<std::string>{"1\t2\tfalse\te"});
}

// Time spent inside a provider is added to the deadline, so a script is charged for its own
// running time and not for a slow data source.
TEST(LuaMacro, MarketDataWaitsDoNotCountAgainstTheDeadline) {
    LuaProviders providers;
    providers.field_search = [](const std::string&, const std::optional<std::string>&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        return LuaFieldSearchAnswer{};
    };
    providers.history = [](const std::string&, const std::string&, const std::string&, const std::string&,
                           const std::string&) { return LuaHistoryAnswer{}; };
    providers.bql = [](const std::string&) { return LuaBqlAnswer{}; };
    auto sheets = one_sheet();
    LuaRunLimits limits;
    limits.deadline_ns = monotonic_ns() + 250000000ull;
    // Two searches of 400 ms take at least 800 ms against a deadline 250 ms away, and still the
    // script reaches its last statement.
    LuaMacroOutcome out = run_ok(sheets, "flds('a') flds('b') print('done')", 0, providers, limits);
    EXPECT_EQ(out.print_lines, std::vector<std::string>{"done"});
    // The wait moves the deadline on; it does not lift it.
    limits.deadline_ns = monotonic_ns() + 250000000ull;
    // After the search the loop has roughly what was left of the 250 ms, and then it is stopped as
    // usual.
    LuaMacroResult r = run_lua_macro(sheets, 0, "flds('a') while true do end", providers, limits);
    EXPECT_EQ(r.error, "script timed out");
}

// In the first two scripts Lua can free the strings after each call, since the host is what keeps
// the lines and titles. These runs reach the cap only if that kept text is counted with Lua's own
// memory; the third script fills Lua's memory itself.
TEST(LuaMacro, MemoryCapCoversPrintLinesAndChartRequests) {
    const char* bombs[] = {
        "while true do print(string.rep('x', 1000)) end",
        "while true do add_chart('line', 'A1:B2', string.rep('t', 1000)) end",
        "local t = {} for i = 1, 1e9 do t[i] = {} end",
    };
    for (const char* script : bombs) {
        auto sheets = one_sheet();
        LuaRunLimits limits;
        // 8 MiB is 8,388,608 bytes, so about 8,400 printed lines of 1,000 characters are enough to
        // reach it.
        limits.memory_cap = 8u << 20;
        LuaMacroResult r = run_lua_macro(sheets, 0, script, {}, limits);
        EXPECT_FALSE(r.outcome) << script;
        EXPECT_NE(r.error.find("not enough memory"), std::string::npos) << script << ": " << r.error;
    }
}

TEST(LuaMacro, CellBudgetRefusesAGrowthAndLeavesTheSheet) {
    auto sheets = one_sheet();
    sheets.push_back(new_sheet("Other", 10, 1));
    LuaRunLimits limits;
    // 2600 + 10 + 26 = 2636, counted over both sheets. Row 101 brings the total to exactly 2636
    // and fits. Row 102 would make it 102 * 26 + 10 = 2662, the figure in the error text.
    limits.cell_budget = 100 * 26 + 10 + 26;  // capacity for one more row of the first sheet
    LuaMacroResult r = run_lua_macro(sheets, 0, "set(101, 1, 1) print('one row fits') set(102, 1, 1)", {}, limits);
    EXPECT_FALSE(r.outcome);
    EXPECT_EQ(r.error.rfind("zzz:1: workbook too large: 2662 cells (limit 2636)", 0), 0u) << r.error;
    // The size is checked before the grid grows, so the refused write leaves 101 rows, with the
    // row that fitted still in place.
    EXPECT_EQ(sheets[0].grid.size(), 101u);
    EXPECT_EQ(sheets[0].grid[100][0].number, 1);
    // A refused write is an ordinary error: pcall catches it and the run goes on.
    LuaMacroOutcome out = run_ok(sheets, "print(pcall(set, 1, 27, 1)) set(1, 1, 'still writes') print(cols())", 0, {}, limits);
    EXPECT_EQ(out.print_lines[1], "26");
    EXPECT_EQ(sheets[0].grid[0][0].text(), "still writes");
}

// Huge positions must be turned down before memory is set aside for them. The memory readings
// around the run allow for 64 MiB of unrelated growth.
TEST(LuaMacro, PositionsPastTheWorksheetLeaveMemoryAlone) {
    auto sheets = one_sheet();
    // The 100 grid rows now stand for worksheet rows 11 to 110, which is why rows() gives 110
    // while the grid size stays 100.
    sheets[0].origin_row = 10;  // the sheet's grid starts at row 11
    std::optional<ProcessMemory> before = process_memory();
    LuaMacroOutcome out = run_ok(sheets, "set(2000000, 1, 1) col_width(1e12, 5) set(1048577, 1, 1) print(rows())");
    std::optional<ProcessMemory> after = process_memory();
    EXPECT_EQ(out.print_lines, std::vector<std::string>{"110"}) << "rows() counts to the last stored worksheet row";
    EXPECT_EQ(out.cells_set, 0u) << "row 1,048,577 is past the worksheet";
    EXPECT_EQ(sheets[0].grid.size(), 100u);
    EXPECT_TRUE(sheets[0].column_widths.empty());
    ASSERT_TRUE(before && after);
    EXPECT_LT(after->current_bytes, before->current_bytes + (64u << 20));
    // The largest position that is accepted. The grid leaves out the 10 rows above its origin, so
    // it grows to 1,048,576 - 10 = 1,048,566 rows.
    run_ok(sheets, "set(1048576, 1, 1)");
    EXPECT_EQ(sheets[0].grid.size(), 1048566u) << "the last worksheet row is still written";
}

// get, set, style and col_width take worksheet positions: on a sheet whose stored cells
// start at C3, (3, 3) is C3 and (1, 1) is A1, above the stored grid.
TEST(LuaMacro, PositionsAreWorksheetPositions) {
    std::vector<Sheet> sheets;
    sheets.push_back(new_sheet("Data", 3, 3));
    // The origin is subtracted from a position to find the grid cell: (4, 5) is row 3 and column 4
    // from 0, less 2 each, so grid[1][2]. rows() and cols() add it back, 2 + 3 = 5.
    sheets[0].origin_row = 2, sheets[0].origin_col = 2;
    sheets[0].grid[0][0] = Cell::make_text("Revenue");
    sheets[0].grid[0][1] = Cell::make_number(10);
    // A position before the origin is answered differently by each call: get gives nil, style
    // gives false, and set and col_width raise an error, hence the pcall around those two.
    LuaMacroOutcome out = run_ok(sheets,
                                 "print(get(3, 3), get(3, 4), get(1, 1), get(2, 4), rows(), cols())"
                                 " set(4, 5, 7) col_width(4, 90)"
                                 " print(style(3, 3, {bold = true}), style(1, 1, {bold = true}))"
                                 " print(pcall(set, 1, 1, 'Title'))"
                                 " print(pcall(col_width, 2, 10))");
    ASSERT_EQ(out.print_lines.size(), 4u);
    EXPECT_EQ(out.print_lines[0], "Revenue\t10\tnil\tnil\t5\t5");
    EXPECT_EQ(sheets[0].grid[1][2].number, 7) << "(4, 5) is E4";
    ASSERT_GE(sheets[0].column_widths.size(), 2u);
    EXPECT_EQ(sheets[0].column_widths[1], 90.0f) << "column D";
    EXPECT_EQ(out.print_lines[1], "true\tfalse");
    EXPECT_TRUE(sheets[0].styles.count(CellKey{0, 0}));
    EXPECT_EQ(out.print_lines[2],
              "false\tset: the cell lies above or left of the stored cells of sheet 'Data', which start at C3");
    EXPECT_EQ(out.print_lines[3].rfind("false\tcol_width: the cell lies above or left", 0), 0u) << out.print_lines[3];
    EXPECT_EQ(sheets[0].grid.size(), 3u) << "a refused write changes nothing";
    // Just set(4, 5, 7) counts; the refused set does not.
    EXPECT_EQ(out.cells_set, 1u);
}

// A very hidden sheet (the cell-tag sheet) is not listed to macros.
TEST(LuaMacro, VeryHiddenSheetsAreNotListed) {
    std::vector<Sheet> sheets;
    sheets.push_back(new_sheet("First", 2, 2));
    sheets.push_back(new_sheet("_qx_tags", 2, 2));
    // The very hidden sheet sits between two others, so the numbers scripts use differ from the
    // vector's indexes: Last is at index 2 but is sheet 2 to a macro, not 3. A sheet that is
    // merely hidden keeps its number.
    sheets[1].hidden = sheets[1].very_hidden = true;
    sheets.push_back(new_sheet("Last", 2, 2));
    sheets.push_back(new_sheet("Hidden", 2, 2));
    sheets[3].hidden = true;
    EXPECT_EQ(prints(sheets, "print(sheet_count(), sheet_name(1), sheet_name(2), sheet_name(3), sheet_name(4))"
                             " print(select_sheet('_qx_tags'), select_sheet(2), sheet_name())"),
              (std::vector<std::string>{"3\tFirst\tLast\tHidden\tnil", "false\ttrue\tLast"}));
}

// An error can leave set in the middle of its work, while it holds the run's context. If that hold
// were not given back, the next call would end the process, as the borrow test below shows, and
// the last set and get could not succeed.
TEST(LuaMacro, ArgumentErrorsReleaseTheContext) {
    auto sheets = one_sheet();
    LuaRunLimits limits;
    // Exactly the 100 * 26 cells already there: existing cells can be written, but row 200 would
    // need 5,200.
    limits.cell_budget = 2600;
    LuaMacroOutcome out = run_ok(sheets, "print(pcall(set, 1, {}, 1)) print(pcall(set, 200, 1, 1)) set(1, 1, 5) print(get(1, 1))",
                                 0, {}, limits);
    ASSERT_EQ(out.print_lines.size(), 3u);
    EXPECT_EQ(out.print_lines[0].rfind("false\tbad argument #2 to 'set'", 0), 0u) << out.print_lines[0];
    EXPECT_EQ(out.print_lines[1].rfind("false\tworkbook too large", 0), 0u) << out.print_lines[1];
    EXPECT_EQ(out.print_lines[2], "5");
}

// The context allows several readers at once, but not a reader beside a writer. A clash ends the
// whole process, so pcall in a script cannot hide it.
TEST(LuaMacroDeathTest, ClashingBorrowsEndTheProcess) {
    LuaRun run;
    // The block runs in a child process, which is why the borrow it leaves behind does not show in
    // this run and the count below is exactly 2.
    EXPECT_DEATH(
        {
            ContextWrite writer(run);
            ContextRead reader(run);
        },
        "borrowed twice");
    ContextRead a(run);
    ContextRead b(run);
    EXPECT_EQ(run.borrows, 2);
}

TEST(LuaMacro, BinaryChunksNeverLoad) {
    // A real chunk from a separate state, handed over as the script and through load().
    lua_State* L = luaL_newstate();
    ASSERT_EQ(luaL_loadstring(L, "return 42"), LUA_OK);
    std::string chunk;
    // Collects the bytes piece by piece. Returning 0 tells lua_dump to go on, and the length is
    // passed to append because the chunk can contain zero bytes.
    lua_dump(L, [](lua_State*, const void* p, size_t n, void* ud) {
        static_cast<std::string*>(ud)->append(static_cast<const char*>(p), n);
        return 0;
    }, &chunk, 0);
    lua_close(L);
    auto sheets = one_sheet();
    LuaMacroResult r = run_lua_macro(sheets, 0, chunk);
    EXPECT_EQ(r.error, "attempt to load a binary chunk (mode is 't')");
    std::string literal;
    // Writes each byte as a decimal escape. Lua reads up to three digits, and since the next byte
    // starts with a backslash, a short escape cannot take in digits that belong to its neighbour.
    for (unsigned char c : chunk) literal += "\\" + std::to_string(c);
    // The script asks for mode 'b', which in plain Lua permits binary chunks. The message still
    // speaks of mode 't', so the caller's choice is overruled.
    EXPECT_EQ(prints(sheets, "print(load('" + literal + "', 'c', 'b'))"),
              std::vector<std::string>{"nil\tattempt to load a binary chunk (mode is 't')"});
}

TEST(LuaMacro, ValueWrittenIntoASpillIsKept) {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    // Fills A1:A3 with 1, 2 and 3 from the single formula in A1.
    set_cell_from_input(wb.sheets[0], 0, 0, "=SEQUENCE(3)");
    recalc_all_sheets(wb);
    ASSERT_EQ(wb.sheets[0].grid[1][0].number, 2);
    LuaMacroOutcome out = run_ok(wb.sheets, "set(2, 1, 99)");
    // Without spill_writes the recalculation could take the 99 in A2 for an old spilled value and
    // write 2 over it. Told of the write, it keeps 99, marks A1 as blocked and clears A3.
    recalc_all_sheets_keeping(wb, out.spill_writes);
    EXPECT_EQ(wb.sheets[0].grid[1][0].number, 99);
    EXPECT_EQ(wb.sheets[0].grid[0][0].text(), "#SPILL!");
    EXPECT_TRUE(wb.sheets[0].grid[2][0].is_empty());
    // Stays blocked through the next recalculation, and spills again once emptied.
    recalc_all_sheets(wb);
    EXPECT_EQ(wb.sheets[0].grid[1][0].number, 99);
    // Writing nil empties A2, which removes the obstacle, so the next recalculation spills 1 and 2
    // again.
    out = run_ok(wb.sheets, "set(2, 1, nil)");
    recalc_all_sheets_keeping(wb, out.spill_writes);
    EXPECT_EQ(wb.sheets[0].grid[0][0].number, 1);
    EXPECT_EQ(wb.sheets[0].grid[1][0].number, 2);
    EXPECT_FALSE(wb.recalculation_pending);
}

TEST(LuaMacro, ProvidersAnswerTablesOrErrorTexts) {
    std::vector<std::vector<std::string>> history_calls;
    LuaProviders p;
    p.field_search = [](const std::string& q, const std::optional<std::string>& sec) {
        LuaFieldSearchAnswer a;
        // An error is set and a hit is still added below. The script gets nil and the text, so the
        // error takes precedence over the hits.
        if (q == "bad") a.error = "flds: empty search query";
        // The field's value is present just when a security was passed, which is why the first
        // search prints nil for it and the second prints 101.5.
        a.hits.push_back({"PX_LAST", "Last price", "Double", sec ? std::optional<std::string>("101.5") : std::nullopt});
        return a;
    };
    p.history = [&](const std::string& s, const std::string& f, const std::string& start, const std::string& end,
                    const std::string& per) {
        history_calls.push_back({s, f, start, end, per});
        LuaHistoryAnswer a;
        a.rows = {{"2024-01-02", 10.5}, {"2024-01-03", 11}};
        return a;
    };
    p.bql = [](const std::string&) {
        LuaBqlAnswer a;
        a.rows = 3;
        a.cols = 2;
        // Five values for a 3 by 2 table, in row order. t[2][2] is the fourth, the number 5;
        // t[3][1] is the fifth; the missing sixth reads as nil.
        a.values = {{false, 0, "date"}, {false, 0, "px"}, {false, 0, "d1"}, {true, 5, ""}, {false, 0, "d2"}};
        return a;
    };
    auto sheets = one_sheet();
    LuaMacroOutcome out = run_ok(sheets,
                                 "local t, e = flds('price') print(#t, t[1].mnemonic, t[1].datatype, t[1].value, e) "
                                 "t = flds('price', 'IBM US Equity') print(t[1].value) print(flds('bad')) "
                                 "t = bdh(' IBM ', 'px_last', '2024-01-31', 20240331.0) print(#t, t[2].date, t[2].value) "
                                 "bdh('A', 'F', -5, nil, 'd') bdh('A', 'F', 45292, true) "
                                 "t = bql('q') print(#t, #t[1], t[1][1], t[2][2], t[3][1], t[3][2])",
                                 0, p);
    EXPECT_EQ(out.print_lines, (std::vector<std::string>{"1\tPX_LAST\tDouble\tnil\tnil", "101.5",
                                                         "nil\tflds: empty search query", "2\t2024-01-03\t11",
                                                         "3\t2\tdate\t5\td2\tnil"}));
    // Arguments as the provider receives them. Dates lose their dashes, so -5 arrives as 5, and
    // 20240331.0 loses its fraction. nil and true become empty text, as does a period left out.
    // The security keeps its spaces and the field its case.
    EXPECT_EQ(history_calls, (std::vector<std::vector<std::string>>{{" IBM ", "px_last", "20240131", "20240331", ""},
                                                                     {"A", "F", "5", "", "d"},
                                                                     {"A", "F", "45292", "", ""}}));
    // The formula checkers need no provider.
    out = run_ok(sheets, "print(#check_formula('=BDP(A1,B1)'), check_formula('=SUM(1)'), #check_bbg())", 0);
    // The first checker call returns an empty table and the second returns nil, so a script has to
    // test for nil before taking the length.
    EXPECT_EQ(out.print_lines, (std::vector<std::string>{"0\tnil\t0"}));
}
