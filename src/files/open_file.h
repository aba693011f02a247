// open_file.h: the one entry through which a file's content becomes a Workbook's.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

struct Workbook;

struct OpenOptions {
    // Keep every formula's stored result as the file gave it (benchmarks compare with them);
    // otherwise formulas without a stored value, or every formula of a file asking for a full
    // calculation on load, are computed once the workbook is read.
    bool keep_stored_results = false;
};

// Clears history, caches and the macro, then reads workbook packages through
// load_workbook and everything else as delimited text. Failures go to the error notice.
void open_file(Workbook& wb, const std::filesystem::path& path, const OpenOptions& options);
inline void open_file(Workbook& wb, const std::filesystem::path& path) { open_file(wb, path, OpenOptions{}); }
// Whether the package's workbook part asks for a full calculation on load (calcPr).
bool package_asks_full_calculation(const std::filesystem::path& path);

// The lower-cased extension as open_file decides it; none for names such as ".csv",
// "name." or "..", and for extensions that are not UTF-8.
std::optional<std::string> file_extension_lower(const std::filesystem::path& path);
// The last normal component of the path; none when there is none or it is "..".
std::optional<std::string> path_file_name(const std::filesystem::path& path);
