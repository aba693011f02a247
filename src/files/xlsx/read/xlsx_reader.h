// xlsx_reader.h: the xlsx/xlsm side of our spreadsheet-file reader.
//
// Index:
//   SheetKind, SheetVisibility, XlsxSheetPart, XlsxSheetMetadata, DefinedName
//   XlsxReaderState                 workbook-level state the cell reader consumes
//   open_xlsx_reader                the standard (sequential, tolerant) open
//   read_xlsx_cell_format_kinds     cellXfs -> date-time / duration / other
//   read_xlsx_shared_strings        sharedStrings.xml, streamed
//   read_string_item                one si / is element -> its text
//   XlsxReadError, read_xlsx_values, read_xlsx_formulas, read_xlsx_values_and_formulas   the cell reader
#pragma once
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "model/defined_name.h"
#include "files/package/package_parts.h"
#include "files/load/reader_range.h"
#include "files/sheet_places.h"
#include "files/xlsx/read/xlsx_reader_text.h"
#include "files/xlsx/read/xlsx_sheet_list.h"
#include "files/package/xml_reader.h"
#include "files/package/zip_archive.h"


enum class SheetKind : uint8_t { Worksheet = 0, DialogSheet = 1, ChartSheet = 2, MacroSheet = 3 };
enum class SheetVisibility : uint8_t { Visible = 0, Hidden = 1, VeryHidden = 2 };

struct XlsxSheetPart {
    std::string name;
    std::string part_path;  // empty when the workbook names no part for the sheet
};

struct XlsxSheetMetadata {
    std::string name;
    SheetKind kind = SheetKind::Worksheet;
    SheetVisibility visibility = SheetVisibility::Visible;
};

struct XlsxReaderState {
    std::unique_ptr<ZipReader> archive;  // this reader's own
    // Immutable once read, so readers cloned for other threads share one table.
    std::shared_ptr<const std::vector<std::string>> shared_strings = std::make_shared<const std::vector<std::string>>();
    std::vector<uint8_t> cell_format_kinds;  // CELL_FORMAT_* per cellXfs entry
    bool date1904 = false;
    std::vector<XlsxSheetPart> sheets;
    std::vector<XlsxSheetMetadata> sheet_metadata;
    SheetPlaces sheet_places;  // of `sheets`, by name
    std::vector<DefinedName> defined_names;
    // The load's stop (none by default): once requested, a sheet's read ends at its next
    // row with XlsxReadError::Stopped.
    std::stop_token stop;
};

// Reads the workbook part, its relationships, the styles and the shared strings
// through `archive`. Unknown sheet states count as visible and macro sheets are
// read as worksheets; a malformed workbook or shared-strings part fails.
bool open_xlsx_reader(XlsxReaderState& state, std::unique_ptr<ZipReader> archive, std::string& error);

// Relationship Id -> Target (unescaped). strict: an XML error or early end fails.
bool read_xlsx_relationships(std::string_view rels_xml, bool strict, RelationshipMap& map);
// Sheets, their parts and kinds, and date1904 from xl/workbook.xml. strict (the
// parallel open): an unknown state, relationship id or folder fails, and so does an
// early end; otherwise unknown states are visible and unknown folders worksheets.
bool read_xlsx_sheet_list(std::string_view workbook_xml, const PackageParts& parts, bool strict, XlsxReaderState& state,
                          std::string& error);

// strict: an XML error or early end fails (the parallel open); otherwise what was
// read before it is kept.
bool read_xlsx_cell_format_kinds(std::string_view styles_xml, bool strict, std::vector<uint8_t>& kinds);
// An absent part gives the empty list. Fails on an XML error or early end.
bool read_xlsx_shared_strings(ZipReader& zip, std::string_view part, std::vector<std::string>& out, std::string& error);
// Called just after the start tag of an si (or is) element; reads to its end tag.
// The text of its t elements, rich runs joined, phonetic runs left out.
bool read_string_item(XmlReader& r, std::string& out);

enum class XlsxReadError : uint8_t { None = 0, NotAWorksheet, SheetNotFound, MissingPart, XmlError, Stopped };

struct XlsxReadStatus {
    XlsxReadError error = XlsxReadError::None;
    std::string message;  // plain English
};

// Cells that have a value (the empty text counts) and formula cells without a
// cached value; shared strings resolved, 1904 dates moved to the 1900 system.
// With `formula_cells`, also where the formula cells are (row << 32 | col), in file order:
// the load inserts the formula map's keys with them before the formulas are read.
XlsxReadStatus read_xlsx_values(XlsxReaderState& state, std::string_view sheet, ValueRange& out,
                                std::vector<uint64_t>* formula_cells = nullptr);
// Non-empty formula texts without "=", shared formulas expanded per cell, array
// formulas on their anchor, data-table formulas left out.
XlsxReadStatus read_xlsx_formulas(XlsxReaderState& state, std::string_view sheet, FormulaRange& out);
// Both in one pass over the part: what the two calls above give, for half the reading.
XlsxReadStatus read_xlsx_values_and_formulas(XlsxReaderState& state, std::string_view sheet, ValueRange& values,
                                             FormulaRange& formulas);

// The rows of a worksheet whose part the load holds inflated (inflated_parts.h): the bytes
// between the sheetData tags, to be cut into runs of whole row elements at `row_tag`.
// False when the part is not held or has no such stretch; the whole-part read is then the one.
struct SheetDataInMemory {
    std::string part_path;
    std::string_view rows;      // into the kept part
    std::string row_tag;        // "<row", or with sheetData's prefix ("<x:row")
    size_t dimension_cells = 0; // the cells <dimension> spans, 0 when it says nothing usable
};
bool xlsx_sheet_data_in_memory(XlsxReaderState& state, std::string_view sheet, SheetDataInMemory& out);

// One run of rows read as read_xlsx_values_and_formulas reads the part, without the
// final sort. `declined` when only the whole part reads it right: a first row without its
// number (unless `at_start`, where sheetData begins). Its formula texts are made as the
// Sheet keeps them while the run reads. A shared cell whose group no anchor of the run
// precedes is left in `formulas` without a text, and listed in `deferred`: the runs before
// it know its anchor (sheet_runs.cpp). `anchors`: each group's last anchor. Groups are
// numbered in the run as their anchors come: `group_anchors` gives each one's anchor (its
// place in `formulas`), `group_of` each formula's group + 1 when its text is its anchor's
// moved, none off the sheet (else 0; formulas past its end too).
struct XlsxSharedAnchor {
    std::string si;
    SharedFormulaCut cut;  // its text, cut at its references
    uint32_t row = 0, col = 0;
    uint32_t group = 0;
};
struct XlsxDeferredShared {
    size_t index = 0;  // into formulas
    std::string si;
    size_t anchor_run = SIZE_MAX;  // once its text is made, the run and group of its anchor
    uint32_t anchor_group = 0;
};
struct XlsxRowRun {
    ValueRange values;
    std::vector<PreparedFormula> formulas;  // in file order, each position once
    std::vector<XlsxSharedAnchor> anchors;
    std::vector<XlsxDeferredShared> deferred;
    std::vector<uint32_t> group_anchors, group_of;
    XlsxReadStatus status;
    bool declined = false;
};
void read_xlsx_row_run(const XlsxReaderState& state, const std::string& part_path, std::string_view rows, bool at_start,
                       size_t reserve, XlsxRowRun& out);
