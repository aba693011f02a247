// mcp.h: the tool server on standard input and output (JSON-RPC 2.0, one message a line,
// protocol versions "2024-11-05" and "2025-06-18", negotiated at initialize) and the seven
// analysis tools it offers.
//
// Index:
//   mcp_serve_stdio        the loop: lines in, replies out, until input ends
//   mcp_reply_to_line      one input line to its reply line (none for notifications)
//   mcp_tools_list         the "tools/list" result
//   mcp_tool_result        {"content":[{"text":...,"type":"text"}],"isError":...}
//   mcp_call_tool          "tools/call": assistant/mcp_tools.h
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/json_writer.h"
#include "model/perf_limits.h"
#include "platform/json_read.h"

// Longest line the server reads; a longer one is answered -32700 and skipped unread.
inline constexpr uint64_t MCP_MAX_LINE_BYTES = uint64_t(64) << 20;
// Deeper JSON is answered -32700 before it is parsed.
inline constexpr uint32_t MCP_MAX_JSON_DEPTH = JSON_READ_MAX_DEPTH;

// Serves until standard input ends, is not UTF-8 or fails. Each tool call opens its
// workbook with the profile `profile_now` gives at that moment.
void mcp_serve_stdio(PerfProfile (*profile_now)());

// The compact reply to one line as read (without its line feed), or none.
std::optional<std::string> mcp_reply_to_line(std::string_view line, PerfProfile (*profile_now)());

JsonValue mcp_tools_list();
JsonValue mcp_tool_result(std::string_view text, bool is_error);

