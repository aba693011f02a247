// ods_reader.h: the OpenDocument spreadsheet side of our spreadsheet-file reader.
//
// Index:
//   ODS_MIMETYPE, ODS_REPEAT_CELL_LIMIT
//   OdsFrozenPane, OdsReaderState   the archive, the sheet list, the sheets read so far,
//                                   the names and the frozen panes
//   open_ods_reader           checks the package and reads content.xml once
//   read_ods_values, read_ods_formulas
//   iso_duration_days         "PT12H30M00S" -> 0.5208333
//
// content.xml holds every sheet, so one streamed pass reads them all and keeps
// their ranges until asked for; a range handed out is read again if asked twice.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "files/load/reader_range.h"
#include "files/package/zip_archive.h"
#include "files/xlsx/read/xlsx_reader.h"
#include "model/defined_name.h"

inline constexpr std::string_view ODS_MIMETYPE = "application/vnd.oasis.opendocument.spreadsheet";

// Repeated rows and columns can ask for billions of cells in a few bytes: a sheet
// whose cells would pass this many is refused instead.
inline constexpr uint64_t ODS_REPEAT_CELL_LIMIT = uint64_t(1) << 25;

struct OdsSheet {
    ValueRange values;
    FormulaRange formulas;
    std::string error;  // the sheet could not be read
    bool values_taken = false, formulas_taken = false;
};

struct OdsFrozenPane {
    std::string sheet;
    uint64_t rows = 0, cols = 0;
};

struct OdsReaderState {
    std::unique_ptr<ZipReader> archive;  // this reader's own
    std::vector<XlsxSheetMetadata> sheet_metadata;
    std::vector<OdsSheet> sheets;  // parallel to sheet_metadata
    // Named ranges and expressions, in A1 syntax; those inside a table are the table's.
    std::vector<DefinedName> defined_names;
    // Frozen rows and columns by sheet name, from the first view of settings.xml.
    std::vector<OdsFrozenPane> frozen_panes;
    uint64_t cell_limit = ODS_REPEAT_CELL_LIMIT;  // tests may lower it
    // The load's stop (none by default), set before the open: once requested, the pass over
    // content.xml ends at its next row and fails with "the load was stopped".
    std::stop_token stop;
};

// Reads the sheet list and every sheet from content.xml. Fails on a missing or
// malformed content part.
bool open_ods_reader(OdsReaderState& state, std::unique_ptr<ZipReader> archive, std::string& error);

// False with a plain-English error for an unknown sheet or one that could not be read.
bool read_ods_values(OdsReaderState& state, std::string_view sheet, ValueRange& out, std::string& error);
bool read_ods_formulas(OdsReaderState& state, std::string_view sheet, FormulaRange& out, std::string& error);

// An ISO 8601 duration of days, hours, minutes and seconds as a number of days;
// none for years or months (their length varies) or malformed text.
std::optional<double> iso_duration_days(std::string_view text);
