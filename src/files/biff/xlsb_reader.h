// xlsb_reader.h: the .xlsb side of our spreadsheet-file reader (BIFF12 records in a zip).
//
// Index:
//   XlsbRecord, xlsb_next_record     one record: variable-length type and size
//   XLSB record numbers
//   XlsbReaderState                  sheets, strings, date kinds, the formula context
//   open_xlsb_reader                 workbook.bin, its relationships, styles, strings
//   xlsb_read_workbook_part, xlsb_read_styles_part, xlsb_read_strings_part
//   xlsb_read_sheet_part             rows and cells of one worksheet part
//   XlsbSheetPane, xlsb_read_sheet_pane, xlsb_sheet_pane   the first view's pane
//   read_xlsb_values, read_xlsb_formulas
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "files/biff/byte_cursor.h"
#include "files/biff/ptg_decompiler.h"
#include "files/load/reader_range.h"
#include "files/package/package_parts.h"
#include "files/package/zip_archive.h"
#include "files/sheet_places.h"
#include "files/xlsx/read/xlsx_reader.h"
#include "files/xlsx/read/xlsx_sheet_list.h"
#include "model/defined_name.h"
#include "model/sheet.h"

struct XlsbRecord {
    uint32_t type = 0;
    std::string_view body;
};

// The next record at the cursor. False at the end of the bytes (error empty) or, with
// a plain-English error, for a header or body past the end.
bool xlsb_next_record(ByteCursor& c, XlsbRecord& r, std::string& error);

enum : uint32_t {
    XLSB_ROW_HDR = 0, XLSB_CELL_BLANK = 1, XLSB_CELL_RK = 2, XLSB_CELL_ERROR = 3, XLSB_CELL_BOOL = 4,
    XLSB_CELL_REAL = 5, XLSB_CELL_ST = 6, XLSB_CELL_ISST = 7, XLSB_FMLA_STRING = 8, XLSB_FMLA_NUM = 9,
    XLSB_FMLA_BOOL = 10, XLSB_FMLA_ERROR = 11, XLSB_SST_ITEM = 19, XLSB_NAME = 39, XLSB_FMT = 44, XLSB_XF = 47,
    XLSB_CELL_RSTRING = 62, XLSB_BEGIN_WS_VIEW = 137, XLSB_END_WS_VIEW = 138, XLSB_BEGIN_SHEET_DATA = 145,
    XLSB_END_SHEET_DATA = 146, XLSB_PANE = 151, XLSB_WB_PROP = 153, XLSB_BUNDLE_SH = 156, XLSB_BEGIN_SST = 159, XLSB_END_SST = 160, XLSB_SUP_BOOK_SRC = 355,
    XLSB_SUP_SELF = 357, XLSB_SUP_SAME = 358, XLSB_SUP_TABS = 359, XLSB_EXTERN_SHEET = 362, XLSB_ARR_FMLA = 426, XLSB_SHR_FMLA = 427,
    XLSB_TABLE = 428, XLSB_BEGIN_FMTS = 615, XLSB_END_FMTS = 616, XLSB_BEGIN_CELL_XFS = 617,
    XLSB_END_CELL_XFS = 618, XLSB_SUP_ADDIN = 667,
};

struct XlsbReaderState {
    std::unique_ptr<ZipReader> archive;  // this reader's own
    std::vector<std::string> shared_strings;
    std::vector<uint8_t> cell_format_kinds;  // CELL_FORMAT_* per cell format
    bool date1904 = false;
    std::vector<XlsxSheetPart> sheets;
    std::vector<XlsxSheetMetadata> sheet_metadata;
    SheetPlaces sheet_places;  // of `sheets`, by name
    std::vector<std::string> sheet_relationship_ids;  // parallel to sheets, until the parts are known
    BiffFormulaContext formulas{BiffVersion::Biff12, {}, {}, {}, {}};
    std::vector<DefinedName> defined_names;  // the Name records whose formulas could be read
    // The load's stop (none by default): once requested, a sheet's read ends at its next row,
    // the styles' and shared strings' at their next record, and fails with "the load was stopped".
    std::stop_token stop;
};

// The parts where the package relationships name them when its workbook is a .bin
// part, else at their usual places under xl/. `stop` becomes the reader's: the styles and
// shared strings, read here, end at it as a sheet's read does.
bool open_xlsb_reader(XlsbReaderState& state, std::unique_ptr<ZipReader> archive, const PackageParts& parts,
                      std::string& error, std::stop_token stop = {});

// The parts' records; each fails with a plain-English error on a damaged record, and with
// "the load was stopped" once the state's stop is requested.
bool xlsb_read_workbook_part(std::string_view bytes, XlsbReaderState& state, std::string& error);
bool xlsb_read_styles_part(std::string_view bytes, XlsbReaderState& state, std::string& error);
bool xlsb_read_strings_part(std::string_view bytes, XlsbReaderState& state, std::string& error);
// Either range may be null. Formulas that cannot be decompiled are left out.
bool xlsb_read_sheet_part(const XlsbReaderState& state, std::string_view bytes, ValueRange* values,
                          FormulaRange* formulas, std::string& error);

// The pane of a worksheet's first view: frozen rows and columns (counted from the first),
// else a split that is not frozen; nothing for a sheet without one.
struct XlsbSheetPane {
    uint64_t rows = 0, cols = 0;
    std::optional<PaneSplit> split;
};
// From the start of a worksheet part; false while `head` ends before the first view does
// (or the sheet data begins), when more of the part would tell.
bool xlsb_read_sheet_pane(std::string_view head, XlsbSheetPane& out);
// Reads only as much of the sheet's part as holds its views. A damaged or missing part,
// or an unknown sheet, gives no pane.
XlsbSheetPane xlsb_sheet_pane(const XlsbReaderState& state, std::string_view sheet);

// Chart and dialog sheets give the empty range.
bool read_xlsb_values(XlsbReaderState& state, std::string_view sheet, ValueRange& out, std::string& error);
bool read_xlsb_formulas(XlsbReaderState& state, std::string_view sheet, FormulaRange& out, std::string& error);
