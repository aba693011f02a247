// lua_cli.h: the --run mode, a Lua macro run from the command line.
#pragma once
#include <functional>
#include <optional>
#include <string>

#include "macros/lua_macro.h"
#include "model/perf_limits.h"

// Runs the script on the workbook (or a new one) with the given profile,
// prints, recalculates and saves when asked; returns the exit code.
// `start_providers`, called once the workbook is loaded, starts the run's
// market-data client; its providers, and so the client, go when the run ends.
int cli_run_lua(const std::string& script_path, const std::optional<std::string>& workbook_path,
                const std::optional<std::string>& save_path, PerfProfile profile,
                const std::function<LuaProviders()>& start_providers = {});
