// bloomberg_cli.cpp: the --check-bbg and --flds modes. Results go to standard output,
// the summary and errors to standard error.
#include "bloomberg/bloomberg_cli.h"

#include <cstdio>

#include "bloomberg/bloomberg_blocking.h"
#include "formula/functions/bloomberg_check.h"
#include "files/load/open_file.h"
#include "formula/parse/ref_rewrite.h"
#include "model/workbook.h"

// Runs two command-line jobs and turns their outcome into an exit code. The check loads a workbook
// without a window and prints each problem the sheet checker reports, while the field search
// starts a worker and blocks until its hits arrive or it fails. Both send tab-separated lines
// through this helper, which writes by length, so a zero byte in the text does not cut the line
// short.
static void write_line(FILE* f, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fputc('\n', f);
}

int cli_check_bbg(const std::string& workbook_path, PerfProfile profile) {
    Workbook wb = new_workbook_record();
    wb.perf_profile = profile;
    open_headless_file(wb, workbook_path);
    if (wb.error_notice) {
        write_line(stderr, "error: couldn't load " + workbook_path + ": " + *wb.error_notice);
        return 2;
    }
    uint64_t formulas = 0, problems = 0;
    for (const Sheet& sheet : wb.sheets) {
        SheetBloombergCheck check = check_sheet_bloomberg_formulas(sheet);
        formulas += check.formulas;
        problems += check.problems.size();
        for (const auto& [key, problem] : check.problems) {
            // The worksheet address: grid indexes count from the sheet's origin.
            uint32_t row = key.row + sheet.origin_row, col = key.col + sheet.origin_col;
            write_line(stdout, sheet.name + "\t" + format_range_address(row, col, row, col) + "\t" + problem);
        }
    }
    // Flushed before the summary, so that problem lines come first when both streams go to the
    // same place.
    std::fflush(stdout);
    write_line(stderr, "checked " + std::to_string(formulas) + " BDP/BDH formula(s): " + std::to_string(problems) +
                           " problem(s)");
    return problems > 0 ? 1 : 0;
}

int cli_flds(const std::string& query, const std::optional<std::string>& security) {
    // An empty repaint handle will do, since the search polls the cache instead of waiting for a
    // frame.
    std::shared_ptr<BloombergClient> client = start_bbg_worker(RepaintHandle{});
    FieldSearchOutcome found = bbg_field_search(*client, query, security);
    if (found.error) {
        write_line(stderr, "error: " + *found.error);
        return 1;
    }
    // A hit without a value still gets its last tab, so the column count stays at four.
    for (const FieldSearchHit& hit : found.hits)
        write_line(stdout, hit.mnemonic + "\t" + hit.description + "\t" + hit.datatype + "\t" + hit.value.value_or(""));
    std::fflush(stdout);
    return 0;
}
