// The frame's chat step: the side panel at the right of the grid while the
// chat is open, nothing drawn while it is closed, and a real window under
// Xvfb with the panel beside the grid (a screenshot).
#include <gtest/gtest.h>
#include <stdlib.h>

#include "app/gui/workbook_frame.h"
#include "assistant/ai_chat.h"
#include "grid/gui/fonts.h"
#include "model/sheet.h"
#include "platform/gui/gui_window.h"
#include "support/gui/gui_rig.h"
#include "support/gui/xvfb_kit.h"

namespace {

Workbook chat_workbook() {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    return wb;
}

// A conversation with a proposed script waiting for Run or Skip.
void fill_conversation(Workbook& wb) {
    ChatItem user;
    user.kind = ChatItemKind::User;
    user.text = "Put the total of A1:A3 in A4";
    wb.chat.history.push_back(user);
    ChatItem answer;
    answer.kind = ChatItemKind::Assistant;
    answer.text = "I'll write a SUM formula into A4.";
    answer.tool_call = ToolCall{"toolu_1", "set(4, 1, '=SUM(A1:A3)')"};
    wb.chat.history.push_back(answer);
    wb.chat.pending_call = answer.tool_call;
    wb.chat.status = "HTTP 429: rate limited";
}

}  // namespace

TEST(AssistantStep, SidePanelBesideTheGridWhileOpen) {
    Workbook wb = chat_workbook();
    GuiRig rig([&](GuiHost& h) { update_workbook_frame(wb, h); });
    rig.frame(2);
    EXPECT_EQ(gui_panel_rect(rig.host, "##ai_panel").width(), 0) << "closed: no panel";
    EXPECT_FALSE(rig.find("\xF0\x9F\xA4\x96 Assistant"));
    wb.chat.panel_open = true;
    fill_conversation(wb);
    rig.frame(2);
    GuiRect panel = gui_panel_rect(rig.host, "##ai_panel"), central = gui_panel_rect(rig.host, "##central_panel");
    EXPECT_EQ(panel.x1, 1280);
    EXPECT_EQ(panel.width(), 360);
    EXPECT_EQ(central.x1, panel.x0) << "the grid ends at the panel";
    EXPECT_TRUE(rig.find("\xF0\x9F\xA4\x96 Assistant"));
    EXPECT_TRUE(rig.find("\xE2\x96\xB6 Run"));
    // Skip answers the model; without a key no request starts and the chat stays idle.
    ASSERT_TRUE(rig.click("\xE2\x9C\x95 Skip"));
    rig.frame();
    EXPECT_FALSE(wb.chat.pending_call);
    EXPECT_EQ(wb.chat.history.back().text, AI_DECLINED_TEXT);
    EXPECT_FALSE(rig.find("\xE2\x96\xB6 Run"));
    ASSERT_TRUE(rig.click("\xE2\x9C\x95"));
    rig.frame();
    EXPECT_FALSE(wb.chat.panel_open);
    EXPECT_EQ(gui_panel_rect(rig.host, "##ai_panel").width(), 0);
}

TEST(AssistantStep, ScreenshotUnderXvfb) {
    XvfbServer x;
    if (!x.start()) GTEST_SKIP() << "Xvfb missing";
    setenv("DISPLAY", x.display.c_str(), 1);
    setenv("LP_NUM_THREADS", "0", 1);
    setenv("ANTHROPIC_API_KEY", "", 1);
    GuiWindowOptions options;
    options.title = "Tessarolune";
    options.app_name = "Tessarolune";
    options.width = 1100;
    options.height = 700;
    Workbook wb = chat_workbook();
    set_cell_from_input(wb.sheets[0], 0, 0, "10");
    set_cell_from_input(wb.sheets[0], 1, 0, "20");
    set_cell_from_input(wb.sheets[0], 2, 0, "12");
    wb.chat.panel_open = true;
    wb.chat.api_key_text = "sk-never-shown";
    wb.ribbon_tab = RIBBON_TAB_FILE;  // a one-row ribbon leaves the panel space for the whole conversation
    fill_conversation(wb);
    GuiRecorder recorder;
    std::vector<GuiRecordedWidget> widgets;
    std::vector<uint8_t> shot, waiting_shot;
    std::vector<GuiRecordedWidget> waiting_widgets;
    int w = 0, h = 0, frames = 0;
    // A request that never answers while the test looks: its sender stays here.
    auto channel = make_channel<AiReply>();
    GuiWindowApp callbacks;
    callbacks.start = [&](GuiHost& host) {
        host.recorder = &recorder;
        register_fonts(host, {});
        return true;
    };
    callbacks.frame = [&](GuiHost& host) {
        frames++;
        if (frames == 9) {
            wb.chat.api_key_text.clear();
            wb.chat.status.reset();
            wb.chat.reply_rx = std::make_shared<AiReplyChannel>(AiReplyChannel{std::move(channel.second)});
        }
        update_workbook_frame(wb, host);
        request_repaint(*host.repaint);
    };
    callbacks.after_render = [&](GuiHost& host) {
        if (frames == 8) {
            shot = gui_read_framebuffer(&w, &h);
            widgets = recorder.widgets;
        }
        if (frames == 14) {
            waiting_shot = gui_read_framebuffer(&w, &h);
            waiting_widgets = recorder.widgets;
            host.close_requested = true;
        }
    };
    std::optional<std::string> failure = run_test_window(options, callbacks);
    unsetenv("DISPLAY");
    unsetenv("ANTHROPIC_API_KEY");
    ASSERT_FALSE(failure) << *failure;
    std::filesystem::path png = test_output_dir() / "assistant_panel.png";
    ASSERT_TRUE(write_png(png, shot.data(), w, h));
    std::optional<Image> img = read_png(png);
    ASSERT_TRUE(img);
    const GuiRecordedWidget* run = nullptr;
    for (const GuiRecordedWidget& widget : widgets)
        if (widget.label == "\xE2\x96\xB6 Run") run = &widget;
    ASSERT_TRUE(run) << png;
    EXPECT_GE(run->rect.x0, 1100 - 360) << "inside the right panel";
    // The problem line in its red, inside the panel.
    EXPECT_GT(count_pixels_near(*img, 1100 - 360, 0, 1100, 700, {0xFF, 0x80, 0x80}, 30), 20) << png;
    // Waiting: the hint names the variable that is set (empty), "Thinking…", the input disabled.
    std::filesystem::path waiting_png = test_output_dir() / "assistant_panel_waiting.png";
    ASSERT_TRUE(write_png(waiting_png, waiting_shot.data(), w, h));
    auto find = [&](const std::string& label) -> const GuiRecordedWidget* {
        for (const GuiRecordedWidget& widget : waiting_widgets)
            if (widget.label == label) return &widget;
        return nullptr;
    };
    EXPECT_TRUE(find("Using $ANTHROPIC_API_KEY (blank)")) << waiting_png;
    EXPECT_TRUE(find("claude-opus-4-8"));
    EXPECT_TRUE(find("Thinking\xE2\x80\xA6"));
    ASSERT_TRUE(find("Send"));
    EXPECT_FALSE(find("Send")->enabled);
    ASSERT_TRUE(find("Type a message\xE2\x80\xA6"));
    EXPECT_FALSE(find("Type a message\xE2\x80\xA6")->enabled);
    // The proposed script's label in its amber.
    EXPECT_GT(count_pixels_near(*img, 1100 - 360, 0, 1100, 700, {0xE0, 0xA8, 0x3A}, 40), 3) << png;
}
