// file_dialog.h: the native file dialogs as the commands that ask for a file see
// them. The process's dialogs are zenity's, started with an argument vector (never
// through a shell) and waited for, so the window blocks while one is shown; tests
// put a script of their own in file_dialogs().
//
// Index:
//   FileDialogFilter, OpenFileDialog, SaveFileDialog, OpenFilesDialog, OpenFoldersDialog
//   FileDialogs, file_dialogs        the process's dialogs
//   file_dialogs_shown               for the window to drop what came in meanwhile
//   zenity_*_args, zenity_file_dialogs
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct FileDialogFilter {
    std::string name;                     // "Lua macro (*.zzz)"
    std::vector<std::string> extensions;  // without the dot; empty: any file
};

// The chosen path, none when the user cancelled.
using OpenFileDialog = std::function<std::optional<std::filesystem::path>(const std::vector<FileDialogFilter>& filters)>;
// The same for a file to write, the field filled with the proposed file name.
using SaveFileDialog = std::function<std::optional<std::filesystem::path>(const std::vector<FileDialogFilter>& filters,
                                                                          const std::string& proposed_name)>;
// Several files or folders; empty when cancelled.
using OpenFilesDialog = std::function<std::vector<std::filesystem::path>(const std::vector<FileDialogFilter>& filters)>;
using OpenFoldersDialog = std::function<std::vector<std::filesystem::path>()>;

struct FileDialogs {
    OpenFileDialog open;
    SaveFileDialog save;
    OpenFilesDialog open_files;
    OpenFoldersDialog open_folders;
};

// Starts as zenity_file_dialogs().
FileDialogs& file_dialogs();

// How many of zenity's dialogs have ended in this process: keys and clicks the window
// got while one was shown are dropped when it closes.
uint64_t file_dialogs_shown();

// zenity's arguments (without the program name). Filter patterns match either letter case.
std::vector<std::string> zenity_open_args(const std::vector<FileDialogFilter>& filters, bool multiple);
std::vector<std::string> zenity_save_args(const std::vector<FileDialogFilter>& filters, const std::string& proposed_name);
std::vector<std::string> zenity_folders_args();
// zenity's reply: one path per line; none for a cancel (exit code not 0) or no output.
std::vector<std::filesystem::path> zenity_reply_paths(int exit_code, const std::string& output);
FileDialogs zenity_file_dialogs();
