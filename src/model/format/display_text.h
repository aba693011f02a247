// display_text.h: typed input and the texts the user sees for cells.
//
// Index:
//   parse_cell_input
//   general_number_text, number_text
//   cell_display_text, cell_input_text, format_cell_display
//   line_display_texts
// Date serial texts are in model/format/date_serial.h, the per-sheet cache and the
// painted text of a grid cell in model/format/display_text_cache.h.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/cell.h"
#include "model/format/date_serial.h"
#include "model/format/number_format.h"
#include "platform/unicode_space.h"

struct Sheet;
struct Chart;
using Grid = std::vector<std::vector<Cell>>;


// What a typed text stores: Empty when blank, Number when the trimmed text is
// a decimal number (sign, digits, point, exponent), else Text as typed.
Cell parse_cell_input(std::string text);

// 15 significant digits, shortest round trip, no exponent; "#NUM!" when not finite.
std::string general_number_text(double x);
// A value under the parameters of a Number format.
std::string number_text(double x, const NumberFormat& params);

// Display text of a cell without a number format.
std::string cell_display_text(const Cell& cell);
// The text the editor and formula bar start from: the formula, else the display text.
std::string cell_input_text(const Sheet& sheet, uint64_t row, uint64_t col);
// The same into `out`'s own buffer, so a text shown every frame is not reallocated.
void assign_cell_input_text(const Sheet& sheet, uint64_t row, uint64_t col, std::string& out);
// Display text of a cell under a format; Custom indexes the sheet's codes.
std::string format_cell_display(const std::vector<std::string>& custom_codes, const Cell& cell, const NumberFormat& format);

// Fills a chart's category labels from a one-row or one-column range.
void line_display_texts(const Grid& grid, Chart& chart, uint64_t row_min, uint64_t col_min, uint64_t row_max,
                        uint64_t col_max);
