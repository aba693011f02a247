// format_cells.h: the Format Cells dialog's rules: its categories and pattern
// lists, the sample it shows, and its OK: the number format it stands for,
// applied to the selection with undo.
#pragma once
#include <cstdint>
#include <string>

#include "model/format/number_format.h"

struct Sheet;
struct Workbook;
struct FormatCellsDialog;

// The dialog's category as a format; date, time and custom codes are trimmed
// and interned in the sheet; an empty custom code or "general" in any ASCII
// case is General.
NumberFormat format_cells_number_format(const FormatCellsDialog& dialog, Sheet& sheet);
// The format on the selection through the undoable-edit pattern (no
// recalculation: formats change no value); nothing without a selection.
void apply_format_cells(Workbook& wb);

// The category list's labels, by FORMAT_CATEGORY_* value.
inline constexpr const char* FORMAT_CATEGORY_LABELS[7] = {"General", "Number", "Percentage", "Date",
                                                          "Time",    "Text",   "Custom"};
inline constexpr const char* DATE_PATTERNS[7] = {"yyyy-mm-dd",   "m/d/yyyy",         "d-mmm-yyyy", "dd-mmm-yy",
                                                 "mmmm d, yyyy", "ddd, mmm d, yyyy", "mmm-yy"};
inline constexpr const char* TIME_PATTERNS[5] = {"h:mm AM/PM", "h:mm:ss AM/PM", "hh:mm", "hh:mm:ss", "[h]:mm:ss"};
inline constexpr uint8_t FORMAT_CELLS_MAX_DECIMALS = 10;
// What the sample shows without a numeric cursor cell: a number and the date
// serial of 2025-01-01 15:23.
inline constexpr double FORMAT_SAMPLE_NUMBER = 1234.567;
inline constexpr double FORMAT_SAMPLE_DATE = 45658.640972;

// The sample under the dialog's current choice: the cursor's Number or
// DateTime value stands in for the number, and for the date when positive.
std::string format_cells_sample_text(const Workbook& wb);
