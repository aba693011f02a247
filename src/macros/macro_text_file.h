// macro_text_file.h: a macro file read whole as UTF-8 text.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

struct MacroTextFile {
    std::optional<std::string> text;
    std::string error;  // the reason when there is no text
};

// The whole file; a file that is not valid UTF-8 is refused like an unreadable one.
MacroTextFile read_macro_text_file(const std::filesystem::path& path);
// "Couldn't read macro {path}: {reason}", the path exactly as given.
std::string macro_read_failure_text(const std::filesystem::path& path, const std::string& reason);
