// cli_handlers.h: the analysis and Python macro modes of the command line.
// Each returns the process exit code.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

int cli_run_python(const std::string& script_path, const std::optional<std::string>& workbook_path,
                   const std::optional<std::string>& save_path);
// Reads --out, --sheet and --min-confidence from the whole argument list.
int cli_export_kpis(const std::string& workbook_path, const std::vector<std::string>& args);
int cli_export_builds(const std::string& workbook_path);
int cli_export_statements(const std::string& workbook_path, bool json);
int cli_export_traces(const std::string& workbook_path, uint64_t max_depth, const std::optional<std::string>& period);
int cli_trace(const std::string& workbook_path, const std::string& sheet, const std::string& cell,
              uint64_t max_depth);
