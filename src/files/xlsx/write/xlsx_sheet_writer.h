// xlsx_sheet_writer.h: one Sheet as a SpreadsheetML worksheet part.
//
// Index:
//   SheetPlacement, sheet_placement   where grid positions land in the file
//   cell_format_key_at                the key of one written cell
//   write_worksheet_part
//   append_cell_reference (numbers: append_xml_number, platform/xml_number.h)
//
// Every position is written at its worksheet address: grid index plus the
// sheet's origin, so a sheet whose data starts at C3 saves at C3. Under the
// "First row is header" flag the labels go in the row just above the grid
// when there is one (origin row >= 1); at origin row 0 they take row 1 and
// everything, formulas included, moves one row down.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "platform/xml_number.h"
#include "files/xlsx/write/xlsx_styles_writer.h"
#include "model/worksheet_limits.h"

struct Sheet;


struct SheetPlacement {
    uint64_t row_base = 0;  // 0-based file row of grid row 0
    uint64_t col_base = 0;  // 0-based file column of grid column 0
    std::optional<uint64_t> label_row;  // 0-based file row of the labels
    bool shift_formulas = false;        // rows moved down by one under the header flag
};
SheetPlacement sheet_placement(const Sheet& sheet, bool header);

CellFormatKey cell_format_key_at(const Sheet& sheet, uint64_t row, uint64_t col);

struct WorksheetPart {
    std::string text;
    std::optional<std::string> error;  // a position beyond the worksheet limits
    // Some anchor of a spill was written as a dynamic array (cm="1"): the package needs
    // its cell metadata part (xl/metadata.xml).
    bool dynamic_arrays = false;
};
WorksheetPart write_worksheet_part(const Sheet& sheet, bool selected_tab, bool header, StyleInterner& interner);

// "B7" for 0-based (row 6, column 1).
void append_cell_reference(std::string& out, uint64_t row, uint64_t col);
