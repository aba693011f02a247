// ai_panel.h: the chat side panel's content: header, provider and model, key,
// switches, the conversation with its proposed scripts, the problem line, the
// waiting sign and the message input.
//
// Index:
//   AiPanelInputs
//   ai_panel                 the whole panel; reports Send and a Run/Skip decision
//   ai_panel_header, ai_provider_model_row, ai_provider_choices,
//   ai_pending_script_row, ai_thinking_row, ai_chat_label
//   AI_PANEL_START_WIDTH, AI_PANEL_MIN_WIDTH, AI_PANEL_MARGIN
//
// It changes only its own fields of the chat state; what a click asks for is
// carried out by the chat's frame step (assistant/ai_chat.h) after drawing.
#pragma once
#include "assistant/ai_chat.h"
#include "platform/gui/ui_kit.h"

inline constexpr float AI_PANEL_START_WIDTH = 360;
inline constexpr float AI_PANEL_MIN_WIDTH = 280;
inline const ImVec2 AI_PANEL_MARGIN{8, 2};

struct AiPanelInputs {
    const char* assistant_label = "Claude";  // the current provider's name
    bool awaiting_confirmation = true;       // auto-run off
    bool in_flight = false;
};

// Draws inside the current panel.
AiPanelReport ai_panel(GuiHost& host, AiChatState& chat, const AiPanelInputs& in);

void ai_panel_header(GuiHost& host, AiChatState& chat);
void ai_provider_model_row(GuiHost& host, AiChatState& chat);
void ai_provider_choices(GuiHost& host, AiChatState& chat);
// "▶ Run" and "✕ Skip" for `call`; sets the decision on a click.
void ai_pending_script_row(GuiHost& host, const ToolCall& call, std::optional<ScriptDecision>& decision);
void ai_thinking_row(GuiHost& host);
// A history role label: small, in its colour.
void ai_chat_label(GuiHost& host, const char* text, ImU32 colour);
