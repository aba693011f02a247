// Fuzz target: one line a tool-server client sends (JSON-RPC 2.0), answered as the
// server answers it. Tool calls that would open files are answered too: the line's
// paths point nowhere a fuzz run could find.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "assistant/mcp.h"

namespace {
PerfProfile profile_now() { return PerfProfile{}; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    mcp_reply_to_line(std::string_view(reinterpret_cast<const char*>(data), size), profile_now);
    return 0;
}
