// ai_panel.cpp: the chat side panel, top to bottom in the order it is drawn.
#include "assistant/gui/ai_panel.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <cmath>
#include <cstdio>

#include "platform/environment.h"
#include "platform/unicode_space.h"

static constexpr ImU32 USER_COLOUR = IM_COL32(0x4C, 0x9A, 0xFF, 255);
static constexpr ImU32 ASSISTANT_COLOUR = IM_COL32(0x3C, 0xC1, 0x7A, 255);
static constexpr ImU32 SCRIPT_COLOUR = IM_COL32(0xE0, 0xA8, 0x3A, 255);
static constexpr ImU32 RESULT_COLOUR = IM_COL32(0x9A, 0x9A, 0x9A, 255);
static constexpr ImU32 PROBLEM_COLOUR = IM_COL32(0xFF, 0x80, 0x80, 255);

// A function and not a constant, because the colour is looked up in the current style at each use.
static ImU32 weak_colour() { return ImGui::GetColorU32(ImGuiCol_TextDisabled); }

// A text field's hint and hover text, recorded as the field's label for tests.
static void record_field(GuiHost& host, const char* hint, const char* hover_text) {
    // Call it right after the field: the enabled state comes from the flags of ImGui's last item.
    // Without a recorder there is nothing to do.
    if (!host.recorder) return;
    ui_record_item(host, GuiWidgetKind::Label, hint, false);
    if (hover_text) host.recorder->widgets.back().hover_text = hover_text;
    host.recorder->widgets.back().enabled = !(ImGui::GetItemFlags() & ImGuiItemFlags_Disabled);
}

// Text longer than this is drawn a piece at a time: a piece out of view only takes its
// space, so that no frame holds more vertices than 16-bit indices reach (a glyph takes 4).
static constexpr size_t TEXT_PIECE_BYTES = 2048;

// The end of the piece that starts at `from`: after a line break when one comes within
// the piece's length, else after the last space within it, else at a character boundary.
static size_t text_piece_end(std::string_view text, size_t from) {
    // `from` must lie inside the text. The result is past `from`, which is what lets the loop in
    // wrapped_text end.
    if (text.size() - from <= TEXT_PIECE_BYTES) return text.size();
    std::string_view window = text.substr(from, TEXT_PIECE_BYTES);
    size_t cut = window.rfind('\n');
    // A hit at position 0 is passed over, since cutting there would make a piece of a single byte.
    if (cut == std::string_view::npos || cut == 0) cut = window.rfind(' ');
    if (cut == std::string_view::npos || cut == 0) {
        cut = TEXT_PIECE_BYTES;
        while (cut > 1 && ((unsigned char)window[cut] & 0xC0) == 0x80) --cut;  // not inside a character
        return from + cut;
    }
    // The break or space goes with the piece it ends: with from = 0 and the last line break at
    // 1999, the next piece starts at 2000.
    return from + cut + 1;
}

// Draws text wrapped at the right edge of the window. Short text is one label; longer text goes
// through text_piece_end, and each piece is measured whether or not it is in view, so the scroll
// height stays the same while scrolling.
static void wrapped_text(GuiHost& host, std::string_view text, ImU32 colour) {
    ImGui::PushTextWrapPos(0);
    if (text.size() <= TEXT_PIECE_BYTES) {
        ui_label(host, text, colour);
    } else {
        float wrap = ImGui::GetContentRegionAvail().x;
        for (size_t from = 0; from < text.size();) {
            size_t end = text_piece_end(text, from);
            // A piece that ends in its line break leaves the break to the next line's start.
            std::string_view piece = text.substr(from, end - from);
            // A piece that is just a line break keeps it, as an empty piece would lose the blank
            // line.
            if (piece.size() > 1 && piece.back() == '\n') piece.remove_suffix(1);
            // Pieces follow each other without the gap between items, as one text would.
            bool last = end == text.size();
            // The last piece keeps the normal spacing, so whatever follows is set apart as usual.
            // The pop below has to hang on the same condition as this push.
            if (!last) ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
            ImVec2 size = ImGui::CalcTextSize(piece.data(), piece.data() + piece.size(), false, wrap);
            // The test starts at the cursor, where the piece would be drawn. The dummy takes
            // exactly the measured size, so later pieces stay in place.
            if (ImGui::IsRectVisible(ImVec2(wrap, size.y))) ui_label(host, piece, colour);
            else ImGui::Dummy(size);
            if (!last) ImGui::PopStyleVar();
            from = end;
        }
    }
    ImGui::PopTextWrapPos();
}

void ai_chat_label(GuiHost& host, const char* text, ImU32 colour) {
    gui_push_text_style(host, GuiTextStyle::Small);
    ui_label(host, text, colour);
    gui_pop_text_style(host);
}

void ai_panel_header(GuiHost& host, AiChatState& chat) {
    gui_push_text_style(host, GuiTextStyle::Heading);
    ui_label(host, "\xF0\x9F\xA4\x96 Assistant");
    gui_pop_text_style(host);
    const ImGuiStyle& style = ImGui::GetStyle();
    // The buttons are placed from the right edge, so their widths must be known before they are
    // drawn. With the edge at 300, widths 24 and 26 and spacing 8, clear starts at 242 and close
    // at 276.
    float close_w = ImGui::CalcTextSize("\xE2\x9C\x95").x + style.FramePadding.x * 2;
    float clear_w = ImGui::CalcTextSize("\xF0\x9F\x97\x91").x + style.FramePadding.x * 2;
    float right = ImGui::GetWindowContentRegionMax().x;
    ImGui::SameLine(right - close_w - style.ItemSpacing.x - clear_w);
    if (ui_button(host, "\xF0\x9F\x97\x91", "Clear conversation")) clear_ai_conversation(chat);
    ImGui::SameLine(right - close_w);
    // The rest of the panel is still drawn in this frame; ai_chat_frame leaves it out from the
    // next one.
    if (ui_button(host, "\xE2\x9C\x95", "Close panel")) chat.panel_open = false;
}

void ai_provider_choices(GuiHost& host, AiChatState& chat) {
    for (AiProvider p : {AiProvider::Claude, AiProvider::DeepSeek})
        if (ui_selectable(host, ai_provider_name(p), chat.provider == p, true, nullptr, -1)) chat.provider = p;
}

void ai_provider_model_row(GuiHost& host, AiChatState& chat) {
    ImGui::SetNextItemWidth(110);
    bool open = ui_begin_combo(host, "##ai_provider", ai_provider_name(chat.provider));
    // Recorded by its face, the provider's name, which is what the user sees.
    if (host.recorder) host.recorder->widgets.back().label = ai_provider_name(chat.provider);
    if (open) {
        ai_provider_choices(host, chat);
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    // A tiny negative width makes the field reach the right edge of the row.
    ImGui::SetNextItemWidth(-FLT_MIN);
    // Read after the combo, so a provider picked in this frame already shows its own default
    // model.
    const char* hint = ai_default_model(chat.provider);
    ImGui::InputTextWithHint("##ai_model", hint, &chat.model_text);
    const char* hover = "Model (blank = provider default)";
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover);
    record_field(host, hint, hover);
}

static void key_field(GuiHost& host, AiChatState& chat) {
    const char* variable = ai_key_variable(chat.provider);
    // The hint names the variable and does not show its value. snprintf cuts a text that would not
    // fit.
    char hint[96];
    // Set and valid counts, the empty value included: the hint says where a blank field reads from.
    if (env_text(variable)) std::snprintf(hint, sizeof hint, "Using $%s (blank)", variable);
    else std::snprintf(hint, sizeof hint, "API key \xE2\x80\x94 or set $%s", variable);
    ImGui::SetNextItemWidth(-FLT_MIN);
    ImGui::InputTextWithHint("##ai_key", hint, &chat.api_key_text, ImGuiInputTextFlags_Password);
    record_field(host, hint, nullptr);
}

// `decision` is written on a click and otherwise left as it was. Run hands over the whole call,
// Skip just its id, because ai_chat_frame answers a skipped call by id and does not read the
// script.
void ai_pending_script_row(GuiHost& host, const ToolCall& call, std::optional<ScriptDecision>& decision) {
    if (ui_button(host, "\xE2\x96\xB6 Run")) decision = ScriptDecision{ScriptDecision::Kind::Run, call};
    ImGui::SameLine();
    if (ui_button(host, "\xE2\x9C\x95 Skip")) decision = ScriptDecision{ScriptDecision::Kind::Skip, ToolCall{call.id, ""}};
}

// Eight dots, the brightest going round.
static void spinner(GuiHost& host) {
    float r = ImGui::GetTextLineHeight() * 0.4f;
    ImVec2 p = ImGui::GetCursorScreenPos();
    ImVec2 c(p.x + r + 1, p.y + ImGui::GetTextLineHeight() * 0.5f);
    // Shapes put straight on the draw list take no layout space, so this reserves the room for the
    // dots.
    ImGui::Dummy(ImVec2(r * 2 + 2, ImGui::GetTextLineHeight()));
    ImDrawList* list = ImGui::GetWindowDrawList();
    // The lit dot moves on every tenth of a second and goes round in 0.8 s: at 1.23 s it is 12 % 8
    // = 4.
    int lit = (int)(ImGui::GetTime() * 10) % 8;
    for (int i = 0; i < 8; i++) {
        // An eighth of a turn, in radians, between neighbouring dots.
        float a = (float)i * 0.785398f;
        // The comparison gives 1 for the lit dot alone: alpha 60 + 195 = 255 there and 60 for the
        // others.
        int alpha = 60 + 195 * ((i - lit + 8) % 8 == 0);
        list->AddCircleFilled(ImVec2(c.x + std::cos(a) * r, c.y + std::sin(a) * r), r * 0.22f,
                              IM_COL32(0x80, 0x80, 0x80, alpha));
    }
    // Asks for a frame when the next step is due, so the dots keep turning without any input.
    request_repaint_after(*host.repaint, 0.1);
}

void ai_thinking_row(GuiHost& host) {
    spinner(host);
    ImGui::SameLine();
    ui_label(host, "Thinking\xE2\x80\xA6", weak_colour());
}

// The script in the monospace style inside a frame with 6 points of inner margin.
static void script_frame(GuiHost& host, const std::string& script) {
    const float pad = 6;
    ImDrawList* list = ImGui::GetWindowDrawList();
    ImVec2 p0 = ImGui::GetCursorScreenPos();
    float width = ImGui::GetContentRegionAvail().x;
    // The box's height is known once the text is laid out, yet the box must lie beneath it. The
    // text therefore goes to channel 1 and the box afterwards to channel 0, and the merge puts
    // channel 0 underneath.
    list->ChannelsSplit(2);
    list->ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos(ImVec2(p0.x + pad, p0.y + pad));
    // The wrap position is local to the window and the cursor already stands inside the margin.
    // From a left edge of 8 with width 300, the cursor is at 14 and the text wraps at 14 + 300 -
    // 12 = 302, 6 short of the right edge.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width - pad * 2);
    gui_push_text_style(host, GuiTextStyle::Monospace);
    // An empty script is drawn as one space, so the frame is still a line high.
    ui_label(host, script.empty() ? std::string_view(" ") : std::string_view(script));
    gui_pop_text_style(host);
    ImGui::PopTextWrapPos();
    // Must be read while the script's label is the last item.
    float bottom = ImGui::GetItemRectMax().y + pad;
    list->ChannelsSetCurrent(0);
    GuiRect box{p0.x, p0.y, p0.x + width, bottom};
    GuiPainter painter = ui_window_painter(host);
    ui_paint_filled_rect(painter, box, ImGui::GetColorU32(ImGuiCol_FrameBg), 4);
    ui_paint_rect(painter, box, ImGui::GetColorU32(ImGuiCol_Border), 4, 1);
    list->ChannelsMerge();
    // Moves the cursor below the margin, then the empty item makes the window count the full box
    // in its content size, which moving the cursor alone does not do.
    ImGui::SetCursorScreenPos(ImVec2(p0.x, bottom));
    ImGui::Dummy(ImVec2(width, 0));
}

// The item that proposed the pending call: the latest whose call equals it.
static int64_t proposing_item(const AiChatState& chat) {
    // Returns -1 when no call is pending or no item matches, which equals no index in the history.
    // The search runs from the end because an identical call may stand earlier in the
    // conversation.
    if (!chat.pending_call) return -1;
    for (int64_t i = (int64_t)chat.history.size() - 1; i >= 0; i--) {
        const ChatItem& item = chat.history[(size_t)i];
        if (item.kind == ChatItemKind::Assistant && item.tool_call && *item.tool_call == *chat.pending_call) return i;
    }
    return -1;
}

// What the rows under the conversation take: 110 points, or more when this
// font's rows need it, so the panel itself never scrolls.
static float below_conversation(const AiChatState& chat, const AiPanelInputs& in) {
    const ImGuiStyle& style = ImGui::GetStyle();
    float line = ImGui::GetTextLineHeight(), gap = style.ItemSpacing.y;
    float frame = ImGui::GetFrameHeight();
    float h = 6 + gap + 1 + gap + 6 + gap;                  // the separator
    if (chat.status) h += line + gap;                       // the problem line
    if (in.in_flight) h += line + gap;                      // Thinking…
    h += line * 2 + style.FramePadding.y * 2 + gap + frame;  // the input and Send
    h += style.WindowPadding.y + gap;
    return std::fmax(110.0f, h);
}

static void conversation(GuiHost& host, AiChatState& chat, const AiPanelInputs& in,
                         std::optional<ScriptDecision>& decision) {
    // In a very low window the conversation still gets 60 points.
    float height = std::fmax(ImGui::GetContentRegionAvail().y - below_conversation(chat, in), 60);
    ImGui::BeginChild("##ai_conversation", ImVec2(0, height), false);
    // At the bottom it stays there; a message that arrived brings it there.
    bool at_bottom = ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 1;
    // The storage belongs to the child window, so it must be fetched after BeginChild. It lasts
    // between frames and holds the message count last shown.
    ImGuiStorage* memory = ImGui::GetStateStorage();
    const ImGuiID seen = ImGui::GetID("##messages_shown");
    // Any change of the count is taken as an arrival, a shorter history included.
    const bool arrived = memory->GetInt(seen, 0) != (int)chat.history.size();
    memory->SetInt(seen, (int)chat.history.size());
    if (chat.history.empty()) {
        wrapped_text(host, "Ask about your data, or ask me to fill cells, write formulas, clean up a column\xE2\x80\xA6",
                     weak_colour());
    }
    // An index of 0 or more also means that chat.pending_call holds a value, which the script row
    // below relies on when it dereferences it.
    int64_t proposing = in.awaiting_confirmation ? proposing_item(chat) : -1;
    for (size_t i = 0; i < chat.history.size(); i++) {
        const ChatItem& item = chat.history[i];
        ImGui::PushID((int)i);
        switch (item.kind) {
            case ChatItemKind::User:
                ai_chat_label(host, "You", USER_COLOUR);
                wrapped_text(host, item.text, 0);
                break;
            case ChatItemKind::Assistant:
                // One assistant item can carry text, a call or both, and each part gets its own
                // label.
                if (!item.text.empty()) {
                    ai_chat_label(host, in.assistant_label, ASSISTANT_COLOUR);
                    wrapped_text(host, item.text, 0);
                }
                if (item.tool_call) {
                    ai_chat_label(host, "run_lua", SCRIPT_COLOUR);
                    script_frame(host, item.tool_call->script);
                    if ((int64_t)i == proposing) ai_pending_script_row(host, *chat.pending_call, decision);
                }
                break;
            case ChatItemKind::ToolResult:
                ai_chat_label(host, "result", RESULT_COLOUR);
                wrapped_text(host, item.text, weak_colour());
                break;
        }
        ImGui::Dummy(ImVec2(0, 8));
        ImGui::PopID();
    }
    // Has to follow the last row: it brings the current position to the bottom edge of the view.
    // Someone who has scrolled up is left there until the count changes.
    if (at_bottom || arrived) ImGui::SetScrollHereY(1.0f);
    // ImGui wants EndChild whatever BeginChild returned.
    ImGui::EndChild();
}

static void separator() {
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 6));
}

// std::string for ImGui's multi-line field with a hint (InputTextEx).
static int resize_string(ImGuiInputTextCallbackData* data) {
    // ImGui edits the string's own buffer and calls this when the length has to change. Resizing
    // can move the storage, so Buf must be pointed at the new place or ImGui would write to the
    // old one.
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        std::string* s = static_cast<std::string*>(data->UserData);
        s->resize((size_t)data->BufTextLen);
        data->Buf = s->data();
    }
    return 0;
}

static bool input_block(GuiHost& host, AiChatState& chat, bool in_flight) {
    // The field and Send are both greyed while a request is in flight. record_field runs inside
    // this block, so the recorded field is marked disabled as well.
    ImGui::BeginDisabled(in_flight);
    float rows = ImGui::GetTextLineHeight() * 2 + ImGui::GetStyle().FramePadding.y * 2;
    const char* hint = "Type a message\xE2\x80\xA6";
    // The size passed includes the terminating null, which std::string keeps beyond its capacity,
    // hence the + 1.
    ImGui::InputTextEx("##ai_input", hint, chat.input_text.data(), (int)chat.input_text.capacity() + 1,
                       ImVec2(ImGui::GetContentRegionAvail().x, rows),
                       ImGuiInputTextFlags_Multiline | ImGuiInputTextFlags_CallbackResize, resize_string,
                       &chat.input_text);
    record_field(host, hint, nullptr);
    // A message of nothing but spaces cannot be sent. The trimmed text serves for this test alone;
    // the input itself stays as typed.
    bool typed = !trim_unicode_space(chat.input_text).empty();
    bool send = ui_button(host, "Send", nullptr, typed && !in_flight);
    ImGui::EndDisabled();
    return send;
}

// Draws the panel and returns what was clicked. Send, Run and Skip are just reported, and
// ai_chat_frame acts on them once drawing is over; the fields, checkboxes and header buttons
// change the chat at once.
AiPanelReport ai_panel(GuiHost& host, AiChatState& chat, const AiPanelInputs& in) {
    AiPanelReport report;
    ImGui::Dummy(ImVec2(0, 4));
    ai_panel_header(host, chat);
    ai_provider_model_row(host, chat);
    key_field(host, chat);
    ui_checkbox(host, "Attach selected cells", &chat.attach_selection);
    ui_checkbox(host, "Auto-run scripts (skip confirmation)", &chat.auto_run, true,
                "When on, proposed Lua runs immediately. When off, each script waits for a Run/Skip click.");
    separator();
    // Fills in the decision when Run or Skip is clicked in the row under the pending script.
    conversation(host, chat, in, report.decision);
    separator();
    if (chat.status) {
        char line[16];
        std::snprintf(line, sizeof line, "\xE2\x9A\xA0  ");
        ImGui::PushTextWrapPos(0);
        ImGui::PushStyleColor(ImGuiCol_Text, PROBLEM_COLOUR);
        ImGui::TextUnformatted(line);
        // No gap here, because the two spaces after the sign already set it apart.
        ImGui::SameLine(0, 0);
        // Drawn unformatted, so a percent sign in the problem text is shown as it is.
        ImGui::TextUnformatted(chat.status->data(), chat.status->data() + chat.status->size());
        ImGui::PopStyleColor();
        ImGui::PopTextWrapPos();
        // The sign and the text are two items on screen but are recorded as one label.
        if (host.recorder) ui_record_item(host, GuiWidgetKind::Label, std::string(line) + *chat.status, false);
    }
    if (in.in_flight) ai_thinking_row(host);
    report.send = input_block(host, chat, in.in_flight);
    return report;
}
