// bloomberg_batch.cpp: answering one batch of requests on an open session.
//
// Index:
//   bbg_run_request   the request table and the cycle of one request
//   bbg_execute_batch
//
//   request  service          operation               elements
//   Bdh      //blp/refdata    HistoricalDataRequest   securities[], fields[], startDate, endDate,
//                                                     periodicitySelection (when not empty)
//   Bql      //blp/bqlsvc     sendQuery               expression
//   Flds     //blp/apiflds    FieldSearchRequest      searchSpec
#include "bloomberg/bloomberg_batch.h"

#include "bloomberg/bloomberg_reference.h"
#include "bloomberg/bloomberg_replies.h"
#include "bloomberg/bloomberg_requests.h"

// ---------------------------------------------------------------------------
// bbg_run_request

static BloombergResult error_of(std::string text) {
    BloombergResult r;
    r.kind = BloombergResultKind::Error;
    r.message = std::move(text);
    return r;
}

// An index past the end yields a shared empty string, so a request with too few texts sends empty
// elements instead of reading out of bounds. The reference points into the request and lives no
// longer than its texts.
static const std::string& text_at(const BloombergRequest& r, size_t i) {
    static const std::string none;
    return i < r.texts.size() ? r.texts[i] : none;
}

// Serves every kind but Bdp, which bbg_execute_batch takes out first: a Bdp passed here would keep
// the history defaults and get no elements at all. Each failed step returns an Error result, so
// the caller always has something to store.
BloombergResult bbg_run_request(BloombergSession& s, const BloombergRequest& request) {
    const char* service_name = "//blp/refdata";
    const char* operation = "HistoricalDataRequest";
    // The history settings double as defaults. The Bql and Flds branches must each replace all
    // three, or the reply would be gathered in the wrong shape.
    ReplyAccumulator acc = history_accumulator(text_at(request, 1));
    if (request.kind == BloombergRequestKind::Bql) {
        service_name = "//blp/bqlsvc";
        operation = "sendQuery";
        acc = query_accumulator();
    } else if (request.kind == BloombergRequestKind::Flds) {
        service_name = "//blp/apiflds";
        operation = "FieldSearchRequest";
        acc = field_search_accumulator();
    }
    std::string error;
    BbgService* service = bbg_get_service(s, service_name, error);
    if (!service) return error_of(error);
    BbgRequest* r = nullptr;
    if (s.api.blpapi_Service_createRequest(service, &r, operation) != 0 || !r)
        return error_of(std::string("createRequest(") + operation + ") failed");
    BbgElement* top = s.api.blpapi_Request_elements(r);
    switch (request.kind) {
    case BloombergRequestKind::Bdh:
        // securities and fields are lists, so the single text of each is appended as an item,
        // while the dates are set as plain elements.
        bbg_append_element_value(s, top, "securities", text_at(request, 0));
        bbg_append_element_value(s, top, "fields", text_at(request, 1));
        bbg_set_element_string(s, top, "startDate", text_at(request, 2));
        bbg_set_element_string(s, top, "endDate", text_at(request, 3));
        // An empty periodicity is how fn_bloomberg passes a missing fifth argument; leaving the
        // element out lets the service use its own default.
        if (!text_at(request, 4).empty()) bbg_set_element_string(s, top, "periodicitySelection", text_at(request, 4));
        break;
    case BloombergRequestKind::Bql: bbg_set_element_string(s, top, "expression", text_at(request, 0)); break;
    case BloombergRequestKind::Flds: bbg_set_element_string(s, top, "searchSpec", text_at(request, 0)); break;
    case BloombergRequestKind::Bdp: break;
    }
    if (!bbg_send_request(s, r)) return error_of("sendRequest failed");
    // The accumulator is shared by all messages of the reply, and only bbg_finish_reply turns it
    // into a result.
    if (!bbg_read_reply(s, [&](const BbgElement* m) { bbg_read_reply_message(s, acc, m); }))
        return error_of("nextEvent failed");
    return bbg_finish_reply(acc);
}

// ---------------------------------------------------------------------------
// bbg_execute_batch

void bbg_execute_batch(BloombergSession& s, const std::vector<BloombergRequest>& batch, BloombergCache& cache) {
    std::vector<BloombergPair> pairs;
    for (const BloombergRequest& r : batch)
        if (r.kind == BloombergRequestKind::Bdp) pairs.push_back({text_at(r, 0), text_at(r, 1)});
    if (!pairs.empty()) {
        // This waits on the network, so it runs before the cache lock is taken; readers can still
        // look up entries meanwhile.
        BloombergPairResults results = bbg_reference_data(s, pairs);
        bbg_with_cache(cache, [&](auto& entries) {
            for (const BloombergPair& p : pairs) {
                auto it = results.find(p);
                if (it == results.end()) continue;  // a duplicate, already stored
                entries.insert_or_assign(BloombergRequest{BloombergRequestKind::Bdp, {p.first, p.second}},
                                         std::move(it->second));
                // Erasing matters because the result was just moved from. With the same pair twice
                // in the batch, the first pass stores and erases it and the second finds nothing;
                // without the erase, the emptied result would overwrite the stored one.
                results.erase(it);
            }
        });
    }
    for (const BloombergRequest& r : batch) {
        if (r.kind == BloombergRequestKind::Bdp) continue;
        // An Error is stored like any answer, which ends the Pending state. The entry then exists,
        // so later looks return that error without sending the request again.
        BloombergResult result = bbg_run_request(s, r);
        bbg_with_cache(cache, [&](auto& entries) { entries.insert_or_assign(r, std::move(result)); });
    }
}
