// open_path.h: a path chosen inside a workbook's window (the open dialog, a
// pinned file, quick open, a dropped file), and the open dialog itself.
#pragma once
#include <filesystem>
#include <vector>

#include "platform/file_dialog.h"

struct Workbook;

// A Lua macro (extension "zzz" in any ASCII case) runs on this workbook; a
// workbook without sheets (the welcome screen) loads the file in place; any
// other opens in a new tab at the end of the frame (a queued OpenRequest).
void open_path(Workbook& wb, const std::filesystem::path& path);

// "Spreadsheets", "CSV / TSV / TXT", "Excel / ODS", "Lua macro (*.zzz)", "All files".
const std::vector<FileDialogFilter>& open_dialog_filters();
// The open dialog of file_dialogs(); the chosen path goes to open_path, a cancel does nothing.
void open_file_dialog(Workbook& wb);
