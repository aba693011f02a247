// The --run mode driven as a user drives it: scripts run by the built program,
// standard output, standard error and the exit code compared whole.
#include <gtest/gtest.h>

#include <chrono>

#include "macros/program_run.h"

namespace fs = std::filesystem;

// Output and exit code must match exactly, while err is a glob pattern. A case that expects a
// failure has to set code, since it defaults to 0.
struct ScriptCase {
    std::string script;
    std::string out;
    std::string err;  // '*' matches anything
    int code = 0;
};

// The closing line of a successful run that set no cell. It goes to standard error, so standard
// output holds only what the script printed.
static const char OK0[] = "ok: 0 cell(s) changed\n";

// Each case gets its own directory and process, so no file or Lua state carries over to the next.
static void check_scripts(const std::vector<ScriptCase>& cases) {
    for (const ScriptCase& c : cases) {
        TempDir dir;
        write_file_text(dir.path / "s.zzz", c.script);
        ProgramRun r = run_program_in(dir.path, {"--run", "s.zzz"});
        EXPECT_EQ(r.out, c.out) << c.script;
        EXPECT_TRUE(glob_matches(c.err, r.err)) << c.script << "\nstderr: " << r.err;
        EXPECT_EQ(r.code, c.code) << c.script;
    }
}

// Whole floats print without a decimal point or exponent: 3.0 as 3, 1e21 in full digits. 2^63 is a
// float and prints one more than math.maxinteger, so the two are not mixed up. A print with no
// arguments still ends a line.
TEST(LuaCli, PrintTexts) {
    // Byte 255 is not valid UTF-8 and comes out as U+FFFD, while the two bytes of the accented
    // letter pass unchanged. The expected literal is split before b because b is a hex digit and
    // would be read as part of the \xBD escape.
    check_scripts({
        {"print(1, 2.5, nil, true) print(3.0) print(1e21) print()", "1\t2.5\tnil\ttrue\n3\n1000000000000000000000\n\n",
         OK0},
        {"print(0/0, 1/0, -1/0, 0.1, 2^63, math.maxinteger, -7)",
         "NaN\tinf\t-inf\t0.1\t9223372036854775808\t9223372036854775807\t-7\n", OK0},
        {"print('a\\255b', 'caf\\195\\169')", "a\xEF\xBF\xBD" "b\tcaf\xC3\xA9\n", OK0},
        {"print(type(print), tostring(print) == tostring(print))", "function\ttrue\n", OK0},
        {"local s = tostring({}) print(s:match('^table: ') ~= nil)", "true\n", OK0},
    });
    // Addresses differ from run to run, so this output needs a glob, and check_scripts compares
    // output exactly.
    TempDir dir;
    write_file_text(dir.path / "s.zzz", "print({}, print)");
    ProgramRun r = run_program_in(dir.path, {"--run", "s.zzz"});
    EXPECT_TRUE(glob_matches("table: 0x*\tfunction: *\n", r.out)) << r.out;
}

// The removed functions are plain nil globals, so calling one fails with Lua's usual error for a
// nil value. dump must be missing from the string metatable's __index too, or ('').dump would
// still reach it. load stays, but reads text only: asking for mode 'b' still reports mode 't'.
TEST(LuaCli, SandboxLeavesNoWayOut) {
    check_scripts({
        {"print(io, os, require, package, debug, utf8, dofile, loadfile, string.dump)",
         "nil\tnil\tnil\tnil\tnil\tnil\tnil\tnil\tnil\n", OK0},
        {"dofile('x')", "", "error: zzz:1: attempt to call a nil value (global 'dofile')\nstack traceback:*", 1},
        {"loadfile('x')", "", "error: zzz:1: attempt to call a nil value (global 'loadfile')*", 1},
        {"require('os')", "", "error: zzz:1: attempt to call a nil value (global 'require')*", 1},
        {"print(('').dump, getmetatable('').__index.dump)", "nil\tnil\n", OK0},
        // A binary chunk through load, whatever mode the script asks for.
        {"local f, e = load('\\27Lua' .. string.rep('\\0', 40)); print(f == nil, type(e))", "true\tstring\n", OK0},
        {"local f, e = load('\\27Lua' .. string.rep('\\0', 40), 'x', 'b'); print(f, e)",
         "nil\tattempt to load a binary chunk (mode is 't')\n", OK0},
        // Text chunks still load, with and without an environment.
        {"print(load('return 1 + 2')(), load('return x', 'c', 'bt', {x = 5})())", "3\t5\n", OK0},
        {"print(pcall(error, 'e'))", "false\te\n", OK0},
    });
}

TEST(LuaCli, BinaryScriptFilesAreRefused) {
    // The head of a real precompiled chunk (not UTF-8), and one that is.
    TempDir dir;
    // The length is given because the sixth byte is NUL, where a plain C string would end. The
    // lone 0x93 byte makes the text invalid UTF-8, so this file fails while being read, before Lua
    // sees it.
    write_file_text(dir.path / "real.zzz", std::string("\x1bLua\x54\x00\x19\x93\r\n\x1a\n\x04\x08\x08", 15));
    ProgramRun r = run_program_in(dir.path, {"--run", "real.zzz"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "error: couldn't read real.zzz: stream did not contain valid UTF-8\n");
    // Every byte here is ASCII, so the file passes the UTF-8 check and it is Lua's text-only mode
    // that refuses the leading escape byte.
    write_file_text(dir.path / "ascii.zzz", "\x1bLua print('x')");
    r = run_program_in(dir.path, {"--run", "ascii.zzz"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: attempt to load a binary chunk (mode is 't')\n");
}

// Positions count from 1 and fractions are cut: set(2.7, '2', true) writes row 2, column 2, and
// select_sheet(1.5) picks sheet 1 while 0.5 becomes 0 and fails. Row or column 0 is ignored and
// not counted. A new sheet is 100 by 26, and set(5,30,1) widens it to 30 columns.
TEST(LuaCli, CellsAndSheets) {
    // The count in the ok line is of accepted set calls, not of distinct cells: two writes to A1
    // count as 2, and a write of {} or of no value counts though the cell reads nil. A formula
    // also reads nil until the script is over. The size limit goes by the whole grid: filling row
    // 1048576 and then column 16384 asks for 1048576 * 16384 = 17179869184 cells, although only
    // two hold anything.
    check_scripts({
        {"set(0,1,5) set(1,0,5) set(5,30,1) print(rows(), cols())", "100\t30\n", "ok: 1 cell(s) changed\n"},
        {"print(select_sheet('sheet1'), select_sheet(1.5), select_sheet(0), sheet_name(), sheet_name(2), sheet_count(), "
         "get(2.9,1), get('3',1))",
         "false\ttrue\tfalse\tSheet1\tnil\t1\tnil\tnil\n", OK0},
        {"print(select_sheet(-1), select_sheet(0.5), select_sheet(2), select_sheet(1e300), select_sheet(true), "
         "select_sheet('Sheet1'), sheet_name(0), sheet_name(1))",
         "false\tfalse\tfalse\tfalse\tfalse\ttrue\tnil\tSheet1\n", OK0},
        {"get(nil, 1)", "", "error: zzz:1: bad argument #1 to 'get' (integer expected, got nil)\nstack traceback:*", 1},
        {"set(1, {}, 1)", "", "error: zzz:1: bad argument #2 to 'set' (integer expected, got table)*", 1},
        {"set('x', 1, 1)", "", "error: zzz:1: bad argument #1 to 'set' (integer expected, got string)*", 1},
        {"get(1e300, 1)", "", "error: zzz:1: bad argument #1 to 'get' (number has no integer representation)*", 1},
        {"set(1, 1, {}) set(2, 1) set(2.7, '2', true) print(get(1,1), get(2,1), get(2,2), rows())",
         "nil\tnil\ttrue\t100\n", "ok: 3 cell(s) changed\n"},
        {"set(1,1,'  =A2+1') set(2,1,5) print(get(1,1))", "nil\n", "ok: 2 cell(s) changed\n"},  // results come after
        {"set(1, 1, 7) set(1, 1, 'x\\255') print(get(1, 1))", "x\xEF\xBF\xBD\n", "ok: 2 cell(s) changed\n"},
        {"set(1, 1, 2^53) set(1, 2, math.mininteger) print(get(1, 1), get(1, 2))",
         "9007199254740992\t-9223372036854775808\n", "ok: 2 cell(s) changed\n"},
        // Past the worksheet: nothing stored, nothing counted, the grid as it was.
        {"set(2000000, 1, 1) set(1, 16385, 1) col_width(1e12, 5) col_width(16385, 5) print(rows(), cols(), get(2000000, 1))",
         "100\t26\tnil\n", OK0},
        {"set(1048576, 1, 'last') set(1, 16384, 'far') print(rows(), cols())", "",
         "error: zzz:1: workbook too large: 17179869184 cells (limit *)\nstack traceback:*", 1},
        {"col_width(2, 'wide')", "", "error: zzz:1: bad argument #2 to 'col_width' (number expected, got string)*", 1},
    });
}

// Kinds and ranges are accepted with spaces, capitals or dollar signs, and a single cell such as
// B2 is a range. A0 is refused, as rows start at 1. A bad request returns false and writes its
// message to standard output, ahead of the results because print's arguments are evaluated first.
// Only accepted requests enter the count in the note, so 'pies' leaves it at 2. Numbers are taken
// as strings; a missing argument or invalid UTF-8 is an error.
TEST(LuaCli, ChartRequestsAreNotedAndSkipped) {
    check_scripts({
        {"print(add_chart('doughnut','A1:B5'), add_chart('Column ', ' $A$1:$C$10 ', '  '), add_chart('pies','A1:B5'))",
         "add_chart: bad kind 'pies' or range 'A1:B5'\ntrue\ttrue\tfalse\n",
         "note: 2 add_chart request(s) skipped in headless mode\nok: 0 cell(s) changed\n"},
        {"print(add_chart('line', 'A0:B2'), add_chart(1, 2), add_chart('bar', 'B2', 7))",
         "add_chart: bad kind 'line' or range 'A0:B2'\nadd_chart: bad kind '1' or range '2'\nfalse\tfalse\ttrue\n",
         "note: 1 add_chart request(s) skipped in headless mode\nok: 0 cell(s) changed\n"},
        {"add_chart('line')", "", "error: zzz:1: bad argument #2 to 'add_chart' (string expected, got no value)*", 1},
        {"add_chart('line', 'A1\\255')", "", "error: zzz:1: bad argument #2 to 'add_chart' (invalid UTF-8)*", 1},
    });
}

// A failed request returns nil and a message instead of raising an error, whereas a missing
// argument does raise one. The find call asks for plain matching because the parenthesis and the
// dot in the message are special in Lua patterns; a result of 1 means the message begins with that
// text. The first case needs a machine where the client library cannot be loaded.
TEST(LuaCli, MarketDataWithoutATerminal) {
    check_scripts({
        // The run's own client answers, with the library's failure when none is installed.
        {"local function failed(t, e) return t == nil and e:find('could not load libblpapi3_64.so (', 1, true) == 1 end "
         "print(failed(flds('price')), failed(bdh('A', 'PX_LAST', 20240101, '2024-03-31')), failed(bql('q')))",
         "true\ttrue\ttrue\n", OK0},
        {"flds()", "", "error: zzz:1: bad argument #1 to 'flds' (string expected, got no value)*", 1},
    });
}

TEST(LuaCli, FailingScriptsPrintAndSaveNothing) {
    TempDir dir;
    write_file_text(dir.path / "e.zzz", "print('x') set(1,1,1) error('boom')");
    ProgramRun r = run_program_in(dir.path, {"--run", "e.zzz", "--save", "out.xlsx"});
    EXPECT_EQ(r.code, 1);
    // The script printed x before it failed, so empty output here means that prints are held back
    // until the script has succeeded.
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(glob_matches("error: zzz:1: boom\nstack traceback:\n*", r.err)) << r.err;
    EXPECT_FALSE(fs::exists(dir.path / "out.xlsx"));

    write_file_text(dir.path / "syntax.zzz", "print('a'\nset(1,1,1)");
    r = run_program_in(dir.path, {"--run", "syntax.zzz", "--save", "out.xlsx"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: zzz:2: ')' expected (to close '(' at line 1) near 'set'\n");
    EXPECT_FALSE(fs::exists(dir.path / "out.xlsx"));
}

TEST(LuaCli, ArgumentsFilesAndMessages) {
    TempDir dir;
    write_file_text(dir.path / "s.zzz", "set(1,1,1) set(1,2,2) set(1,3,3) print('a') print('b')");
    write_file_text(dir.path / "r.zzz", "print(rows(), cols())");
    // Five rows of two columns, so r.zzz prints 5 and 2 when the book was opened and 100 and 26
    // when it runs on a new sheet.
    write_file_text(dir.path / "book.csv", "a,1\nb,2\nc,3\nd,4\ne,5\n");
    struct Case {
        std::vector<std::string> args;
        std::string out, err;
        int code;
    };
    // All cases share one directory, so each save that succeeds uses its own file name. The
    // workbook may stand before or after the options. The argument after --run is taken as the
    // script even if it looks like an option, which is why --save is reported as an unreadable
    // file. When the save fails, the script has already run: its output and the ok line still
    // appear, and only the exit code turns to 1.
    const Case cases[] = {
        {{"--run", "s.zzz", "--save", "out.xlsx"}, "a\nb\n", "ok: 3 cell(s) changed\nsaved out.xlsx\n", 0},
        // Nothing after --save: no save, and no workbook taken from the arguments.
        {{"--run", "r.zzz", "--save"}, "100\t26\n", "ok: 0 cell(s) changed\n", 0},
        {{"--save", "o.xlsx", "--run", "r.zzz", "book.csv"}, "5\t2\n", "ok: 0 cell(s) changed\nsaved o.xlsx\n", 0},
        {{"book.csv", "--run", "r.zzz", "--save", "o2.xlsx"}, "5\t2\n", "ok: 0 cell(s) changed\nsaved o2.xlsx\n", 0},
        {{"--run", "s.zzz", "--save", "out.csv"}, "a\nb\n", "ok: 3 cell(s) changed\nsaved out.csv\n", 0},
        {{"--run", "missing.zzz"}, "", "error: couldn't read missing.zzz: No such file or directory\n", 1},
        {{"--run", "."}, "", "error: couldn't read .: Is a directory\n", 1},
        {{"--run", "--save", "out.xlsx"}, "", "error: couldn't read --save: No such file or directory\n", 1},
        {{"--run", "r.zzz", "nope.xlsx"}, "", "error: couldn't load nope.xlsx: *No such file or directory\n", 1},
        {{"--run", "s.zzz", "--save", "no/such/dir/o.xlsx"}, "a\nb\n", "ok: 3 cell(s) changed\nerror: save failed: *\n", 1},
        {{"--run", "s.zzz", "--save", "out.tsv"}, "a\nb\n", "ok: 3 cell(s) changed\nsaved out.tsv\n", 0},
        {{"--run", "s.zzz", "--save", "out.txt"}, "a\nb\n",
         "ok: 3 cell(s) changed\nerror: save failed: out.txt: cannot save this file type (use .xlsx, .csv or .tsv)\n", 1},
        {{"--run", "s.zzz", "--save", "out.xlsm"}, "a\nb\n",
         "ok: 3 cell(s) changed\nerror: save failed: out.xlsm: cannot save this file type (use .xlsx, .csv or .tsv)\n", 1},
        {{"--run", "s.zzz", "--save", "."}, "a\nb\n",
         "ok: 3 cell(s) changed\nerror: save failed: .: cannot save this file type (use .xlsx, .csv or .tsv)\n", 1},
    };
    for (const Case& c : cases) {
        ProgramRun r = run_program_in(dir.path, c.args);
        std::string line;
        // The joined arguments tell which command line failed, since the cases have no names.
        for (const std::string& a : c.args) line += a + " ";
        EXPECT_EQ(r.out, c.out) << line;
        EXPECT_TRUE(glob_matches(c.err, r.err)) << line << "\nstderr: " << r.err;
        EXPECT_EQ(r.code, c.code) << line;
    }
    // The extension picks the format, as Save does; a refused one writes nothing.
    // Delimited text of the whole new sheet, as Save writes it.
    EXPECT_EQ(read_file_text(dir.path / "out.csv").substr(0, 7), "1,2,3,,");
    // The separators after the third value come from the sheet's empty columns: the text is not
    // trimmed to the cells in use.
    EXPECT_EQ(read_file_text(dir.path / "out.tsv").substr(0, 7), "1\t2\t3\t\t");
    EXPECT_FALSE(fs::exists(dir.path / "out.txt"));
    EXPECT_FALSE(fs::exists(dir.path / "out.xlsm"));
}

TEST(LuaCli, FormulasRecalculateAfterTheRunAndReadBack) {
    TempDir dir;
    // Spaces before the equals sign still make a formula, '12' is stored as a number, and the
    // empty string and {} leave blank cells, yet all five calls are counted.
    write_file_text(dir.path / "s.zzz", "set(1,1,'  =A2+1') set(2,1,5) set(3,1,'12') set(4,1,'') set(5,1,{})");
    ProgramRun r = run_program_in(dir.path, {"--run", "s.zzz", "--save", "o.xlsx"});
    EXPECT_EQ(r.err, "ok: 5 cell(s) changed\nsaved o.xlsx\n");
    write_file_text(dir.path / "p.zzz", "print(get(1,1), get(3,1), type(get(3,1)), get(4,1), get(5,1))");
    // A second process reads the saved file, so the 6 in A1 is the result of A2+1 with A2 at 5,
    // worked out after the first script ended.
    r = run_program_in(dir.path, {"--run", "p.zzz", "o.xlsx"});
    EXPECT_EQ(r.out, "6\t12\tnumber\tnil\tnil\n");
    EXPECT_EQ(r.code, 0);
    // A formula replaced by a number text is gone: a new A2 no longer reaches A1.
    write_file_text(dir.path / "q.zzz", "set(1,1,'12') set(2,1,100)");
    // If the old formula had survived in A1, the new A2 of 100 would make it 101. The 12 expected
    // below shows that it is gone.
    r = run_program_in(dir.path, {"--run", "q.zzz", "o.xlsx", "--save", "o2.xlsx"});
    EXPECT_EQ(r.code, 0) << r.err;
    r = run_program_in(dir.path, {"--run", "p.zzz", "o2.xlsx"});
    EXPECT_EQ(r.out, "12\t12\tnumber\tnil\tnil\n");
}

// The cap ends each bomb with Lua's memory error; the process lives to report
// it. (The bound only catches a hang; speed is not measured here.)
TEST(LuaCli, MemoryBombEndsTheScriptNotTheProcess) {
    auto start = std::chrono::steady_clock::now();
    // The cap is reached in different ways: many 1 MiB strings (16 characters times 65536), one
    // string that keeps doubling, and a single request for nearly 2 GiB. Under pcall the same
    // error is an ordinary false result and the script ends with code 0. The message comes without
    // a stack traceback.
    check_scripts({
        {"local t = {} for i = 1, 1e9 do t[i] = string.rep('0123456789abcdef', 65536) end", "",
         "error: not enough memory\n", 1},
        {"local s = 'x' while true do s = s .. s end", "", "error: not enough memory\n", 1},
        {"local s = string.rep('x', 2^31 - 1)", "", "error: not enough memory\n", 1},
        {"print(pcall(string.rep, 'x', 2^31 - 1))", "false\tnot enough memory\n", OK0},
    });
    // The bound covers all the cases together, as the clock starts before the first of them.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(180));
}

// Each gallery model runs on its own from the command line and builds what the
// Templates tab builds: the title in 15-point bold accent type. The file is read back
// by openpyxl.
TEST(LuaCli, ModelTemplatesRunHeadless) {
    // The saved files are judged by a separate reader, so without openpyxl the test is skipped
    // rather than failed.
    if (run_command("python3 -c 'import openpyxl' 2>/dev/null") != 0) GTEST_SKIP() << "openpyxl missing";
    const fs::path models = fs::path(QX_SOURCE_DIR) / "resources" / "lua" / "models";
    TempDir dir;
    // The books are saved as m0.xlsx to m4.xlsx in the order of the list. check.py loops over
    // range(5), so a model added to or taken from the list needs that number changed too.
    int k = 0;
    for (const char* name : {"dcf_valuation", "linear_regression", "ma_accretion_dilution", "merger_arb_spread",
                             "black_scholes"}) {
        SCOPED_TRACE(name);
        std::string out = "m" + std::to_string(k++) + ".xlsx";
        ProgramRun r = run_program_in(dir.path, {"--run", (models / (std::string(name) + ".lua")).string(), "--save", out});
        EXPECT_EQ(r.code, 0);
        // The number of cells is left open because it depends on the model; anything else on
        // standard error, such as a warning, fails the match.
        EXPECT_TRUE(glob_matches("ok: * cell(s) changed\nsaved " + out + "\n", r.err)) << r.err;
    }
    // A plain script's size is in points too.
    write_file_text(dir.path / "size.zzz", "set(1, 1, 'Big') style(1, 1, {size = 14})");
    ProgramRun r = run_program_in(dir.path, {"--run", "size.zzz", "--save", "size.xlsx"});
    EXPECT_EQ(r.code, 0) << r.err;
    // openpyxl gives a colour as eight hex digits with alpha first, so only the last six are
    // compared. Its font sizes are in points: 15 for the titles, and 14.0 for the size = 14 set by
    // the plain script.
    write_file_text(dir.path / "check.py",
                    "import openpyxl\n"
                    "for i in range(5):\n"
                    "    a1 = openpyxl.load_workbook(f'm{i}.xlsx').active['A1']\n"
                    "    assert isinstance(a1.value, str) and a1.value, (i, a1.value)\n"
                    "    assert a1.font.sz == 15 and a1.font.b, (i, a1.font.sz, a1.font.b)\n"
                    "    assert a1.font.color.rgb.endswith('1F4E79'), (i, a1.font.color.rgb)\n"
                    "print(openpyxl.load_workbook('size.xlsx').active['A1'].font.sz)\n");
    std::string out;
    // Standard error is folded into out, so a failed Python assertion shows its traceback in the
    // test's message.
    ASSERT_EQ(run_command("cd " + shell_quoted(dir.path.string()) + " && python3 check.py 2>&1", &out), 0) << out;
    EXPECT_EQ(out, "14.0\n");
    // The helpers come in on the script's first line: its lines keep their numbers.
    write_file_text(dir.path / "e.zzz", "title(1, 1)\nerror('two')");
    r = run_program_in(dir.path, {"--run", "e.zzz"});
    EXPECT_TRUE(glob_matches("error: zzz:2: two\n*", r.err)) << r.err;
}

// On a loaded sheet whose cells start at C3 (openpyxl wrote D3:F3 and C4:F4), get and
// set take worksheet positions; the hidden tag sheet is not listed.
TEST(LuaCli, WorksheetPositionsOnALoadedSheet) {
    if (run_command("python3 -c 'import openpyxl' 2>/dev/null") != 0) GTEST_SKIP() << "openpyxl missing";
    TempDir dir;
    // Works on a copy, because the --tag run below changes the book and the fixture must stay as
    // it is.
    fs::copy_file(fs::path(QX_SOURCE_DIR) / "tests" / "analysis" / "fixtures" / "kpi_cases.xlsx", dir.path / "k.xlsx");
    // Runs before the script so that the book already holds a tag when the sheets are counted; the
    // count of 8 has to leave the tag sheet out.
    ProgramRun r = run_program_in(dir.path, {"--tag", "k.xlsx", "Lone", "B2", "checked"});
    ASSERT_EQ(r.code, 0) << r.err;
    write_file_text(dir.path / "s.zzz",
                    "print(sheet_count(), sheet_name(sheet_count()))\n"
                    "select_sheet('Offset')\n"
                    "print(get(4, 3), get(3, 4), get(4, 6), get(1, 1), rows(), cols())\n"
                    "set(4, 7, 8) set(5, 3, 'Cost')\n");
    r = run_program_in(dir.path, {"--run", "s.zzz", "k.xlsx", "--save", "o.xlsx"});
    EXPECT_EQ(r.code, 0) << r.err;
    // rows() and cols() give the last worksheet row and column, 4 and F = 6, not the size of the
    // block that starts at C3. They were printed before the two writes. A1 lies outside the block
    // and reads nil.
    EXPECT_EQ(r.out, "8\tHidden\nRevenue\tFY2022A\t7\tnil\t4\t6\n");
    write_file_text(dir.path / "check.py",
                    "import openpyxl\n"
                    "ws = openpyxl.load_workbook('o.xlsx')['Offset']\n"
                    "print(ws['C4'].value, ws['F4'].value, ws['G4'].value, ws['C5'].value, ws['A1'].value)\n");
    std::string out;
    // G4 is one column and C5 one row past the old cells, so the sheet has to grow for both. The
    // old values must still be at C4 and F4, and A1 still empty, which shows that nothing moved in
    // the save.
    ASSERT_EQ(run_command("cd " + shell_quoted(dir.path.string()) + " && python3 check.py 2>&1", &out), 0) << out;
    EXPECT_EQ(out, "Revenue 7 8 Cost None\n");
}

// A headless save over a file with contents the save drops warns once and goes on.
TEST(LuaCli, SaveOverAFileWithUnkeptContentsWarns) {
    TempDir dir;
    write_file_text(dir.path / "s.zzz", "set(3,3,5)");
    fs::copy_file(fs::path(QX_SOURCE_DIR) / "tests/files/fixtures/unkept.xlsx", dir.path / "u.xlsx");
    // Saving under another name leaves u.xlsx whole, so no warning is due.
    ProgramRun r = run_program_in(dir.path, {"--run", "s.zzz", "u.xlsx", "--save", "copy.xlsx"});
    EXPECT_EQ(r.err, "ok: 1 cell(s) changed\nsaved copy.xlsx\n");
    // The output is the file that was opened, so its dropped contents would be lost. The warning
    // comes before the saved line, and the exit code stays 0.
    r = run_program_in(dir.path, {"--run", "s.zzz", "u.xlsx", "--save", "u.xlsx"});
    EXPECT_EQ(r.err,
              "ok: 1 cell(s) changed\nwarning: saving over u.xlsx: not kept: comments, hyperlinks, data validation, "
              "conditional formats and tables\nsaved u.xlsx\n");
    EXPECT_EQ(r.code, 0);
    // Depends on the run before it: u.xlsx has been rewritten without those contents, so the same
    // command has nothing to warn about.
    r = run_program_in(dir.path, {"--run", "s.zzz", "u.xlsx", "--save", "u.xlsx"});
    EXPECT_EQ(r.err, "ok: 1 cell(s) changed\nsaved u.xlsx\n") << "nothing left to lose";
}

// A formula naming a defined name of the opened book evaluates in the run that sets it:
// the saved file holds its value (read by openpyxl) and the formula as written.
TEST(LuaCli, FormulaNamingADefinedNameEvaluatesAtOnce) {
    if (run_command("python3 -c 'import openpyxl' 2>/dev/null") != 0) GTEST_SKIP() << "no openpyxl";
    TempDir dir;
    std::filesystem::copy_file(std::filesystem::path(QX_SOURCE_DIR) / "tests/files/fixtures/names.xlsx",
                               dir.path / "names.xlsx");
    // Row 7, column 5 is E7, the cell read back below.
    write_file_text(dir.path / "s.zzz", "set(7,5,'=SUM(RevRange)*2')");
    ProgramRun r = run_program_in(dir.path, {"--run", "s.zzz", "names.xlsx", "--save", "o.xlsx"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::string out;
    // The book is loaded twice because openpyxl does not calculate: with data_only=True it gives
    // the result stored in the file, and without it the formula text. A formula saved without a
    // result would print None in place of 920.
    ASSERT_EQ(run_command("cd " + shell_quoted(dir.path.string()) +
                              " && python3 -c \"import openpyxl; ws = openpyxl.load_workbook('o.xlsx', data_only=True)"
                              "['Data Sheet']; f = openpyxl.load_workbook('o.xlsx')['Data Sheet']; "
                              "print(ws['E7'].value, f['E7'].value)\"",
                          &out),
              0)
        << out;
    EXPECT_EQ(out, "920 =SUM(RevRange)*2\n");
}
