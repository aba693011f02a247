// load_workbook_parallel.h: the parallel values road for xlsx and xlsm.
#pragma once
#include <filesystem>
#include <optional>
#include <vector>

#include "model/sheet.h"

// The Sheets of the workbook, values and formulas in, or nothing: the caller then
// takes the general road, which reports any real failure.
std::optional<std::vector<Sheet>> load_xlsx_values_parallel(const std::filesystem::path& path, bool first_row_is_header);
