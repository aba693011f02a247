// file_commands.h: what the File tab's buttons and the Import setting do, apart
// from drawing them.
//
// Index:
//   FileTabCalls, file_tab_calls   the shell's open dialog, which the tab calls (the shell
//                                  sits above the ribbon and installs it; tests a fake)
//   file_new_command, file_reload_command, file_save_command
//   unchanged_since_file, set_first_row_is_header
#pragma once
struct Workbook;

struct FileTabCalls {
    void (*open_dialog)(Workbook&) = nullptr;  // the shell's open_file_dialog
};
FileTabCalls& file_tab_calls();

// With sheets a new tab is queued for after the frame; without, this workbook
// becomes a new one-sheet book, its cursor on A1.
void file_new_command(Workbook& wb);
// Reads the workbook's file again, dropping unsaved edits; nothing without a path.
void file_reload_command(Workbook& wb);
// Save (in place or through Save As) or Save As, after the open cell edit is written.
void file_save_command(Workbook& wb, bool save_as);

// No edit since the file was opened or last saved.
bool unchanged_since_file(const Workbook& wb);
// The Import setting: a changed value re-reads the open file at once when that loses
// nothing; with unsaved edits only the flag changes and the status line says when
// it applies.
void set_first_row_is_header(Workbook& wb, bool value);

inline constexpr const char* k_header_on_reload_status =
    "First row is header will apply on Reload; unsaved edits were kept.";
