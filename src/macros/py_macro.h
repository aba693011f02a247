// py_macro.h: the Python macro runner's records and steps.
//
// A Python macro runs in a child process that never touches the Workbook: the
// run directory receives the bridge module, the macro, one Arrow input frame
// per sheet and meta.json; the child leaves writes.json, charts.json and
// stamp frames there, which are read back before the directory is removed.
//
// Index:
//   write_sheet_arrow        a sheet as an Arrow IPC input frame (py_input_frame.cpp)
//   PythonRunRequest         a prepared run directory
//   prepare_python_run_dir   the private run directory and its files (py_run_dir.cpp)
//   PythonRunDirCalls        the clock behind the directory's name
//   write_python_meta        meta.json (py_meta.cpp), python_meta_kpi_json
//   collect_range_cell_keys, bridge_font_colors, bridge_number_formats
//   PythonMacroResults, PythonMacroOutcome
//   run_python_process       interpreter choice, the child, its output and results (py_child.cpp)
//   probe_interpreter, drain_child_pipe_thread, split_output_lines
//   PythonApplyResult, apply_python_results, write_cell_value, write_cell_text (py_results.cpp)
//   PythonRunState           a run in progress, as the workbook holds it
//   finish_python_run        the landing on the GUI thread (py_finish.cpp)
//   python_bridge_module     the bridge text built into the program (resources/tessarolune.py)
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "charts/macro_chart_request.h"
#include "model/cell.h"
#include "model/format/cell_format.h"
#include "platform/channel.h"
#include "platform/private_files.h"

struct KpiRecord;
struct Sheet;
struct Workbook;

// One float64 or UTF-8 string-view column per column label, one row per grid
// row, one record batch. Errors: "building DataFrame: {}" (two columns of one
// name), "creating {}: {}", "writing Arrow IPC: {}"; a file that failed midway is removed.
std::optional<std::string> write_sheet_arrow(const std::filesystem::path& path, const Sheet& sheet,
                                             OutputFileMode mode = OutputFileMode::Replace);

struct PythonRunRequest {
    std::filesystem::path run_dir;
    uint64_t default_sheet = 0;  // the active sheet when the run started, 0 when out of range
    std::string script_name = "macro.py";  // the macro's file as the user named it, for errors
};

// Creates "tessarolune-py-{pid}-{ns}" in TMPDIR (else /tmp) with mode 0700,
// failing on an existing name (a fresh name is tried), and writes
// tessarolune.py, macro.py, input_{i}.arrow and meta.json, each as a new file
// never reached through a link. Errors: "Couldn't create a run dir: {}",
// "writing {}: {}", an input frame's error; the directory is removed after
// any failure that follows its creation.
std::optional<std::string> prepare_python_run_dir(const std::vector<Sheet>& sheets, uint64_t active_sheet,
                                                  std::string_view macro_text, PythonRunRequest& request);

// The wall clock the run directory's name is read from; tests replace it.
struct PythonRunDirCalls {
    uint64_t (*now_ns)();
};
PythonRunDirCalls& python_run_dir_calls();

// One compact JSON object, keys in ascending byte order, no final newline.
// `active_sheet` is already clamped.
std::string write_python_meta(const std::vector<Sheet>& sheets, uint64_t active_sheet);

// One native_kpis object: exactly 13 keys, null for absent and non-finite values.
std::string python_meta_kpi_json(const KpiRecord& record);

// Every (row, column) that the sheet's format runs cover.
CellKeySet collect_range_cell_keys(const CellFormatRuns& runs);
// [r, c, "#RRGGBB"] for each candidate with a font colour (the CellStyle's over the format's).
struct BridgeFontColor {
    uint32_t row = 0, col = 0;
    std::string colour;
};
std::vector<BridgeFontColor> bridge_font_colors(const Sheet& sheet, const CellKeySet& cells);
// [r, c, kind, code] for each candidate with a number format other than General.
struct BridgeNumberFormat {
    uint32_t row = 0, col = 0;
    std::string kind, code;
};
std::vector<BridgeNumberFormat> bridge_number_formats(const Sheet& sheet, const CellKeySet& cells);

// What a run that ended normally left behind.
struct PythonMacroResults {
    std::vector<std::string> output_lines;
    std::optional<std::string> writes;  // writes.json, when present and UTF-8
    std::optional<std::string> charts;  // charts.json likewise
    std::map<std::string, std::shared_ptr<const std::string>> stamp_frames;  // "stamp_….arrow" → bytes
    uint64_t default_sheet = 0;
};

struct PythonMacroOutcome {
    std::optional<std::string> error;  // set: the run failed, `results` is empty
    PythonMacroResults results;
};

// Blocks until the child ends (or is cancelled) and always removes the run
// directory. Texts: "No Python found. Install uv (recommended) or point
// Tessarolune at a python.exe.", "Failed to launch Python: {}", "Waiting on
// Python failed: {}", "cancelled.", the last 10 non-blank lines of standard
// error, "Python exited with an error (no output).".
PythonMacroOutcome run_python_process(const PythonRunRequest& request, const std::atomic<bool>& cancel);

// Whether the program, found on PATH, ran with the arguments and exited 0.
bool probe_interpreter(const std::string& program, const std::vector<std::string>& args);

// Reads the pipe until it closes, or, once `give_up_at_ns` (monotonic; 0 for
// never) has passed, until nothing more arrives for a moment; closes it. A
// descriptor of -1 gives nothing.
std::string drain_child_pipe_thread(int fd, const std::atomic<uint64_t>& give_up_at_ns);

// Lines at line feeds, a carriage return before a line feed dropped, empty
// lines kept, none after a final line feed.
std::vector<std::string> split_output_lines(std::string_view text);

// What landing a run's results did.
struct PythonApplyResult {
    std::vector<std::string> output_lines;
    std::vector<MacroChartRequest> chart_requests;  // in file order
    uint64_t cells_written = 0;                     // value entries plus header and value cells of stamps
    // Per sheet, cells written on a sheet holding spill areas: such values are
    // kept and block the spill (recalc_all_sheets_keeping).
    std::vector<CellKeySet> spill_writes;
};

// Lands writes.json and the stamp frames in order and reads charts.json.
// Errors, before any cell is written: "parsing writes.json: {}", "writes.json:
// expected a JSON array", "workbook too large: {} cells (limit {})" (the
// budget: `cell_budget`, else the machine's). Elements past the worksheet's
// edge (origin counted) are skipped; stamped tables are cut there.
std::optional<std::string> apply_python_results(PythonMacroResults results, std::vector<Sheet>& sheets,
                                                PythonApplyResult& applied,
                                                std::optional<uint64_t> cell_budget = std::nullopt);
// Grows the grid to cover the cell, drops its formula, stores the cell.
void write_cell_value(Sheet& sheet, uint64_t row, uint64_t col, Cell cell);
// A formula when the first non-blank character is "=", else Text (Empty for "").
void write_cell_text(Sheet& sheet, uint64_t row, uint64_t col, std::string_view text);

// A Python macro in progress: the runner thread sends one outcome on the
// channel; the frame polls the receiver.
struct PythonRunState {
    ChannelReceiver<PythonMacroOutcome> outcome;
    std::string macro_name;
    uint64_t started_ns = 0;  // monotonic_ns at the start
    // Shared with the runner thread, which checks it while the child runs.
    std::shared_ptr<std::atomic<bool>> cancel;
};

// The GUI thread's landing of an outcome: undo as one action when the
// workbook is within the profile's macro limit, recalculation, charts and the
// status "Python {}: {} cell(s) changed…"; errors as "Python macro error: {}".
void finish_python_run(Workbook& wb, const std::string& name, PythonMacroOutcome outcome);

// Forgets the chosen interpreter, so the next run probes again (tests).
void forget_python_interpreter();

std::string_view python_bridge_module();
