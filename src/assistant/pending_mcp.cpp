// pending_mcp.cpp: stand-in for the tool server until it is built. The real
// server returns when input ends; this one reports and ends the process with 1.
// Delete this file when mcp.cpp lands.
#include <cstdio>
#include <cstdlib>

#include "assistant/mcp.h"

[[noreturn]] static void mcp_mode_not_available(const char* mode) {
    std::fprintf(stderr, "error: %s is not available yet\n", mode);
    std::exit(1);
}

void mcp_serve_stdio() { mcp_mode_not_available("--mcp"); }
