// ai_chat.cpp: the chat's key rule, Send, the request it starts and the reply it
// takes, on the GUI thread.
//
// Index:
//   provider names, default models and key variables
//   resolve_ai_api_key
//   send_ai_message, start_ai_request, drain_ai_reply, clear_ai_conversation
#include "assistant/ai_chat.h"

#include <system_error>
#include <thread>

#include "assistant/ai_request.h"
#include "platform/environment.h"
#include "platform/unicode_space.h"

// ---- provider names ----------------------------------------------------------------------

const char* ai_provider_name(AiProvider provider) { return provider == AiProvider::Claude ? "Claude" : "DeepSeek"; }

const char* ai_default_model(AiProvider provider) {
    return provider == AiProvider::Claude ? "claude-opus-4-8" : "deepseek-chat";
}

const char* ai_key_variable(AiProvider provider) {
    return provider == AiProvider::Claude ? "ANTHROPIC_API_KEY" : "DEEPSEEK_API_KEY";
}

// ---- the key ------------------------------------------------------------------------------

std::optional<std::string> resolve_ai_api_key(const AiChatState& chat) {
    std::string_view typed = trim_unicode_space(chat.api_key_text);
    // The typed key wins over the environment, and it is copied because `typed` only views the
    // chat's text.
    if (!typed.empty()) return std::string(typed);
    std::optional<std::string> env = env_text(ai_key_variable(chat.provider));
    // A variable that is set but empty counts as no key.
    if (env && !env->empty()) return env;
    return std::nullopt;
}

// ---- Send, the request and its reply ------------------------------------------------------------

void send_ai_message(AiChatState& chat, const std::optional<std::string>& attachment, const RepaintHandle& ctx) {
    std::string_view text = trim_unicode_space(chat.input_text);
    // reply_rx doubles as the flag for a request in flight; drain_ai_reply clears it when the
    // answer is in.
    if (text.empty() || chat.reply_rx) return;
    // Checked before the input is touched, so the message stays in the box while the user supplies
    // a key. start_ai_request would return without a word.
    if (!resolve_ai_api_key(chat)) {
        chat.status = std::string("No API key \xE2\x80\x94 paste one above or set $") + ai_key_variable(chat.provider);
        return;
    }
    chat.status.reset();
    // The limit on tool rounds counts from the last Send, so a new message starts it again.
    chat.tool_rounds = 0;
    ChatItem item;
    item.kind = ChatItemKind::User;
    // `text` views chat.input_text, so it has to be copied before the input is cleared below.
    item.text = std::string(text);
    item.attachment = attachment;
    chat.history.push_back(std::move(item));
    chat.input_text.clear();
    start_ai_request(chat, ctx);
}

void start_ai_request(AiChatState& chat, const RepaintHandle& ctx) {
    std::optional<std::string> key = resolve_ai_api_key(chat);
    // The key is looked up afresh for each request, so it may have gone since the last one; the
    // status is left alone.
    if (!key) return;
    AiRequest request;
    request.provider = chat.provider;
    std::string_view model = trim_unicode_space(chat.model_text);
    request.model = model.empty() ? std::string(ai_default_model(chat.provider)) : std::string(model);
    request.key = std::move(*key);
    request.messages = ai_message_list(chat.history, chat.provider);
    request.endpoint = ai_endpoint(chat.provider);
    // Copies the shared settings on the GUI thread, so the worker never reads the static object.
    request.settings = ai_http_settings();
    auto [tx, rx] = make_channel<AiReply>();
    // Replacing the receiver drops the earlier request's reply.
    chat.reply_rx = std::make_shared<AiReplyChannel>(AiReplyChannel{std::move(rx)});
    try {
        // Request and sender are moved into the thread, which is detached; the channel is its way
        // back to the chat.
        std::thread(ai_request_worker, std::move(request), std::move(tx), ctx).detach();
    } catch (const std::system_error& e) {
        // No thread, no reply: the chat must not wait for one.
        chat.reply_rx.reset();
        chat.status = std::string("Network error: ") + e.what();
    }
}

void drain_ai_reply(AiChatState& chat) {
    if (!chat.reply_rx) return;
    // Does not block: with no reply yet the receiver stays and a later call tries again.
    std::optional<AiReply> reply = channel_try_receive(chat.reply_rx->rx);
    if (!reply) return;
    switch (reply->kind) {
        case AiReplyKind::Text: {
            ChatItem item;
            item.kind = ChatItemKind::Assistant;
            item.text = std::move(reply->text);
            chat.history.push_back(std::move(item));
            break;
        }
        // The call is stored twice: in the history, so that later requests can show the model its
        // own call, and as pending_call, which waits to be run or declined.
        case AiReplyKind::Call: {
            ChatItem item;
            item.kind = ChatItemKind::Assistant;
            item.text = std::string(trim_unicode_space(reply->text));  // empty when only white space
            item.tool_call = reply->call;
            chat.history.push_back(std::move(item));
            chat.pending_call = reply->call;
            break;
        }
        // An error goes to the status and not to the history, so the model never sees it; the
        // user's message stays and goes out with the next request.
        case AiReplyKind::Error:
            chat.status = std::move(reply->text);
            break;
    }
    // One request gives one reply, so the channel is finished and Send is open again.
    chat.reply_rx.reset();
}

void clear_ai_conversation(AiChatState& chat) {
    chat.history.clear();
    chat.pending_call.reset();
    chat.status.reset();
    chat.tool_rounds = 0;
    // The worker is not stopped; it runs to its end on its own copies and its answer finds no
    // receiver.
    chat.reply_rx.reset();
}
