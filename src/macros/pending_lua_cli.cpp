// pending_lua_cli.cpp: stand-in for the --run mode until the Lua host is built.
// Delete this file when the real cli_run_lua lands.
#include <cstdio>

#include "macros/lua_cli.h"

static int lua_mode_not_available(const char* mode) {
    std::fprintf(stderr, "error: %s is not available yet\n", mode);
    return 1;
}

int cli_run_lua(const std::string&, const std::optional<std::string>&, const std::optional<std::string>&) {
    return lua_mode_not_available("--run");
}
