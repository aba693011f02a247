// Python macros started from the window: the start, its refusal and errors,
// the runner thread with a scripted child, Cancel, macro files and Run last.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "macros/lua_macro_run.h"
#include "macros/python_macro_file.h"
#include "model/workbook.h"
#include "platform/private_files.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// A private TMPDIR and a scripted child for one test.
class PythonRunner : public ::testing::Test {
protected:
    // `tmp` becomes TMPDIR, so a run directory shows up as content there and an empty `tmp` means
    // it was removed. Macro files live in `files`, where they cannot disturb that check.
    TempDir tmp, files;
    // Copied while the fixture is built, before script() replaces run_process, so TearDown can put
    // the earlier calls back for the next test.
    PythonRunnerCalls saved = python_runner_calls();
    std::optional<std::string> old_tmpdir;
    void SetUp() override {
        // The value is copied into a string before setenv, because the pointer from getenv may
        // stop being valid once the variable changes. An absent value records that TMPDIR was
        // unset, and TearDown then unsets it again.
        if (const char* t = std::getenv("TMPDIR")) old_tmpdir = t;
        setenv("TMPDIR", tmp.path.c_str(), 1);
    }
    void TearDown() override {
        python_runner_calls() = saved;
        if (old_tmpdir) setenv("TMPDIR", old_tmpdir->c_str(), 1);
        else unsetenv("TMPDIR");
    }
    // The child: waits for the cancel flag or returns `writes` at once.
    void script(std::optional<std::string> writes, bool wait_for_cancel = false) {
        // Captured by value: the runner thread calls this after script() has returned, when
        // references to its parameters would dangle.
        python_runner_calls().run_process = [writes, wait_for_cancel](const PythonRunRequest& request,
                                                                      const std::atomic<bool>& cancel) {
            PythonMacroOutcome outcome;
            while (wait_for_cancel && !cancel.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (wait_for_cancel) outcome.error = "cancelled.";
            else outcome.results.writes = writes;
            outcome.results.output_lines = {"done"};
            // Removed before the outcome is returned, so a test that has received the outcome can
            // check TMPDIR at once without racing the thread.
            remove_tree(request.run_dir);
            return outcome;
        };
    }
    static Workbook workbook() {
        Workbook wb = new_workbook_record();
        wb.sheets = {new_sheet("Sheet1", 3, 3)};
        return wb;
    }
    // Blocks for the runner's one outcome, as the frame's poll would take it.
    static PythonMacroOutcome take(Workbook& wb) {
        // Waits until the runner sends, or gives nothing if the channel is closed. EXPECT only
        // records that failure and carries on, hence the default outcome below instead of reading
        // an empty optional.
        std::optional<PythonMacroOutcome> o = channel_receive(wb.python_run->outcome);
        EXPECT_TRUE(o);
        return o ? std::move(*o) : PythonMacroOutcome{};
    }
};

TEST_F(PythonRunner, StartRunsTheChildAndTheOutcomeLands) {
    // The child's rows and columns count from 1: r 1, c 1 lands in the grid's cell (0, 0), which
    // is where the 7 is looked for.
    script(R"([{"r":1,"c":1,"v":7}])");
    Workbook wb = workbook();
    wb.error_notice = "old";
    start_python_macro(wb, "m.py", "pass");
    ASSERT_TRUE(wb.python_run);
    EXPECT_EQ(wb.status_line, "Running Python m.py");
    EXPECT_FALSE(wb.error_notice) << "cleared at the start";
    EXPECT_EQ(wb.python_run->macro_name, "m.py");
    EXPECT_FALSE(wb.python_run->cancel->load());
    PythonMacroOutcome outcome = take(wb);
    EXPECT_FALSE(channel_receive(wb.python_run->outcome)) << "one message, then closed";
    // The channel belongs to the run state, so the outcome has to be taken out before the state is
    // dropped.
    wb.python_run.reset();
    finish_python_run(wb, "m.py", std::move(outcome));
    EXPECT_EQ(wb.status_line, "Python m.py: 1 cell(s) changed \xE2\x80\x94 done  (Ctrl+Z to undo)");
    EXPECT_EQ(cell_at(wb.sheets[0], 0, 0).number, 7.0);
    EXPECT_TRUE(fs::is_empty(tmp.path));
}

TEST_F(PythonRunner, SecondStartIsRefusedAndLeavesTheFirstAlone) {
    // The child is held until its flag is set, so the second start meets a run that is still busy.
    script(std::nullopt, true);
    Workbook wb = workbook();
    start_python_macro(wb, "first.py", "pass");
    // A second owner of the state: it shows by pointer that the run was not replaced, and lets the
    // flag be read directly.
    std::shared_ptr<PythonRunState> first = wb.python_run;
    wb.error_notice = "kept";
    start_python_macro(wb, "second.py", "pass");
    EXPECT_EQ(wb.python_run, first);
    EXPECT_EQ(wb.status_line, "A Python macro is already running \xE2\x80\x94 wait for it or cancel it.");
    EXPECT_EQ(wb.error_notice, "kept");
    EXPECT_FALSE(first->cancel->load());

    // Cancel stores the flag; the child ends with "cancelled." and nothing changes.
    cancel_python_macro(wb);
    // Only after the cancel: the scripted child loops until the flag is set, so receiving earlier
    // would block for ever.
    PythonMacroOutcome outcome = take(wb);
    wb.python_run.reset();
    finish_python_run(wb, "first.py", std::move(outcome));
    EXPECT_EQ(wb.error_notice, "Python macro error: cancelled.");
    EXPECT_EQ(wb.sheets[0].generation, 0u);
    cancel_python_macro(wb);  // no run: nothing to do
}

TEST_F(PythonRunner, UnpreparedRunDirectoryIsAnError) {
    script("[]");
    write_file_text(files.path / "file", "x");
    // A regular file stands where a parent directory is needed, so creating anything below it
    // fails with "Not a directory". Unlike a permission bit, this fails for root too.
    setenv("TMPDIR", (files.path / "file" / "below").c_str(), 1);
    Workbook wb = workbook();
    wb.status_line = "before";
    start_python_macro(wb, "m.py", "pass");
    EXPECT_FALSE(wb.python_run);
    EXPECT_EQ(wb.error_notice, "Python macro error: Couldn't create a run dir: Not a directory");
    EXPECT_EQ(wb.status_line, "before");
}

TEST_F(PythonRunner, MacroFiles) {
    script("[]");
    // The byte 0xFF cannot occur in UTF-8, so this file opens and reads but does not decode. The
    // other case, none.py, does not exist at all.
    write_file_text(files.path / "bad.py", "print('\xff')\n");
    write_file_text(files.path / "good.py", "pass\n");
    Workbook wb = workbook();
    // Seeded so that a macro which could not be read is seen not to replace the path kept for Run
    // last.
    wb.last_macro_path = files.path / "earlier.zzz";
    struct Case {
        fs::path path;
        std::string notice;
    };
    for (const Case& c : {Case{files.path / "bad.py", "Couldn't read macro " + (files.path / "bad.py").string() +
                                                          ": stream did not contain valid UTF-8"},
                          Case{files.path / "none.py", "Couldn't read macro " + (files.path / "none.py").string() +
                                                           ": No such file or directory"}}) {
        run_python_macro_file(wb, c.path);
        EXPECT_EQ(wb.error_notice, c.notice);
        EXPECT_EQ(wb.last_macro_path, files.path / "earlier.zzz");
        EXPECT_FALSE(wb.python_run);
    }

    Workbook empty = new_workbook_record();
    empty.sheets.clear();
    run_python_macro_file(empty, files.path / "good.py");
    EXPECT_EQ(empty.error_notice, "Open a workbook before running a .py macro \xE2\x80\x94 macros edit the open file.");
    EXPECT_FALSE(empty.last_macro_path);

    run_python_macro_file(wb, files.path / "good.py");
    ASSERT_TRUE(wb.python_run);
    EXPECT_EQ(wb.python_run->macro_name, "good.py");
    EXPECT_EQ(wb.last_macro_path, files.path / "good.py");
    // Waits the scripted child out, so its work in the run directory is over before the fixture
    // restores TMPDIR and the calls.
    take(wb);

    // The file dialog's filters, and a cancelled dialog doing nothing.
    std::vector<FileDialogFilter> seen;
    Workbook other = workbook();
    run_python_macro_dialog(other, [&](const std::vector<FileDialogFilter>& f) {
        seen = f;
        return std::optional<fs::path>();
    });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].name, "Python macro (*.py)");
    EXPECT_EQ(seen[1].name, "All files");
    EXPECT_FALSE(other.python_run);
}

TEST_F(PythonRunner, RunLastChoosesTheLanguageByExtension) {
    script("[]");
    write_file_text(files.path / "m.PY", "pass\n");
    // Holds ".py" in the middle of its name, but only the last extension counts, so it runs as
    // Lua. Its set(1, 1, 9) also counts from 1 and has written cell (0, 0) by the time
    // rerun_last_macro returns.
    write_file_text(files.path / "m.py.zzz", "set(1, 1, 9)\n");
    Workbook wb = workbook();
    wb.last_macro_path = files.path / "m.PY";
    rerun_last_macro(wb);
    ASSERT_TRUE(wb.python_run) << "Python, whatever the case";
    take(wb);

    Workbook lua = workbook();
    lua.last_macro_path = files.path / "m.py.zzz";
    rerun_last_macro(lua);
    EXPECT_FALSE(lua.python_run);
    EXPECT_EQ(cell_at(lua.sheets[0], 0, 0).number, 9.0) << (lua.error_notice ? *lua.error_notice : "");
}

// A real child whose tab is closed: its outcome has nowhere to go, and the
// run directory is gone once the child ends.
TEST_F(PythonRunner, ClosedTabLeavesNoRunDirectory) {
    if (!have_program("python3")) GTEST_SKIP() << "python3 missing";
    python_runner_calls() = saved;
    forget_python_interpreter();
    {
        Workbook wb = workbook();
        // The sleep keeps the child alive past the check of its run directory and past the end of
        // this scope, where the workbook is destroyed with the run still going.
        start_python_macro(wb, "slow.py", "import time\ntime.sleep(0.3)\n");
        ASSERT_TRUE(wb.python_run) << (wb.error_notice ? *wb.error_notice : "");
        EXPECT_FALSE(fs::is_empty(tmp.path));
    }
    // With the workbook gone there is no channel left to wait on, so the directory is polled. The
    // deadline turns a directory that stays into a failed check instead of a hang.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::is_empty(tmp.path) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(fs::is_empty(tmp.path));
    // The runner thread chose the interpreter under its lock before it removed the run
    // directory; taking that lock here orders its write before the exit's destructors.
    forget_python_interpreter();
}

}  // namespace

namespace {

// The bridge is built in with CRLF line ends whatever the checkout holds.
TEST(PythonBridgeModule, BuiltInWithCrlfLines) {
    std::string_view text = python_bridge_module();
    ASSERT_GT(text.size(), 1000u);
    // Three quotes and eleven letters make the 14 bytes, so nothing, not even a byte order mark,
    // may precede the docstring.
    EXPECT_EQ(text.substr(0, 14), "\"\"\"tessarolune");
    size_t lf = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n') continue;
        ++lf;
        ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "a bare line feed at byte " << i;
    }
    // A text without line feeds would pass the loop above with nothing checked.
    EXPECT_GT(lf, 100u);
    // Converting a text that already had CRLF would give "\r\r\n". The loop accepts that, since
    // the byte before the line feed is still a carriage return, so it is looked for here.
    EXPECT_EQ(text.find("\r\r"), std::string_view::npos);
}

}  // namespace
