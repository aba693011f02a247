// background_results.h: the frame's polls of work that runs outside it.
//
// Index:
//   poll_python_run    frame step 5: the running status, the landing, a dead runner
//
// Hot reload (frame step 4) is the macros' poll_macro_hot_reload; market-data
// results (step 7) are bbg_take_answers.
#pragma once
#include "model/workbook.h"

inline constexpr const char* PYTHON_WORKER_DIED = "the worker thread died";

// One non-blocking look at the run's outcome channel. Nothing yet: the status
// "Running Python {name}… ({s}s)" and true (the caller asks for a frame in
// 120 ms). An outcome lands through finish_python_run; a channel closed
// without one is "Python macro error: the worker thread died". Either way the
// run is over and the result is false. False without a run.
bool poll_python_run(Workbook& wb);
