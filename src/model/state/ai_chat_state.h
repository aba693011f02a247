// ai_chat_state.h: the per-workbook conversation with the AI assistant (the record only:
// the assistant library drives it).
//
// Index:
//   AiProvider      Claude (the default) or DeepSeek
//   ToolCall        a run_lua call the model proposed
//   ChatItem        User, Assistant or ToolResult
//   AiChatState     the conversation, the panel's fields and the request in flight
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

enum class AiProvider : uint8_t { Claude = 0, DeepSeek = 1 };

struct ToolCall {
    std::string id;      // the provider's id; may be empty
    std::string script;  // Lua source; may be empty
    bool operator==(const ToolCall&) const = default;
};

enum class ChatItemKind : uint8_t { User, Assistant, ToolResult };

// One entry of the conversation. User: `text` and `attachment`. Assistant: `text`
// (empty when absent) and `tool_call`. ToolResult: `tool_call_id` and `text` (the content).
struct ChatItem {
    ChatItemKind kind = ChatItemKind::User;
    std::string text;
    std::optional<std::string> attachment;
    std::optional<ToolCall> tool_call;
    std::string tool_call_id;
};

// The receiving end of one request's reply, defined with the request thread
// (assistant/ai_chat.h), so the model needs neither the network nor the request code.
struct AiReplyChannel;

struct AiChatState {
    std::shared_ptr<AiReplyChannel> reply_rx;  // present exactly while a request is in flight
    std::string api_key_text;
    std::string model_text;  // blank: the provider's default model
    std::string input_text;
    std::vector<ChatItem> history;  // oldest first
    std::optional<ToolCall> pending_call;
    std::optional<std::string> status;  // the last request's error or the missing-key message
    uint64_t tool_rounds = 0;  // tool results since the last Send
    bool panel_open = false;
    AiProvider provider = AiProvider::Claude;
    bool attach_selection = true;
    bool auto_run = false;
};
