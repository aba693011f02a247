// clipboard_formulas.h: the R1C1 formulas of another program's "XML Spreadsheet"
// clipboard data, put onto the cells of its HTML table and turned into A1 text.
//
// Index:
//   ClipboardFormula, ClipboardFormulas, read_xml_spreadsheet_formulas
//   merge_clipboard_formulas
//   convert_r1c1_formula
//
// What is read of the data (local names, letter case kept; everything else skipped):
//   Table                    starts the cells; its end tag stops the reading
//   Row  [ss:Index="n"]      row n - 1, else the next row; the column starts over
//   Cell [ss:Index="n"]      column n - 1, else the next column
//        [ss:Formula="..."]  the cell's formula (entities and character references decoded)
// ss:MergeAcross and ss:MergeDown move nothing.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/clipboard/html_table.h"

struct ClipboardFormula {
    uint64_t row = 0, col = 0;  // 0-based within the copied block
    std::string text;
};

// Sparse: sorted by position, one formula a position (the last one given). Positions past
// the worksheet limits are dropped, so a huge ss:Index costs nothing.
struct ClipboardFormulas {
    std::vector<ClipboardFormula> formulas;
    std::string error;  // the XML reader's complaint that stopped the reading, if any
};
ClipboardFormulas read_xml_spreadsheet_formulas(std::string_view xml);

// Each formula onto the table cell at its position; formulas without a cell are dropped.
void merge_clipboard_formulas(ClipboardTable& table, const ClipboardFormulas& formulas);

// The formula with its R1C1 references written as A1 references relative to the target
// cell, given as a 0-based A1 position (grid index + origin). String literals and
// references that would fall before row 1 or column A stay as written. Starts with "=".
std::string convert_r1c1_formula(std::string_view formula, int64_t target_row, int64_t target_col);
