// python_macro_file.h: Python macros started from the window: the run in the
// background, its cancel, and .py macro files (the re-run of the last macro
// reaches them too).
//
// Index:
//   start_python_macro       refuses a second run, prepares the run directory, starts the runner
//   python_macro_thread      the runner thread's body
//   run_python_macro_file    reads a .py file and starts it
//   cancel_python_macro      the ribbon's Cancel
//   PythonRunnerCalls        the child-process step, replaceable in tests
//   PYTHON_MACRO_FILTERS     the file dialog's filters
//
// The frame takes the outcome with its poll (frame step 5) and lands it
// through finish_python_run.
#pragma once
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "macros/py_macro.h"
#include "platform/file_dialog.h"

struct Workbook;

inline constexpr const char* PYTHON_ALREADY_RUNNING =
    "A Python macro is already running \xE2\x80\x94 wait for it or cancel it.";

// GUI thread. Status "Running Python {name}" once the runner thread is off;
// a run in flight only sets the refusal status; a run directory that cannot be
// prepared sets the error notice "Python macro error: {}".
void start_python_macro(Workbook& wb, const std::string& name, std::string_view source);

// Runs the child through `calls` (a copy taken on the starting thread, so that the
// thread never reads the process's record while a test puts other calls in) to its end
// and sends the outcome; a gone receiver (the tab was closed) drops it.
struct PythonRunnerCalls;
void python_macro_thread(PythonRunnerCalls calls, ChannelSender<PythonMacroOutcome> sender, PythonRunRequest request,
                         std::shared_ptr<std::atomic<bool>> cancel);

// Reads the file whole as UTF-8 ("Couldn't read macro {}: {}"), makes it the
// last macro and starts it under its file name.
void run_python_macro_file(Workbook& wb, const std::filesystem::path& path);

// Asks the running macro, if any, to stop; the outcome then reads "cancelled.".
void cancel_python_macro(Workbook& wb);

struct PythonRunnerCalls {
    std::function<PythonMacroOutcome(const PythonRunRequest&, const std::atomic<bool>&)> run_process =
        run_python_process;
};
// The process's calls; tests put scripted ones in and restore them.
PythonRunnerCalls& python_runner_calls();

// "Python macro (*.py)" and "All files".
extern const std::vector<FileDialogFilter> PYTHON_MACRO_FILTERS;
// Lets the user pick a .py file and runs it; cancelling the dialog does nothing.
void run_python_macro_dialog(Workbook& wb, const OpenFileDialog& dialog);
