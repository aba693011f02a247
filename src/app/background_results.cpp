// background_results.cpp: the frame's poll of a running Python macro.
#include "app/background_results.h"

#include <cmath>
#include <cstdio>

#include "macros/py_macro.h"
#include "platform/channel.h"
#include "platform/clock.h"

bool poll_python_run(Workbook& wb) {
    if (!wb.python_run) return false;
    PythonRunState& run = *wb.python_run;
    PythonMacroOutcome outcome;
    // A deadline already past makes the receive return at once, telling an
    // empty channel from a closed one.
    switch (channel_receive_until(run.outcome, 0, outcome)) {
        case ChannelWait::Timeout: {
            double seconds = (double)(monotonic_ns() - run.started_ns) / 1e9;
            char elapsed[32];
            std::snprintf(elapsed, sizeof elapsed, "%.0f", std::round(seconds));
            wb.status_line = "Running Python " + run.macro_name + "\xE2\x80\xA6 (" + elapsed + "s)";
            return true;
        }
        case ChannelWait::Closed:
            wb.python_run.reset();
            wb.status_line.reset();
            wb.error_notice = std::string("Python macro error: ") + PYTHON_WORKER_DIED;
            return false;
        case ChannelWait::Item:
            break;
    }
    std::string name = std::move(run.macro_name);
    wb.python_run.reset();  // idle before the landing, which may start nothing new
    finish_python_run(wb, name, std::move(outcome));
    return false;
}
