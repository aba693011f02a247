// py_finish.cpp: a finished Python run landed in the open workbook.
#include "charts/macro_chart_request.h"
#include "formula/calc/recalc_edits.h"
#include "macros/py_macro.h"
#include "model/undo.h"
#include "model/workbook.h"

// Turns a run's outcome into workbook changes and one message for the user. An outcome that
// carries an error ends here before any result is applied. Otherwise run_macro_with_undo drives
// two callbacks, the first landing the cells and the second adding the charts. Both report through
// the locals `applied`, `error` and `charts`, which the code after the call reads to word the
// failure or the status line.
void finish_python_run(Workbook& wb, const std::string& name, PythonMacroOutcome outcome) {
    auto fail = [&](const std::string& text) {
        wb.status_line.reset();
        wb.error_notice = "Python macro error: " + text;
    };
    if (outcome.error) {
        fail(*outcome.error);
        return;
    }
    PythonApplyResult applied;
    std::string error;
    uint64_t charts = 0;
    MacroRunRecord run = run_macro_with_undo(wb, [&](Workbook& w, std::vector<CellKeySet>& written) -> MacroApplied {
        if (std::optional<std::string> e = apply_python_results(std::move(outcome.results), w.sheets, applied, w.cell_limit)) {
            error = std::move(*e);
            return false;
        }
        // Moved out, so later code may read the other fields of `applied` but not spill_writes.
        written = std::move(applied.spill_writes);
        return {true, applied.cells_written};
    }, [&](Workbook& w, std::vector<UndoEntry>* undo, std::optional<Selection> before) {
        charts = add_requested_charts(w.sheets, applied.chart_requests, undo, before);  // undone with the cells
    });
    if (!run.applied) {
        fail(error);
        return;
    }

    std::string status = "Python " + name + ": " + std::to_string(applied.cells_written) + " cell(s) changed";
    if (charts > 0) status += ", " + std::to_string(charts) + " chart(s)";
    if (!applied.output_lines.empty()) status += " — " + applied.output_lines.back();
    if (run.recorded) status += "  (Ctrl+Z to undo)";
    else if (run.without_history) status += "  (too large to undo)";
    wb.status_line = status;
}
