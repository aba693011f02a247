// py_cli.cpp: the --run-py mode. The macro's output lines go to standard
// output; every other message to standard error.
//
// The child runs in a process group of its own, so a terminal's Ctrl+C no
// longer reaches it: SIGINT and SIGTERM set the run's cancel flag, which kills
// the group and removes the run directory, and the mode then exits 1 without
// landing or saving anything.
#include <signal.h>

#include <cstdio>

#include "app/cli_handlers.h"
#include "app/perf_profile.h"
#include "files/load/open_file.h"
#include "files/save/save_commands.h"
#include "formula/calc/recalc.h"
#include "macros/macro_text_file.h"
#include "macros/py_macro.h"
#include "model/workbook.h"

namespace {

std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void on_interrupt(int) { interrupted.store(true, std::memory_order_relaxed); }

// SIGINT and SIGTERM set the flag while the mode runs; a signal that was
// ignored when we started (a background job) stays ignored.
struct InterruptHandlers {
    struct sigaction old[2] {};
    bool installed[2] = {false, false};
    static constexpr int SIGNALS[2] = {SIGINT, SIGTERM};
    InterruptHandlers() {
        struct sigaction sa {};
        sa.sa_handler = on_interrupt;
        sigemptyset(&sa.sa_mask);
        for (int i = 0; i < 2; ++i) {
            if (sigaction(SIGNALS[i], nullptr, &old[i]) != 0 || old[i].sa_handler == SIG_IGN) continue;
            installed[i] = sigaction(SIGNALS[i], &sa, nullptr) == 0;
        }
    }
    ~InterruptHandlers() {
        for (int i = 0; i < 2; ++i)
            if (installed[i]) sigaction(SIGNALS[i], &old[i], nullptr);
    }
};

void write_line(FILE* f, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fputc('\n', f);
}

}  // namespace

int cli_run_python(const std::string& script_path, const std::optional<std::string>& workbook_path,
                   const std::optional<std::string>& save_path) {
    MacroTextFile script = read_macro_text_file(script_path);
    if (!script.text) {
        write_line(stderr, "error: couldn't read " + script_path + ": " + script.error);
        return 1;
    }
    Workbook wb = new_workbook_record();
    wb.perf_profile = detect_perf_profile();
    if (workbook_path) {
        open_headless_file(wb, *workbook_path);
        if (wb.error_notice) {
            write_line(stderr, "error: couldn't load workbook: " + *wb.error_notice);
            return 1;
        }
    } else {
        new_workbook(wb);
    }
    InterruptHandlers handlers;
    interrupted.store(false);
    PythonRunRequest request;
    if (std::optional<std::string> e = prepare_python_run_dir(wb.sheets, wb.active_sheet, *script.text, request)) {
        write_line(stderr, "error: " + *e);
        return 1;
    }
    request.script_name = script_path;
    PythonMacroOutcome outcome = run_python_process(request, interrupted);
    if (outcome.error || interrupted.load()) {
        write_line(stderr, "error: " + outcome.error.value_or("cancelled."));
        return 1;
    }
    PythonApplyResult applied;
    if (std::optional<std::string> e = apply_python_results(std::move(outcome.results), wb.sheets, applied, wb.cell_limit)) {
        write_line(stderr, "error: " + *e);
        return 1;
    }
    for (const std::string& line : applied.output_lines) write_line(stdout, line);
    std::fflush(stdout);
    if (applied.cells_written > 0) recalc_all_sheets_keeping(wb, applied.spill_writes);
    write_line(stderr, "ok: " + std::to_string(applied.cells_written) + " cell(s) changed");
    if (!applied.chart_requests.empty())
        write_line(stderr, "note: " + std::to_string(applied.chart_requests.size()) +
                               " add_chart request(s) skipped in headless mode");
    return save_path ? save_after_cli_run(wb, workbook_path, *save_path) : 0;
}
