// file_dialog.h: the native file-open dialog as the commands that ask for a
// file see it. The window supplies the real one (a dialog program started
// with an argument vector, never through a shell); tests supply a script.
#pragma once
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
