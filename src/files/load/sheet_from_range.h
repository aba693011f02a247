// sheet_from_range.h: Sheets built from the reader's value and formula ranges.
//
// Index:
//   range_to_sheet         value range (+ formulas) -> Sheet with origin and labels
//   range_grid_cells       the cells that Sheet's grid will hold, known before it is built
//   sheet_grid_start       the grid's first cell: A1 when padding up to it is cheap
//   formula_range_to_map   formula range -> the Sheet's formula map, relative to its origin
//   PreparedFormula, prepare_formula_text, append_prepared_entries, prepared_formulas_to_map
//                          the same in two steps, so the texts can be made on another thread
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "files/load/reader_range.h"
#include "model/sheet.h"

// `formulas` may be null. With the header flag the first row of the range becomes
// the column labels and the grid origin moves one row down.
Sheet range_to_sheet(std::string name, const ValueRange& values, const FormulaRange* formulas, bool first_row_is_header);
// Array formulas read as the spills they are: each area whose anchor lies on the grid
// becomes the sheet's spill of that anchor, its cells holding the values read, so the
// next recalculation fills them again and a save writes the array again.
void add_array_spills(Sheet& sheet, const std::vector<ReaderArrayArea>& areas);
// Whether a range cell becomes an Empty grid cell (no value, or an empty error or ISO text).
bool converts_to_empty(const ValueRange& r, const ReaderCell& c);
// The two steps of range_to_sheet's grid, for a range built in pieces: a piece's rows (whole
// rows, in order) into a grid sized from start_row, then the header, labels and origin once
// every piece is in.
void fill_grid_rows(const ValueRange& values, uint32_t start_row, uint32_t start_col, Grid& grid);
void finish_sheet_grid(Sheet& sheet, uint32_t start_row, uint32_t start_col, uint32_t end_col, bool first_row_is_header);

// The worksheet cell the grid starts at, for data from (start_row, start_col) down to
// end_row: A1 whenever the empty rows above and cells left of the data cost fewer
// than SHEET_PAD_CELLS cells, so the sheet opens at A1; else the data's own start.
// A header row keeps the data's start (the header is its first row).
inline constexpr uint64_t SHEET_PAD_CELLS = 4'000'000;
struct SheetGridStart {
    uint32_t row = 0, col = 0;
};
SheetGridStart sheet_grid_start(uint32_t start_row, uint32_t start_col, uint32_t end_row, bool first_row_is_header);

// Cells of the grid range_to_sheet builds from the range: each row up to its last filled
// cell, the header row left out. Loads check it against the workbook's cell budget first.
uint64_t range_grid_cells(const ValueRange& values, bool first_row_is_header);

// Formula texts get "=" and lose their future-function prefixes; cells above or
// left of the origin are dropped.
CellKeyMap<SharedText> formula_range_to_map(const FormulaRange& formulas, uint32_t origin_row, uint32_t origin_col);

// `body` is a reader's formula text without "="; its bytes are reused when it has capacity
// for one more in front.
SharedText prepare_formula_text(std::string&& body);
// The cells with a text at or after the origin, as map entries (keys from the origin) after
// `entries`, in their order; `cells` is left empty.
void append_prepared_entries(std::vector<std::pair<CellKey, SharedText>>& entries, std::vector<PreparedFormula>&& cells,
                             uint32_t origin_row, uint32_t origin_col);
// What formula_range_to_map gives for the range the cells were prepared from.
CellKeyMap<SharedText> prepared_formulas_to_map(std::vector<PreparedFormula>&& cells, uint32_t origin_row,
                                                uint32_t origin_col);
