// load_workbook.cpp: the load roads of a workbook package.
//
// Index:
//   path choice and threads
//   read_sheets_with_reader       the general road
//   read_sheet_in_runs            a one-sheet book's rows on several threads
//   load_workbook
//
// Paths by profile for xlsx/xlsm: Max speed and Balanced read a one-sheet book in runs
// of rows and a larger book with the parallel values loader, each falling back to the
// general road with the formula pre-read thread; Low and Min memory read values and
// formulas sheet by sheet. Other packages always take the general road. Every thread
// started here is joined on every path out.
#include "files/load/load_workbook.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include "files/load/apply_layout.h"
#include "formula/parse/defined_names.h"
#include "files/load/formula_text_reader.h"
#include "files/package/inflated_parts.h"
#include "files/load/layout_reader.h"
#include "files/load/load_progress.h"
#include "files/load/load_stages.h"
#include "files/load/parallel_values.h"
#include "files/load/load_trace.h"
#include "files/load/open_file.h"
#include "files/load/sheet_from_range.h"
#include "files/load/spreadsheet_reader.h"
#include "files/xlsx/read/xlsx_reader.h"
#include "files/load/sheet_runs.h"
#include "platform/clock.h"
#include "platform/processor_count.h"
#include "files/package/ooxml_helpers.h"
#include "platform/environment.h"

// ---------------------------------------------------------------- path choice and threads

uint32_t parse_auto_calc_frames(const std::optional<std::string>& value) {
    if (!value) return 0;
    std::string_view v = *value;
    if (!v.empty() && v[0] == '+') v.remove_prefix(1);
    if (v.empty()) return 0;
    uint64_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (uint64_t)(c - '0');
        if (n > UINT32_MAX) return 0;
    }
    return (uint32_t)n;
}

// A thread whose result is read only after its join; an exception inside the body
// counts as an abnormal end and leaves the slot empty.
template <class T>
struct JoinedThread {
    std::optional<T> result;
    std::thread thread;
    ~JoinedThread() { join(); }
    void join() {
        if (thread.joinable()) thread.join();
    }
};

static void name_this_thread(const char* name) { pthread_setname_np(pthread_self(), name); }

// False when no thread could be started; the caller then reads formulas itself.
static bool start_preread_thread(std::thread& thread, FormulaHandover& handover, std::filesystem::path path,
                                 InflatedParts* in_memory, std::stop_token stop) {
    inflated_parts_enter(in_memory);  // left on the thread once it has read every sheet
    try {
        thread = std::thread([&handover, path = std::move(path), in_memory, stop = std::move(stop)]() {
            name_this_thread("qx-preread");
            run_formula_preread(handover, path, in_memory, stop);
        });
    } catch (...) {
        inflated_parts_leave(in_memory);
        return false;
    }
    return true;
}

static void start_layout_thread(JoinedThread<WorkbookVisuals>& slot, std::filesystem::path path, bool streaming,
                                InflatedParts* in_memory, std::stop_token stop) {
    slot.thread = std::thread([&slot, path = std::move(path), streaming, in_memory, stop = std::move(stop)]() mutable {
        name_this_thread("qx-layout");
        InflatedPartsLease lease{in_memory};
        try {
            std::optional<WorkbookVisuals> v = load_layout_thread(std::move(path), streaming, in_memory, stop);
            if (v) slot.result = std::move(*v);
        } catch (...) {
            slot.result.reset();
        }
    });
}

// ---------------------------------------------------------------- general road

// Reads every sheet through our spreadsheet-file reader. On failure sets the
// error notice and returns false; the Workbook's sheets are left alone.
// Without formulas_by_sheet, `formula_cells` gets where each sheet's formula cells are.
// `opened`: the reader, when the runs of a one-sheet book opened it and fell back.
static bool read_sheets_with_reader(Workbook& wb, const std::filesystem::path& path, bool formulas_by_sheet,
                                    InflatedParts* in_memory, std::vector<std::vector<uint64_t>>& formula_cells,
                                    SpreadsheetReaderOpen&& opened, uint64_t& missing_strings,
                                    LoadProgress* progress) {
    if (!opened.reader) opened = open_spreadsheet_reader(path, in_memory, load_progress_stop_token(progress));
    if (!opened.reader) {
        load_progress_check_stop(progress);  // an .ods book is read at the open
        wb.error_notice = "Failed to open workbook: " + opened.error;
        return false;
    }
    SpreadsheetReader& reader = *opened.reader;
    spreadsheet_reader_set_stop(reader, load_progress_stop_token(progress));  // checked inside each sheet's read
    std::vector<std::string> names = spreadsheet_sheet_names(reader);
    if (names.empty()) {
        wb.error_notice = "Workbook contains no sheets.";
        return false;
    }
    std::vector<Sheet> sheets;
    sheets.reserve(names.size());
    CellBudget budget(wb.cell_limit);
    formula_cells.assign(formulas_by_sheet ? 0 : names.size(), {});
    load_progress_enter(progress, LOAD_STEP_CELLS, (uint32_t)names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        load_progress_check_stop(progress);
        const std::string& name = names[i];
        ValueRange values;
        std::string error;
        const bool read = spreadsheet_value_range(reader, name, values, error, formulas_by_sheet ? nullptr : &formula_cells[i]);
        if (!read) {
            load_progress_check_stop(progress);  // a read that stopped part way is no fault of the file
            wb.error_notice = "Failed to read sheet '" + name + "': " + error;
            return false;
        }
        missing_strings += values.missing_shared_strings;
        if (std::optional<std::string> refusal = take_cells(budget, range_grid_cells(values, wb.first_row_is_header))) {
            wb.error_notice = "Failed to open workbook: " + *refusal;
            return false;
        }
        FormulaRange formulas;
        bool have_formulas = false;
        if (formulas_by_sheet) {
            std::string ignored;
            have_formulas = spreadsheet_formula_range(reader, name, formulas, ignored);
            load_progress_check_stop(progress);  // a stopped read is not a sheet without formulas
        }
        sheets.push_back(range_to_sheet(name, values, have_formulas ? &formulas : nullptr, wb.first_row_is_header));
        // Frozen panes count worksheet rows and columns; the grid starts at its origin.
        Sheet& sheet = sheets.back();
        const SpreadsheetFrozenPane pane = spreadsheet_frozen_pane(reader, name);
        sheet.frozen_rows = pane.rows > sheet.origin_row ? pane.rows - sheet.origin_row : 0;
        sheet.frozen_cols = pane.cols > sheet.origin_col ? pane.cols - sheet.origin_col : 0;
        sheet.pane_split = pane.split;  // in worksheet cells, as the .xlsx layout keeps it
        load_progress_part_done(progress);
    }
    wb.sheets = std::move(sheets);
    wb.active_sheet = 0;
    wb.defined_names = spreadsheet_defined_names(reader);
    expand_sheet_defined_names(wb.sheets, wb.defined_names);
    return true;
}

// ---------------------------------------------------------------- one sheet in runs of rows

// A one-sheet book whose part the load holds: its rows read in runs on several threads
// (sheet_runs.h). False, changing nothing but `opened` (the reader, for the general road
// to go on with), when the runs fall back to that path.
static bool read_sheet_in_runs(Workbook& wb, const std::filesystem::path& path, InflatedParts* in_memory,
                               SpreadsheetReaderOpen& opened, bool& failed, uint64_t& missing_strings,
                               LoadProgress* progress) {
    failed = false;
    opened = open_spreadsheet_reader(path, in_memory);
    if (!opened.reader || opened.reader->format != SpreadsheetFormat::Xlsx) return false;
    opened.reader->xlsx.stop = load_progress_stop_token(progress);  // each run ends at its next row
    std::vector<std::string> names = spreadsheet_sheet_names(*opened.reader);
    if (names.size() != 1) return false;
    Sheet sheet;
    std::string refusal;
    CellBudget budget(wb.cell_limit);
    // The layout thread and the caller each keep a processor: a run thread more would only
    // take turns with them.
    const unsigned processors = processor_count();
    const unsigned threads = std::min(8u, processors > 4 ? processors - 2 : std::max(2u, processors));
    FormulaGroups groups;
    switch (load_sheet_in_runs(opened.reader->xlsx, names[0], threads, wb.first_row_is_header, budget, sheet, refusal,
                                    &missing_strings, progress, &groups)) {
    case SheetRunsRead::FellBack: return false;
    case SheetRunsRead::Refused:
        wb.error_notice = "Failed to open workbook: " + refusal;
        failed = true;
        return true;
    case SheetRunsRead::Done: break;
    }
    wb.sheets.clear();
    wb.sheets.push_back(std::move(sheet));
    wb.active_sheet = 0;
    hand_over_formula_groups(wb, 0, std::move(groups));
    return true;
}

// ---------------------------------------------------------------- load_workbook

// A shared-string cell whose index the table lacks (or a book without the table) is left
// empty and counted; the load notes the count in the status line.

static void read_embedded_macro(Workbook& wb, const std::filesystem::path& path) {
    std::string error;
    std::unique_ptr<ZipReader> zip = zip_open_file(path, &error);
    if (!zip) return;
    std::optional<std::string> text = read_zip_part_string(*zip, "xl/lua/macro.lua");
    if (!text) return;
    wb.embedded_macro = EmbeddedMacro{path_file_name_or_workbook(path), std::move(*text)};
    wb.status_line = "This workbook has a Lua macro \xE2\x80\x94 Formulas \xE2\x96\xB8 Macros \xE2\x96\xB8 Run embedded";
}

void load_workbook(Workbook& wb, const std::filesystem::path& path, LoadProgress* progress) {
    wb.error_notice.reset();
    const bool tracing = load_trace_enabled();
    const uint64_t t0 = monotonic_ns();
    StageScope stage(STAGE_PATH_VALUES, LOAD_STAGE_OTHER);
    const std::string ext = file_extension_lower(path).value_or(std::string());
    const bool package = ext == "xlsx" || ext == "xlsm";
    const PerfProfile profile = wb.perf_profile;

    // The sheet part of a one-sheet book, which every reader parses, inflated once: outlives
    // all the threads. A book of several sheets spreads its readers over the parts and streams
    // them, as do the memory-saving profiles: holding every part inflated until all paths end
    // would raise the load's peak by their whole size for little time saved.
    const bool fast_profile = profile == PerfProfile::MaxSpeed || profile == PerfProfile::Balanced;
    const bool one_sheet = package && fast_profile && xlsx_listed_sheet_count(path) == std::optional<size_t>(1);
    InflatedParts inflated;
    inflated.stop = load_progress_stop_token(progress);  // a part's inflate ends between its chunks
    InflatedParts* in_memory = one_sheet ? &inflated : nullptr;
    inflated_parts_enter(in_memory);
    InflatedPartsLease values_lease{in_memory};
    // Declared first so it is joined last, after the pre-read thread.
    JoinedThread<WorkbookVisuals> layout;
    // The hand-over outlives the thread that fills it.
    FormulaHandover handover;
    JoinedThread<bool> preread;
    if (package && profile != PerfProfile::MinMemory) {
        inflated_parts_enter(in_memory);  // left on the thread
        try {
            start_layout_thread(layout, path, profile == PerfProfile::LowMemory, in_memory, load_progress_stop_token(progress));
        } catch (...) {
            inflated_parts_leave(in_memory);
        }  // no thread: the layout is streamed after the values instead
    }
    bool values_done = false;
    bool formulas_by_sheet = true;
    SpreadsheetReaderOpen opened;  // a reader opened for the runs, kept when they fall back
    uint64_t missing_strings = 0;  // shared-string cells left empty, of the path that read the values

    if (package && fast_profile) {
        // A one-sheet book is the general road's: the parallel one would only list it again.
        std::string refusal;
        std::optional<std::vector<Sheet>> sheets;
        if (!one_sheet)
            sheets = load_xlsx_values_parallel(path, wb.first_row_is_header, wb.cell_limit, &refusal, &missing_strings,
                                               progress);
        load_progress_check_stop(progress);  // a stopped share is no reason to read again
        bool refused = false;
        if (one_sheet) load_progress_enter(progress, LOAD_STEP_CELLS);
        const bool in_runs = one_sheet && read_sheet_in_runs(wb, path, in_memory, opened, refused, missing_strings, progress);
        load_progress_check_stop(progress);
        if (in_runs) {
            if (refused) return;  // threads join on the way out
            values_done = true;
        } else if (sheets) {
            wb.sheets = std::move(*sheets);
            wb.active_sheet = 0;
            values_done = true;
        } else if (!refusal.empty()) {
            wb.error_notice = "Failed to open workbook: " + refusal;
            return;  // threads join on the way out
        } else {
            formulas_by_sheet =
                !start_preread_thread(preread.thread, handover, path, in_memory, load_progress_stop_token(progress));
        }
    }
    std::vector<std::vector<uint64_t>> formula_cells;
    if (!values_done && !read_sheets_with_reader(wb, path, formulas_by_sheet, in_memory, formula_cells, std::move(opened),
                                                 missing_strings, progress))
        return;  // threads join on the way out
    opened = SpreadsheetReaderOpen{};
    values_lease.leave();

    wb.path = path;
    if (tracing) write_trace_line("[load] values parsed: ", t0);

    wb.auto_calc_frames = parse_auto_calc_frames(env_text("QX_AUTO_CALC"));

    load_progress_check_stop(progress);
    load_progress_enter(progress, LOAD_STEP_FORMULAS);
    if (preread.thread.joinable()) {
        attach_preread_formulas(handover, wb.sheets, &formula_cells);
        preread.join();
    }
    if (tracing) write_trace_line("[load] formulas joined+merged: ", t0);

    wb.selection.reset();  // the file's own cursor, if it saved one, comes with its visuals
    if (package) {
        std::optional<WorkbookVisuals> visuals;
        load_progress_check_stop(progress);
        load_progress_enter(progress, LOAD_STEP_LAYOUT);
        StageScope lease(STAGE_PATH_LAYOUT, LOAD_STAGE_OTHER);
        if (layout.thread.joinable()) {
            StageScope wait(LOAD_STAGE_WAIT);
            layout.join();
            visuals = std::move(layout.result);
        } else {
            visuals = load_workbook_visuals_streaming(path, nullptr, load_progress_stop_token(progress));
        }
        load_progress_check_stop(progress);  // a stopped layout read gave no layout
        if (visuals) {
            StageScope storage(LOAD_STAGE_STORAGE);
            apply_workbook_visuals(wb, std::move(*visuals));
        }
        if (tracing) write_trace_line("[load] visuals joined+applied: ", t0);
        read_embedded_macro(wb, path);
    }
    if (missing_strings) {
        std::string note = "shared strings missing: " + std::to_string(missing_strings) + " cells left empty";
        wb.status_line = wb.embedded_macro && wb.status_line ? *wb.status_line + " \xC2\xB7 " + note : note;
    }
    std::optional<Selection> opened_at = wb.selection;
    reset_selection_and_editing(wb);
    wb.selection = opened_at;
}
