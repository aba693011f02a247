// The Python child process: real Python 3 and uv, and fake interpreters on a
// private PATH (scripts named uv, python3 and python).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "macros/py_macro.h"
#include "model/sheet.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Any non-zero exit yields an empty string, so callers can treat "failed" and "not there" alike.
// Trailing line breaks are cut off because the text is used as a path.
std::string command_output(const std::string& cmd) {
    std::string out;
    if (run_command(cmd, &out) != 0) return "";
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// The real interpreter (not a shim) and uv's program, found once.
const std::string& real_python() {
    // Looked up once per process. SetUp asks for it before a test narrows PATH, since afterwards
    // the shell would no longer find the system's python3. An empty result is kept as well, so
    // each test is then skipped without another lookup.
    static std::string p = command_output("python3 -c 'import sys; print(sys.executable)' 2>/dev/null");
    return p;
}
// Asks the Python package uv for its program first and falls back to a uv on PATH. Like the
// interpreter, it has to be looked up before use_path hides the system's programs.
const std::string& real_uv() {
    static std::string p = [] {
        std::string u = command_output("python3 -c 'import uv; print(uv.find_uv_bin())' 2>/dev/null");
        return u.empty() ? command_output("command -v uv") : u;
    }();
    return p;
}

// A private TMPDIR (so leftovers show) and PATH for each test.
class PythonChild : public ::testing::Test {
protected:
    TempDir tmp, bin;
    // Optionals, so that PATH stays as it was until use_path is called. Declared after the
    // folders, they are destroyed before the folders they name.
    std::optional<ScopedEnv> tmpdir, path;
    void SetUp() override {
        if (real_python().empty()) GTEST_SKIP() << "python3 missing";
        tmpdir.emplace("TMPDIR", tmp.path.string());
        // The chosen interpreter outlives a single run, so a choice made under another test's PATH
        // has to be dropped before this one starts.
        forget_python_interpreter();
    }
    void TearDown() override {
        // PATH goes back first, then the choice is dropped, because it may point to a program in
        // `bin`, which is about to disappear.
        path.reset();
        forget_python_interpreter();
    }
    // Only the given programs are found: fakes written into `bin`, links to real ones.
    void use_path(const std::vector<fs::path>& extra = {}) {
        // Nothing of the old PATH is kept. With no `extra`, a program absent from `bin` can't be
        // found, even if the machine has it installed.
        std::string p = bin.path.string();
        for (const fs::path& e : extra) p += ":" + e.string();
        path.emplace("PATH", p);
    }
    // The scripts must get by with shell builtins and absolute paths, because they run under the
    // narrowed PATH. The temporary stream closes the file at the end of its statement, so the
    // script is complete before it is made executable.
    void fake(const std::string& name, const std::string& body) {
        fs::path p = bin.path / name;
        std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(p, fs::perms::owner_all);
    }
    void link_real_python(const std::string& name) { fs::create_symlink(real_python(), bin.path / name); }
    // Filters by name prefix because tests also keep files of their own in `tmp`, such as uv.log
    // and pids, which must not count as leftovers.
    std::vector<fs::path> run_dirs_left() const {
        std::vector<fs::path> left;
        for (const auto& e : fs::directory_iterator(tmp.path))
            if (e.path().filename().string().rfind("tessarolune-py-", 0) == 0) left.push_back(e.path());
        return left;
    }
    // Goes through both halves of a real run: prepare_python_run_dir fills the request,
    // run_python_process carries it out. A failure of the first half gets the prefix "prepare: ",
    // so it can't pass for an error text a test expects from the child.
    PythonMacroOutcome run(const std::string& macro, const std::atomic<bool>* cancel = nullptr) {
        std::vector<Sheet> sheets{new_sheet("Sheet1", 3, 3)};
        PythonRunRequest request;
        std::optional<std::string> e = prepare_python_run_dir(sheets, 0, macro, request);
        if (e) {
            PythonMacroOutcome o;
            o.error = "prepare: " + *e;
            return o;
        }
        // Stands in when a test passes no flag, so the run always has an atomic to refer to.
        static const std::atomic<bool> never{false};
        return run_python_process(request, cancel ? *cancel : never);
    }
};

TEST_F(PythonChild, OutputLinesAndErrorTexts) {
    link_real_python("python3");
    use_path();
    struct Case {
        const char* macro;
        std::optional<std::string> error;
        std::vector<std::string> lines;
    };
    // With an error, the printed text moves into the message and output_lines stays empty.
    // Standard error holding only blanks counts as no output, while sys.exit('gave up') writes its
    // text there and exits with 1.
    std::vector<Case> cases = {
        {"print('a'); print(''); print('b')", std::nullopt, {"a", "", "b"}},
        {"import sys; sys.stdout.write('x\\r\\ny')", std::nullopt, {"x", "y"}},
        // What the macro printed and its exit code come with the error.
        {"import sys; print('x'); sys.exit(3)", "Python exited with an error (no output).\nprinted before the error:\n  x\nexit code 3", {}},
        {"import sys; sys.stderr.write('\\n  \\n'); sys.exit(1)", "Python exited with an error (no output).\nexit code 1", {}},
        {"import sys; sys.exit('gave up')", "gave up\nexit code 1", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.macro);
        PythonMacroOutcome o = run(c.macro);
        EXPECT_EQ(o.error, c.error);
        EXPECT_EQ(o.results.output_lines, c.lines);
    }
    // A traceback: the last frame in the macro's own file, its line, then the exception.
    PythonMacroOutcome o = run("def f(n):\n    if n == 0: raise ValueError('boom')\n    f(n - 1)\nprint('one')\nf(20)\n");
    ASSERT_TRUE(o.error);
    EXPECT_EQ(*o.error,
              "macro.py, line 2, in f\n"
              "    if n == 0: raise ValueError('boom')\n"
              "ValueError: boom\n"
              "printed before the error:\n"
              "  one\n"
              "exit code 1");
    // Deep inside a module: still the macro's own last frame, then the module's exception.
    o = run("import json\n\njson.loads('{')\n");
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->rfind("macro.py, line 3, in <module>\n    json.loads('{')\n", 0), 0u) << *o.error;
    EXPECT_NE(o.error->find("\njson.decoder.JSONDecodeError: Expecting property name enclosed in double quotes"),
              std::string::npos)
        << *o.error;
    // No frame of the module may slip into the message.
    EXPECT_EQ(o.error->find("json/decoder.py"), std::string::npos) << *o.error;
    // A syntax error names its line too.
    o = run("x = 1\ny = (\n");
    ASSERT_TRUE(o.error);
    // A syntax error has no function around it, so the line break follows the number directly,
    // without ", in <module>".
    EXPECT_EQ(o.error->rfind("macro.py, line 2\n", 0), 0u) << *o.error;
    EXPECT_NE(o.error->find("SyntaxError: "), std::string::npos) << *o.error;
    EXPECT_TRUE(run_dirs_left().empty());
}

TEST_F(PythonChild, EnvironmentWorkingDirectoryAndInput) {
    link_real_python("python3");
    use_path();
    // An inherited PYTHONPATH must be replaced, not extended: with "/elsewhere" still in it, the
    // three-way comparison in the macro would print False.
    ScopedEnv inherited("PYTHONPATH", "/elsewhere");
    PythonMacroOutcome o = run(
        "import os, sys, stat\n"
        "d = os.environ['TESSAROLUNE_RUN_DIR']\n"
        "print(d == os.getcwd() == os.environ['PYTHONPATH'])\n"
        "print(repr(sys.stdin.read()))\n"
        "print(oct(stat.S_IMODE(os.stat(d).st_mode)))\n"
        "print(os.getpgrp() == os.getpid())\n"
        "print(sorted(os.listdir(d)))\n");
    ASSERT_FALSE(o.error) << *o.error;
    // In order: the run directory is working directory and module path, standard input ends at
    // once, the directory is open to its owner only, the child leads its own process group (which
    // lets a cancel reach its descendants), and only the four input files are there at the start.
    EXPECT_EQ(o.results.output_lines,
              (std::vector<std::string>{"True", "''", "0o700", "True",
                                        "['input_0.arrow', 'macro.py', 'meta.json', 'tessarolune.py']"}));
    EXPECT_TRUE(run_dirs_left().empty());
}

TEST_F(PythonChild, ChattyChildFinishes) {
    link_real_python("python3");
    use_path();
    // About 5 MB (5000 lines of 1001 bytes) go to standard error before "done" is printed, far
    // more than a pipe holds. The child would block for good if that pipe were not drained while
    // it runs.
    PythonMacroOutcome o = run("import sys\nfor i in range(5000): sys.stderr.write('e' * 1000 + '\\n')\nprint('done')\n");
    ASSERT_FALSE(o.error) << *o.error;
    EXPECT_EQ(o.results.output_lines, std::vector<std::string>{"done"});
}

TEST_F(PythonChild, NoInterpreterAtAll) {
    use_path();
    for (int i = 0; i < 2; ++i) {  // nothing cached: the second run probes again
        PythonMacroOutcome o = run("print(1)");
        EXPECT_EQ(o.error, "No Python found. Install uv (recommended) or point Tessarolune at a python.exe.");
    }
    EXPECT_TRUE(run_dirs_left().empty());
    // The link is added without forgetting anything in between, so this run succeeds only if the
    // two failures before it were not remembered.
    link_real_python("python");
    EXPECT_FALSE(run("print(1)").error);
}

TEST_F(PythonChild, ProbesSkipBrokenInterpreters) {
    // python3 answers --version but cannot import sys; python passes both.
    fake("python3", "[ \"$1\" = --version ] && exit 0\nexit 1");
    // Hands all arguments on to the real interpreter, so this candidate passes each probe and then
    // runs the macro itself.
    fake("python", "exec '" + real_python() + "' \"$@\"");
    use_path();
    PythonMacroOutcome o = run("import sys; print(sys.version_info[0])");
    ASSERT_FALSE(o.error) << *o.error;
    EXPECT_EQ(o.results.output_lines, std::vector<std::string>{"3"});
}

TEST_F(PythonChild, ChoiceIsKeptUntilALaunchFails) {
    // A uv that logs its calls and runs the script with the real interpreter.
    fs::path log = tmp.path / "uv.log";
    // Each call is logged as one line. After answering --version, the script drops two arguments,
    // "run" and "--no-project", and gives the rest to the real interpreter.
    fake("uv", "echo \"$@\" >> '" + log.string() + "'\n[ \"$1\" = --version ] && exit 0\nshift 2\nexec '" +
                   real_python() + "' \"$@\"");
    link_real_python("python3");
    use_path();
    EXPECT_FALSE(run("print(1)").error);
    EXPECT_FALSE(run("print(2)").error);
    std::string calls = read_file_text(log);
    // Equal first and last positions mean that "--version" doesn't appear a second time, although
    // two macros have run.
    EXPECT_EQ(calls.find("--version"), calls.rfind("--version")) << "probed once: " << calls;
    EXPECT_NE(calls.find("run --no-project "), std::string::npos) << calls;
    // uv vanishes: the next launch fails and empties the choice, the one after settles on python3.
    fs::remove(bin.path / "uv");
    PythonMacroOutcome o = run("print(3)");
    ASSERT_TRUE(o.error);
    // python3 was on PATH all along, but a failed launch is reported and not retried with another
    // candidate within the same run.
    EXPECT_EQ(*o.error, "Failed to launch Python: No such file or directory");
    o = run("print(4)");
    ASSERT_FALSE(o.error) << *o.error;
    EXPECT_EQ(o.results.output_lines, std::vector<std::string>{"4"});
    EXPECT_TRUE(run_dirs_left().empty());
}

// Cancelling a sleeping macro started through the real uv ends the whole group
// (uv and its Python) at once.
TEST_F(PythonChild, CancelKillsTheGroupThroughUv) {
    if (real_uv().empty()) GTEST_SKIP() << "uv missing";
    fs::create_symlink(real_uv(), bin.path / "uv");
    // The folder of the real Python is added so that uv can find an interpreter; `bin` holds only
    // the link to uv.
    use_path({fs::path(real_python()).parent_path()});
    fs::path pids = tmp.path / "pids";
    std::string macro = "import os, time\nopen(" + py_string(pids.string()) +
                        ", 'w').write('%d %d' % (os.getpid(), os.getpgrp()))\ntime.sleep(600)\n";
    std::atomic<bool> cancel{false};
    PythonMacroOutcome outcome;
    std::chrono::steady_clock::time_point cancelled_at;
    // The run blocks until the child ends, so it needs a thread of its own. `outcome` may be read
    // only after the join.
    std::thread runner([&] { outcome = run(macro, &cancel); });
    // Waits up to 30 seconds (600 times 50 ms). The size is checked too, because opening the file
    // creates it empty before the numbers are written.
    for (int i = 0; i < 600 && !(fs::exists(pids) && fs::file_size(pids) > 0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(fs::exists(pids)) << "the macro never started";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancelled_at = std::chrono::steady_clock::now();
    cancel = true;
    runner.join();
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - cancelled_at);
    EXPECT_EQ(outcome.error, "cancelled.");
    EXPECT_LT(took.count(), 1000) << "about 100 ms expected; the machine may be loaded";
    std::ifstream in(pids);
    long python_pid = 0, group = 0;
    in >> python_pid >> group;
    // Different numbers prove there is a second process in the group, so ending only the direct
    // child would not have been enough.
    EXPECT_NE(python_pid, group) << "the Python ran under uv, in uv's group";
    // pgrep is not on the narrowed PATH.
    path.reset();
    // Killed processes leave once the kernel has ended them and they are reaped.
    bool left = true;
    for (int i = 0; i < 40 && left; ++i) {
        // pgrep exits with 0 as long as it finds a process of the group; the loop allows about 2
        // seconds for them to go.
        left = run_command("pgrep -g " + std::to_string(group) + " >/dev/null") == 0;
        if (left) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_FALSE(left) << "something of the group is left";
    EXPECT_TRUE(run_dirs_left().empty());
}

// A background process that keeps the pipes open does not hold the run.
TEST_F(PythonChild, LeftoverProcessesAreKilled) {
    link_real_python("python3");
    use_path();
    auto start = std::chrono::steady_clock::now();
    // The background process inherits both output pipes and sleeps for 600 seconds. Waiting for
    // the pipes to close would take that long, hence the limit of 30 seconds below.
    PythonMacroOutcome o = run("import subprocess, sys\nsubprocess.Popen([sys.executable, '-c', 'import time; time.sleep(600)'])\nprint('left')\n");
    auto took = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    ASSERT_FALSE(o.error) << *o.error;
    EXPECT_EQ(o.results.output_lines, std::vector<std::string>{"left"});
    EXPECT_LT(took.count(), 30);
}

TEST_F(PythonChild, ResultsAreCollectedSafely) {
    link_real_python("python3");
    use_path();
    // Each regular file contains its own name, so content can be checked against name. The
    // symlink, the FIFO and the folder have fitting names but are no regular files; opening the
    // FIFO for reading could block, as nobody writes to it.
    PythonMacroOutcome o = run(
        "import os\n"
        "d = os.environ['TESSAROLUNE_RUN_DIR']\n"
        "open(os.path.join(d, 'writes.json'), 'w').write('[]')\n"
        "open(os.path.join(d, 'charts.json'), 'wb').write(b'\\xff\\xfe')\n"
        "for n in ['stamp_0.arrow', 'stamp_.arrow', 'STAMP_1.arrow', 'stamp_2.arrow.bak', 'xstamp_3.arrow']:\n"
        "    open(os.path.join(d, n), 'w').write(n)\n"
        "os.symlink('/etc/passwd', os.path.join(d, 'stamp_4.arrow'))\n"
        "os.mkfifo(os.path.join(d, 'stamp_5.arrow'))\n"
        "os.mkdir(os.path.join(d, 'stamp_6.arrow'))\n");
    ASSERT_FALSE(o.error) << *o.error;
    EXPECT_EQ(o.results.writes, "[]");
    // Bytes that are not UTF-8 leave the charts unset without failing the run.
    EXPECT_FALSE(o.results.charts) << "not UTF-8";
    std::vector<std::string> names;
    for (const auto& [name, bytes] : o.results.stamp_frames) {
        names.push_back(name);
        EXPECT_EQ(*bytes, name);
    }
    // A number after "stamp_" is not required, but case, start and ending must match exactly.
    // "stamp_.arrow" comes first because '.' sorts before '0'.
    EXPECT_EQ(names, (std::vector<std::string>{"stamp_.arrow", "stamp_0.arrow"}));
    EXPECT_TRUE(run_dirs_left().empty());
    // Without the files: no writes, no charts, no stamps.
    o = run("pass");
    ASSERT_FALSE(o.error);
    // A missing file is unset, which differs from the text "[]" above.
    EXPECT_FALSE(o.results.writes);
    EXPECT_FALSE(o.results.charts);
    EXPECT_TRUE(o.results.stamp_frames.empty());
}

TEST(OutputLines, SplitAtLineFeeds) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    // A line feed ends a line rather than separating two, so "a\n" is one line and "\n" is one
    // empty line. A carriage return is dropped only right before a line feed: "a\r\nb\r" keeps the
    // last one.
    for (const Case& c : std::vector<Case>{{"", {}},
                                           {"a", {"a"}},
                                           {"a\n", {"a"}},
                                           {"a\n\nb\n", {"a", "", "b"}},
                                           {"a\r\nb\r", {"a", "b\r"}},
                                           {"\n", {""}},
                                           {"\n\n", {"", ""}}}) {
        EXPECT_EQ(split_output_lines(c.text), c.lines) << c.text;
    }
}

}  // namespace
