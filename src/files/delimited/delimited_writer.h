// delimited_writer.h: one sheet as CSV or TSV text.
//
// Index:
//   append_delimited_field    one field, quoted only when it must be
//   write_delimited_sheet     the sheet's records into an atomic file
//
// Records end with LF; a field is quoted when it holds the delimiter, '"',
// CR or LF, with inner quotes doubled; a record of one empty field is "".
// Every record is padded to the sheet's column count (the larger of the
// label count and the longest row), so rows the loader trimmed still save.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/atomic_file.h"

struct Sheet;

void append_delimited_field(std::string& out, std::string_view field, char delimiter);

// Labels first when `header` is set; each cell as its display text.
FileError write_delimited_sheet(const Sheet& sheet, bool header, char delimiter, const std::filesystem::path& path);
