// open_path.cpp: a path opened from a workbook's window: a macro run, a load in
// place, or a request for a new tab.
#include "app/open_path.h"

#include "files/load/background_open.h"
#include "files/load/open_file.h"
#include "macros/lua_macro_run.h"
#include "model/workbook.h"

// The macro test comes first, so a macro runs even on a workbook without sheets and is never
// loaded as data or queued for a tab.
void open_path(Workbook& wb, const std::filesystem::path& path) {
    if (is_lua_macro_path(path)) {
        run_lua_macro_file(wb, path);
        return;
    }
    if (wb.sheets.empty()) {
        // An engaged open_on_thread both selects the background load and supplies its last
        // argument.
        if (wb.open_on_thread)
            start_background_open(wb, path, *wb.open_on_thread);
        else
            open_file(wb, path);
        return;
    }
    // Nothing is opened here: the request waits in wb.pending_open_requests, and this workbook's
    // sheets stay untouched.
    OpenRequest request;
    request.kind = OpenRequest::Kind::Path;
    request.path = path.string();
    wb.pending_open_requests.push_back(std::move(request));
}

const std::vector<FileDialogFilter>& open_dialog_filters() {
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid.
    static const std::vector<FileDialogFilter> filters{
        {"Spreadsheets", {"csv", "tsv", "txt", "xlsx", "xlsm", "xlsb", "xls", "ods"}},
        {"CSV / TSV / TXT", {"csv", "tsv", "txt"}},
        {"Excel / ODS", {"xlsx", "xlsm", "xlsb", "xls", "ods"}},
        {"Lua macro (*.zzz)", {"zzz"}},
        {"All files", {}},
    };
    return filters;
}

void open_file_dialog(Workbook& wb) {
    const FileDialogs& dialogs = file_dialogs();
    if (!dialogs.open) return;
    // A cancelled dialog and an empty path both end here without touching wb.
    if (std::optional<std::filesystem::path> path = dialogs.open(open_dialog_filters()); path && !path->empty())
        open_path(wb, *path);
}
