// py_finish.cpp: a finished Python run landed in the open workbook.
#include "formula/recalc.h"
#include "macros/py_macro.h"
#include "model/perf_limits.h"
#include "model/undo.h"
#include "model/workbook.h"

void finish_python_run(Workbook& wb, const std::string& name, PythonMacroOutcome outcome) {
    auto fail = [&](const std::string& text) {
        wb.status_line.reset();
        wb.error_notice = "Python macro error: " + text;
    };
    if (outcome.error) {
        fail(*outcome.error);
        return;
    }
    uint64_t cells = 0;
    for (const Sheet& s : wb.sheets) cells += sheet_row_count(s) * sheet_column_count(s);
    std::optional<WorkbookSnapshot> snapshot;
    if (cells <= perf_limits(wb.perf_profile).macro_cells) snapshot = snapshot_workbook_cells(wb.sheets);
    std::optional<Selection> kept = wb.selection;

    PythonApplyResult applied;
    if (std::optional<std::string> error = apply_python_results(std::move(outcome.results), wb.sheets, applied, wb.cell_limit)) {
        fail(*error);
        return;
    }
    std::vector<UndoEntry> entries;
    if (snapshot) entries = diff_workbook_snapshot(wb, *snapshot, kept);
    recalc_all_sheets_keeping(wb, applied.spill_writes);  // every sheet; clears the pending flag
    uint64_t charts = add_requested_charts(wb.sheets, applied.chart_requests, snapshot ? &entries : nullptr, kept);
    bool undoable = snapshot && !entries.empty();
    if (undoable) push_undo_group(wb, std::move(entries));
    else if (!snapshot && applied.cells_written > 0) count_edit_without_history(wb);

    std::string status = "Python " + name + ": " + std::to_string(applied.cells_written) + " cell(s) changed";
    if (charts > 0) status += ", " + std::to_string(charts) + " chart(s)";
    if (!applied.output_lines.empty()) status += " — " + applied.output_lines.back();
    if (undoable) status += "  (Ctrl+Z to undo)";
    else if (!snapshot && applied.cells_written > 0) status += "  (too large to undo)";
    wb.status_line = status;
}
