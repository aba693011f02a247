// The chat panel in the headless rig: its hints, the Run/Skip row on the
// proposing item only, Send's enabling, Clear and Close, the waiting row.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <stdlib.h>

#include "assistant/gui/ai_panel.h"
#include "support/gui/gui_rig.h"
#include "support/test_support.h"

namespace {

// The panel in a side panel of the rig's window, as the frame shows it.
struct PanelRig {
    // Declared before rig, because members are built in order and destroyed in reverse: the rig's
    // lambda uses the chat, the last report and the flag.
    AiChatState chat;
    AiPanelReport last;
    bool in_flight = false;
    // The lambda captures this, so a PanelRig must stay where it was built.
    GuiRig rig{[this](GuiHost& h) {
        GuiPanelFrame frame;
        frame.margin = AI_PANEL_MARGIN;
        gui_begin_side_panel(h, "##ai_panel", frame, AI_PANEL_START_WIDTH, AI_PANEL_MIN_WIDTH);
        AiPanelInputs in;
        in.assistant_label = ai_provider_name(chat.provider);
        in.awaiting_confirmation = !chat.auto_run;
        in.in_flight = in_flight;
        AiPanelReport r = ai_panel(h, chat, in);
        // Frames without a click leave the last report alone, so a test can read it after further
        // frames have been drawn.
        if (r.send || r.decision) last = r;
        gui_end_panel(h);
    }};
};

ChatItem assistant_call(const std::string& id, const std::string& script, const std::string& text = "") {
    ChatItem item;
    item.kind = ChatItemKind::Assistant;
    item.text = text;
    item.tool_call = ToolCall{id, script};
    return item;
}

}  // namespace

TEST(AiPanel, HintsFollowTheProviderAndItsVariable) {
    // Both variables are fixed for the test, one empty and one unset, so keys on the machine
    // running it cannot change the hints.
    ScopedEnv claude("ANTHROPIC_API_KEY", std::string(""));
    ScopedEnv deepseek("DEEPSEEK_API_KEY", std::nullopt);
    PanelRig p;
    p.rig.frame(2);
    EXPECT_TRUE(p.rig.find("Using $ANTHROPIC_API_KEY (blank)")) << "set but empty still names it";
    const GuiRecordedWidget* model = p.rig.find("claude-opus-4-8");
    ASSERT_TRUE(model);
    EXPECT_EQ(model->hover_text, "Model (blank = provider default)");
    EXPECT_TRUE(p.rig.find("Ask about your data, or ask me to fill cells, write formulas, clean up a column\xE2\x80\xA6"));
    EXPECT_TRUE(p.rig.find("\xF0\x9F\xA4\x96 Assistant"));
    EXPECT_EQ(p.rig.find("\xE2\x9C\x95")->hover_text, "Close panel");
    EXPECT_EQ(p.rig.find("\xF0\x9F\x97\x91")->hover_text, "Clear conversation");
    EXPECT_EQ(p.rig.find("Auto-run scripts (skip confirmation)")->hover_text,
              "When on, proposed Lua runs immediately. When off, each script waits for a Run/Skip click.");
    EXPECT_TRUE(p.rig.find("Attach selected cells")->selected);
    EXPECT_FALSE(p.rig.find("Auto-run scripts (skip confirmation)")->selected);
    EXPECT_TRUE(p.rig.find("Claude")) << "the combo's face";

    ASSERT_TRUE(p.rig.click("Claude"));
    // The list opened by the click has to be drawn once before an entry in it can be clicked.
    p.rig.frame();
    ASSERT_TRUE(p.rig.click("DeepSeek"));
    p.rig.frame(2);
    EXPECT_EQ(p.chat.provider, AiProvider::DeepSeek);
    EXPECT_TRUE(p.rig.find("API key \xE2\x80\x94 or set $DEEPSEEK_API_KEY"));
    EXPECT_TRUE(p.rig.find("deepseek-chat"));
    // The panel sits at the right edge, 360 wide.
    GuiRect r = gui_panel_rect(p.rig.host, "##ai_panel");
    EXPECT_EQ(r.x1, 1280);
    EXPECT_EQ(r.width(), 360);
}

TEST(AiPanel, RunAndSkipOnlyOnTheProposingItem) {
    PanelRig p;
    p.chat.history.push_back(assistant_call("", "old()", "First"));
    p.chat.history.push_back(assistant_call("", "new()"));
    // Both items carry the same blank id, so the id alone cannot tell which one is proposing; the
    // row must still appear only once, under the later item.
    p.chat.pending_call = ToolCall{"", "new()"};
    p.rig.frame(2);
    EXPECT_EQ(p.rig.count("\xE2\x96\xB6 Run"), 1);
    EXPECT_EQ(p.rig.count("\xE2\x9C\x95 Skip"), 1);
    // The older script stays visible as well; it only lacks the buttons.
    EXPECT_EQ(p.rig.count("run_lua"), 2);
    EXPECT_EQ(p.rig.count("Claude"), 2) << "the combo and the one item with text";
    EXPECT_GT(p.rig.find("\xE2\x96\xB6 Run")->rect.y0, p.rig.find("new()")->rect.y0) << "under the newer script";
    ASSERT_TRUE(p.rig.click("\xE2\x96\xB6 Run"));
    ASSERT_TRUE(p.last.decision);
    EXPECT_EQ(p.last.decision->kind, ScriptDecision::Kind::Run);
    EXPECT_EQ(p.last.decision->call.script, "new()");
    // Cleared so that the check after the Skip click cannot pass on the decision left by Run. The
    // panel only reports a decision and keeps the pending call, which is why the row is still
    // there to click.
    p.last = {};
    ASSERT_TRUE(p.rig.click("\xE2\x9C\x95 Skip"));
    ASSERT_TRUE(p.last.decision);
    EXPECT_EQ(p.last.decision->kind, ScriptDecision::Kind::Skip);

    // The call is still pending here, so the setting alone removes the row.
    p.chat.auto_run = true;
    p.rig.frame();
    EXPECT_EQ(p.rig.count("\xE2\x96\xB6 Run"), 0) << "auto-run hides the row";
}

TEST(AiPanel, SendThinkingStatusClearAndClose) {
    PanelRig p;
    p.rig.frame(2);
    EXPECT_TRUE(p.rig.find("Type a message\xE2\x80\xA6"));
    EXPECT_FALSE(p.rig.find("Send")->enabled) << "blank input";
    // Spaces and line breaks alone count as blank.
    p.chat.input_text = "  \n ";
    p.rig.frame();
    EXPECT_FALSE(p.rig.find("Send")->enabled);
    p.chat.input_text = "hello";
    p.rig.frame();
    EXPECT_TRUE(p.rig.find("Send")->enabled);
    ASSERT_TRUE(p.rig.click("Send"));
    // The panel only reports the click. Sending and emptying the input are left to its caller, so
    // "hello" is still there at the end of the test.
    EXPECT_TRUE(p.last.send);

    // The input holds text at this point, so the request in flight is what disables Send.
    p.in_flight = true;
    p.chat.status = "HTTP 500: boom";
    p.rig.frame();
    EXPECT_TRUE(p.rig.find("Thinking\xE2\x80\xA6"));
    EXPECT_FALSE(p.rig.find("Send")->enabled);
    EXPECT_FALSE(p.rig.find("Type a message\xE2\x80\xA6")->enabled) << "the input is disabled";
    EXPECT_TRUE(p.rig.find("\xE2\x9A\xA0  HTTP 500: boom"));
    p.in_flight = false;

    // From here the state is filled with items, a pending call, a round count and a key, so that
    // Clear has something to remove and something to keep.
    ChatItem user;
    user.kind = ChatItemKind::User;
    user.text = "hi";
    user.attachment = "SECRET ATTACHMENT";
    p.chat.history.push_back(user);
    ChatItem result;
    result.kind = ChatItemKind::ToolResult;
    result.tool_call_id = "t";
    result.text = "OK \xE2\x80\x94 1 cell(s) changed.";
    p.chat.history.push_back(result);
    p.chat.pending_call = ToolCall{"t", "x"};
    p.chat.tool_rounds = 4;
    p.chat.api_key_text = "key";
    p.rig.frame();
    EXPECT_TRUE(p.rig.find("You"));
    EXPECT_TRUE(p.rig.find("result"));
    EXPECT_FALSE(p.rig.find("SECRET ATTACHMENT")) << "the attachment is not shown";
    ASSERT_TRUE(p.rig.click("\xF0\x9F\x97\x91"));
    EXPECT_TRUE(p.chat.history.empty());
    EXPECT_FALSE(p.chat.pending_call);
    EXPECT_FALSE(p.chat.status);
    EXPECT_EQ(p.chat.tool_rounds, 0u);
    EXPECT_EQ(p.chat.api_key_text, "key") << "the key stays";
    EXPECT_EQ(p.chat.input_text, "hello") << "the input stays";
    // Clear has dropped the pending call, and closing only lowers the flag in the chat state.
    ASSERT_TRUE(p.rig.click("\xE2\x9C\x95"));
    EXPECT_FALSE(p.chat.panel_open);
}

// A reply of some 30,000 characters, one long paragraph and many short lines, is drawn
// without passing the 65,536 vertices a draw list with 16-bit indices can reach; the end
// of the reply shows at the bottom of the conversation.
TEST(AiPanel, LongRepliesAreDrawnInPieces) {
    std::string paragraph, lines;
    while (paragraph.size() < 30000) paragraph += "lorem ipsum dolor ";
    // The number differs from line to line, and the loop stops by total length, not by a count of
    // lines.
    for (int i = 0; lines.size() < 30000; ++i) lines += "line " + std::to_string(i) + "\n";
    // The two shapes need different cuts: one is a single paragraph that wraps, the other is made
    // of separate lines. Each gets a rig of its own.
    for (const std::string& body : {paragraph, lines}) {
        PanelRig p;
        ChatItem user;
        user.kind = ChatItemKind::User;
        user.text = "write a lot";
        p.chat.history.push_back(user);
        ChatItem reply;
        reply.kind = ChatItemKind::Assistant;
        reply.text = body + "THE END";
        p.chat.history.push_back(reply);
        // Several frames, because the scroll to the bottom depends on a content height that is
        // measured while drawing.
        p.rig.frame(4);
        const ImDrawData* data = ImGui::GetDrawData();
        ASSERT_TRUE(data);
        // Dear ImGui uses four vertices for a visible character. The paragraph has 15 of them in
        // each 18 characters, some 25,000 in all, so drawing it whole would take about 100,000
        // vertices in one list.
        for (int i = 0; i < data->CmdListsCount; ++i) EXPECT_LT(data->CmdLists[i]->VtxBuffer.Size, 1 << 16);
        bool end_shown = false;
        // The reply may be painted in several texts, so only the end of each is compared. The size
        // test comes first because size() - 7 would wrap round on a shorter text.
        for (const GuiRecordedPaint& paint : p.rig.recorder.paints)
            end_shown = end_shown || (paint.text.size() >= 7 && paint.text.compare(paint.text.size() - 7, 7, "THE END") == 0);
        EXPECT_TRUE(end_shown);
    }
}

// A message that arrives shows at once: the conversation scrolls to the newest one even
// when the user had scrolled up to read an older one.
TEST(AiPanel, ScrollsToTheNewestMessage) {
    PanelRig p;
    for (int i = 0; i < 40; i++) {
        ChatItem item;
        item.kind = i % 2 ? ChatItemKind::Assistant : ChatItemKind::User;
        item.text = "message " + std::to_string(i) + " with some words to fill a line or two of the panel";
        p.chat.history.push_back(item);
    }
    p.rig.frame(3);
    // Dear ImGui builds a child window's name from its parent's name and its own id, so the window
    // is searched for by a part of the name.
    ImGuiWindow* conversation = nullptr;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (std::string(w->Name).find("##ai_conversation") != std::string::npos) conversation = w;
    ASSERT_TRUE(conversation);
    ASSERT_GT(conversation->ScrollMax.y, 0) << "the conversation is taller than its area";
    // The new position takes effect when the window next begins, so frames must follow before it
    // can be read.
    ImGui::SetScrollY(conversation, 0);  // the user reads the first message
    p.rig.frame(2);
    // With no new message the panel leaves the user's position alone, so the scroll seen below is
    // caused by the arrival.
    ASSERT_LT(conversation->Scroll.y, 1);
    ChatItem reply;
    reply.kind = ChatItemKind::Assistant;
    reply.text = "the newest answer";
    p.chat.history.push_back(reply);
    p.rig.frame(3);
    // One pixel of slack allows for rounding of the scroll position.
    EXPECT_GE(conversation->Scroll.y, conversation->ScrollMax.y - 1) << "scrolled to the newest message";
}
