// bloomberg_cli.h: the --check-bbg and --flds modes.
#pragma once
#include <optional>
#include <string>

#include "model/perf_limits.h"

// Lists the problems of every BDP and BDH formula of the workbook; nothing is
// recalculated and no terminal is needed. 0 no problems, 1 problems found, 2 the
// workbook could not be loaded.
int cli_check_bbg(const std::string& workbook_path, PerfProfile profile);
// Searches the field dictionary, with each field's live value for the security;
// 0 on success, 1 after "error: {}".
int cli_flds(const std::string& query, const std::optional<std::string>& security);
