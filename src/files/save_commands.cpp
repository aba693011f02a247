// save_commands.cpp: Save and Save As over save_workbook.
#include "files/save_commands.h"

#include "files/save_workbook.h"
#include "model/workbook.h"
#include "platform/utf8.h"

// Both commands end in save_to, which writes through save_workbook and stores either the error
// notice or the clean state in the workbook. Save passes the current path, or turns to Save As
// when that path is missing or not written back; Save As adopts the chosen path only once the
// write succeeds.
const std::vector<FileDialogFilter>& save_dialog_filters() {
    static const std::vector<FileDialogFilter> filters{
        {"Excel Workbook", {"xlsx"}}, {"CSV", {"csv"}}, {"TSV", {"tsv"}}};
    return filters;
}

bool saves_in_place(const std::filesystem::path& path) {
    std::string ext = save_path_extension(path);
    return ext == "xlsx" || ext == "csv" || ext == "tsv";
}

std::string proposed_save_name(const Workbook& wb) {
    if (!wb.path) return (wb.title.empty() ? std::string("Book1") : wb.title) + ".xlsx";
    // A path ending in a separator has no file name, so it takes the "workbook" fallback below.
    std::string stem = wb.path->filename().empty() ? std::string() : wb.path->stem().string();
    if (stem.empty() || stem == "." || stem == ".." || !utf8_is_valid(stem)) stem = "workbook";
    std::string ext = save_path_extension(*wb.path);
    return stem + "." + (ext == "csv" || ext == "tsv" ? ext : std::string("xlsx"));
}

// Save's outcome; the path is set only by a successful Save As.
static bool save_to(Workbook& wb, const std::filesystem::path& path) {
    FileError error = save_workbook(wb, path);
    if (error) {
        wb.error_notice = "Save failed: " + *error;
        return false;
    }
    wb.title.clear();
    wb.error_notice.reset();
    // Reached only after a successful write, so a failure keeps the earlier mark.
    wb.file_edit_counter = wb.edit_counter;
    return true;
}

void save_current_workbook(Workbook& wb) {
    if (!wb.path || !saves_in_place(*wb.path)) {
        save_workbook_as(wb);
        return;
    }
    save_to(wb, *wb.path);
}

void save_workbook_as(Workbook& wb) {
    const FileDialogs& dialogs = file_dialogs();
    if (!dialogs.save) return;
    std::optional<std::filesystem::path> chosen = dialogs.save(save_dialog_filters(), proposed_save_name(wb));
    // A cancelled dialog and an empty path both end here, before any state changes.
    if (!chosen || chosen->empty()) return;
    if (save_to(wb, *chosen)) wb.path = *chosen;
}
