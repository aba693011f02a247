// save_workbook.h: the one entry that writes a workbook to a file.
//
// Index:
//   save_workbook          by extension: csv/tsv as delimited text, else .xlsx
//   save_xlsx              the .xlsx package, whatever the extension
//   save_by_extension      save_workbook for .xlsx, .csv and .tsv, a refusal for others
//   save_path_extension    the lower-cased extension that picks the format
//
// Every save replaces its file atomically (platform/atomic_file.h): on any
// failure the previous file is left byte for byte as it was.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "platform/atomic_file.h"

struct Workbook;

// Empty on success, otherwise an English message for "Save failed: {}".
FileError save_workbook(const Workbook& wb, const std::filesystem::path& path);
FileError save_xlsx(const Workbook& wb, const std::filesystem::path& path);
// The command-line saves: the format from the extension, as Save does; any other
// extension is refused ("{path}: cannot save this file type (use .xlsx, .csv or .tsv)").
FileError save_by_extension(const Workbook& wb, const std::filesystem::path& path);

// ASCII lower-cased text after the file name's last '.'; empty when there is
// no file name, the name is "..", has no '.', its only '.' is its first
// character, or the text after the '.' is not valid UTF-8.
std::string save_path_extension(const std::filesystem::path& path);
