// The chat's frame step driven headless against the loopback server: auto-run,
// Run and Skip with the answers they send, the round limit, the selection text
// and the deadline of a model-written script.
#include <gtest/gtest.h>

#include "assistant/support/ai_test_env.h"
#include "formula/calc/recalc_edits.h"
#include "model/sheet.h"
#include "model/workbook.h"

using nlohmann::json;

namespace {

Workbook sheet_workbook() {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    wb.chat.api_key_text = "k1";
    return wb;
}

// A panel that reports what the test asks for, once.
struct FakePanel {
    // The report the next drawn frame hands over; a test fills it just before that frame.
    AiPanelReport next;
    int drawn = 0;
    // The lambda holds a pointer to this panel, so the panel must outlive the hooks and stay where
    // it is.
    AiChatHooks hooks() {
        return AiChatHooks{[this](Workbook&) {
            drawn++;
            // Copied out before the reset, so a Send or a decision lasts one frame and is not
            // repeated by the frames that follow.
            AiPanelReport r = next;
            next = {};
            return r;
        }};
    }
};

// Frames until the request in flight has answered.
void frames_until_idle(Workbook& wb, const AiChatHooks& hooks) {
    // The bound turns a reply that does not come into a failed check instead of a hang.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // With nothing in flight on entry no frame is drawn, so an extra call is harmless. If a frame
    // takes a reply and sends an answer at once, reply_rx is set again and the loop goes on to
    // that answer's reply.
    while (wb.chat.reply_rx && std::chrono::steady_clock::now() < until) {
        ai_chat_frame(wb, {}, hooks);
        if (wb.chat.reply_rx) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A failed ASSERT leaves only this helper; the calling test goes on with its own checks.
    ASSERT_FALSE(wb.chat.reply_rx);
}

// The result is a copy, since back() refers into a parsed document that is gone after this line.
json last_message(const RecordedRequest& r) { return json::parse(r.body)["messages"].back(); }

// A tool result travels as a user message whose first content block holds it. The checks are
// EXPECT because ASSERT does not compile in a function that returns a value.
std::string tool_result_content(const RecordedRequest& r) {
    json m = last_message(r);
    EXPECT_EQ(m["role"], "user");
    EXPECT_EQ(m["content"][0]["type"], "tool_result");
    return m["content"][0]["content"];
}

// Types the text and presses Send within one frame, so a caller can look at reply_rx or
// tool_rounds straight afterwards.
void send(Workbook& wb, FakePanel& panel, const std::string& text) {
    wb.chat.input_text = text;
    panel.next.send = true;
    ai_chat_frame(wb, {}, panel.hooks());
}

}  // namespace

TEST(AiToolLoop, AutoRunAnswersWithTheResultAndOneUndoRestores) {
    AiLoopback net;
    Workbook wb = sheet_workbook();
    wb.chat.auto_run = true;
    wb.status_line = "untouched";
    FakePanel panel;
    // Replies are queued before the message goes out and are taken in this order: first the tool
    // call, then the text that closes the exchange.
    net.server.push({200, claude_call_reply("toolu_9", "set(1,1,5) print('a') print('b')"), 0, false});
    net.server.push({200, claude_text_reply("Done."), 0, false});
    wb.chat.panel_open = true;
    send(wb, panel, "put 5 in A1");
    wb.chat.panel_open = false;  // auto-run runs with the panel closed too
    frames_until_idle(wb, panel.hooks());  // the reply with the call, run in that frame
    frames_until_idle(wb, panel.hooks());  // the answer's reply
    auto reqs = net.server.requests();
    // Stops the test here if a request is lacking, as reqs[1] is read below.
    ASSERT_EQ(reqs.size(), 2u);
    json m = last_message(reqs[1]);
    EXPECT_EQ(m["content"][0]["tool_use_id"], "toolu_9");
    EXPECT_EQ(tool_result_content(reqs[1]), "OK \xE2\x80\x94 1 cell(s) changed.\nprint() output:\na\nb");
    // Scripts count rows and columns from 1 and cell_at from 0, so set(1,1,5) is read back at 0,
    // 0.
    EXPECT_EQ(cell_at(wb.sheets[0], 0, 0).number, 5);
    EXPECT_EQ(wb.status_line, std::optional<std::string>("untouched"));
    EXPECT_FALSE(wb.chat.pending_call);
    EXPECT_EQ(wb.chat.tool_rounds, 1u);
    EXPECT_EQ(wb.chat.history.back().text, "Done.");
    undo_last_action(wb);
    EXPECT_EQ(cell_at(wb.sheets[0], 0, 0).kind, CellKind::Empty);
}

// One chain of proposals: each decision sends an answer, and the reply to it proposes the next
// script. The message plus the answers to t1, t2 and t3 make four requests.
TEST(AiToolLoop, SkipRunFailureAndChartsWithAutoRunOff) {
    AiLoopback net;
    Workbook wb = sheet_workbook();
    wb.chat.panel_open = true;
    FakePanel panel;
    net.server.push({200, claude_call_reply("t1", "set(1,1,1)"), 0, false});
    send(wb, panel, "go");
    frames_until_idle(wb, panel.hooks());
    ASSERT_TRUE(wb.chat.pending_call);
    ai_chat_frame(wb, {}, panel.hooks());
    EXPECT_TRUE(wb.chat.pending_call) << "waits for a decision";
    EXPECT_EQ(cell_at(wb.sheets[0], 0, 0).kind, CellKind::Empty);

    net.server.push({200, claude_call_reply("t2", "error('boom')"), 0, false});
    // The decision carries the id of the call and an empty script, and that is enough to decline
    // it: the pending call goes and the answer is sent.
    panel.next.decision = ScriptDecision{ScriptDecision::Kind::Skip, ToolCall{"t1", ""}};
    ai_chat_frame(wb, {}, panel.hooks());
    EXPECT_FALSE(wb.chat.pending_call);
    frames_until_idle(wb, panel.hooks());
    auto reqs = net.server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(tool_result_content(reqs[1]), "User declined to run this script.");
    EXPECT_EQ(cell_at(wb.sheets[0], 0, 0).kind, CellKind::Empty);

    const std::string charts =
        "set(1,1,'m') set(1,2,'v') set(2,1,'a') set(2,2,1) "
        "add_chart('column','A1:B2') add_chart('line','A1:B2','T') print('x') print('y')";
    net.server.push({200, claude_call_reply("t3", charts), 0, false});
    // Copies the proposal that the previous reply left, so the wait above must have finished
    // first.
    panel.next.decision = ScriptDecision{ScriptDecision::Kind::Run, *wb.chat.pending_call};
    ai_chat_frame(wb, {}, panel.hooks());
    frames_until_idle(wb, panel.hooks());
    reqs = net.server.requests();
    ASSERT_EQ(reqs.size(), 3u);
    // rfind with position 0 can match only at the start, so a result of 0 means the text begins
    // with this prefix.
    EXPECT_EQ(tool_result_content(reqs[2]).rfind("Lua error: ", 0), 0u) << tool_result_content(reqs[2]);
    EXPECT_NE(tool_result_content(reqs[2]).find("boom"), std::string::npos);

    net.server.push({200, claude_text_reply("ok"), 0, false});
    panel.next.decision = ScriptDecision{ScriptDecision::Kind::Run, *wb.chat.pending_call};
    ai_chat_frame(wb, {}, panel.hooks());
    frames_until_idle(wb, panel.hooks());
    reqs = net.server.requests();
    ASSERT_EQ(reqs.size(), 4u);
    // The four set calls fill A1:B2, giving 4 cells; the charts are counted apart from them.
    EXPECT_EQ(tool_result_content(reqs[3]),
              "OK \xE2\x80\x94 4 cell(s) changed. 2 chart(s) added.\nprint() output:\nx\ny");
    EXPECT_EQ(wb.sheets[0].charts.size(), 2u);
    // The skipped call counts as a round like the two that ran: t1, t2 and t3 make 3.
    EXPECT_EQ(wb.chat.tool_rounds, 3u);
}

// The arguments are the changed cells, whether they can be undone, the added charts and the
// printed lines. The undo note needs both a change and no undo, so 0 with false reads the same as
// 0 with true.
TEST(AiToolLoop, ResultTexts) {
    EXPECT_EQ(ai_tool_result_text(0, true, 0, {}), "OK \xE2\x80\x94 0 cell(s) changed.");
    EXPECT_EQ(ai_tool_result_text(0, false, 0, {}), "OK \xE2\x80\x94 0 cell(s) changed.") << "nothing to undo";
    EXPECT_EQ(ai_tool_result_text(2, false, 1, {"p"}),
              "OK \xE2\x80\x94 2 cell(s) changed. (too large to undo) 1 chart(s) added.\nprint() output:\np");
    EXPECT_EQ(ai_stop_note(), "(Stopped after 8 tool calls \xE2\x80\x94 ask me to continue if needed.)");
}

TEST(AiToolLoop, AboveTheProfileLimitChangesWithoutUndo) {
    AiLoopback net;
    Workbook wb = sheet_workbook();
    wb.perf_profile = PerfProfile::MinMemory;  // 100,000 cells
    wb.sheets[0].grid.resize(1000);
    for (auto& row : wb.sheets[0].grid) row.resize(26);
    // The rows store 1000 × 26 = 26,000 cells, which is below the limit. The 200 labels make the
    // sheet 1000 × 200 = 200,000 cells, which is above it, so the expected note depends on the
    // labelled width.
    wb.sheets[0].column_labels = column_labels(200);
    net.server.push({200, claude_text_reply("ok"), 0, false});
    // Called without a frame or a panel: it runs the script and sends the result itself, so only
    // the reply remains to be waited for.
    run_ai_tool_call(wb, ToolCall{"t", "set(1,1,7) set(1,2,8)"}, {});
    wait_for_reply(wb.chat);
    auto reqs = net.server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(tool_result_content(reqs[0]), "OK \xE2\x80\x94 2 cell(s) changed. (too large to undo)");
    // The script's changes are kept, as the next check shows, but there is no undo step for them.
    EXPECT_TRUE(wb.undo_stack.empty());
    EXPECT_EQ(cell_at(wb.sheets[0], 0, 1).number, 8);
}

TEST(AiToolLoop, EighthResultAsksAgainNinthStops) {
    AiLoopback net;
    Workbook wb = sheet_workbook();
    wb.chat.panel_open = true;
    wb.chat.auto_run = true;
    FakePanel panel;
    // An empty script runs without error and changes nothing, which gives the "0 cell(s)" result
    // checked below.
    for (int i = 0; i < 9; i++) net.server.push({200, claude_call_reply("c" + std::to_string(i), ""), 0, false});
    send(wb, panel, "loop");
    for (int i = 0; i < 9; i++) frames_until_idle(wb, panel.hooks());
    EXPECT_EQ(net.server.request_count(), 9u) << "the Send and eight answers";
    // The ninth script still runs and is counted, and its result enters the history, but the stop
    // note follows it instead of a tenth request.
    EXPECT_EQ(wb.chat.tool_rounds, 9u);
    EXPECT_FALSE(wb.chat.reply_rx);
    ASSERT_GE(wb.chat.history.size(), 2u);
    EXPECT_EQ(wb.chat.history.back().kind, ChatItemKind::Assistant);
    EXPECT_EQ(wb.chat.history.back().text, ai_stop_note());
    EXPECT_EQ(wb.chat.history[wb.chat.history.size() - 2].kind, ChatItemKind::ToolResult);
    EXPECT_EQ(wb.chat.history[wb.chat.history.size() - 2].text, "OK \xE2\x80\x94 0 cell(s) changed.");

    net.server.push({200, claude_call_reply("d", ""), 0, false});
    net.server.push({200, claude_text_reply("fine"), 0, false});
    send(wb, panel, "more");
    // Sending a user message resets the count in the same frame, before any reply to it.
    EXPECT_EQ(wb.chat.tool_rounds, 0u);
    frames_until_idle(wb, panel.hooks());
    frames_until_idle(wb, panel.hooks());
    // Nine requests from before, the new message and the answer to call "d" make 11.
    EXPECT_EQ(net.server.request_count(), 11u) << "the count starts again";
    EXPECT_EQ(wb.chat.tool_rounds, 1u);
}

TEST(AiToolLoop, SendCarriesTheSelection) {
    AiLoopback net;
    Workbook wb = sheet_workbook();
    set_cell_from_input(wb.sheets[0], 6, 2, "42");
    // Row 6 and column 2 count from 0, which is C7 in the text sent.
    wb.selection = Selection{6, 2, 6, 2};
    wb.chat.panel_open = true;
    FakePanel panel;
    net.server.push({200, claude_text_reply("seen"), 0, false});
    send(wb, panel, "hi");
    frames_until_idle(wb, panel.hooks());
    auto reqs = net.server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    // The attachment ends its last row with a newline; two more newlines then separate it from the
    // typed text.
    EXPECT_EQ(last_message(reqs[0])["content"],
              "Selected range C7:C7 on sheet \"Sheet1\" (tab-separated, one row per line):\n42\n\n\nhi");

    // The selection itself stays set, so the flag alone keeps it out of the second message.
    wb.chat.attach_selection = false;
    net.server.push({200, claude_text_reply("seen"), 0, false});
    send(wb, panel, "plain");
    frames_until_idle(wb, panel.hooks());
    EXPECT_EQ(last_message(net.server.requests()[1])["content"], "plain");
}

TEST(AiToolLoop, SelectionText) {
    Workbook wb = sheet_workbook();
    EXPECT_FALSE(selection_attachment_text(wb)) << "no selection";
    // 100 rows × 50 columns, 5,000 cells, still fits. One more row or one more column, as tried
    // below, does not.
    wb.selection = Selection{0, 0, 99, 49};
    std::string full = *selection_attachment_text(wb);
    EXPECT_EQ(full.rfind("Selected range A1:AX100 on sheet \"Sheet1\" (tab-separated, one row per line):\n", 0), 0u);
    // One newline ends the heading and 100 end the rows, which makes 101.
    EXPECT_EQ(std::count(full.begin(), full.end(), '\n'), 101) << "a line per row, the last one ended too";
    EXPECT_EQ(std::count(full.begin(), full.end(), '\t'), 100 * 49) << "past the stored columns: empty texts";
    // The corners are given in reverse: the range is put in order first, so rows 0 to 100 count as
    // 101.
    wb.selection = Selection{100, 49, 0, 0};
    EXPECT_EQ(*selection_attachment_text(wb),
              "(Selection A1:AX101 is too large to attach \xE2\x80\x94 101 rows \xC3\x97 50 cols.)");
    wb.selection = Selection{0, 0, 99, 50};
    EXPECT_EQ(*selection_attachment_text(wb),
              "(Selection A1:AY100 is too large to attach \xE2\x80\x94 100 rows \xC3\x97 51 cols.)");
    // Column 26 is the first with two letters and 701 (26 + 26 × 26 - 1) the last. These 676
    // columns in one row are attached, so a width above 50 is not refused by itself.
    wb.selection = Selection{0, 26, 0, 701};
    EXPECT_EQ(selection_attachment_text(wb)->rfind("Selected range AA1:ZZ1 ", 0), 0u);
    // Each side spans 2^64 - 1 cells. A 64-bit product of the two would wrap round to 1 and look
    // small enough to attach.
    wb.selection = Selection{0, 0, UINT64_MAX - 1, UINT64_MAX - 1};
    EXPECT_NE(selection_attachment_text(wb)->find("is too large to attach"), std::string::npos) << "overflow";
    // The origin shifts only the labels: the selection and the cell still use 0, 0, which is now
    // called B2.
    wb.sheets[0].origin_row = 1;
    wb.sheets[0].origin_col = 1;
    set_cell_from_input(wb.sheets[0], 0, 0, "x");
    wb.selection = Selection{0, 0, 0, 0};
    EXPECT_EQ(*selection_attachment_text(wb),
              "Selected range B2:B2 on sheet \"Sheet1\" (tab-separated, one row per line):\nx\n");
    wb.sheets.clear();
    EXPECT_FALSE(selection_attachment_text(wb));
}

TEST(AiToolLoop, EndlessScriptEndsAtItsDeadline) {
    AiLoopback net;
    // The limit is held outside the workbook, so it stays in force until it is set again.
    set_ai_tool_run_seconds_for_tests(0.3);
    Workbook wb = sheet_workbook();
    wb.chat.auto_run = true;
    FakePanel panel;
    net.server.push({200, claude_call_reply("loop", "while true do end"), 0, false});
    net.server.push({200, claude_text_reply("sorry"), 0, false});
    wb.chat.input_text = "spin";
    // Sent directly, without the panel's Send; the frames below then take the reply and run the
    // script.
    send_ai_message(wb.chat, std::nullopt, {});
    auto start = std::chrono::steady_clock::now();
    frames_until_idle(wb, panel.hooks());
    frames_until_idle(wb, panel.hooks());
    // Put back before the ASSERT below, which could leave the test early and carry the short limit
    // into later tests.
    set_ai_tool_run_seconds_for_tests(0);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 5.0);
    auto reqs = net.server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    // The timeout reaches the model as an ordinary script error, and the conversation goes on to
    // the second reply.
    EXPECT_EQ(tool_result_content(reqs[1]).rfind("Lua error: ", 0), 0u);
    EXPECT_NE(tool_result_content(reqs[1]).find("script timed out"), std::string::npos) << tool_result_content(reqs[1]);
}

TEST(AiToolLoop, RunOnAnOldProposalDiscardsTheReplyInFlight) {
    AiLoopback net;
    Workbook wb = sheet_workbook();
    FakePanel panel;
    wb.chat.panel_open = true;
    // The proposal is placed by hand, so it is still undecided when the new message goes out.
    wb.chat.pending_call = ToolCall{"old", "set(1,1,3)"};
    net.server.push({200, claude_text_reply("slow"), 400, false});
    send(wb, panel, "meanwhile");
    ASSERT_TRUE(wb.chat.reply_rx);
    // Queuing the second reply too early could let the two requests take each other's. The wait is
    // at most about 400 × 5 ms = 2 s.
    for (int i = 0; i < 400 && net.server.request_count() == 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(net.server.request_count(), 1u) << "the slow request has taken its reply";
    net.server.push({200, claude_text_reply("answer to the run"), 0, false});
    panel.next.decision = ScriptDecision{ScriptDecision::Kind::Run, *wb.chat.pending_call};
    ai_chat_frame(wb, {}, panel.hooks());
    frames_until_idle(wb, panel.hooks());
    // Outlasts the 400 ms delay of the slow reply; the frame after it would pick that reply up if
    // the chat still listened for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    ai_chat_frame(wb, {}, panel.hooks());
    EXPECT_EQ(wb.chat.history.back().text, "answer to the run");
    int slow = 0;
    for (const ChatItem& item : wb.chat.history) slow += item.text == "slow";
    EXPECT_EQ(slow, 0);
}
