// ai_chat.h: the AI chat of one workbook tab: the key rule, Send, the request
// thread and its one reply, the tool-call loop and the frame's chat step.
//
// Index:
//   AiReply, AiReplyChannel          the one message a request thread sends back
//   ai_provider_name, ai_default_model, ai_key_variable
//   resolve_ai_api_key
//   send_ai_message, start_ai_request, drain_ai_reply
//   clear_ai_conversation
//   ScriptDecision, AI_ROUND_LIMIT, AI_DECLINED_TEXT, ai_stop_note
//   ai_tool_result_text, run_ai_tool_call, push_tool_result
//   selection_attachment_text
//   AiPanelReport, AiChatHooks, ai_chat_frame
//
// Everything here but the request thread runs on the GUI thread; the thread owns
// copies of what it sends and never touches a Workbook. `ctx` is the window's
// repaint handle, which the thread asks for a frame once its reply is ready.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/state/ai_chat_state.h"
#include "platform/channel.h"
#include "platform/repaint_request.h"

struct Workbook;

enum class AiReplyKind : uint8_t { Text, Call, Error };

// Text: `text` (never empty). Call: `text` (may be empty) and `call`. Error: `text` is the message.
struct AiReply {
    AiReplyKind kind = AiReplyKind::Error;
    std::string text;
    ToolCall call;
};

struct AiReplyChannel {
    ChannelReceiver<AiReply> rx;
};

// "Claude" or "DeepSeek".
const char* ai_provider_name(AiProvider provider);
// "claude-opus-4-8" or "deepseek-chat".
const char* ai_default_model(AiProvider provider);
// "ANTHROPIC_API_KEY" or "DEEPSEEK_API_KEY".
const char* ai_key_variable(AiProvider provider);

// The typed key trimmed, else the provider's variable unchanged when set, valid and not empty.
std::optional<std::string> resolve_ai_api_key(const AiChatState& chat);

// The Send action: the trimmed input as a User item with `attachment`, then a request.
// Nothing happens for a blank input or while a request is in flight; without a key
// only the status says so.
void send_ai_message(AiChatState& chat, const std::optional<std::string>& attachment, const RepaintHandle& ctx);
// One request from the whole history on a detached thread; a receiver already
// there is dropped with its reply. Without a key nothing happens.
void start_ai_request(AiChatState& chat, const RepaintHandle& ctx);
// Takes the reply once it has arrived: history, pending call or status.
void drain_ai_reply(AiChatState& chat);

// "Clear conversation": the history, the pending call, the status and the round
// count; a reply still in flight is discarded with its receiver, so the next
// conversation never starts from an orphaned answer.
void clear_ai_conversation(AiChatState& chat);

// ---- the tool-call loop -------------------------------------------------------------

inline constexpr uint64_t AI_ROUND_LIMIT = 8;
inline constexpr const char* AI_DECLINED_TEXT = "User declined to run this script.";
// "(Stopped after 8 tool calls — ask me to continue if needed.)"
std::string ai_stop_note();

// What the panel's Run/Skip row reports: Run with the call, Skip with its id.
struct ScriptDecision {
    enum class Kind : uint8_t { Run, Skip } kind = Kind::Run;
    ToolCall call;  // Skip: only the id
};

// "OK — {} cell(s) changed." and its clauses in order.
std::string ai_tool_result_text(uint64_t cells_set, bool undoable, uint64_t charts,
                                const std::vector<std::string>& print_lines);

// Seconds a tool run may take, time blocked in market-data waits not counted.
inline constexpr double AI_TOOL_RUN_SECONDS = 60.0;
// Tests shorten the limit; 0 sets it back.
void set_ai_tool_run_seconds_for_tests(double seconds);

// Runs the call's script on the workbook as one undoable step (within the profile's
// limit) and answers the model with the result. The status line stays as it was.
void run_ai_tool_call(Workbook& wb, const ToolCall& call, const RepaintHandle& ctx);
// Records the answer and asks again, up to AI_ROUND_LIMIT rounds since the last Send.
void push_tool_result(AiChatState& chat, const RepaintHandle& ctx, const std::string& tool_call_id,
                      const std::string& content);

// The selected cells as text for the model, by worksheet addresses; none without
// sheets or a selection.
std::optional<std::string> selection_attachment_text(const Workbook& wb);

// ---- the frame's step ----------------------------------------------------------------

struct AiPanelReport {
    bool send = false;
    std::optional<ScriptDecision> decision;
};

// The panel is drawn by window code above this library; tests fake it.
struct AiChatHooks {
    std::function<AiPanelReport(Workbook& wb)> panel;
};

// The chat's work for one frame of the active tab, panel open or not: the selection
// text, the reply, auto-run, the panel, Send, Skip and Run, the run.
void ai_chat_frame(Workbook& wb, const RepaintHandle& ctx, const AiChatHooks& hooks);
