// xlsx_reader_text.h: the text rules of the xlsx cell reader.
//
// Index:
//   CellFormatKind, builtin_format_kind, format_code_kind   date-time / duration / other
//   parse_cell_reference                                   "C3" -> (2, 2)
//   SharedFormulaCut, cut_shared_formula, shift_shared_formula   a shared formula at another cell
//   iso_datetime_serial                                    "2024-03-01T10:00" -> 45352.41666
//   decode_x_escapes                                       "_x000D_" -> CR
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum : uint8_t { CELL_FORMAT_OTHER = 0, CELL_FORMAT_DATETIME = 1, CELL_FORMAT_DURATION = 2 };

// Kind of a built-in number format, by the raw numFmtId text ("14", not "014").
uint8_t builtin_format_kind(std::string_view id_text);
// Kind of a custom format code: elapsed-time brackets ([h], [mm], [ss]) give a
// duration; date or time letters outside quotes, escapes and brackets a date-time.
uint8_t format_code_kind(std::string_view code);

// An A1 cell reference without "$" to 0-based (row, column); fails beyond the
// worksheet limits.
bool parse_cell_reference(std::string_view text, uint32_t& row, uint32_t& col);

// The formula of a shared-formula group as it reads at a cell (rows, cols) away
// from the group's anchor: relative references move, absolute parts stay, every
// other character is kept as written. A reference moved off the sheet becomes #REF!
// (and sets `off_sheet` when given). The anchor's text is cut at its references once
// for all its group's copies.
enum : uint8_t { SHARED_REF_CELL, SHARED_REF_COLUMNS, SHARED_REF_ROWS };
struct SharedFormulaRef {
    uint32_t begin = 0, end = 0;  // its bytes in the text
    uint8_t kind = SHARED_REF_CELL;
    bool absolute[2] = {};   // a cell's column and row; a whole range's two ends
    uint64_t value[2] = {};  // 0-based
};
struct SharedFormulaCut {
    std::string text;
    std::vector<SharedFormulaRef> refs;  // in text order
};
void cut_shared_formula(std::string_view text, SharedFormulaCut& out);
std::string shift_shared_formula(const SharedFormulaCut& cut, int64_t rows, int64_t cols, bool* off_sheet = nullptr);
std::string shift_shared_formula(std::string_view text, int64_t rows, int64_t cols, bool* off_sheet = nullptr);

// ISO 8601 date, date-time or time text to a date serial of the 1900 system,
// keeping the time of day; none when the text does not parse or the date is invalid.
std::optional<double> iso_datetime_serial(std::string_view text);

// Decodes the _xHHHH_ escapes Excel writes for characters XML cannot carry.
void decode_x_escapes(std::string& text);
