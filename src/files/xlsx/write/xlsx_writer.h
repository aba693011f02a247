// xlsx_writer.h: a whole workbook as the bytes of one .xlsx package.
//
// Index:
//   XlsxBytes
//   write_xlsx_workbook
//   final_sheet_names
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/defined_name.h"

struct Sheet;

struct XlsxBytes {
    std::string bytes;
    std::optional<std::string> error;  // set on failure; bytes are then empty
};

// Built entirely in memory; touches no file. The defined names go to the workbook part
// (a name scoped to a sheet no longer there is left out).
XlsxBytes write_xlsx_workbook(const std::vector<Sheet>& sheets, bool header,
                              std::optional<std::string_view> macro_text,
                              const std::vector<DefinedName>& defined_names = {});

// The names written to the workbook part: control characters removed,
// forbidden characters replaced by '_', trimmed, at most 31 characters,
// unique ignoring ASCII case.
std::vector<std::string> final_sheet_names(const std::vector<Sheet>& sheets);
