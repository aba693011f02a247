// whole_file.h: a file's bytes read whole into memory.
#pragma once
#include <filesystem>
#include <memory>
#include <string>

// None when the file cannot be read, or when it is larger than a quarter of
// the machine's memory (then *too_large is set, when given): such a file is
// left to a path that streams it.
std::shared_ptr<const std::string> read_whole_file(const std::filesystem::path& path, bool* too_large = nullptr);
