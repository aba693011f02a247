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
