// pending_cli_handlers.cpp: stand-ins for the analysis and Python macro modes
// until their handlers are built. Delete each one as its real handler lands.
#include <cstdio>

#include "app/cli_handlers.h"

static int cli_mode_not_available(const char* mode) {
    std::fprintf(stderr, "error: %s is not available yet\n", mode);
    return 1;
}

int cli_export_kpis(const std::string&, const std::vector<std::string>&) {
    return cli_mode_not_available("--export-kpis");
}
int cli_export_builds(const std::string&) { return cli_mode_not_available("--export-builds"); }
int cli_export_statements(const std::string&, bool) { return cli_mode_not_available("--export-statements"); }
int cli_export_traces(const std::string&, uint64_t, const std::optional<std::string>&) {
    return cli_mode_not_available("--export-traces");
}
int cli_trace(const std::string&, const std::string&, const std::string&, uint64_t) {
    return cli_mode_not_available("--trace");
}
