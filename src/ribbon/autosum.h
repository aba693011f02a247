// autosum.h: the AutoSum command and the Calculation group's recalculation.
//
// Index:
//   AUTOSUM_ENTRIES, autosum_formula, insert_autosum
//   recalculate_workbook, set_calculation_mode
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "model/cell.h"

struct Sheet;
struct Workbook;

struct AutosumEntry {
    const char* function;
    const char* label;
    const char* hover;
};
inline constexpr AutosumEntry AUTOSUM_ENTRIES[] = {
    {"SUM", "\xCE\xA3  Sum", "Insert =SUM(selection) below the range"},
    {"AVERAGE", "Average", "Insert =AVERAGE(selection) below the range"},
    {"COUNT", "Count", "Insert =COUNT(selection) below the range"},
    {"MIN", "Min", "Insert =MIN(selection) below the range"},
    {"MAX", "Max", "Insert =MAX(selection) below the range"},
};

// "=NAME(B3:C4)": the normalised selection in A1 terms (grid + the sheet's origin).
std::string autosum_formula(const Sheet& sheet, const Selection& selection, std::string_view function);
// Writes the formula into the cell below the selection's bottom row in its leftmost
// column (one undo entry when it changed) and selects that cell. Nothing without a
// selection, or when that cell would lie past the worksheet's last row.
void insert_autosum(Workbook& wb, std::string_view function);

// Every sheet in index order; the pending flag cleared.
void recalculate_workbook(Workbook& wb);
// Manual to Automatic with an edit pending recalculates at once.
void set_calculation_mode(Workbook& wb, bool manual);
