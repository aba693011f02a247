// The --run-py mode as a process, with raw macros that write writes.json,
// charts.json and stamp frames themselves; saved workbooks read by openpyxl.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "macros/program_run.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A failed command gives an empty string, which the callers read as "missing" or let fail their
// comparison.
std::string trimmed_output(const std::string& cmd) {
    std::string out;
    if (run_command(cmd, &out) != 0) return "";
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Runs the program with only our python3 (the one with polars) as interpreter
// and a private temporary folder.
class RunPy : public ::testing::Test {
protected:
    // `dir` holds the macro and the saved files, `bin` the link to python3, and `tmp` serves as
    // TMPDIR, so that whatever a run leaves behind can be seen there.
    TempDir dir, bin, tmp;
    std::string old_path;
    void SetUp() override {
        // Importing both packages makes the command fail unless this interpreter has them, so one
        // empty result covers a missing python3 too.
        std::string python = trimmed_output("python3 -c 'import polars, openpyxl, sys; print(sys.executable)' 2>/dev/null");
        if (python.empty()) GTEST_SKIP() << "python3 with polars and openpyxl missing";
        fs::create_symlink(python, bin.path / "python3");
        // Copied into a string because a later setenv may invalidate the pointer from getenv.
        old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    }
    // m.py is written on every call, whatever `args` name. The environment is changed only around
    // the program's run, because cells() afterwards needs the usual PATH to find the python3 with
    // openpyxl.
    ProgramRun run(const std::string& macro, std::vector<std::string> args) {
        write_file_text(dir.path / "m.py", macro);
        setenv("PATH", (bin.path.string() + ":/usr/bin:/bin").c_str(), 1);
        setenv("TMPDIR", tmp.path.c_str(), 1);
        ProgramRun r = run_program_in(dir.path, args);
        setenv("PATH", old_path.c_str(), 1);
        unsetenv("TMPDIR");
        // Checked after every run, so failing macros and refused saves are covered without a check
        // in each test.
        EXPECT_TRUE(fs::is_empty(tmp.path)) << "a run directory was left";
        return r;
    }
    // The saved workbook's cells as openpyxl reads them: {"A1": [type, value], ...}.
    json cells(const std::string& file) {
        // Empty cells are left out, so a missing key means an empty cell. The type name is
        // included to tell the text "42" from the number 42.
        std::string script = "import json, openpyxl, sys\nws = openpyxl.load_workbook(sys.argv[1]).active\n"
                             "print(json.dumps({c.coordinate: [type(c.value).__name__, c.value] for row in ws.iter_rows() "
                             "for c in row if c.value is not None}))\n";
        write_file_text(dir.path / "read.py", script);
        std::string out = trimmed_output("python3 " + (dir.path / "read.py").string() + " " + (dir.path / file).string());
        // A failed read gives a null json. Looking up a cell in it yields null, so a comparison
        // with an expected value fails instead of throwing.
        return out.empty() ? json() : json::parse(out);
    }
};

const std::string WRITE = "import json, os\nd = os.environ['TESSAROLUNE_RUN_DIR']\n"
                          "def put(name, text): open(os.path.join(d, name), 'w').write(text)\n";

TEST_F(RunPy, WritesJsonErrors) {
    // The first text is valid JSON but not an array, the second breaks off. The star leaves the
    // parser's own wording open. Either way nothing may be saved.
    for (auto [writes, err] : std::vector<std::pair<std::string, std::string>>{
             {R"({"r":1})", "error: writes.json: expected a JSON array\n"}, {"[1,", "error: parsing writes.json: *"}}) {
        ProgramRun r = run(WRITE + "put('writes.json', " + py_string(writes) + ")\n", {"--run-py", "m.py", "--save", "o.xlsx"});
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(glob_matches(err, r.err)) << r.err;
        EXPECT_FALSE(fs::exists(dir.path / "o.xlsx"));
    }
}

TEST_F(RunPy, ValueEntriesLandAndSave) {
    // Rows and columns count from 1, so r 1, c 1 is A1. Row 4294967297 is 2^32 + 1: cut to 32 bits
    // it would become row 1 and overwrite A1 with 1, which the check of A1 would notice. A 'stamp'
    // that is not a text is ignored, so that entry still lands as a value in A5.
    ProgramRun r = run(WRITE + "print('first')\nprint('done')\nput('writes.json', json.dumps(["
                               "{'r':1,'c':1,'v':'=A2*2'},{'r':2,'c':1,'v':'42'},{'r':0,'c':1,'v':1},{'r':1.5,'c':1,'v':1},"
                               "{'r':3,'c':1,'v':[1]},{'r':4,'c':1,'sheet':1,'v':1},{'r':5,'c':1,'stamp':7,'v':True},"
                               "{'r':4294967297,'c':1,'v':1},{'r':1,'c':2,'v':2.5}]))\n",
                       {"--run-py", "m.py", "--save", "o.xlsx"});
    ASSERT_EQ(r.code, 0) << r.err;
    // What the macro prints goes to standard output, the program's own status lines to standard
    // error.
    EXPECT_EQ(r.out, "first\ndone\n");
    EXPECT_EQ(r.err, "ok: 5 cell(s) changed\nsaved o.xlsx\n");
    json c = cells("o.xlsx");
    // openpyxl returns a formula as its text, so its type shows up as str here.
    EXPECT_EQ(c["A1"], json::parse(R"(["str","=A2*2"])"));
    EXPECT_EQ(c["A2"], json::parse(R"(["str","42"])")) << "a text, never a number";
    EXPECT_FALSE(c.contains("A3"));
    EXPECT_FALSE(c.contains("A4"));
    EXPECT_EQ(c["A5"], json::parse(R"(["bool",true])"));
    EXPECT_EQ(c["B1"], json::parse(R"(["float",2.5])"));
}

TEST_F(RunPy, StampFramesWithAndWithoutHeader) {
    // Stamps 0 to 3 hold the same frame, written with different compression and compatibility
    // settings, and must all read alike. Stamp 4 has a date column but is not named in
    // writes.json, so its mere presence doesn't fail this run.
    std::string macro = WRITE + R"(
import datetime, polars as pl
df = pl.DataFrame({'a': [1, None, 3], 's': ['x', '=1+1', None]})
df.write_ipc(os.path.join(d, 'stamp_0.arrow'), compression='zstd')
df.write_ipc(os.path.join(d, 'stamp_1.arrow'), compression='lz4')
df.write_ipc(os.path.join(d, 'stamp_2.arrow'))
df.write_ipc(os.path.join(d, 'stamp_3.arrow'), compat_level=pl.CompatLevel.oldest())
pl.DataFrame({'d': [datetime.date(2024, 1, 1)], 'n': [1]}).write_ipc(os.path.join(d, 'stamp_4.arrow'))
pl.DataFrame({'l': [[1, 2], [3]], 'b': [b'ab', b'c']}).write_ipc(os.path.join(d, 'stamp_5.arrow'))
df.write_ipc(os.path.join(d, 'STAMP_6.arrow'))
put('writes.json', json.dumps([
    {'stamp': 'stamp_0.arrow', 'r': 1, 'c': 1}, {'stamp': 'stamp_1.arrow', 'r': 1, 'c': 4},
    {'stamp': 'stamp_2.arrow', 'r': 1, 'c': 7}, {'stamp': 'stamp_3.arrow', 'r': 1, 'c': 10},
    {'stamp': 'stamp_0.arrow', 'r': 10, 'c': 1, 'header': False},
    {'stamp': 'stamp_5.arrow', 'r': 20, 'c': 4, 'header': False}]))
)";
    ProgramRun r = run(macro, {"--run-py", "m.py", "--save", "o.xlsx"});
    ASSERT_EQ(r.code, 0) << r.err;
    // A frame of 2 columns and 3 rows with its header makes 8 cells, nulls included, so 4 x 8 + 6
    // + 4 = 42, although the null cells stay empty in the file.
    EXPECT_EQ(r.err, "ok: 42 cell(s) changed\nsaved o.xlsx\n") << "4 x 8 with headers, 6 without, 4 of lists";
    json c = cells("o.xlsx");
    for (const char* col : {"A", "D", "G", "J"}) {
        // The second column is the next letter, "A" giving "B"; this works for single-letter
        // columns only. The letters match c 1, 4, 7 and 10 in the macro.
        std::string a = col, s(1, char(col[0] + 1));
        SCOPED_TRACE(a);
        EXPECT_EQ(c[a + "1"], json::parse(R"(["str","a"])"));
        EXPECT_EQ(c[s + "1"], json::parse(R"(["str","s"])"));
        EXPECT_EQ(c[a + "2"][1], 1);
        // The header takes row 1, so the null in the second data row falls on row 3.
        EXPECT_FALSE(c.contains(a + "3"));
        EXPECT_EQ(c[a + "4"][1], 3);
        EXPECT_EQ(c[s + "2"], json::parse(R"(["str","x"])"));
        EXPECT_EQ(c[s + "3"], json::parse(R"(["str","=1+1"])"));
        EXPECT_FALSE(c.contains(s + "4"));
    }
    EXPECT_EQ(c["A10"][1], 1) << "without the header the data starts at row r";
    EXPECT_FALSE(c.contains("A20"));
    // Lists and bytes arrive as text. The frame starts at row 20, column 4 without a header, so
    // its second row is 21 and its bytes column is E.
    EXPECT_EQ(c["D20"], json::parse(R"(["str","[1, 2]"])"));
    EXPECT_EQ(c["E21"], json::parse(R"(["str","b\"c\""])"));
    EXPECT_FALSE(c.contains("A30"));
    // A raw date frame the reader does not take, or a stamp that was never handed over (the
    // names are case-sensitive), fails the run and saves nothing.
    for (const char* stamp : {"stamp_4.arrow", "STAMP_6.arrow"}) {
        // put() opens the file for writing anew, so this entry replaces the list written by the
        // macro above and is the only one left.
        r = run(macro + "put('writes.json', json.dumps([{'stamp': '" + stamp + "', 'r': 1, 'c': 1}]))\n",
                {"--run-py", "m.py", "--save", "f.xlsx"});
        EXPECT_EQ(r.code, 1) << stamp;
        EXPECT_EQ(r.err, std::string("error: qx.write: the table ") + stamp + " could not be read, so nothing was written\n");
        EXPECT_FALSE(fs::exists(dir.path / "f.xlsx"));
    }
}

TEST_F(RunPy, ChartRequestsAreCountedNotBuilt) {
    ProgramRun r = run(WRITE + "put('writes.json', '[]')\nput('charts.json', json.dumps([{'kind':'line','range':'A1:B3'},"
                               "{'kind':'bar','range':'A1:A2','title':'T','sheet':0},{'kind':'pies','range':'A1:B3'}]))\n",
                       {"--run-py", "m.py"});
    EXPECT_EQ(r.code, 0);
    // Three requests are written but two are counted: the one of kind 'pies' is left out. With no
    // --save there is no "saved" line.
    EXPECT_EQ(r.err, "ok: 0 cell(s) changed\nnote: 2 add_chart request(s) skipped in headless mode\n");
    r = run(WRITE + "put('charts.json', '[{')\n", {"--run-py", "m.py"});
    EXPECT_EQ(r.code, 0);
    // A broken charts.json is passed over without an error, unlike a broken writes.json, which
    // makes the program exit with 1. The missing writes.json simply means no changes.
    EXPECT_EQ(r.err, "ok: 0 cell(s) changed\n");
}

TEST_F(RunPy, MissingFilesAndFailedMacros) {
    ProgramRun r = run("print(1)", {"--run-py", "m.py", "nope.xlsx"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(glob_matches("error: couldn't load workbook: *\n", r.err)) << r.err;
    // run() does write m.py, but the program is pointed at another name.
    r = run("print(1)", {"--run-py", "missing.py"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(glob_matches("error: couldn't read missing.py: *\n", r.err)) << r.err;
    // A macro that fails after writing its entries changes nothing and saves nothing.
    r = run(WRITE + "put('writes.json', '[{\"r\":1,\"c\":1,\"v\":1}]')\nraise ValueError('boom')\n",
            {"--run-py", "m.py", "--save", "o.xlsx"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "error: m.py, line 5, in <module>\n    raise ValueError('boom')\nValueError: boom\nexit code 1\n");
    EXPECT_FALSE(fs::exists(dir.path / "o.xlsx"));
}

TEST_F(RunPy, SaveChoosesTheFormatByTheExtension) {
    const std::string macro = WRITE + "put('writes.json', '[{\"r\":1,\"c\":1,\"v\":\"hi\"}]')\n";
    ProgramRun r = run(macro, {"--run-py", "m.py", "--save", "out.csv"});
    ASSERT_EQ(r.code, 0) << r.err;
    // Only the start is compared: "hi" and the empty fields after it, without fixing how wide the
    // sheet is.
    EXPECT_EQ(read_file_text(dir.path / "out.csv").substr(0, 4), "hi,,");
    r = run(macro, {"--run-py", "m.py", "--save", "out.xlsx"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(cells("out.xlsx")["A1"], json::parse(R"(["str","hi"])"));
    r = run(macro, {"--run-py", "m.py", "--save", "out.ods"});
    EXPECT_EQ(r.code, 1);
    // The leading star allows other messages before the error.
    EXPECT_TRUE(glob_matches("*error: save failed: out.ods: cannot save this file type (use .xlsx, .csv or .tsv)\n", r.err))
        << r.err;
    EXPECT_FALSE(fs::exists(dir.path / "out.ods"));
}

// Ctrl+C reaches only our process: the child's group is killed, the run
// directory removed, and the mode exits 1. A Python driver starts the program
// with the default signal actions (a shell's background job ignores SIGINT).
TEST_F(RunPy, InterruptEndsTheRun) {
    fs::path marker = dir.path / "started";
    write_file_text(dir.path / "m.py", "import os, time\nopen(" + py_string(marker.string()) +
                                           ", 'w').write(str(os.getpid()))\ntime.sleep(600)\n");
    // The driver waits up to 30 seconds for the marker, signals the program alone, and prints exit
    // code, seconds and error text on one line. Popen reports a process killed by a signal with a
    // negative code, so a leading 1 shows that the program ended by itself.
    write_file_text(dir.path / "driver.py", R"(
import os, signal, subprocess, sys, time
prog, folder, path, tmp, marker, sig = sys.argv[1:7]
env = dict(os.environ, PATH=path, TMPDIR=tmp)
p = subprocess.Popen([prog, '--run-py', 'm.py'], cwd=folder, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
for _ in range(600):
    if os.path.exists(marker) and os.path.getsize(marker) > 0: break
    time.sleep(0.05)
start = time.monotonic()
p.send_signal(getattr(signal, sig))
out, err = p.communicate(timeout=60)
print(p.returncode, round(time.monotonic() - start, 2), err.decode().strip())
)");
    for (const char* sig : {"SIGINT", "SIGTERM"}) {
        SCOPED_TRACE(sig);
        // Otherwise the second round would find the first one's marker and send its signal before
        // the macro had started.
        fs::remove(marker);
        std::string out = trimmed_output("python3 " + (dir.path / "driver.py").string() + " " + shell_quoted(program_path()) + " " +
                                         dir.path.string() + " " + bin.path.string() + ":/usr/bin:/bin " + tmp.path.string() + " " +
                                         marker.string() + " " + sig);
        EXPECT_TRUE(glob_matches("1 * error: cancelled.", out)) << out;
        std::string pid = read_file_text(marker);
        // With an empty pid, the kill command below would fail and look like a process that has
        // ended.
        ASSERT_FALSE(pid.empty());
        bool alive = true;
        for (int i = 0; i < 40 && alive; ++i) {
            // Signal 0 delivers nothing and only tests whether the process exists. The loop gives
            // it about 2 seconds to go.
            alive = run_command("kill -0 " + pid + " 2>/dev/null") == 0;
            if (alive) run_command("sleep 0.05");
        }
        EXPECT_FALSE(alive) << "the macro's Python still runs";
        // This test starts the program without run(), so it has to check for leftovers itself.
        EXPECT_TRUE(fs::is_empty(tmp.path));
    }
}

}  // namespace
