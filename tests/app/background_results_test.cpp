// The frame's poll of a Python run over a hand-made run state: the running
// status, a dead runner, failures, and the landed results' status lines.
#include <gtest/gtest.h>

#include "app/background_results.h"
#include "macros/py_macro.h"
#include "model/perf_limits.h"
#include "model/workbook.h"
#include "platform/clock.h"

namespace {

// Owns the sending end of the channel whose receiver sits in the run state. While it lives, the
// poll finds an open channel; once it is destroyed without a send, the poll sees that the runner
// is gone. Tests must therefore keep it in a variable.
struct FakeRun {
    ChannelSender<PythonMacroOutcome> sender;
};

// A run named "m" started `seconds_ago`; the sender plays the runner thread.
FakeRun start_fake_run(Workbook& wb, double seconds_ago = 0) {
    auto [tx, rx] = make_channel<PythonMacroOutcome>();
    auto run = std::make_shared<PythonRunState>();
    run->outcome = std::move(rx);
    run->macro_name = "m";
    // The start is moved into the past instead of sleeping: 2.4 gives a start 2,400,000,000 ns
    // before now, so the run looks about 2.4 s old.
    run->started_ns = monotonic_ns() - (uint64_t)(seconds_ago * 1e9);
    run->cancel = std::make_shared<std::atomic<bool>>(false);
    wb.python_run = std::move(run);
    return FakeRun{std::move(tx)};
}

Workbook workbook(uint32_t rows = 3, uint32_t cols = 3) {
    Workbook wb = new_workbook_record();
    wb.sheets = {new_sheet("Sheet1", rows, cols)};
    return wb;
}

}  // namespace

TEST(PollPythonRun, RunningStatusUntilSomethingArrives) {
    Workbook wb = workbook();
    EXPECT_FALSE(poll_python_run(wb)) << "no run";
    FakeRun runner = start_fake_run(wb, 2.4);
    EXPECT_TRUE(poll_python_run(wb));
    EXPECT_EQ(wb.status_line, "Running Python m\xE2\x80\xA6 (2s)");
    // 2.4 s showed as 2, and 2.6 s has to show as 3, which cutting off the fraction would not
    // give. The first case sits only 0.1 s below the rounding boundary, so its poll must follow
    // the start closely.
    wb.python_run->started_ns = monotonic_ns() - 2'600'000'000ull;
    EXPECT_TRUE(poll_python_run(wb));
    EXPECT_EQ(wb.status_line, "Running Python m\xE2\x80\xA6 (3s)") << "rounded";
    ASSERT_TRUE(wb.python_run);
}

TEST(PollPythonRun, RunnerGoneWithoutAnOutcome) {
    Workbook wb = workbook();
    {
        // Leaving this block destroys the sender with nothing sent. The second poll must then drop
        // the run, clear the running status and set the notice.
        FakeRun runner = start_fake_run(wb);
        EXPECT_TRUE(poll_python_run(wb));
    }
    EXPECT_FALSE(poll_python_run(wb));
    EXPECT_FALSE(wb.python_run);
    EXPECT_FALSE(wb.status_line);
    EXPECT_EQ(wb.error_notice, "Python macro error: the worker thread died");
}

// Outcomes as the runner would send them, and what the poll leaves.
TEST(PollPythonRun, OutcomesLand) {
    // Empty optionals are asserted too: a success expects no notice, a failure no status line. The
    // limit row writes only two cells, but its sheet has 400 x 300 = 120,000, so the number of
    // writes is not what rules out undo there.
    struct Case {
        const char* what;
        PerfProfile profile;
        uint32_t rows, cols;
        std::optional<std::string> error, writes;
        std::vector<std::string> printed;
        std::optional<std::string> status, notice;
        size_t undo_entries;
    } cases[] = {
        {"nothing changed, one line printed", PerfProfile::Balanced, 3, 3, std::nullopt, "[]", {"hello"},
         "Python m: 0 cell(s) changed \xE2\x80\x94 hello", std::nullopt, 0},
        {"three cells with a snapshot", PerfProfile::Balanced, 3, 3, std::nullopt,
         R"([{"r":1,"c":1,"v":1},{"r":2,"c":1,"v":2},{"r":3,"c":1,"v":"x"}])", {},
         "Python m: 3 cell(s) changed  (Ctrl+Z to undo)", std::nullopt, 1},
        {"above the macro limit", PerfProfile::MinMemory, 400, 300, std::nullopt,
         R"([{"r":1,"c":1,"v":1},{"r":2,"c":1,"v":2}])", {"a", "last"},
         "Python m: 2 cell(s) changed \xE2\x80\x94 last  (too large to undo)", std::nullopt, 0},
        {"a failure text", PerfProfile::Balanced, 3, 3, "cancelled.", std::nullopt, {}, std::nullopt,
         "Python macro error: cancelled.", 0},
        {"writes.json not an array", PerfProfile::Balanced, 3, 3, std::nullopt, "{}", {}, std::nullopt,
         "Python macro error: writes.json: expected a JSON array", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Workbook wb = workbook(c.rows, c.cols);
        wb.perf_profile = c.profile;
        wb.status_line = "Running Python m";
        FakeRun runner = start_fake_run(wb);
        EXPECT_TRUE(poll_python_run(wb));
        PythonMacroOutcome outcome;
        outcome.error = c.error;
        outcome.results.writes = c.writes;
        outcome.results.output_lines = c.printed;
        // Sent from this same thread, so the outcome is already waiting when the next poll looks.
        ASSERT_TRUE(channel_send(runner.sender, std::move(outcome)));
        EXPECT_FALSE(poll_python_run(wb));
        EXPECT_FALSE(wb.python_run) << "idle once an outcome arrived";
        EXPECT_EQ(wb.status_line, c.status);
        EXPECT_EQ(wb.error_notice, c.notice);
        EXPECT_EQ(wb.undo_stack.size(), c.undo_entries);
    }
}
