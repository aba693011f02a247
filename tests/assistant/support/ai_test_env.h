// ai_test_env.h: the AI chat tests' fixture pieces: environment variables set
// for one test, a loopback server both providers point at, and waiting for a reply.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "assistant/ai_chat.h"
#include "assistant/ai_request.h"
#include "assistant/support/loopback_http_server.h"
#include "support/test_support.h"

// Both providers at the loopback server, no keys in the environment, short timeouts.
struct AiLoopback {
    LoopbackHttpServer server;
    ScopedEnv claude_url{"QX_ANTHROPIC_BASE_URL", server.base_url()};
    ScopedEnv deepseek_url{"QX_DEEPSEEK_BASE_URL", server.base_url()};
    ScopedEnv claude_key{"ANTHROPIC_API_KEY", std::nullopt};
    ScopedEnv deepseek_key{"DEEPSEEK_API_KEY", std::nullopt};
    AiHttpSettings saved = ai_http_settings();
    AiLoopback() {
        ai_http_settings().connect_timeout_ms = 2000;
        ai_http_settings().total_timeout_ms = 5000;
    }
    ~AiLoopback() { ai_http_settings() = saved; }
};

// Drains until the request in flight has answered (the test fails after 10 s).
inline void wait_for_reply(AiChatState& chat) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (chat.reply_rx && std::chrono::steady_clock::now() < until) {
        drain_ai_reply(chat);
        if (chat.reply_rx) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(chat.reply_rx) << "no reply within 10 s";
}

inline std::string claude_text_reply(const std::string& text) {
    return nlohmann::json{{"content", nlohmann::json::array({{{"type", "text"}, {"text", text}}})}}.dump();
}

inline std::string claude_call_reply(const std::string& id, const std::string& script, const std::string& text = "") {
    nlohmann::json content = nlohmann::json::array();
    if (!text.empty()) content.push_back({{"type", "text"}, {"text", text}});
    content.push_back({{"type", "tool_use"}, {"id", id}, {"name", "run_lua"}, {"input", {{"script", script}}}});
    return nlohmann::json{{"content", content}}.dump();
}
