// mcp.cpp: the tool server's loop and its JSON-RPC envelope.
//
// Framing (one message a line):
//   line    := BOM* WS* json WS* ("\r"? "\n" | end of input)
//   BOM     := U+FEFF; WS := any Unicode White_Space; blank lines are skipped
// A line that is not UTF-8, or a read failure, ends the loop like the end of input. A
// line past MCP_MAX_LINE_BYTES is skipped without being kept and answered -32700.
//
// Envelope: a reply goes to every object whose `id` is present and not null; arrays
// (batches), other values and notifications get none. Replies are compact, members in
// ascending byte order (the JSON writer's order), one line each, flushed; output
// errors are ignored.
//
// Index:
//   replies: success_reply, error_reply, json_from_request
//   mcp_tools_list, mcp_tool_result
//   dispatch: mcp_reply_to_line
//   the loop: mcp_serve_stdio
#include "assistant/mcp.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "assistant/mcp_tools.h"
#include "platform/json_read.h"
#include "platform/unicode_space.h"
#include "platform/utf8.h"

std::string_view mcp_tools_json();  // resources/mcp/tools.json, built in

// ---------------------------------------------------------------------------
// replies

// A request's JSON as the writer's value. Depth is bounded before parsing.
static JsonValue json_from_request(const nlohmann::json& j) {
    switch (j.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded: return json_null();
    case nlohmann::json::value_t::boolean: return json_bool(j.get<bool>());
    case nlohmann::json::value_t::number_integer: return json_integer(j.get<int64_t>());
    case nlohmann::json::value_t::number_unsigned: {
        uint64_t u = j.get<uint64_t>();
        return u <= (uint64_t)INT64_MAX ? json_integer((int64_t)u) : json_number((double)u);
    }
    case nlohmann::json::value_t::number_float: return json_number(j.get<double>());
    case nlohmann::json::value_t::string: return json_string(j.get_ref<const std::string&>());
    case nlohmann::json::value_t::array: {
        JsonValue a = json_array();
        for (const nlohmann::json& e : j) json_push(a, json_from_request(e));
        return a;
    }
    case nlohmann::json::value_t::object: {
        JsonValue o = json_object();
        for (auto it = j.begin(); it != j.end(); ++it) json_set(o, it.key(), json_from_request(it.value()));
        return o;
    }
    case nlohmann::json::value_t::binary: return json_null();
    }
    return json_null();
}

static std::string success_reply(JsonValue id, JsonValue result) {
    JsonValue r = json_object();
    json_set(r, "jsonrpc", json_string("2.0"));
    json_set(r, "id", std::move(id));
    json_set(r, "result", std::move(result));
    return json_write_compact(r);
}

static std::string error_reply(JsonValue id, int64_t code, std::string_view message) {
    JsonValue e = json_object();
    json_set(e, "code", json_integer(code));
    json_set(e, "message", json_string(message));
    JsonValue r = json_object();
    json_set(r, "jsonrpc", json_string("2.0"));
    json_set(r, "id", std::move(id));
    json_set(r, "error", std::move(e));
    return json_write_compact(r);
}

// ---------------------------------------------------------------------------
// mcp_tools_list, mcp_tool_result

JsonValue mcp_tools_list() {
    nlohmann::json tools = nlohmann::json::parse(mcp_tools_json());  // built in: always valid
    JsonValue list = json_array();
    for (const nlohmann::json& t : tools) json_push(list, json_from_request(t));
    JsonValue r = json_object();
    json_set(r, "tools", std::move(list));
    return r;
}

JsonValue mcp_tool_result(std::string_view text, bool is_error) {
    JsonValue item = json_object();
    json_set(item, "type", json_string("text"));
    json_set(item, "text", json_string(text));
    JsonValue content = json_array();
    json_push(content, std::move(item));
    JsonValue r = json_object();
    json_set(r, "content", std::move(content));
    json_set(r, "isError", json_bool(is_error));
    return r;
}

// ---------------------------------------------------------------------------
// dispatch

// The protocol versions the server implements, oldest first ("2025-03-26" is not one:
// it requires receiving batches, which this server ignores). A client's version is
// answered with itself when it is one of them; otherwise with the newest one not newer
// than it (version texts are dates and sort as text), or with the newest of all.
static constexpr std::string_view MCP_PROTOCOL_VERSIONS[] = {"2024-11-05", "2025-06-18"};

static std::string_view negotiated_version(std::string_view asked) {
    std::string_view answer = std::end(MCP_PROTOCOL_VERSIONS)[-1];
    for (std::string_view v : MCP_PROTOCOL_VERSIONS)
        if (v == asked) return v;
    for (std::string_view v : MCP_PROTOCOL_VERSIONS)
        if (v < asked) answer = v;
    return answer;
}

static JsonValue initialize_result(const nlohmann::json* params) {
    std::string version = "2024-11-05";
    if (params && params->is_object()) {
        auto v = params->find("protocolVersion");
        if (v != params->end() && v->is_string()) version = negotiated_version(v->get<std::string>());
    }
    JsonValue caps = json_object();
    json_set(caps, "tools", json_object());
    JsonValue info = json_object();
    json_set(info, "name", json_string("tessarolune"));
    json_set(info, "version", json_string("0.1.0"));
    JsonValue r = json_object();
    json_set(r, "protocolVersion", json_string(version));
    json_set(r, "capabilities", std::move(caps));
    json_set(r, "serverInfo", std::move(info));
    return r;
}

static JsonValue object_with_empty_list(std::string_view name) {
    JsonValue r = json_object();
    json_set(r, name, json_array());
    return r;
}

std::optional<std::string> mcp_reply_to_line(std::string_view line, PerfProfile (*profile_now)()) {
    while (line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
    line = trim_unicode_space(line);
    if (line.empty()) return std::nullopt;
    if (!json_nesting_within(line, MCP_MAX_JSON_DEPTH))
        return error_reply(json_null(), -32700, "parse error: nesting deeper than " + std::to_string(MCP_MAX_JSON_DEPTH));
    nlohmann::json request;
    try {
        request = nlohmann::json::parse(line);
    } catch (const nlohmann::json::exception& e) {
        // Malformed text, and numbers past the double range (out_of_range) alike.
        return error_reply(json_null(), -32700, "parse error: " + json_exception_text(e.what()));
    }
    if (!request.is_object()) return std::nullopt;
    auto id_it = request.find("id");
    if (id_it == request.end() || id_it->is_null()) return std::nullopt;
    JsonValue id = json_from_request(*id_it);
    auto m = request.find("method");
    std::string method = m != request.end() && m->is_string() ? m->get<std::string>() : std::string();
    auto p = request.find("params");
    const nlohmann::json* params = p != request.end() ? &*p : nullptr;

    if (method == "initialize") return success_reply(std::move(id), initialize_result(params));
    if (method == "ping") return success_reply(std::move(id), json_object());
    if (method == "tools/list") return success_reply(std::move(id), mcp_tools_list());
    if (method == "prompts/list") return success_reply(std::move(id), object_with_empty_list("prompts"));
    if (method == "resources/list") return success_reply(std::move(id), object_with_empty_list("resources"));
    if (method == "tools/call") {
        McpCallOutcome out = mcp_call_tool(params, profile_now);
        if (out.protocol_error) return error_reply(std::move(id), -32602, out.message);
        return success_reply(std::move(id), std::move(out.result));
    }
    return error_reply(std::move(id), -32601, "method not found: " + method);
}

// ---------------------------------------------------------------------------
// the loop

namespace {

struct LineReader {
    char chunk[1 << 16];
    size_t pos = 0, end = 0;
    bool done = false;
};

enum class LineKind { Line, TooLong, End };

// The next line without its "\n" and one "\r" before it. A line past the cap is read
// to its end and dropped.
LineKind read_line(LineReader& r, std::string& line) {
    line.clear();
    bool too_long = false;
    for (;;) {
        if (r.pos == r.end) {
            if (r.done) break;
            ssize_t n = ::read(STDIN_FILENO, r.chunk, sizeof r.chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                r.done = true;  // end of input, or a read failure: the same
                break;
            }
            r.pos = 0;
            r.end = (size_t)n;
        }
        const char* begin = r.chunk + r.pos;
        const char* nl = static_cast<const char*>(std::memchr(begin, '\n', r.end - r.pos));
        size_t take = nl ? (size_t)(nl - begin) : r.end - r.pos;
        if (!too_long) {
            if (line.size() + take > MCP_MAX_LINE_BYTES) {
                too_long = true;
                std::string().swap(line);
            } else {
                line.append(begin, take);
            }
        }
        r.pos += take;
        if (nl) {
            r.pos += 1;
            if (too_long) return LineKind::TooLong;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return LineKind::Line;
        }
    }
    if (too_long) return LineKind::TooLong;
    if (line.empty()) return LineKind::End;
    if (line.back() == '\r') line.pop_back();
    return LineKind::Line;  // a last line without its line feed
}

void write_reply(const std::string& reply) {
    std::fwrite(reply.data(), 1, reply.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);  // failures ignored: the input decides when the server ends
}

}  // namespace

void mcp_serve_stdio(PerfProfile (*profile_now)()) {
    static LineReader reader;
    std::string line;
    for (;;) {
        LineKind kind = read_line(reader, line);
        if (kind == LineKind::End) return;
        if (kind == LineKind::TooLong) {
            write_reply(error_reply(json_null(), -32700,
                                    "parse error: line longer than " + std::to_string(MCP_MAX_LINE_BYTES) + " bytes"));
            if (reader.done) return;
            continue;
        }
        if (!utf8_is_valid(line)) return;
        if (std::optional<std::string> reply = mcp_reply_to_line(line, profile_now)) write_reply(*reply);
        if (reader.done && reader.pos == reader.end) return;
    }
}
