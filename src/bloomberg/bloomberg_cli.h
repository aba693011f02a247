// bloomberg_cli.h: the --check-bbg and --flds modes.
#pragma once
#include <optional>
#include <string>

// Checks every BDP and BDH formula of the workbook; 0 all answered, 1 any failed, 2 load failed.
int cli_check_bbg(const std::string& workbook_path);
// Searches the field list; 0 on success, 1 after "error: {}".
int cli_flds(const std::string& query, const std::optional<std::string>& security);
