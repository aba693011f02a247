// py_runner.cpp: starting a Python macro from the window. The child runs on a
// detached runner thread that touches no Workbook; the frame's poll takes the
// one outcome it sends.
#include <cstdlib>
#include <system_error>
#include <thread>

#include "macros/macro_text_file.h"
#include "macros/python_macro_file.h"
#include "model/workbook.h"
#include "platform/clock.h"

PythonRunnerCalls& python_runner_calls() {
    static PythonRunnerCalls calls;
    return calls;
}

void python_macro_thread(PythonRunnerCalls calls, ChannelSender<PythonMacroOutcome> sender, PythonRunRequest request,
                         std::shared_ptr<std::atomic<bool>> cancel) {
    PythonMacroOutcome outcome = calls.run_process(request, *cancel);
    // A closed tab dropped the receiver: the outcome has nowhere to go.
    (void)channel_send(sender, std::move(outcome));
}

void start_python_macro(Workbook& wb, const std::string& name, std::string_view source) {
    if (wb.python_run) {
        wb.status_line = PYTHON_ALREADY_RUNNING;
        return;
    }
    wb.error_notice.reset();
    PythonRunRequest request;
    if (std::optional<std::string> error = prepare_python_run_dir(wb.sheets, wb.active_sheet, source, request)) {
        wb.error_notice = "Python macro error: " + *error;
        return;
    }
    request.script_name = name;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto [sender, receiver] = make_channel<PythonMacroOutcome>();
    try {
        std::thread(python_macro_thread, python_runner_calls(), std::move(sender), std::move(request), cancel).detach();
    } catch (const std::system_error&) {
        std::abort();  // no thread to run the child: nothing sensible is left to do
    }
    auto run = std::make_shared<PythonRunState>();
    run->outcome = std::move(receiver);
    run->macro_name = name;
    run->started_ns = monotonic_ns();
    run->cancel = std::move(cancel);
    wb.python_run = std::move(run);
    wb.status_line = "Running Python " + name;
}

void run_python_macro_file(Workbook& wb, const std::filesystem::path& path) {
    if (wb.sheets.empty()) {
        wb.error_notice = "Open a workbook before running a .py macro \xE2\x80\x94 macros edit the open file.";
        return;
    }
    MacroTextFile file = read_macro_text_file(path);
    if (!file.text) {
        wb.error_notice = macro_read_failure_text(path, file.error);
        return;
    }
    wb.last_macro_path = path;
    start_python_macro(wb, path_file_name_or_workbook(path), *file.text);
}

void cancel_python_macro(Workbook& wb) {
    if (wb.python_run && wb.python_run->cancel) wb.python_run->cancel->store(true, std::memory_order_relaxed);
}

const std::vector<FileDialogFilter> PYTHON_MACRO_FILTERS = {{"Python macro (*.py)", {"py"}}, {"All files", {}}};

void run_python_macro_dialog(Workbook& wb, const OpenFileDialog& dialog) {
    std::optional<std::filesystem::path> path = dialog(PYTHON_MACRO_FILTERS);
    if (path) run_python_macro_file(wb, *path);
}
