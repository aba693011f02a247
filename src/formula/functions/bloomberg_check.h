// bloomberg_check.h: reading BDP, BDH and BQL formulas as text and finding what will
// make them evaluate to "#VALUE!" or ask for something odd.
//
// Index:
//   parse_bloomberg_call        =NAME(args) split at top-level commas
//   unquote_argument            a "..." literal's value
//   parse_bdh_periodicity       the canonical periodicity words
//   check_bloomberg_formula     the problems of one BDP or BDH formula
//   check_sheet_bloomberg_formulas
//
// Only the outermost call is read; the formula engine's parser is not involved.
//   call     := ws "=" ws ["_xll." | "_XLL."] NAME ws "(" args ")" ws
//   args     := the text up to the last ")", split at commas outside "..." and (...)
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/cell.h"

struct Sheet;

// The trimmed argument texts (quotes and inner parentheses kept), or none when the text
// is not a call of the three-letter name. "=BDP()" has no arguments.
std::optional<std::vector<std::string>> parse_bloomberg_call(std::string_view text, std::string_view name);

// Trimmed; a double-quoted literal becomes the text inside with "" read as ".
std::string unquote_argument(std::string_view text);

// "DAILY", "WEEKLY", "MONTHLY", "QUARTERLY", "SEMI_ANNUALLY", "YEARLY", the empty text for
// a blank input, none for anything else.
std::optional<std::string> parse_bdh_periodicity(std::string_view text);

// None when the text is neither a BDP nor a BDH call; else its problems, in order.
std::optional<std::vector<std::string>> check_bloomberg_formula(std::string_view text);

struct SheetBloombergCheck {
    uint32_t formulas = 0;                                  // BDP and BDH calls seen
    std::vector<std::pair<CellKey, std::string>> problems;  // by row, column, then text
};

SheetBloombergCheck check_sheet_bloomberg_formulas(const Sheet& sheet);
