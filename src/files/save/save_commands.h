// save_commands.h: Save and Save As, as the shortcuts and the File tab run them. The
// caller commits an open cell edit first. Both leave their outcome in the workbook:
// success empties the title (the tab label then comes from the path) and clears the
// error notice; a failure sets the notice "Save failed: {}" and changes nothing else.
//
// Index:
//   save_dialog_filters, saves_in_place, proposed_save_name
//   save_current_workbook, save_workbook_as
//   unkept_contents_text, unkept_save_question, answer_unkept_save
//   unkept_save_warning, save_after_cli_run
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_dialog.h"

struct Workbook;

// "Excel Workbook" (xlsx), "CSV" (csv), "TSV" (tsv).
const std::vector<FileDialogFilter>& save_dialog_filters();
// Only .xlsx, .csv and .tsv (ASCII case) are written back to their own file: every
// other format would be replaced by an .xlsx under its old name.
bool saves_in_place(const std::filesystem::path& path);
// "{title or Book1}.xlsx" without a path; with one its stem ("workbook" when it has
// none or it is not valid UTF-8) and csv, tsv or else xlsx by its extension.
std::string proposed_save_name(const Workbook& wb);

// Writes in place when saves_in_place, else runs Save As. When the opened file holds
// contents a save does not write (Workbook::unkept_contents), nothing is written: the
// question's window is opened instead (Workbook::unkept_save_prompt).
void save_current_workbook(Workbook& wb);
// The save dialog of file_dialogs(); cancelling changes nothing.
void save_workbook_as(Workbook& wb);

// "comments", "comments and tables", "comments, pictures and tables".
std::string unkept_contents_text(const std::vector<std::string>& contents);
// "This file contains {list} that Tessarolune cannot keep. Saving will remove them."
std::string unkept_save_question(const Workbook& wb);

// The command-line modes' line before a save over the opened file that drops such
// contents: "warning: saving over {target}: not kept: {list}"; none otherwise.
std::optional<std::string> unkept_save_warning(const Workbook& wb, const std::filesystem::path& opened,
                                               const std::filesystem::path& target);
// The command-line modes' save after a run: that warning when it applies, then the save
// by the target's extension, with "saved {target}" or "error: save failed: {why}" on
// standard error. Returns the mode's exit code, 0 or 1.
int save_after_cli_run(const Workbook& wb, const std::optional<std::string>& opened, const std::string& target);

enum class UnkeptSaveAnswer { SaveCopy, Overwrite, Cancel };
// Closes the question: "Save a copy…" runs Save As, "Overwrite" saves in place (the
// file then no longer holds those contents), "Cancel" changes nothing.
void answer_unkept_save(Workbook& wb, UnkeptSaveAnswer answer);
