// bloomberg_blocking.cpp: calls that wait for the worker's answer.
#include "bloomberg/bloomberg_blocking.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "formula/functions/bloomberg_check.h"
#include "formula/parse/tokens.h"
#include "model/format/display_text.h"
#include "platform/clock.h"

// Turns the cache's look-and-return-later protocol into calls that block the calling thread. Each
// call cleans its input, builds a request and looks it up through bbg_cached_request, where the
// first look sends it to the worker and later looks watch for the answer. The finished result is
// then reshaped into rows, a table or field hits, with failures reported in the outcome's error
// text. This scale is the one piece of state the calls share here; it is atomic because callers
// may be on different threads.
static std::atomic<double> g_time_scale{1.0};

// Zero, negative and NaN scales all fail the comparison and fall back to 1, so a deadline cannot
// collapse to nothing that way.
void bbg_set_blocking_time_scale(double scale) { g_time_scale.store(scale > 0 ? scale : 1.0); }

// With a scale of 0.01, the 30 s history deadline becomes 300 ms and its 25 ms pause 250 µs.
static uint64_t scaled(uint64_t ns) { return (uint64_t)((double)ns * g_time_scale.load()); }

static void pause_for(uint64_t ns) { std::this_thread::sleep_for(std::chrono::nanoseconds(scaled(ns))); }

// Looks until the answer is not Pending; none once the deadline has passed.
static std::optional<BloombergResult> poll_until(BloombergClient& client, const BloombergRequest& request,
                                                 uint64_t deadline_ns, uint64_t pause_ns) {
    // The look comes before the deadline test, so an answer already cached is returned even when
    // the deadline has passed. The clock is not read again until after a full pause and another
    // look, so a call can overrun by about one pause.
    for (;;) {
        BloombergResult r = bbg_cached_request(client, request);
        if (r.kind != BloombergResultKind::Pending) return r;
        if (monotonic_ns() >= deadline_ns) return std::nullopt;
        pause_for(pause_ns);
    }
}

// Touches only a to z, whatever the locale, so the bytes of multi-byte characters pass through
// unchanged.
static std::string ascii_upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

HistoryOutcome bbg_bdh_blocking(BloombergClient& client, const std::string& security, const std::string& field,
                                const std::string& start, const std::string& end, const std::string& periodicity) {
    HistoryOutcome out;
    std::string sec(trim_unicode_space(security)), fld(trim_unicode_space(field));
    // The dates are tested as passed, untrimmed.
    if (sec.empty() || end.empty() || start.empty() || fld.empty()) {
        out.error = "bdh: security, field, start and end are required";
        return out;
    }
    // The canonical spelling goes into the request, because the cache matches texts byte for byte
    // and two spellings of one periodicity would otherwise be fetched separately.
    std::optional<std::string> canonical = parse_bdh_periodicity(periodicity);
    if (!canonical) {
        out.error = "bdh: bad periodicity '" + periodicity + "'";
        return out;
    }
    BloombergRequest request{BloombergRequestKind::Bdh, {sec, ascii_upper(fld), start, end, *canonical}};
    std::optional<BloombergResult> found =
        poll_until(client, request, monotonic_ns() + scaled(BBG_HISTORY_DEADLINE_NS), BBG_HISTORY_PAUSE_NS);
    // Giving up does not remove the Pending entry. A later call with the same texts sends nothing
    // new, but picks up the answer if the worker has stored it by then.
    if (!found) {
        out.error = "bdh: timed out waiting for history";
    } else if (found->kind == BloombergResultKind::Error) {
        out.error = found->message;
    } else if (found->kind != BloombergResultKind::Table) {
        out.error = "bdh: unexpected response shape";
    } else {
        // The table is read as a flat run of date and value pairs. The bound drops an unpaired
        // last item: with 5 values, i takes 0 and 2, and 4 fails because 4 + 1 is not below 5.
        for (size_t i = 0; i + 1 < found->values.size(); i += 2) {
            const BloombergScalar& date = found->values[i];
            const BloombergScalar& value = found->values[i + 1];
            if (!date.is_number && value.is_number) out.rows.push_back(HistoryRow{date.text, value.number});
        }
    }
    return out;
}

QueryOutcome bbg_bql_blocking(BloombergClient& client, const std::string& expression) {
    QueryOutcome out;
    std::string trimmed(trim_unicode_space(expression));
    if (trimmed.empty()) {
        out.error = "bql: empty expression";
        return out;
    }
    std::optional<BloombergResult> found = poll_until(client, BloombergRequest{BloombergRequestKind::Bql, {trimmed}},
                                                      monotonic_ns() + scaled(BBG_QUERY_DEADLINE_NS), BBG_QUERY_PAUSE_NS);
    if (!found) {
        out.error = "bql: timed out waiting for the query";
    } else if (found->kind == BloombergResultKind::Error) {
        out.error = found->message;
    } else if (found->kind == BloombergResultKind::Table) {
        // Moving is fine because found is this call's own copy; the cached entry keeps its values
        // for other readers.
        out.table = QueryTable{std::move(found->values), found->rows, found->cols};
    } else if (found->kind == BloombergResultKind::Value) {
        out.table = QueryTable{{std::move(found->value)}, 1, 1};
    } else {
        out.error = "bql: unexpected response shape";
    }
    return out;
}

FieldSearchOutcome bbg_field_search(BloombergClient& client, const std::string& query,
                                    const std::optional<std::string>& security) {
    FieldSearchOutcome out;
    std::string trimmed(trim_unicode_space(query));
    if (trimmed.empty()) {
        out.error = "flds: empty search query";
        return out;
    }
    // One deadline covers both the search and the values: if the search takes 3 s of the 8, the
    // values have 5 s left.
    uint64_t deadline = monotonic_ns() + scaled(BBG_FIELD_SEARCH_DEADLINE_NS);
    std::optional<BloombergResult> found =
        poll_until(client, BloombergRequest{BloombergRequestKind::Flds, {trimmed}}, deadline, BBG_FIELD_SEARCH_PAUSE_NS);
    if (!found) {
        out.error = "flds: timed out waiting for the field search";
        return out;
    }
    if (found->kind == BloombergResultKind::Error) {
        out.error = found->message;
        return out;
    }
    if (found->kind != BloombergResultKind::Fields) {
        out.error = "flds: unexpected field-search response";
        return out;
    }
    for (BloombergFieldInfo& f : found->fields)
        out.hits.push_back(FieldSearchHit{std::move(f.mnemonic), std::move(f.description), std::move(f.datatype), {}});

    std::string sec = security ? std::string(trim_unicode_space(*security)) : std::string();
    // Without a security there is nothing to price, so the hits go back with no values and no
    // further requests.
    if (sec.empty() || out.hits.empty()) return out;
    auto value_request = [&](const FieldSearchHit& hit) {
        return BloombergRequest{BloombergRequestKind::Bdp, {sec, hit.mnemonic}};
    };
    // One look each first, so the worker gathers them into one reference request.
    for (const FieldSearchHit& hit : out.hits) bbg_cached_request(client, value_request(hit));
    // Every pass reads all hits again from the cache, which costs no new requests. Reaching the
    // deadline here is not an error: the hits are returned, and those still Pending simply have no
    // value.
    for (;;) {
        bool pending = false;
        for (FieldSearchHit& hit : out.hits) {
            BloombergResult r = bbg_cached_request(client, value_request(hit));
            if (r.kind == BloombergResultKind::Pending) {
                pending = true;
            } else if (r.kind == BloombergResultKind::Value && r.value.is_number) {
                hit.value = general_number_text(r.value.number);
            } else if (r.kind == BloombergResultKind::Value && !trim_unicode_space(r.value.text).empty()) {
                // Trimming only decides whether the text is blank; the value kept is the text as
                // received.
                hit.value = r.value.text;
            } else {
                // An error for one field, or a blank text, leaves just that hit without a value.
                hit.value.reset();
            }
        }
        if (!pending || monotonic_ns() >= deadline) break;
        pause_for(BBG_FIELD_SEARCH_PAUSE_NS);
    }
    return out;
}
