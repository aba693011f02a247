// spreadsheet_reader.h: our spreadsheet-file reader, by format.
//
// Index:
//   SpreadsheetFormat, SheetKind, SheetVisibility, SheetInfo
//   SpreadsheetReader
//   open_spreadsheet_reader        detection by content, plain-English errors
//   spreadsheet_reader_set_stop    the load's stop, for every format
//   spreadsheet_sheet_names        every sheet, in workbook order
//   spreadsheet_defined_names      the names of the formats whose reader sees them
//   spreadsheet_frozen_pane        the same for frozen panes
//   spreadsheet_sheets             the same with kind and visibility
//   spreadsheet_value_range        typed values of a sheet, by name
//   spreadsheet_formula_range      formula texts of a sheet, by name
//
// Each reader owns its file handle or archive; there is no shared state, so two
// readers may read one file at once on two threads.
#pragma once
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "files/biff/xls_reader.h"
#include "files/biff/xlsb_reader.h"
#include "files/load/reader_range.h"
#include "files/ods/ods_reader.h"
#include "files/xlsx/read/xlsx_reader.h"

enum class SpreadsheetFormat : uint8_t { Xlsx = 0, Ods, Xlsb, Xls };

// Only the state of `format` is used.
struct SpreadsheetReader {
    SpreadsheetFormat format = SpreadsheetFormat::Xlsx;
    XlsxReaderState xlsx;
    OdsReaderState ods;
    XlsbReaderState xlsb;
    XlsReaderState xls;
};

struct SpreadsheetReaderOpen {
    std::unique_ptr<SpreadsheetReader> reader;  // null on failure
    std::string error;                          // plain English, shown after "Failed to open workbook: "
};

// A package's archive gets `held` (inflated_parts.h): the load's parts inflated once. The
// reader gets `stop` (spreadsheet_reader_set_stop); an .ods book, whose sheets are all read
// at the open, is stopped there too.
SpreadsheetReaderOpen open_spreadsheet_reader(const std::filesystem::path& path, InflatedParts* held = nullptr,
                                              std::stop_token stop = {});
// The load's stop, which every format's reader checks inside a sheet's read: once it is
// requested the read ends at its next row (a few hundred records in .xls) and fails with
// "the load was stopped".
void spreadsheet_reader_set_stop(SpreadsheetReader& reader, std::stop_token stop);

std::vector<std::string> spreadsheet_sheet_names(const SpreadsheetReader& reader);
// The defined names the reader saw (.ods, .xlsb, .xls); the .xlsx names come with the layout instead.
std::vector<DefinedName> spreadsheet_defined_names(const SpreadsheetReader& reader);
// Frozen rows and columns of a sheet, counted from the worksheet's first (.ods, .xlsb, .xls;
// the .xlsx panes come with the layout), and a split that is not frozen (.xlsb).
struct SpreadsheetFrozenPane {
    uint64_t rows = 0, cols = 0;
    std::optional<PaneSplit> split;
};
SpreadsheetFrozenPane spreadsheet_frozen_pane(const SpreadsheetReader& reader, std::string_view sheet);
const std::vector<XlsxSheetMetadata>& spreadsheet_sheets(const SpreadsheetReader& reader);

// Chart and dialog sheets give the empty range. False with a plain-English error
// when the sheet is unknown or its part is missing or malformed.
// `formula_cells` as read_xlsx_values fills them; left alone for the other formats.
bool spreadsheet_value_range(SpreadsheetReader& reader, std::string_view sheet, ValueRange& out, std::string& error,
                             std::vector<uint64_t>* formula_cells = nullptr);
bool spreadsheet_formula_range(SpreadsheetReader& reader, std::string_view sheet, FormulaRange& out, std::string& error);
