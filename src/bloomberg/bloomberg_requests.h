// bloomberg_requests.h: services, request elements, sending and reading replies on an
// open session. Worker thread only; nothing here locks or touches the cache.
//
// Index:
//   bbg_get_service
//   bbg_set_element_string, bbg_append_element_value
//   bbg_send_request
//   bbg_read_reply
//   bbg_element_child, bbg_element_text, bbg_element_scalar
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "bloomberg/bloomberg_session.h"

// The longest single wait for an event; the reply's deadline bounds the whole wait.
constexpr unsigned BBG_EVENT_WAIT_SLICE_MS = 1000;

// The service handle, opened once per session and name. A failure ("openService({})
// failed", "getService({}) failed") is not remembered: the next call tries again.
BbgService* bbg_get_service(BloombergSession& s, const std::string& name, std::string& error);

// Sets a named text of a request element; a value holding NUL goes as the empty text.
void bbg_set_element_string(BloombergSession& s, BbgElement* element, const char* name, const std::string& value);
// Appends to a named array of a request element; an absent array is left alone.
void bbg_append_element_value(BloombergSession& s, BbgElement* element, const char* name, const std::string& value);

// Sends under the next correlation number, which is used up even when the send fails,
// and makes it the number the next bbg_read_reply waits for.
bool bbg_send_request(BloombergSession& s, BbgRequest* request);

// Hands the top element of every message that answers the request sent last to `reader`
// until its event of the final type; messages of other requests (late replies of requests
// given up) and status messages are dropped. False when waiting fails or the session's
// reply deadline passes.
bool bbg_read_reply(BloombergSession& s, const std::function<void(const BbgElement*)>& reader);

// The named member when it is present, else null.
const BbgElement* bbg_element_child(const BloombergSession& s, const BbgElement* element, const char* name);
// Value `index` as entry element, else null.
const BbgElement* bbg_element_entry(const BloombergSession& s, const BbgElement* element, size_t index);
size_t bbg_element_count(const BloombergSession& s, const BbgElement* element);
// Value `index` as text (invalid UTF-8 replaced), none when it has no text.
std::optional<std::string> bbg_element_text(const BloombergSession& s, const BbgElement* element, size_t index);
// The text at index 0 of the named member; empty when absent or unreadable.
std::string bbg_member_text(const BloombergSession& s, const BbgElement* element, const char* name);
// A finite float as Number, else the text, else the empty text.
BloombergScalar bbg_element_scalar(const BloombergSession& s, const BbgElement* element, size_t index);
