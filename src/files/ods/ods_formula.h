// ods_formula.h: OpenDocument formulas to the A1 syntax of .xlsx files.
//
// Index:
//   ods_formula_to_a1       "of:=SUM([.A1:.B2];[$'My Sheet'.C3])" -> "SUM(A1:B2,'My Sheet'!C3)"
//   ods_function_to_xlsx    "LEGACY.NORMSDIST" -> "NORMSDIST"
#pragma once
#include <optional>
#include <string>
#include <string_view>

// The formula text without "=" as an .xlsx cell would hold it; none when a
// reference cannot be read. Texts in Excel's own syntax ("msoxl:=") pass unchanged.
std::optional<std::string> ods_formula_to_a1(std::string_view formula);

// The .xlsx spelling of a function name as OpenDocument writers spell it.
std::string ods_function_to_xlsx(std::string_view name);
