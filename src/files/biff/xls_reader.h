// xls_reader.h: the .xls side of our spreadsheet-file reader (BIFF8 records in the
// Workbook stream of a compound file).
//
// Index:
//   BiffRecord, biff_next_record    type:u16 size:u16 body
//   XLS record numbers
//   XlsReaderState                  sheets with their stream offsets, strings, date kinds
//   open_xls_reader                 compound file, workbook stream, globals substream
//   xls_read_globals, xls_read_sheet   the two substream kinds over stream bytes
//   read_xls_values, read_xls_formulas
#pragma once
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "files/biff/byte_cursor.h"
#include "files/biff/ptg_decompiler.h"
#include "files/load/reader_range.h"
#include "files/sheet_places.h"
#include "files/xlsx/read/xlsx_reader.h"
#include "model/defined_name.h"

struct BiffRecord {
    uint16_t type = 0;
    size_t offset = 0;  // of the header in the stream
    std::string_view body;
};

// False at the end of the stream (error empty) or, with a plain-English error, for a
// record past its end.
bool biff_next_record(ByteCursor& c, BiffRecord& r, std::string& error);

enum : uint16_t {
    XLS_FORMULA = 0x0006, XLS_EOF = 0x000A, XLS_EXTERNSHEET = 0x0017, XLS_NAME = 0x0018, XLS_DATEMODE = 0x0022,
    XLS_EXTERNNAME = 0x0023, XLS_FILEPASS = 0x002F, XLS_CONTINUE = 0x003C, XLS_WSBOOL = 0x0081,
    XLS_BOUNDSHEET = 0x0085, XLS_MULRK = 0x00BD, XLS_MULBLANK = 0x00BE, XLS_RSTRING = 0x00D6, XLS_XF = 0x00E0,
    XLS_SST = 0x00FC, XLS_LABELSST = 0x00FD, XLS_SUPBOOK = 0x01AE, XLS_BLANK = 0x0201, XLS_NUMBER = 0x0203,
    XLS_LABEL = 0x0204, XLS_BOOLERR = 0x0205, XLS_STRING = 0x0207, XLS_ARRAY = 0x0221, XLS_TABLE = 0x0236,
    XLS_RK = 0x027E, XLS_FORMAT = 0x041E, XLS_SHRFMLA = 0x04BC, XLS_BOF = 0x0809, XLS_PANE = 0x0041,
    XLS_WINDOW2 = 0x023E,
};

struct XlsReaderState {
    std::string stream;  // the Workbook stream
    std::vector<std::string> shared_strings;
    std::vector<uint8_t> cell_format_kinds;  // CELL_FORMAT_* per XF record
    bool date1904 = false;
    std::vector<XlsxSheetMetadata> sheet_metadata;
    std::vector<uint32_t> sheet_offsets;  // of each sheet's BOF in the stream, parallel
    SheetPlaces sheet_places;             // of sheet_metadata, by name
    BiffFormulaContext formulas{BiffVersion::Biff8, {}, {}, {}, {}};
    std::vector<DefinedName> defined_names;  // the NAME records whose formulas could be read
    // The load's stop (none by default): once requested, a sheet's read ends within a few
    // hundred records and fails with "the load was stopped".
    std::stop_token stop;
};

// Opens the compound file in `bytes`; encrypted and pre-BIFF8 workbooks are refused
// with "encrypted workbooks are not supported" and "unsupported BIFF version {}".
bool open_xls_reader(XlsReaderState& state, std::shared_ptr<const std::string> bytes, std::string& error);

// The globals substream at the start of `state.stream`.
bool xls_read_globals(XlsReaderState& state, std::string& error);
// The sheet substream whose BOF is at `offset`; either range may be null.
bool xls_read_sheet(const XlsReaderState& state, size_t offset, ValueRange* values, FormulaRange* formulas,
                    std::string& error);

// The frozen rows and columns of a worksheet (WINDOW2 frozen, then PANE); both 0 when
// it freezes none or the sheet is unknown.
struct XlsFrozenPane {
    uint64_t rows = 0, cols = 0;
};
XlsFrozenPane xls_frozen_pane(const XlsReaderState& state, std::string_view sheet);

// Chart and dialog sheets give the empty range.
bool read_xls_values(XlsReaderState& state, std::string_view sheet, ValueRange& out, std::string& error);
bool read_xls_formulas(XlsReaderState& state, std::string_view sheet, FormulaRange& out, std::string& error);
