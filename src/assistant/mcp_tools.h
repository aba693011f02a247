// mcp_tools.h: "tools/call" of the tool server, over the parsed request.
#pragma once
#include <nlohmann/json.hpp>

#include "assistant/mcp.h"

// A protocol error of a tool call (-32602 and its message), or the tool result.
struct McpCallOutcome {
    bool protocol_error = false;
    std::string message;  // protocol_error
    JsonValue result;     // !protocol_error
};

// `params` is null when the request has none.
McpCallOutcome mcp_call_tool(const nlohmann::json* params, PerfProfile (*profile_now)());
