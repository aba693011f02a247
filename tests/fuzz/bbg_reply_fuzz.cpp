// Fuzz target: the market-data replies (history, query and field-search messages) as the
// request code reads them. The input is a reply message in the stand-in library's JSON
// form (tests/bloomberg/standin), whose element entry points the reader is bound to;
// the first byte picks the kind of request the reply answers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "bloomberg/bloomberg_replies.h"
#include "bloomberg/bloomberg_session.h"

// The stand-in's element trees and entry points, in this program.
#include "../bloomberg/standin/blpapi_standin.cpp"

namespace {

BloombergSession standin_session() {
    BloombergSession s;
#define QX_BIND(name, ret, params) s.api.name = reinterpret_cast<ret(*) params>(&::name);
    QX_BBG_ENTRY_POINTS(QX_BIND)
#undef QX_BIND
    return s;
}

// The stand-in's own readers recurse: deeper input says nothing about ours.
bool shallow(std::string_view text) {
    int depth = 0;
    for (char c : text) {
        if (c == '{' || c == '[') depth++;
        else if (c == '}' || c == ']') depth--;
        if (depth > 64) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (!shallow(text)) return 0;
    Json j = Json::parse(text, nullptr, false);
    if (j.is_discarded()) return 0;
    std::unique_ptr<Element> top;
    try {
        top = element_from_json("top", j);
    } catch (const std::exception&) {
        return 0;  // a stand-in value it cannot make
    }
    static const BloombergSession session = standin_session();
    ReplyAccumulator acc = data[0] % 3 == 0   ? history_accumulator("PX_LAST")
                           : data[0] % 3 == 1 ? query_accumulator()
                                              : field_search_accumulator();
    bbg_read_reply_message(session, acc, reinterpret_cast<const BbgElement*>(top.get()));
    bbg_read_reply_message(session, acc, reinterpret_cast<const BbgElement*>(top.get()));
    bbg_finish_reply(acc);
    return 0;
}
