// lua_macro_run.cpp: Lua macro runs on the open workbook.
#include "macros/lua_macro_run.h"

#include <system_error>

#include "charts/macro_chart_request.h"
#include "files/load/open_file.h"
#include "formula/calc/recalc_edits.h"
#include "macros/macro_text_file.h"
#include "macros/python_macro_file.h"
#include "model/cell_budget.h"
#include "model/undo.h"
#include "model/workbook.h"

// ---- the providers ---------------------------------------------------------------

static LuaProviders (*g_provider_source)(Workbook&) = nullptr;

void set_workbook_lua_provider_source(LuaProviders (*source)(Workbook&)) { g_provider_source = source; }

LuaProviders workbook_lua_providers(Workbook& wb) {
    // An empty LuaProviders is a normal answer here: the macro still runs, only without market
    // data.
    if (!g_provider_source || !wb.bloomberg_client) return {};
    return g_provider_source(wb);
}

// ---- the undoable run ----------------------------------------------------------

void run_lua_macro_with_undo(Workbook& wb, const std::string& name, const std::string& source) {
    // Cleared first, so that a notice left by an earlier run cannot be taken for the outcome of
    // this one.
    wb.error_notice.reset();
    LuaProviders providers = workbook_lua_providers(wb);
    LuaRunLimits limits;
    limits.cell_budget = wb.cell_limit;
    std::string error;
    std::optional<LuaMacroOutcome> out;
    uint64_t charts = 0;
    // The two callbacks and the code after them share `error`, `out` and `charts` by reference.
    // The first fills `out` or `error`; the second dereferences `out`, so it may run only after
    // the first has succeeded.
    MacroRunRecord run = run_macro_with_undo(wb, [&](Workbook& w, std::vector<CellKeySet>& written) -> MacroApplied {
        LuaMacroResult result = run_lua_macro(w.sheets, w.active_sheet, source, providers, limits);
        // A missing outcome means the script failed. Its error text is kept for the notice, and
        // the `false` returned below marks the run as not applied.
        if (!result.outcome) {
            error = std::move(result.error);
            return false;
        }
        out = std::move(result.outcome);
        // Only the spill writes are moved out; the cell count, chart requests and print lines stay
        // in `out` for the steps below.
        written = std::move(out->spill_writes);
        return {true, out->cells_set};
    }, [&](Workbook& w, std::vector<UndoEntry>* undo, std::optional<Selection> before) {
        charts = add_requested_charts(w.sheets, out->chart_requests, undo, before);  // undone with the cells
    });
    // A failed run leaves `out` empty, so this return must come before the status line, which
    // dereferences it.
    if (!run.applied) {
        wb.error_notice = "Macro error: " + error;
        return;
    }
    std::string undo_note;
    // When the run was neither recorded nor left without history, the note stays empty and the
    // status line promises no undo.
    if (run.recorded) undo_note = "  (Ctrl+Z to undo)";
    else if (run.without_history) undo_note = "  (too large to undo)";
    wb.status_line = lua_macro_status_line(name, out->cells_set, charts, out->print_lines, undo_note);
}

// For example, name "a.zzz", 3 cells, 1 chart, prints {"x", "done"} and the note "  (Ctrl+Z to
// undo)" give "Macro a.zzz: 3 cell(s) changed, 1 chart(s) — done  (Ctrl+Z to undo)". The note
// brings its own leading spaces.
std::string lua_macro_status_line(const std::string& name, uint64_t cells_set, uint64_t charts,
                                  const std::vector<std::string>& print_lines, const std::string& undo_note) {
    std::string status = "Macro " + name + ": " + std::to_string(cells_set) + " cell(s) changed";
    if (charts > 0) status += ", " + std::to_string(charts) + " chart(s)";
    // The escaped bytes are an em dash in UTF-8. The emptiness check also guards `back()`, which
    // is undefined on an empty vector.
    if (!print_lines.empty()) status += " \xE2\x80\x94 " + print_lines.back();
    return status + undo_note;
}

// ---- files ---------------------------------------------------------------------------

void run_lua_macro_file(Workbook& wb, const std::filesystem::path& path) {
    // Checked before the file is touched, so a refusal here leaves the last macro as it was.
    if (wb.sheets.empty()) {
        wb.error_notice = "Open a workbook before running a .zzz macro \xE2\x80\x94 macros edit the open file.";
        return;
    }
    MacroTextFile file = read_macro_text_file(path);
    if (!file.text) {
        wb.error_notice = macro_read_failure_text(path, file.error);
        return;
    }
    // Set after the read but before the run: a script that fails can be edited and run again,
    // while an unreadable file does not displace the earlier last macro.
    wb.last_macro_path = path;
    run_lua_macro_with_undo(wb, path_file_name_or_workbook(path), *file.text);
}

void rerun_last_macro(Workbook& wb) {
    if (!wb.last_macro_path) return;
    // A copy, because the run assigns `last_macro_path` again and its argument should not refer to
    // the field being written.
    const std::filesystem::path path = *wb.last_macro_path;
    if (file_extension_lower(path) == "py") run_python_macro_file(wb, path);
    else run_lua_macro_file(wb, path);
}

bool is_lua_macro_path(const std::filesystem::path& path) { return file_extension_lower(path) == "zzz"; }

// ---- hot reload ------------------------------------------------------------------------

static std::optional<std::filesystem::file_time_type> modified_time(const std::optional<std::filesystem::path>& path) {
    if (!path) return std::nullopt;
    // The error-code overload does not throw, so a missing or inaccessible file simply has no
    // time.
    std::error_code ec;
    std::filesystem::file_time_type t = std::filesystem::last_write_time(*path, ec);
    if (ec) return std::nullopt;
    return t;
}

void poll_macro_hot_reload(Workbook& wb, const std::function<void(double)>& request_repaint_after) {
    if (!wb.hot_reload) return;
    // Asked for before the path is checked, so polling goes on while no macro has been run yet.
    // The callback itself may be empty.
    if (request_repaint_after) request_repaint_after(0.5);
    if (!wb.last_macro_path) return;
    std::optional<std::filesystem::file_time_type> seen = modified_time(wb.last_macro_path);
    // Compares optionals: two missing times are equal, and any difference counts, even a time
    // older than the recorded one.
    if (seen == wb.macro_modified_time) return;
    bool had_time = wb.macro_modified_time.has_value();
    // Stored before the re-run, so one change triggers one run even when the script fails. Going
    // from no time to T1 only records T1; going from T1 to T2 runs the macro.
    wb.macro_modified_time = seen;
    if (had_time) rerun_last_macro(wb);
}

void set_macro_hot_reload(Workbook& wb, bool on) {
    wb.hot_reload = on;
    wb.macro_modified_time = on ? modified_time(wb.last_macro_path) : std::nullopt;
}

// ---- dialogs and the embedded macro --------------------------------------------------

const std::vector<FileDialogFilter> LUA_MACRO_FILTERS = {{"Lua macro (*.zzz)", {"zzz"}}, {"All files", {}}};

void run_lua_macro_dialog(Workbook& wb, const OpenFileDialog& dialog) {
    std::optional<std::filesystem::path> path = dialog(LUA_MACRO_FILTERS);
    if (path) run_lua_macro_file(wb, *path);
}

void embed_lua_macro(Workbook& wb, const OpenFileDialog& dialog) {
    std::optional<std::filesystem::path> path = dialog(LUA_MACRO_FILTERS);
    if (!path) return;
    MacroTextFile file = read_macro_text_file(*path);
    // On a failed read the previously embedded macro stays in place.
    if (!file.text) {
        wb.error_notice = macro_read_failure_text(*path, file.error);
        return;
    }
    std::string name = path_file_name_or_workbook(*path);
    wb.status_line = "Embedded " + name + " in the workbook \xE2\x80\x94 it saves with the file (Ctrl+S).";
    // Stores the text itself and not the path, so later edits to the file do not reach the
    // embedded copy. Nothing is run here.
    wb.embedded_macro = EmbeddedMacro{name, std::move(*file.text)};
}
