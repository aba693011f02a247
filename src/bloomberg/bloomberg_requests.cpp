// bloomberg_requests.cpp: services, request elements, sending and reading replies.
//
// Index:
//   bbg_get_service
//   request elements
//   bbg_send_request
//   bbg_read_reply
//   reply elements
#include "bloomberg/bloomberg_requests.h"

#include <algorithm>
#include <cmath>

#include "platform/clock.h"
#include "platform/utf8.h"

// ---------------------------------------------------------------------------
// bbg_get_service

BbgService* bbg_get_service(BloombergSession& s, const std::string& name, std::string& error) {
    // The handles belong to this session, and bbg_open_session empties the map when it sets up a
    // new one.
    auto it = s.services.find(name);
    if (it != s.services.end()) return it->second;
    // The service must be open before getService can hand out its handle.
    if (s.api.blpapi_Session_openService(s.session, name.c_str()) != 0) {
        error = "openService(" + name + ") failed";
        return nullptr;
    }
    BbgService* service = nullptr;
    if (s.api.blpapi_Session_getService(s.session, &service, name.c_str()) != 0 || !service) {
        error = "getService(" + name + ") failed";
        return nullptr;
    }
    // Reached only with a usable handle, so a failure leaves no entry behind and the next call
    // starts over.
    s.services.emplace(name, service);
    return service;
}

// ---------------------------------------------------------------------------
// request elements

// The library takes NUL-terminated texts; one with a NUL inside would arrive cut.
static const char* whole_text_or_empty(const std::string& value) {
    return value.find('\0') == std::string::npos ? value.c_str() : "";
}

void bbg_set_element_string(BloombergSession& s, BbgElement* element, const char* name, const std::string& value) {
    s.api.blpapi_Element_setElementString(element, name, nullptr, whole_text_or_empty(value));
}

void bbg_append_element_value(BloombergSession& s, BbgElement* element, const char* name, const std::string& value) {
    BbgElement* array = nullptr;
    // Nothing is reported to the caller: the request simply goes out without this value.
    if (s.api.blpapi_Element_getElement(element, &array, name, nullptr) != 0 || !array) return;
    // The index (size_t)-1 stands for the end of the array, so each call adds a value instead of
    // overwriting one.
    s.api.blpapi_Element_setValueString(array, whole_text_or_empty(value), (size_t)-1);
}

// ---------------------------------------------------------------------------
// bbg_send_request

bool bbg_send_request(BloombergSession& s, BbgRequest* request) {
    BbgCorrelationId id;
    id.word = BBG_CORRELATION_INT_WORD;
    // Numbers rise by one for each request, starting from 1 in a new session, so a late reply
    // cannot share the number now awaited.
    id.value = s.correlation_counter++;
    // Set before sending; it replaces the previous number, so messages of an earlier request no
    // longer count from here on.
    s.awaited_correlation = id.value;
    return s.api.blpapi_Session_sendRequest(s.session, request, &id, nullptr, nullptr, nullptr, 0) == 0;
}

// ---------------------------------------------------------------------------
// bbg_read_reply

// Whether the message answers the request sent last: status messages and late replies of
// requests already given up carry another correlation number, or none.
static bool answers_awaited(const BloombergSession& s, const BbgMessage* message) {
    // Only the first correlation id of a message is looked at.
    BbgCorrelationId id = s.api.blpapi_Message_correlationId(message, 0);
    // Of the word, only the bits under 0xF00 have to agree; the others may differ from what was
    // sent. The value must match exactly.
    return (id.word & 0xF00u) == (BBG_CORRELATION_INT_WORD & 0xF00u) && id.value == s.awaited_correlation;
}

bool bbg_read_reply(BloombergSession& s, const std::function<void(const BbgElement*)>& reader) {
    // Waiting in finite slices under one deadline: a reply that never completes must
    // not hold the worker, and every later request of the workbook, for ever. Only the
    // messages of the awaited request are read; only its final event ends the wait.
    uint64_t deadline = monotonic_ns() + s.reply_deadline_ns;
    for (;;) {
        // Read again on each pass, so events of other requests use up the deadline too and cannot
        // extend it.
        uint64_t now = monotonic_ns();
        if (now >= deadline) return false;
        uint64_t left_ms = (deadline - now) / 1'000'000;
        // With 2,500 ms left the wait is 1000 ms; with 0.3 ms left the division gives 0, which is
        // raised to 1.
        unsigned slice = (unsigned)std::clamp<uint64_t>(left_ms, 1, BBG_EVENT_WAIT_SLICE_MS);
        BbgEvent* event = nullptr;
        if (s.api.blpapi_Session_nextEvent(s.session, &event, slice) != 0 || !event) return false;
        // Tracks whether this one event held an awaited message. It is reset for each event, so a
        // final event belonging to an older request does not end the wait.
        bool ours = false;
        if (BbgMessageIterator* it = s.api.blpapi_MessageIterator_create(event)) {
            BbgMessage* message = nullptr;
            while (s.api.blpapi_MessageIterator_next(it, &message) == 0 && message) {
                if (!answers_awaited(s, message)) continue;
                ours = true;
                // The elements live inside the event, which is released below, so the reader must
                // copy what it wants to keep and store no element pointer.
                reader(s.api.blpapi_Message_elements(message));
            }
            s.api.blpapi_MessageIterator_destroy(it);
        }
        // The type has to be read before the release, after which the event may not be touched.
        int type = s.api.blpapi_Event_eventType(event);
        s.api.blpapi_Event_release(event);
        // An event of another type, such as a partial response, has had its messages read above
        // and the loop waits on.
        if (type == BBG_EVENT_RESPONSE && ours) return true;
    }
}

// ---------------------------------------------------------------------------
// reply elements

const BbgElement* bbg_element_child(const BloombergSession& s, const BbgElement* element, const char* name) {
    // Null in gives null out here and in the helpers below, so lookups can be nested and checked
    // once at the end.
    if (!element) return nullptr;
    BbgElement* child = nullptr;
    if (s.api.blpapi_Element_getElement(element, &child, name, nullptr) != 0) return nullptr;
    return child;
}

const BbgElement* bbg_element_entry(const BloombergSession& s, const BbgElement* element, size_t index) {
    if (!element) return nullptr;
    BbgElement* entry = nullptr;
    if (s.api.blpapi_Element_getValueAsElement(element, &entry, index) != 0) return nullptr;
    return entry;
}

size_t bbg_element_count(const BloombergSession& s, const BbgElement* element) {
    return element ? s.api.blpapi_Element_numValues(element) : 0;
}

std::optional<std::string> bbg_element_text(const BloombergSession& s, const BbgElement* element, size_t index) {
    if (!element) return std::nullopt;
    const char* text = nullptr;
    if (s.api.blpapi_Element_getValueAsString(element, &text, index) != 0 || !text) return std::nullopt;
    // Copies the text, so the result does not depend on how long the library keeps its buffer.
    return utf8_lossy(text);
}

std::string bbg_member_text(const BloombergSession& s, const BbgElement* element, const char* name) {
    return bbg_element_text(s, bbg_element_child(s, element, name), 0).value_or(std::string());
}

BloombergScalar bbg_element_scalar(const BloombergSession& s, const BbgElement* element, size_t index) {
    BloombergScalar out;
    double number = 0;
    // The number is tried first; NaN and infinity are refused here and fall through to the text
    // form.
    if (element && s.api.blpapi_Element_getValueAsFloat64(element, &number, index) == 0 && std::isfinite(number)) {
        out.is_number = true;
        out.number = number;
        return out;
    }
    out.text = bbg_element_text(s, element, index).value_or(std::string());
    return out;
}
