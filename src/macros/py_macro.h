// py_macro.h: the Python macro runner's records and steps.
//
// Index:
//   write_sheet_arrow      a sheet as an Arrow IPC input frame (py_input_frame.cpp)
#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "platform/private_files.h"

struct Sheet;

// One float64 or UTF-8 string-view column per column label, one row per grid
// row, one record batch. Errors: "building DataFrame: {}" (two columns of one
// name), "creating {}: {}", "writing Arrow IPC: {}"; a file that failed midway is removed.
std::optional<std::string> write_sheet_arrow(const std::filesystem::path& path, const Sheet& sheet,
                                             OutputFileMode mode = OutputFileMode::Replace);
