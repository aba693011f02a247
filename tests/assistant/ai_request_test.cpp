// The AI chat's requests and replies against a loopback server: both request
// shapes, the key rule, the two reply readers, every error text and the
// address rule of the overrides.
#include <gtest/gtest.h>

#include <regex>

#include "assistant/support/ai_test_env.h"
#include "support/test_support.h"

using nlohmann::json;

namespace {

// The tool definitions as the providers document them, written out here.
const json TOOL_SCHEMA = json::parse(R"({"type":"object","properties":{"script":{"type":"string",
    "description":"Lua source to execute."}},"required":["script"]})");
// Compared character for character with what is sent, so a change to the tool's wording has to be
// made here as well.
const char* TOOL_DESCRIPTION =
    "Run a Lua script against the open workbook to read or change cells. Rows/cols are 1-based; set(r,c,'=A1+1') stores a formula.";

// The end of the text acts as one more line feed. "a\nb" gives two parts and "a\n" also gives two,
// the second empty; an empty text gives one. A final line feed would therefore raise the count.
std::vector<std::string> split_lines(const std::string& s) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); i++)
        if (i == s.size() || s[i] == '\n') {
            lines.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    return lines;
}

// A chat as it stands after the user has filled in the fields and before Send. Nothing has gone
// out yet.
AiChatState typed(const std::string& key, const std::string& input, AiProvider provider = AiProvider::Claude) {
    AiChatState chat;
    chat.api_key_text = key;
    chat.input_text = input;
    chat.provider = provider;
    return chat;
}

}  // namespace

TEST(AiRequest, ClaudeRequestShape) {
    AiLoopback net;
    // A canned reply has a status, a body, a delay in milliseconds and a flag for closing the
    // connection without an answer. It is queued before the message is sent, because the request
    // may reach the server at once.
    net.server.push({200, claude_text_reply("hello"), 0, false});
    AiChatState chat = typed("  k1  ", "hi");
    send_ai_message(chat, std::nullopt, {});
    wait_for_reply(chat);
    auto reqs = net.server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].path, "/v1/messages");
    EXPECT_EQ(reqs[0].headers["x-api-key"], "k1");
    EXPECT_EQ(reqs[0].headers["anthropic-version"], "2023-06-01");
    EXPECT_EQ(reqs[0].headers["content-type"], "application/json");
    // Each provider has its own header for the key; the other one must be absent, not merely
    // empty.
    EXPECT_EQ(reqs[0].headers.count("authorization"), 0u);
    // Line feeds within the prompt are escaped in JSON, so a raw one could only come from indented
    // output.
    EXPECT_EQ(reqs[0].body.find('\n') == std::string::npos, true) << "compact body";
    json body = json::parse(reqs[0].body);
    // The prompt is copied from the request into the expected body. The comparison of the whole
    // body then covers each other field and rules out extra ones, while the prompt's wording is
    // checked by line below.
    std::string prompt = body["system"];
    json expected = {{"model", "claude-opus-4-8"},
                     {"max_tokens", 4096},
                     {"system", prompt},
                     {"tools", json::array({{{"name", "run_lua"}, {"description", TOOL_DESCRIPTION}, {"input_schema", TOOL_SCHEMA}}})},
                     {"messages", json::array({{{"role", "user"}, {"content", "hi"}}})}};
    EXPECT_EQ(body, expected);
    EXPECT_TRUE(body["max_tokens"].is_number());
    std::vector<std::string> lines = split_lines(prompt);
    ASSERT_EQ(lines.size(), 9u) << "nine lines, no final line feed";
    EXPECT_EQ(lines[0].rfind("You are an assistant embedded in Tessarolune, a spreadsheet app.", 0), 0u);
    EXPECT_EQ(lines[1], "  rows() -> number of rows on the target sheet");
    EXPECT_EQ(lines[7].rfind("  flds(query[, security]) -> search the Bloomberg field dictionary (like FLDS).", 0), 0u);
    EXPECT_TRUE(lines[7].ends_with("Bloomberg is desktop-Windows only; on other platforms flds raises an error."));
    EXPECT_TRUE(lines[8].ends_with("After acting, briefly say what you changed."));
    // The message sent and the reply to it. The input field is emptied by sending, and the reply
    // does not fill it again.
    ASSERT_EQ(chat.history.size(), 2u);
    EXPECT_EQ(chat.history[1].text, "hello");
    EXPECT_TRUE(chat.input_text.empty());
}

TEST(AiRequest, DeepSeekRequestShapeAndTrimmedModel) {
    AiLoopback net;
    net.server.push({200, R"({"choices":[{"message":{"content":"ok"}}]})", 0, false});
    AiChatState chat = typed("k1", "hi", AiProvider::DeepSeek);
    chat.model_text = "  my-model  ";
    // The second argument is text to attach. It goes in front of the typed message with a blank
    // line between, in the same user message.
    send_ai_message(chat, std::string("ATTACHED"), {});
    wait_for_reply(chat);
    auto reqs = net.server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].path, "/v1/chat/completions");
    EXPECT_EQ(reqs[0].headers["authorization"], "Bearer k1");
    EXPECT_EQ(reqs[0].headers.count("x-api-key"), 0u);
    json body = json::parse(reqs[0].body);
    EXPECT_EQ(body["model"], "my-model");
    EXPECT_EQ(body["max_tokens"], 4096);
    // This request shape has no separate field for the prompt, which travels as the first message.
    // One typed message therefore makes two entries.
    EXPECT_FALSE(body.contains("system"));
    // The same name, description and schema as for Claude, but wrapped in a function object, with
    // the schema under parameters and not input_schema.
    EXPECT_EQ(body["tools"], json::array({{{"type", "function"},
                                           {"function", {{"name", "run_lua"}, {"description", TOOL_DESCRIPTION}, {"parameters", TOOL_SCHEMA}}}}}));
    ASSERT_EQ(body["messages"].size(), 2u);
    EXPECT_EQ(body["messages"][0]["role"], "system");
    EXPECT_EQ(split_lines(body["messages"][0]["content"]).size(), 9u);
    EXPECT_EQ(body["messages"][1], json({{"role", "user"}, {"content", "ATTACHED\n\nhi"}}));
    EXPECT_EQ(chat.history.back().text, "ok");
}

// A typed key is trimmed and wins over the environment; typed text that is only spaces counts as
// none. A key from the environment is taken exactly as it is, and only from the variable of the
// chosen provider.
TEST(AiRequest, KeyRule) {
    AiLoopback net;
    AiChatState chat;
    chat.api_key_text = "   ";
    EXPECT_FALSE(resolve_ai_api_key(chat));
    {
        ScopedEnv key("ANTHROPIC_API_KEY", std::string("  env key  "));
        EXPECT_EQ(resolve_ai_api_key(chat), std::optional<std::string>("  env key  ")) << "used unchanged";
        chat.api_key_text = " typed ";
        EXPECT_EQ(resolve_ai_api_key(chat), std::optional<std::string>("typed"));
        chat.provider = AiProvider::DeepSeek;
        EXPECT_EQ(resolve_ai_api_key(chat), std::optional<std::string>("typed"));
        // ANTHROPIC_API_KEY is still set in this scope, but the provider is now DeepSeek, so that
        // key must not be offered.
        chat.api_key_text.clear();
        EXPECT_FALSE(resolve_ai_api_key(chat)) << "the other provider's variable";
    }
    {
        ScopedEnv empty("DEEPSEEK_API_KEY", std::string(""));
        EXPECT_FALSE(resolve_ai_api_key(chat)) << "set but empty";
        // The bytes FF and FE occur in no UTF-8 text. Such a value is treated like a missing key.
        ScopedEnv bad("ANTHROPIC_API_KEY", std::string("\xFF\xFE"));
        chat.provider = AiProvider::Claude;
        EXPECT_FALSE(resolve_ai_api_key(chat)) << "not valid UTF-8";
    }
}

TEST(AiRequest, NothingSentWithoutKeyBlankInputOrWhileInFlight) {
    AiLoopback net;
    ScopedEnv empty("ANTHROPIC_API_KEY", std::string(""));
    AiChatState chat = typed(" ", "hi");
    send_ai_message(chat, std::nullopt, {});
    // The status names the variable for the chosen provider. The typed text stays in the field and
    // out of the history, so the user can add a key and send again.
    EXPECT_EQ(chat.status, std::optional<std::string>("No API key \xE2\x80\x94 paste one above or set $ANTHROPIC_API_KEY"));
    EXPECT_EQ(chat.input_text, "hi");
    EXPECT_TRUE(chat.history.empty());
    EXPECT_FALSE(chat.reply_rx);
    chat.provider = AiProvider::DeepSeek;
    send_ai_message(chat, std::nullopt, {});
    EXPECT_EQ(chat.status, std::optional<std::string>("No API key \xE2\x80\x94 paste one above or set $DEEPSEEK_API_KEY"));

    AiChatState blank = typed("k1", "  \t ");
    // A key is present, so only the blank input stops this message. It is dropped silently, with
    // no status to show for it.
    send_ai_message(blank, std::nullopt, {});
    EXPECT_TRUE(blank.history.empty());
    EXPECT_FALSE(blank.status);

    // The delay of 300 ms keeps the first request open while the second Send is tried.
    net.server.push({200, claude_text_reply("late"), 300, false});
    AiChatState busy = typed("k1", "first");
    // Stale values are planted here, since a fresh chat could not show that Send resets the status
    // and the count of tool rounds.
    busy.status = "old problem";
    busy.tool_rounds = 5;
    send_ai_message(busy, std::nullopt, {});
    EXPECT_FALSE(busy.status) << "Send clears the status";
    EXPECT_EQ(busy.tool_rounds, 0u);
    busy.input_text = "second";
    send_ai_message(busy, std::nullopt, {});
    EXPECT_EQ(busy.input_text, "second") << "in flight: the input stays";
    // Only the first message is in the history: a refused Send changes neither the list nor the
    // input field.
    EXPECT_EQ(busy.history.size(), 1u);
    wait_for_reply(busy);
    // Gives a wrongly started second request time to arrive before the server's count is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(net.server.request_count(), 1u);
}

// One reply body with the result expected from it. For an error, text holds the message; fields
// that the reply does not fill are expected to be empty strings.
struct ReaderCase {
    const char* name;
    AiProvider provider;
    const char* body;
    AiReplyKind kind;
    const char* text;
    const char* id;
    const char* script;
};

// With several run_lua calls, Claude's reader takes the last and DeepSeek's the first. Calls to
// other tools are passed over. A call whose id or script is absent or not a string still counts,
// with empty strings in their place. The error texts show the body as written out again from the
// parsed JSON, so keys appear in alphabetical order and not as they were sent.
TEST(AiRequest, ReplyReaders) {
    const ReaderCase cases[] = {
        {"text blocks joined", AiProvider::Claude,
         R"({"content":[{"type":"text","text":"Hello"},{"type":"image"},{"type":"text","text":"world"}]})",
         AiReplyKind::Text, "Helloworld", "", ""},
        {"last run_lua block wins", AiProvider::Claude,
         R"({"content":[{"type":"tool_use","id":"a","name":"run_lua","input":{"script":"one"}},
            {"type":"tool_use","id":"x","name":"other","input":{"script":"no"}},
            {"type":"tool_use","id":"b","name":"run_lua","input":{"script":"two"}}]})",
         AiReplyKind::Call, "", "b", "two"},
        {"claude call without id or script", AiProvider::Claude,
         R"({"content":[{"type":"text","text":"Let me"},{"type":"tool_use","id":7,"name":"run_lua","input":{"script":3}}]})",
         AiReplyKind::Call, "Let me", "", ""},
        {"only other tools", AiProvider::Claude,
         R"({"content":[{"type":"tool_use","id":"x","name":"other","input":{}}]})", AiReplyKind::Error,
         R"(Unexpected response: {"content":[{"id":"x","input":{},"name":"other","type":"tool_use"}]})", "", ""},
        {"empty content", AiProvider::Claude, R"({"content":[]})", AiReplyKind::Error,
         R"(Unexpected response: {"content":[]})", "", ""},
        {"first run_lua call wins", AiProvider::DeepSeek,
         R"({"choices":[{"message":{"content":"sure","tool_calls":[
            {"id":"o","type":"function","function":{"name":"other","arguments":"{}"}},
            {"id":"c1","type":"function","function":{"name":"run_lua","arguments":"{\"script\":\"set(1,1,1)\"}"}},
            {"id":"c2","type":"function","function":{"name":"run_lua","arguments":"{\"script\":\"second\"}"}}]}}]})",
         AiReplyKind::Call, "sure", "c1", "set(1,1,1)"},
        {"arguments not JSON", AiProvider::DeepSeek,
         R"({"choices":[{"message":{"content":null,"tool_calls":[{"id":"c","function":{"name":"run_lua","arguments":"not json"}}]}}]})",
         AiReplyKind::Call, "", "c", ""},
        {"arguments absent", AiProvider::DeepSeek,
         R"({"choices":[{"message":{"tool_calls":[{"id":"c","function":{"name":"run_lua"}}]}}]})", AiReplyKind::Call, "",
         "c", ""},
        {"deepseek text", AiProvider::DeepSeek, R"({"choices":[{"message":{"content":"hi"}},{"message":{"content":"no"}}]})",
         AiReplyKind::Text, "hi", "", ""},
        {"no choices", AiProvider::DeepSeek, R"({"id":"r1"})", AiReplyKind::Error, R"(Unexpected response: {"id":"r1"})",
         "", ""},
    };
    for (const ReaderCase& c : cases) {
        AiHttpResponse response;
        // With a status of 200 the reader goes on to the body; other codes end in an HTTP error
        // text, as ErrorTexts shows.
        response.status = 200;
        response.body = c.body;
        AiReply reply = ai_read_reply(c.provider, response);
        EXPECT_EQ(reply.kind, c.kind) << c.name;
        EXPECT_EQ(reply.text, c.text) << c.name;
        // Checked for each kind of reply, so a text or error reply must also leave the call empty.
        EXPECT_EQ(reply.call.id, c.id) << c.name;
        EXPECT_EQ(reply.call.script, c.script) << c.name;
    }
}

// Replies nested deeper than 512 levels or holding a number past the double range are
// refused with a clear text, never a crash or an exception.
TEST(AiRequest, HostileRepliesAreRefusedClearly) {
    // The bodies are strings built at run time and not literals. A million nested arrays would
    // exhaust the stack of a parser that recursed once per level, so the depth has to be limited
    // while reading.
    struct Case {
        const char* name;
        AiProvider provider;
        std::string body, text;
    } cases[] = {
        {"deep arrays", AiProvider::Claude, std::string(1000000, '[') + std::string(1000000, ']'),
         "Bad response: Failed to read JSON: nesting deeper than 512"},
        {"deep in a message", AiProvider::DeepSeek,
         R"({"choices":[{"message":{"content":"x","extra":)" + std::string(100000, '[') + std::string(100000, ']') + "}}]}",
         "Bad response: Failed to read JSON: nesting deeper than 512"},
        {"deep objects, unclosed", AiProvider::Claude, [] {
             // Left without closing braces on purpose. The error must still name the nesting,
             // which shows that reading stops at the limit and does not run on to the end of the
             // input.
             std::string b;
             for (int i = 0; i < 200000; ++i) b += "{\"a\":";
             return b;
         }(),
         "Bad response: Failed to read JSON: nesting deeper than 512"},
        {"number overflow", AiProvider::Claude, R"({"content":[{"type":"text","text":"hi","n":1e400}]})",
         "Bad response: Failed to read JSON: number overflow parsing '1e400'"},
        {"negative overflow", AiProvider::DeepSeek, "-1e999",
         "Bad response: Failed to read JSON: number overflow parsing '-1e999'"},
    };
    for (const Case& c : cases) {
        AiHttpResponse response;
        response.status = 200;
        response.body = c.body;
        AiReply reply = ai_read_reply(c.provider, response);
        EXPECT_EQ(reply.kind, AiReplyKind::Error) << c.name;
        EXPECT_EQ(reply.text, c.text) << c.name;
    }
    // 512 levels are still read.
    AiHttpResponse fine;
    fine.status = 200;
    // The deep part sits in a field that the reply reader does not use, so the text must come
    // through unharmed beside it.
    fine.body = R"({"content":[{"type":"text","text":"ok"}],"x":)" + std::string(510, '[') + std::string(510, ']') + "}";
    EXPECT_EQ(ai_read_reply(AiProvider::Claude, fine).text, "ok");
}

TEST(AiRequest, ReplyBecomesHistoryOrPendingCall) {
    AiLoopback net;
    net.server.push({200, claude_call_reply("t1", "set(1,1,5)", " \n "), 0, false});
    AiChatState chat = typed("k1", "go");
    chat.status = "kept?";
    send_ai_message(chat, std::nullopt, {});
    wait_for_reply(chat);
    ASSERT_EQ(chat.history.size(), 2u);
    EXPECT_EQ(chat.history[1].kind, ChatItemKind::Assistant);
    EXPECT_TRUE(chat.history[1].text.empty()) << "white space only: no text";
    // The call is recorded twice: in the history, where later requests repeat it, and as
    // pending_call, where it waits to be run or declined. Receiving a reply runs nothing.
    ASSERT_TRUE(chat.history[1].tool_call);
    EXPECT_EQ(chat.history[1].tool_call->script, "set(1,1,5)");
    EXPECT_EQ(chat.pending_call, (std::optional<ToolCall>(ToolCall{"t1", "set(1,1,5)"})));

    // The text beside a tool call is kept trimmed.
    net.server.push({200, claude_call_reply("t2", "set(1,1,6)", "\n  Writing A1 now. \n"), 0, false});
    AiChatState second = typed("k1", "again");
    send_ai_message(second, std::nullopt, {});
    wait_for_reply(second);
    ASSERT_EQ(second.history.size(), 2u);
    EXPECT_EQ(second.history[1].text, "Writing A1 now.");
    ASSERT_TRUE(second.history[1].tool_call);
}

TEST(AiRequest, ErrorTexts) {
    AiLoopback net;
    // Cuts the wait to 600 ms, so the server that stalls for 3000 ms becomes a network error soon.
    // The bound of 2.5 seconds below then shows that the client gave up and did not wait for the
    // answer.
    ai_http_settings().total_timeout_ms = 600;
    // A case gives either the exact status or only its beginning. The beginning serves where the
    // rest is worded by the JSON or network library.
    struct Case {
        const char* name;
        CannedReply reply;
        std::string prefix;
        std::string exact;
    };
    std::vector<Case> cases = {
        {"server error", {500, " boom \n", 0, false}, "", "HTTP 500: boom"},
        {"not found, empty", {404, "", 0, false}, "", "HTTP 404: "},
        {"not JSON", {200, "not json", 0, false}, "Bad response: Failed to read JSON: ", ""},
        {"empty content", {200, R"({"content":[]})", 0, false}, "", R"(Unexpected response: {"content":[]})"},
        {"closed connection", {200, "", 0, true}, "Network error: ", ""},
        {"stalled server", {200, claude_text_reply("too late"), 3000, false}, "Network error: ", ""},
    };
    for (Case& c : cases) {
        // One reply is queued for each round and the chat is new each time, so no status or
        // history carries over.
        net.server.push(c.reply);
        AiChatState chat = typed("k1", "hi");
        auto start = std::chrono::steady_clock::now();
        send_ai_message(chat, std::nullopt, {});
        wait_for_reply(chat);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_TRUE(chat.status) << c.name;
        if (!c.exact.empty()) EXPECT_EQ(*chat.status, c.exact) << c.name;
        else EXPECT_EQ(chat.status->rfind(c.prefix, 0), 0u) << c.name << ": " << *chat.status;
        // The one entry is the user's own message. Errors go to the status and are not added to
        // the conversation, so they are not sent to the provider later.
        EXPECT_EQ(chat.history.size(), 1u) << c.name << ": nothing appended";
        EXPECT_LT(seconds, 2.5) << c.name;
    }
    AiHttpResponse not_json;
    not_json.status = 200;
    not_json.body = "{\n  \"a\": tru }";
    std::string text = ai_read_reply(AiProvider::Claude, not_json).text;
    // The broken word stands on the second line of the body. The pattern fixes that line but
    // leaves the column and the library's wording open.
    EXPECT_TRUE(std::regex_search(text, std::regex("^Bad response: Failed to read JSON: .+ at line 2 column [0-9]+$"))) << text;
}

// The history is kept in a form that belongs to neither provider and is translated for each
// request. A conversation begun with Claude, tool call and result included, can therefore go on
// with DeepSeek.
TEST(AiRequest, SwitchingProviderResendsTheWholeHistory) {
    AiLoopback net;
    net.server.push({200, claude_call_reply("toolu_1", "set(1,1,2)", "Writing"), 0, false});
    AiChatState chat = typed("k1", "fill A1");
    send_ai_message(chat, std::nullopt, {});
    wait_for_reply(chat);
    // The reply is queued before the tool result sends its request, which may reach the
    // server at once.
    net.server.push({200, claude_text_reply("Done"), 0, false});
    // This call appends the result and also sends the next request, which is why a second request
    // arrives without another Send. The id must be that of the call, since it ties the two
    // together in both request shapes.
    push_tool_result(chat, {}, "toolu_1", "OK \xE2\x80\x94 1 cell(s) changed.");
    wait_for_reply(chat);
    auto reqs = net.server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    json claude_messages = json::parse(reqs[1].body)["messages"];
    // The delimiter J is needed: the script ends in a bracket followed by a quote, which would
    // close a plain raw string early.
    EXPECT_EQ(claude_messages, json::parse(R"J([
        {"role":"user","content":"fill A1"},
        {"role":"assistant","content":[{"type":"text","text":"Writing"},
            {"type":"tool_use","id":"toolu_1","name":"run_lua","input":{"script":"set(1,1,2)"}}]},
        {"role":"user","content":[{"type":"tool_result","tool_use_id":"toolu_1","content":"OK — 1 cell(s) changed."}]}])J"));

    // Only the provider changes. The key and the history stay, and no earlier message is sent
    // again on its own.
    chat.provider = AiProvider::DeepSeek;
    chat.input_text = "thanks";
    net.server.push({200, R"({"choices":[{"message":{"content":"welcome"}}]})", 0, false});
    send_ai_message(chat, std::nullopt, {});
    wait_for_reply(chat);
    reqs = net.server.requests();
    // The server's list keeps growing across the test, so the new request is the third one, at
    // index 2.
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[2].path, "/v1/chat/completions");
    json messages = json::parse(reqs[2].body)["messages"];
    messages.erase(0);  // the system message
    // Here the arguments are a string that itself holds JSON, hence the escaped quotes, where
    // Claude gets an object. The result becomes a message with the role tool, where Claude gets a
    // content block in a user message.
    EXPECT_EQ(messages, json::parse(R"([
        {"role":"user","content":"fill A1"},
        {"role":"assistant","content":"Writing","tool_calls":[{"id":"toolu_1","type":"function",
            "function":{"name":"run_lua","arguments":"{\"script\":\"set(1,1,2)\"}"}}]},
        {"role":"tool","tool_call_id":"toolu_1","content":"OK — 1 cell(s) changed."},
        {"role":"assistant","content":"Done"},
        {"role":"user","content":"thanks"}])"));
}

// The result is recorded and the round counted even though no request can follow. Unlike Send,
// this path sets no status about the missing key.
TEST(AiRequest, ToolResultWithoutKeyStartsNothing) {
    AiLoopback net;
    AiChatState chat = typed("", "");
    push_tool_result(chat, {}, "t", "User declined to run this script.");
    EXPECT_FALSE(chat.reply_rx);
    EXPECT_FALSE(chat.status);
    EXPECT_EQ(chat.history.size(), 1u);
    EXPECT_EQ(chat.tool_rounds, 1u);
    // A request sent by mistake would come from the background, so the count is read only after a
    // short wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(net.server.request_count(), 0u);
}

TEST(AiRequest, ClearDiscardsTheReplyInFlight) {
    AiLoopback net;
    // The reply is held back for 200 ms so that Clear comes first.
    net.server.push({200, claude_call_reply("t", "set(1,1,1)"), 200, false});
    AiChatState chat = typed("k1", "hi");
    send_ai_message(chat, std::nullopt, {});
    ASSERT_TRUE(chat.reply_rx);
    clear_ai_conversation(chat);
    EXPECT_FALSE(chat.reply_rx) << "no Thinking… after Clear";
    // By now the late reply has had time to arrive. Draining must neither put it into the emptied
    // history nor offer its tool call for running.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    drain_ai_reply(chat);
    EXPECT_TRUE(chat.history.empty());
    EXPECT_FALSE(chat.pending_call);
}

TEST(AiRequest, KeyNeverReachesTheStandardStreams) {
    AiLoopback net;
    net.server.push({401, R"({"error":"bad key"})", 0, false});
    // The capture starts before the key enters the chat and lasts until the reply is in, so output
    // from the background request is included.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    AiChatState chat = typed("sk-secret-4711", "hi");
    send_ai_message(chat, std::nullopt, {});
    wait_for_reply(chat);
    // Both captures end before the first check; otherwise the message of a failing check would be
    // swallowed too.
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.find("sk-secret-4711"), std::string::npos);
    EXPECT_EQ(err.find("sk-secret-4711"), std::string::npos);
    // The status shows the server's body as it came, so the checks above concern what the program
    // itself prints.
    EXPECT_EQ(chat.status, std::optional<std::string>(R"(HTTP 401: {"error":"bad key"})"));
}

TEST(AiEndpoint, OverridesTakeHttpOnlyToLoopback) {
    struct Case {
        const char* base;
        bool allowed;
    };
    const Case cases[] = {
        {"https://api.example.com", true},
        {"https://10.0.0.1:8443/proxy", true},
        {"http://127.0.0.1:8080", true},
        {"http://127.9.8.7", true},
        {"http://localhost:1234/", true},
        {"http://LOCALHOST", true},
        {"http://[::1]:9000", true},
        {"http://example.com", false},
        {"http://10.0.0.1", false},
        {"http://128.0.0.1", false},
        {"http://127.0.0.1.example.com", false},
        {"http://127.0.0.1@example.com", false},
        {"http://localhost.example.com", false},
        {"http://[::2]", false},
        {"ftp://127.0.0.1", false},
        {"127.0.0.1:80", false},
        {"http://", false},
    };
    for (const Case& c : cases) EXPECT_EQ(ai_base_url_allowed(c.base), c.allowed) << c.base;
    {
        // The override is unset here so that the built-in address shows, whatever the environment
        // holds.
        ScopedEnv none("QX_ANTHROPIC_BASE_URL", std::nullopt);
        EXPECT_EQ(ai_endpoint(AiProvider::Claude).url, "https://api.anthropic.com/v1/messages");
    }
    ScopedEnv bad("QX_DEEPSEEK_BASE_URL", std::string("http://example.com"));
    AiEndpoint e = ai_endpoint(AiProvider::DeepSeek);
    // A refused override does not fall back to the built-in address. The url stays empty, and the
    // error names the variable so that the user can find the setting.
    EXPECT_TRUE(e.url.empty());
    EXPECT_NE(e.error.find("QX_DEEPSEEK_BASE_URL"), std::string::npos);
}

TEST(AiEndpoint, RefusedOverrideSendsNothing) {
    AiLoopback net;
    // The name begins with localhost but is a different host. Set after net exists, this value is
    // the one in force when the message is sent.
    ScopedEnv bad("QX_ANTHROPIC_BASE_URL", "http://localhost.invalid:" + std::to_string(net.server.port()));
    AiChatState chat = typed("k1", "hi");
    send_ai_message(chat, std::nullopt, {});
    wait_for_reply(chat);
    ASSERT_TRUE(chat.status);
    // The refusal reaches the user by the same route as a failed connection, so the chat does not
    // hang waiting for a reply.
    EXPECT_EQ(chat.status->rfind("Network error: ", 0), 0u) << *chat.status;
    EXPECT_EQ(net.server.request_count(), 0u);
}

TEST(AiEndpoint, HttpsToAnUntrustedCertificateIsRefused) {
    if (!have_program("openssl") || !have_program("python3")) GTEST_SKIP() << "needs openssl and python3";
    TempDir dir;
    std::string cert = (dir.path / "cert.pem").string(), key = (dir.path / "key.pem").string();
    // The certificate signs itself, so no authority vouches for it. It carries the address as a
    // subjectAltName because the client matches the host against it; without this the second half
    // could fail for the wrong reason.
    ASSERT_EQ(run_command("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext "
                          "subjectAltName=IP:127.0.0.1 -keyout '" + key + "' -out '" + cert + "' >/dev/null 2>&1"),
              0);
    std::filesystem::path port_file = dir.path / "port";
    // The ampersand leaves the server running in the background, so the command returns before the
    // server is ready.
    run_command("python3 '" QX_SOURCE_DIR "/tests/assistant/support/tls_reply_server.py' '" + cert + "' '" + key + "' '" +
                port_file.string() + "' >/dev/null 2>&1 &");
    // The port file appears once the server has chosen its port. Waiting is limited to 200 × 25
    // ms, five seconds, after which the check below fails.
    for (int i = 0; i < 200 && !std::filesystem::exists(port_file); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_TRUE(std::filesystem::exists(port_file));
    AiLoopback net;
    ScopedEnv tls("QX_ANTHROPIC_BASE_URL", "https://127.0.0.1:" + read_file_text(port_file));
    AiChatState chat = typed("k1", "hi");
    send_ai_message(chat, std::nullopt, {});
    wait_for_reply(chat);
    ASSERT_TRUE(chat.status);
    EXPECT_EQ(chat.status->rfind("Network error: ", 0), 0u) << *chat.status;
    // The history has only the user's message, so nothing that the server might have answered was
    // taken in.
    EXPECT_EQ(chat.history.size(), 1u);

    // Server, address and key stay the same and only the accepted authority changes. The success
    // that follows shows that the certificate caused the first failure, and not the server or its
    // port.
    ai_http_settings().ca_file = cert;  // now trusted
    chat.input_text = "again";
    send_ai_message(chat, std::nullopt, {});
    wait_for_reply(chat);
    // Sending again also removes the earlier network error from the status.
    EXPECT_FALSE(chat.status) << chat.status.value_or("");
    EXPECT_EQ(chat.history.back().text, "tls ok");
}
