// save_commands.h: Save and Save As, as the shortcuts and the File tab run them. The
// caller commits an open cell edit first. Both leave their outcome in the workbook:
// success empties the title (the tab label then comes from the path) and clears the
// error notice; a failure sets the notice "Save failed: {}" and changes nothing else.
//
// Index:
//   save_dialog_filters, saves_in_place, proposed_save_name
//   save_current_workbook, save_workbook_as
#pragma once
#include <filesystem>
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

// Writes in place when saves_in_place, else runs Save As.
void save_current_workbook(Workbook& wb);
// The save dialog of file_dialogs(); cancelling changes nothing.
void save_workbook_as(Workbook& wb);
