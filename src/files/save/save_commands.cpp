// save_commands.cpp: Save and Save As over save_workbook.
#include "files/save/save_commands.h"

#include <cstdio>

#include "files/save/save_workbook.h"
#include "model/workbook.h"
#include "platform/utf8.h"

// Interactive saves funnel through save_to, which hands the workbook to save_workbook and records
// the outcome in it. A plain save turns to the dialog when there is no path or its format is not
// written back, and stops at a prompt flag while unkept_contents is non-empty; answer_unkept_save
// picks up from there. Callers of save_to change the path and that list only after a successful
// write. save_after_cli_run bypasses dialog and prompt, takes the workbook as const and reports on
// standard error.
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
    // Only the last extension is dropped: "a.b.xls" has the stem "a.b" and is proposed as
    // "a.b.xlsx".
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
    // Records which edit count the file now matches; a failed save returned earlier, so the old
    // mark stays.
    wb.file_edit_counter = wb.edit_counter;
    return true;
}

void save_current_workbook(Workbook& wb) {
    if (!wb.path || !saves_in_place(*wb.path)) {
        save_workbook_as(wb);
        return;
    }
    // Tested after the Save As fallback, so a workbook bound for a new file is not asked about.
    if (!wb.unkept_contents.empty()) {
        wb.unkept_save_prompt = true;
        return;
    }
    save_to(wb, *wb.path);
}

std::string unkept_contents_text(const std::vector<std::string>& contents) {
    std::string out;
    for (size_t i = 0; i < contents.size(); ++i) {
        // With three items, i = 1 adds ", " and i = 2, the last, adds " and ".
        if (i > 0) out += i + 1 == contents.size() ? " and " : ", ";
        out += contents[i];
    }
    return out;
}

std::string unkept_save_question(const Workbook& wb) {
    return "This file contains " + unkept_contents_text(wb.unkept_contents) +
           " that Tessarolune cannot keep. Saving will remove them.";
}

std::optional<std::string> unkept_save_warning(const Workbook& wb, const std::filesystem::path& opened,
                                               const std::filesystem::path& target) {
    if (wb.unkept_contents.empty()) return std::nullopt;
    std::error_code ec;
    // Compares the files themselves, not their spelling, so "./a.xlsx" matches "a.xlsx". A target
    // that does not exist yet yields no warning, and the error code keeps that from throwing.
    if (!std::filesystem::equivalent(opened, target, ec) || ec) return std::nullopt;
    return "warning: saving over " + target.string() + ": not kept: " + unkept_contents_text(wb.unkept_contents);
}

void answer_unkept_save(Workbook& wb, UnkeptSaveAnswer answer) {
    // Lowered whatever the answer. After a cancel or a failed write the list is still filled, so
    // the next in-place save asks again.
    wb.unkept_save_prompt = false;
    if (answer == UnkeptSaveAnswer::SaveCopy) {
        save_workbook_as(wb);
    } else if (answer == UnkeptSaveAnswer::Overwrite && wb.path) {
        if (save_to(wb, *wb.path)) wb.unkept_contents.clear();
    }
}

void save_workbook_as(Workbook& wb) {
    const FileDialogs& dialogs = file_dialogs();
    if (!dialogs.save) return;
    std::optional<std::filesystem::path> chosen = dialogs.save(save_dialog_filters(), proposed_save_name(wb));
    if (!chosen || chosen->empty()) return;
    // The path moves only after the write succeeds, so a failed Save As leaves the workbook tied
    // to its earlier file.
    if (save_to(wb, *chosen)) {
        wb.path = *chosen;
        wb.unkept_contents.clear();  // the new file never held them
    }
}

int save_after_cli_run(const Workbook& wb, const std::optional<std::string>& opened, const std::string& target) {
    auto write_line = [](const std::string& text) {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fputc('\n', stderr);
    };
    // The warning only informs: the save still runs and the exit code ignores it.
    if (opened)
        if (std::optional<std::string> warning = unkept_save_warning(wb, *opened, target)) write_line(*warning);
    if (FileError error = save_by_extension(wb, target)) {
        write_line("error: save failed: " + *error);
        return 1;
    }
    write_line("saved " + target);
    return 0;
}
