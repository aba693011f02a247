// mcp.h: the tool server on standard input and output.
#pragma once

// Serves one JSON-RPC message per line until standard input ends.
void mcp_serve_stdio();
