// file_commands.cpp: the File tab's commands.
#include "ribbon/file_commands.h"

#include "files/load/open_file.h"
#include "files/save/save_commands.h"
#include "formula/calc/recalc_edits.h"
#include "model/workbook.h"

// The single instance is created on the first call and shared by all callers. Its open_dialog
// stays null until someone assigns it.
FileTabCalls& file_tab_calls() {
    static FileTabCalls calls;
    return calls;
}

void file_new_command(Workbook& wb) {
    if (wb.sheets.empty()) {
        new_workbook(wb);
        wb.selection = Selection{0, 0, 0, 0};  // typing goes to A1 at once
        return;
    }
    // A workbook that has sheets is left untouched here; only the request is queued.
    OpenRequest request;
    request.kind = OpenRequest::Kind::NewWorkbook;
    wb.pending_open_requests.push_back(std::move(request));
}

void file_reload_command(Workbook& wb) {
    if (!wb.path) return;
    std::filesystem::path path = *wb.path;  // open_file replaces wb.path
    open_file(wb, path);
}

void file_save_command(Workbook& wb, bool save_as) {
    // Must come before either save, or text still in the open cell editor would be missing from
    // the file.
    commit_pending_range_edit(wb);
    if (save_as)
        save_workbook_as(wb);
    else
        save_current_workbook(wb);
}

bool unchanged_since_file(const Workbook& wb) { return wb.edit_counter == wb.file_edit_counter; }

void set_first_row_is_header(Workbook& wb, bool value) {
    if (wb.first_row_is_header == value) return;
    wb.first_row_is_header = value;
    if (!wb.path) return;
    // The flag is already stored at this point, so returning early keeps both the new setting and
    // the edits.
    if (!unchanged_since_file(wb)) {
        wb.status_line = k_header_on_reload_status;
        return;
    }
    // Copied for the same reason as in file_reload_command.
    std::filesystem::path path = *wb.path;
    open_file(wb, path);
}
