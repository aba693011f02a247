// ai_chat_state.h: the per-workbook conversation with the AI assistant (the record only:
// the assistant library drives it).
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct AiMessage {
    std::string role;
    std::string text;
};

struct AiToolCall {
    std::string id;
    std::string script;
};

struct AiReplyChannel;  // defined with the request thread

struct AiChatState {
    std::shared_ptr<AiReplyChannel> reply;  // present while a request is in flight
    std::string key, model, input;
    std::vector<AiMessage> history;
    std::optional<AiToolCall> pending_tool_call;
    std::optional<std::string> status;
    uint32_t tool_calls = 0;
    bool panel_shown = false;
    uint8_t provider = 0;  // 0 Claude, 1 DeepSeek
    bool attach_selected_cells = true;
    bool auto_run = false;
};
