// pending_bloomberg_cli.cpp: stand-ins for the market-data modes until the
// Bloomberg client is built. Delete this file when the real handlers land.
#include <cstdio>

#include "bloomberg/bloomberg_cli.h"

static int bloomberg_mode_not_available(const char* mode) {
    std::fprintf(stderr, "error: %s is not available yet\n", mode);
    return 1;
}

int cli_check_bbg(const std::string&) { return bloomberg_mode_not_available("--check-bbg"); }

int cli_flds(const std::string&, const std::optional<std::string>&) {
    return bloomberg_mode_not_available("--flds");
}
