// ai_request.h: what one AI request sends and how its answer is read, for both
// providers, and the thread that carries it out.
//
// Index:
//   ai_system_prompt, run_lua_tool_schema
//   ai_message_list, ai_request_body
//   AiEndpoint, ai_endpoint             the provider's address, or an override
//   AiHttpSettings, ai_http_settings    timeouts, reply size cap, trusted certificates
//   AiHttpResponse, ai_http_post        one POST (libcurl)
//   ai_read_reply                       a response to its AiReply
//   AiRequest, ai_request_worker
//
// The key travels only in the request's headers; nothing here writes it, the
// headers or the bodies anywhere.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "assistant/ai_chat.h"

// The nine lines, joined by line feeds, with no final one.
std::string_view ai_system_prompt();

// The run_lua definition: Anthropic's form, or the OpenAI-style one DeepSeek takes.
nlohmann::json run_lua_tool_schema(bool openai_form);

// One message per history item, in the provider's form.
nlohmann::json ai_message_list(const std::vector<ChatItem>& history, AiProvider provider);
// The whole request body around a message list.
nlohmann::json ai_request_body(AiProvider provider, const std::string& model, const nlohmann::json& messages);

// The provider's official address, or the override in QX_ANTHROPIC_BASE_URL /
// QX_DEEPSEEK_BASE_URL: https://, or http:// to a loopback host only.
struct AiEndpoint {
    std::string url;    // the base with the provider's path
    std::string error;  // why an override was refused; then `url` is empty
};
AiEndpoint ai_endpoint(AiProvider provider);
// The base address rule on its own: true when `base` may be used.
bool ai_base_url_allowed(std::string_view base);

struct AiHttpSettings {
    long connect_timeout_ms = 15000;
    long total_timeout_ms = 300000;
    uint64_t max_reply_bytes = uint64_t(32) << 20;
    std::string ca_file;  // tests: the certificates to trust in place of the system store
};
// Read by each request when it starts; tests change it.
AiHttpSettings& ai_http_settings();

struct AiHttpResponse {
    std::optional<std::string> transport_error;  // set when no status came back
    long status = 0;
    std::string body;
};
AiHttpResponse ai_http_post(const std::string& url, const std::vector<std::string>& headers, const std::string& body,
                            const AiHttpSettings& settings);

AiReply ai_read_reply(AiProvider provider, const AiHttpResponse& response);

struct AiRequest {
    AiProvider provider = AiProvider::Claude;
    std::string model, key;
    nlohmann::json messages;
    AiEndpoint endpoint;
    AiHttpSettings settings;
};
// The request thread: one POST, one reply sent, one repaint asked for.
void ai_request_worker(AiRequest request, ChannelSender<AiReply> tx, RepaintHandle ctx);
