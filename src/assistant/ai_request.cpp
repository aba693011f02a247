// ai_request.cpp: the request bodies of both providers, the endpoint rule, the
// reply readers and the request thread.
//
// Index:
//   the system prompt and the tool
//   message lists and bodies
//   endpoints
//   reply readers
//   the request thread
#include "assistant/ai_request.h"

#include <cctype>

#include "platform/environment.h"
#include "platform/json_read.h"
#include "platform/utf8.h"

std::string_view ai_system_prompt_text();  // resources/assistant/system_prompt.txt, built in

using nlohmann::json;

// Compact JSON; a text that is not UTF-8 is sent with replacement characters, never thrown on.
static std::string compact(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// ---- the system prompt and the tool ---------------------------------------------------

std::string_view ai_system_prompt() {
    // Trims the view and not the text, so the built-in prompt is neither copied nor changed.
    std::string_view text = ai_system_prompt_text();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// Read by the model and shared by both providers' tool schemas.
static const char* const TOOL_DESCRIPTION =
    "Run a Lua script against the open workbook to read or change cells. Rows/cols are 1-based; "
    "set(r,c,'=A1+1') stores a formula.";

// A JSON Schema for an object with one required string. The name "script" must match what the
// reply readers look up and what the message builders write back from the history.
static json tool_parameters() {
    return json{{"type", "object"},
                {"properties", {{"script", {{"type", "string"}, {"description", "Lua source to execute."}}}}},
                {"required", json::array({"script"})}};
}

// Both forms carry the same tool. Claude takes a flat object with "input_schema"; the OpenAI form
// wraps it in "function" and calls the schema "parameters".
json run_lua_tool_schema(bool openai_form) {
    if (!openai_form)
        return json{{"name", "run_lua"}, {"description", TOOL_DESCRIPTION}, {"input_schema", tool_parameters()}};
    return json{{"type", "function"},
                {"function", {{"name", "run_lua"}, {"description", TOOL_DESCRIPTION}, {"parameters", tool_parameters()}}}};
}

// ---- message lists and bodies ---------------------------------------------------------

static json claude_message(const ChatItem& item) {
    switch (item.kind) {
        case ChatItemKind::User:
            // The attachment comes first, set off by an empty line, so the question is the last
            // thing in the message.
            return json{{"role", "user"}, {"content", item.attachment ? *item.attachment + "\n\n" + item.text : item.text}};
        case ChatItemKind::Assistant: {
            json blocks = json::array();
            // A call may come without any words, and Claude's API refuses empty text blocks.
            if (!item.text.empty()) blocks.push_back(json{{"type", "text"}, {"text", item.text}});
            // The call is repeated with its id, because the tool result that follows refers to it
            // by that id.
            if (item.tool_call)
                blocks.push_back(json{{"type", "tool_use"},
                                      {"id", item.tool_call->id},
                                      {"name", "run_lua"},
                                      {"input", {{"script", item.tool_call->script}}}});
            return json{{"role", "assistant"}, {"content", blocks}};
        }
        // Claude has no tool role: a result goes back inside a user message.
        case ChatItemKind::ToolResult:
            return json{{"role", "user"},
                        {"content", json::array({json{{"type", "tool_result"},
                                                      {"tool_use_id", item.tool_call_id},
                                                      {"content", item.text}}})}};
    }
    return json::object();
}

static json deepseek_message(const ChatItem& item) {
    switch (item.kind) {
        case ChatItemKind::User:
            return claude_message(item);
        case ChatItemKind::Assistant: {
            json m{{"role", "assistant"}, {"content", item.text}};
            if (item.tool_call) {
                // In this form the arguments are a string that itself holds JSON, so the script is
                // serialized here and escaped again with the whole body. read_deepseek undoes the
                // same two layers.
                std::string arguments = compact(json{{"script", item.tool_call->script}});
                m["tool_calls"] = json::array({json{{"id", item.tool_call->id},
                                                    {"type", "function"},
                                                    {"function", {{"name", "run_lua"}, {"arguments", arguments}}}}});
            }
            return m;
        }
        case ChatItemKind::ToolResult:
            return json{{"role", "tool"}, {"tool_call_id", item.tool_call_id}, {"content", item.text}};
    }
    return json::object();
}

// One message per history item, in order. The result fits just the provider it was built for, so
// ai_request_body must be given the same one.
json ai_message_list(const std::vector<ChatItem>& history, AiProvider provider) {
    json list = json::array();
    for (const ChatItem& item : history)
        list.push_back(provider == AiProvider::Claude ? claude_message(item) : deepseek_message(item));
    return list;
}

json ai_request_body(AiProvider provider, const std::string& model, const json& messages) {
    std::string prompt(ai_system_prompt());
    if (provider == AiProvider::Claude)
        return json{{"model", model},
                    {"max_tokens", 4096},
                    {"system", prompt},
                    {"tools", json::array({run_lua_tool_schema(false)})},
                    {"messages", messages}};
    // This form has no separate system field, so the prompt becomes the first message and the
    // conversation follows it.
    json all = json::array({json{{"role", "system"}, {"content", prompt}}});
    for (const json& m : messages) all.push_back(m);
    return json{{"model", model},
                {"max_tokens", 4096},
                {"tools", json::array({run_lua_tool_schema(true)})},
                {"messages", all}};
}

// ---- endpoints --------------------------------------------------------------------------

static bool is_loopback_host(std::string host) {
    // Host names ignore case, so "LocalHost" has to match too.
    for (char& c : host) c = (char)std::tolower((unsigned char)c);
    if (host == "localhost" || host == "[::1]") return true;
    // 127.0.0.0/8 in dotted decimal, four parts.
    uint32_t parts = 0, value = 0, digits = 0;
    uint32_t first = 0;
    for (size_t i = 0; i <= host.size(); i++) {
        if (i == host.size() || host[i] == '.') {
            // No digits means an empty part, as in "127..0.1", after a trailing dot or in an empty
            // host.
            if (digits == 0 || value > 255) return false;
            if (parts == 0) first = value;
            parts++;
            value = digits = 0;
            continue;
        }
        // Three digits at most also keep `value` below 1000, so it cannot overflow.
        if (host[i] < '0' || host[i] > '9' || digits >= 3) return false;
        value = value * 10 + (uint32_t)(host[i] - '0');
        digits++;
    }
    return parts == 4 && first == 127;
}

bool ai_base_url_allowed(std::string_view base) {
    bool http = false;
    if (base.substr(0, 8) == "https://") base.remove_prefix(8);
    else if (base.substr(0, 7) == "http://") {
        base.remove_prefix(7);
        http = true;
    } else return false;
    // Without a delimiter `end` is npos and the authority is the whole rest.
    size_t end = base.find_first_of("/?#");
    std::string_view authority = base.substr(0, end);
    // A user part could make "127.0.0.1@elsewhere" look local.
    if (authority.empty() || authority.find('@') != std::string_view::npos) return false;
    // Refuses spaces, control characters and backslashes, which URL parsers may read differently
    // from this check.
    for (char c : authority)
        if ((unsigned char)c <= ' ' || c == '\\') return false;
    // The API path is appended to the base, and after a "?" or "#" it would land in the query or
    // fragment instead.
    if (base.find_first_of("?#") != std::string_view::npos) return false;
    if (!http) return true;
    std::string_view host = authority;
    // An IPv6 address has colons of its own, so its end is the bracket: "[::1]:8080" gives
    // "[::1]". For other hosts the first colon starts the port, and "localhost:8080" gives
    // "localhost".
    if (host.front() == '[') {
        size_t close = host.find(']');
        if (close == std::string_view::npos) return false;
        host = host.substr(0, close + 1);
    } else if (size_t colon = host.find(':'); colon != std::string_view::npos) {
        host = host.substr(0, colon);
    }
    return is_loopback_host(std::string(host));
}

// Never fails outright: a refused override comes back in the error field with an empty URL, and
// carry_out turns it into the reply.
AiEndpoint ai_endpoint(AiProvider provider) {
    bool claude = provider == AiProvider::Claude;
    const char* variable = claude ? "QX_ANTHROPIC_BASE_URL" : "QX_DEEPSEEK_BASE_URL";
    std::string base = claude ? "https://api.anthropic.com" : "https://api.deepseek.com";
    if (std::optional<std::string> override_base = env_text(variable); override_base && !override_base->empty()) {
        // A bad override is an error and not ignored, so the request does not quietly go to the
        // public service.
        if (!ai_base_url_allowed(*override_base))
            return AiEndpoint{"", std::string(variable) + " must be an https:// address (http:// only to a loopback host)"};
        base = *override_base;
    }
    while (!base.empty() && base.back() == '/') base.pop_back();
    return AiEndpoint{base + (claude ? "/v1/messages" : "/v1/chat/completions"), ""};
}

// One object for the whole process, returned by reference so that callers can change it.
// start_ai_request takes a copy, so a change affects later requests and not a running one.
AiHttpSettings& ai_http_settings() {
    static AiHttpSettings settings;
    return settings;
}

// ---- reply readers -----------------------------------------------------------------------

static AiReply error_reply(std::string message) { return AiReply{AiReplyKind::Error, std::move(message), {}}; }

static AiReply unexpected(const json& reply) { return error_reply("Unexpected response: " + compact(reply)); }

// A call outranks text, which then travels along with it. A reply with neither is shown whole as
// unexpected.
static AiReply decide(const json& reply, std::string text, const std::optional<ToolCall>& call) {
    if (call) return AiReply{AiReplyKind::Call, std::move(text), *call};
    if (!text.empty()) return AiReply{AiReplyKind::Text, std::move(text), {}};
    return unexpected(reply);
}

// A missing key, a value that is not a string and a parent that is not an object all give an empty
// text, so the readers need no type checks. A null "content" beside a tool call is one such case.
static std::string text_of(const json& j, const char* key) {
    if (!j.is_object()) return {};
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

static AiReply read_claude(const json& reply) {
    // Points into `reply`, so nothing is copied; it stays null unless "content" is a non-empty
    // array.
    const json* content = nullptr;
    if (reply.is_object())
        if (auto it = reply.find("content"); it != reply.end() && it->is_array() && !it->empty()) content = &*it;
    if (!content) return unexpected(reply);
    std::string text;
    std::optional<ToolCall> call;
    for (const json& block : *content) {
        std::string type = text_of(block, "type");
        if (type == "text") {
            // Several text blocks are joined with nothing between them. Other block types and
            // calls to other tools are skipped.
            text += text_of(block, "text");
        } else if (type == "tool_use" && text_of(block, "name") == "run_lua") {
            ToolCall c;
            c.id = text_of(block, "id");
            if (auto in = block.find("input"); in != block.end()) c.script = text_of(*in, "script");
            call = c;  // the last one wins
        }
    }
    return decide(reply, std::move(text), call);
}

static AiReply read_deepseek(const json& reply) {
    // Starts as an empty object, so a reply lacking any step of choices[0].message finds neither
    // text nor call and ends as unexpected.
    json message = json::object();
    if (reply.is_object())
        if (auto choices = reply.find("choices"); choices != reply.end() && choices->is_array() && !choices->empty())
            if (const json& first = (*choices)[0]; first.is_object())
                if (auto m = first.find("message"); m != first.end() && m->is_object()) message = *m;
    std::string text = text_of(message, "content");
    std::optional<ToolCall> call;
    if (auto calls = message.find("tool_calls"); calls != message.end() && calls->is_array()) {
        for (const json& c : *calls) {
            if (!c.is_object()) continue;
            auto fn = c.find("function");
            if (fn == c.end() || text_of(*fn, "name") != "run_lua") continue;
            // Missing arguments read as an empty object: the call still counts, with an empty
            // script.
            std::string arguments = "{}";
            if (auto a = fn->find("arguments"); a != fn->end() && a->is_string()) arguments = a->get<std::string>();
            ToolCall found;
            found.id = text_of(c, "id");
            // The check on the whole reply saw these arguments as one string, so their nesting is
            // bounded here again. Too deep gives null and bad JSON gives a discarded value,
            // without an exception; both leave the script empty.
            json parsed = json_nesting_within(arguments) ? json::parse(arguments, nullptr, false) : json();
            if (!parsed.is_discarded()) found.script = text_of(parsed, "script");
            call = found;
            break;  // the first one wins
        }
    }
    return decide(reply, std::move(text), call);
}

// The casts matter: isspace is undefined for negative char values, which bytes above 0x7F can be.
static std::string trim_ascii(std::string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace((unsigned char)s[a])) a++;
    while (b > a && std::isspace((unsigned char)s[b - 1])) b--;
    return std::string(s.substr(a, b - a));
}

// "<what> at line {} column {}", counted from the parser's byte position.
static std::string json_failure_text(const json::parse_error& e, const std::string& body) {
    std::string what = e.what();
    size_t start = what.find(": ");
    if (size_t col = what.find("column "); col != std::string::npos) {
        size_t after = what.find(": ", col);
        if (after != std::string::npos) start = after;
    }
    what = start == std::string::npos ? std::string("syntax error") : what.substr(start + 2);
    // Drops the tail that quotes the input last read.
    if (size_t last = what.find("; last read"); last != std::string::npos) what.resize(last);
    uint64_t line = 1, column = 0;
    size_t end = e.byte == 0 ? 0 : std::min<size_t>(e.byte, body.size());
    for (size_t i = 0; i < end; i++) {
        if (body[i] == '\n') {
            line++;
            column = 0;
        } else {
            column++;
        }
    }
    // Column 0 is left when the last byte counted was a line break, or when none was counted.
    if (column == 0) column = 1;
    return what + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// The order matters: a failed transfer has no status or body to read, and an HTTP error is
// reported before parsing because its body need not be JSON.
AiReply ai_read_reply(AiProvider provider, const AiHttpResponse& response) {
    if (response.transport_error) return error_reply("Network error: " + *response.transport_error);
    if (response.status >= 400) {
        // A body that is not UTF-8 is left out, so the message then ends after the status and
        // colon.
        std::string body = utf8_is_valid(response.body) ? trim_ascii(response.body) : std::string();
        return error_reply("HTTP " + std::to_string(response.status) + ": " + body);
    }
    // Nesting is bounded first: copying or printing a deeper value would recurse past the stack.
    if (!json_nesting_within(response.body))
        return error_reply("Bad response: Failed to read JSON: nesting deeper than " + std::to_string(JSON_READ_MAX_DEPTH));
    json reply;
    try {
        reply = json::parse(response.body);
    } catch (const json::parse_error& e) {
        return error_reply("Bad response: Failed to read JSON: " + json_failure_text(e, response.body));
    } catch (const json::exception& e) {
        // Other JSON errors carry no byte position, so there is no line or column to give.
        return error_reply("Bad response: Failed to read JSON: " + json_exception_text(e.what()));
    }
    return provider == AiProvider::Claude ? read_claude(reply) : read_deepseek(reply);
}

// ---- the request thread ------------------------------------------------------------------

static AiReply carry_out(const AiRequest& request) {
    // A refused endpoint ends here, before any connection is made or the key is put in a header.
    if (!request.endpoint.error.empty()) return error_reply("Network error: " + request.endpoint.error);
    std::vector<std::string> headers;
    // Claude expects the key in its own header together with an API version; DeepSeek takes it as
    // a bearer token.
    if (request.provider == AiProvider::Claude) {
        headers = {"x-api-key: " + request.key, "anthropic-version: 2023-06-01", "content-type: application/json"};
    } else {
        headers = {"authorization: Bearer " + request.key, "content-type: application/json"};
    }
    std::string body = compact(ai_request_body(request.provider, request.model, request.messages));
    return ai_read_reply(request.provider, ai_http_post(request.endpoint.url, headers, body, request.settings));
}

// Takes its arguments by value, so the detached thread depends on nothing that the tab could
// destroy.
void ai_request_worker(AiRequest request, ChannelSender<AiReply> tx, RepaintHandle ctx) {
    AiReply reply;
    // The thread is never joined: whatever fails still answers, so the tab never waits for ever.
    try {
        reply = carry_out(request);
    } catch (const std::exception& e) {
        reply = error_reply(std::string("Network error: ") + e.what());
    }
    // Sent before the repaint is requested, so the frame it causes finds the reply waiting.
    channel_send(tx, std::move(reply));  // dropped when the tab is gone
    request_repaint(ctx);
}
