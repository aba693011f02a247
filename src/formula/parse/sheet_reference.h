// sheet_reference.h: the sheet name before "!" in a formula, written and read by one rule.
//
// Grammar of a sheet prefix:
//   prefix := (quoted | bare) "!"
//   quoted := "'" (any byte but "'" | "''")* "'"      ("''" is one apostrophe)
//   bare   := (letter | "_") (letter | digit | "_" | ".")*    ASCII only
// A name is written bare only when it fits `bare` and reads neither as a reference
// (A1, Q1, ABC123, R1C1, RC) nor as a value (TRUE, FALSE); every other name is quoted.
//
// Index:
//   sheet_reference_prefix   every writer of a sheet reference
//   scan_quoted_sheet_name, bare_sheet_name_length   the tokenizer's side
//   quote_sheet_prefixes     a formula text's bare prefixes quoted where the rule quotes them
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// "Sales!" or "'Q1 Sales'!", apostrophes doubled inside the quotes.
std::string sheet_reference_prefix(std::string_view name);

// The name of a quoted prefix whose opening "'" is at pos; pos moves past the closing "'".
// None when the quotes do not close.
std::optional<std::string> scan_quoted_sheet_name(std::string_view text, size_t& pos);

// Bytes of the bare sheet name at pos when one is followed by "!", 0 otherwise.
size_t bare_sheet_name_length(std::string_view text, size_t pos);

// The formula text with each unquoted sheet prefix that `sheet_reference_prefix` would quote
// (X1!, R1C1!, TRUE!, as some programs write them) quoted; every other byte as it was.
// Text inside string literals and quoted prefixes is left alone.
std::string quote_sheet_prefixes(std::string_view formula);
