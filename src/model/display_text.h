// display_text.h: typed input and the display text of cells.
#pragma once
#include <string>
#include <string_view>

#include "model/cell.h"

// What a typed text stores: Empty, Number or Text.
Cell parse_cell_input(std::string text);
// Display text of a cell without a number format.
std::string cell_display_text(const Cell& cell);
// 15 significant digits, shortest round trip, no exponent.
std::string general_number_text(double x);
// Year-month-day (with hours and minutes when there is a time part).
std::string date_serial_text(double x);
