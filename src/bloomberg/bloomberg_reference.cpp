// bloomberg_reference.cpp: reference data for the BDP pairs of a batch.
//
// Index:
//   distinct texts and blocks
//   the reference reader
//   bbg_reference_data
//
// A reply message:
//   securityData: entries of
//     security        the text the terminal names the security by
//     securityError   present for an invalid security (its content is not read)
//     fieldData       one member per field that has a value
//     fieldExceptions entries with fieldId, for fields the terminal refused
#include "bloomberg/bloomberg_reference.h"

#include <unordered_set>

#include "bloomberg/bloomberg_requests.h"

// Mixes the second hash with shifted copies of the first, so that swapped texts normally hash
// differently. A plain xor would give 0 for each pair of two equal texts.
size_t BloombergPairHash::operator()(const BloombergPair& p) const {
    size_t a = std::hash<std::string>()(p.first), b = std::hash<std::string>()(p.second);
    return a ^ (b + 0x9e3779b97f4a7c15ull + (a << 6) + (a >> 2));
}

// ---------------------------------------------------------------------------
// distinct texts and blocks

static std::vector<std::string> distinct(const std::vector<BloombergPair>& pairs, bool securities) {
    // Keeps the order of first appearance; the set only tells whether a text was seen before.
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (const BloombergPair& p : pairs) {
        const std::string& text = securities ? p.first : p.second;
        if (seen.insert(text).second) out.push_back(text);
    }
    return out;
}

// A half-open index range: begin is included, end is not.
struct Slice {
    size_t begin, end;
};

// With blocks of 100, n = 250 gives {0,100}, {100,200}, {200,250}; n = 0 gives no slice, so no
// request is sent.
static std::vector<Slice> slices(size_t n) {
    std::vector<Slice> out;
    for (size_t i = 0; i < n; i += BBG_REFERENCE_BLOCK) out.push_back({i, std::min(n, i + BBG_REFERENCE_BLOCK)});
    return out;
}

// ---------------------------------------------------------------------------
// the reference reader

struct ReferenceTables {
    // Filled across all blocks of one call and keyed by the security text of the reply, so a pair
    // finds its answer only under exactly the text it was asked with.
    std::unordered_map<BloombergPair, BloombergScalar, BloombergPairHash> values;
    std::unordered_set<BloombergPair, BloombergPairHash> field_exceptions;
    // Keyed by security alone: one securityError decides all pairs of that security, whichever
    // field block reported it.
    std::unordered_set<std::string> invalid_securities;
};

static void read_reference(const BloombergSession& s, const BbgElement* top, const std::vector<std::string>& fields,
                           Slice field_slice, ReferenceTables& t) {
    const BbgElement* data = bbg_element_child(s, top, "securityData");
    size_t n = bbg_element_count(s, data);
    for (size_t i = 0; data && i < n; i++) {
        const BbgElement* entry = bbg_element_entry(s, data, i);
        if (!entry) continue;
        std::string security = bbg_member_text(s, entry, "security");
        if (bbg_element_child(s, entry, "securityError")) {
            t.invalid_securities.insert(security);
            continue;
        }
        if (const BbgElement* values = bbg_element_child(s, entry, "fieldData")) {
            // Only this block's fields were requested, so only they are probed, by name.
            for (size_t f = field_slice.begin; f < field_slice.end; f++) {
                // c_str() would end at the NUL, and the shortened name could match a different
                // field.
                if (fields[f].find('\0') != std::string::npos) continue;
                if (const BbgElement* v = bbg_element_child(s, values, fields[f].c_str()))
                    t.values.insert_or_assign(BloombergPair{security, fields[f]}, bbg_element_scalar(s, v, 0));
            }
        }
        if (const BbgElement* exceptions = bbg_element_child(s, entry, "fieldExceptions")) {
            size_t m = bbg_element_count(s, exceptions);
            for (size_t j = 0; j < m; j++) {
                // A null entry needs no check here: the helpers pass null on, and the text comes
                // back as none.
                const BbgElement* id = bbg_element_child(s, bbg_element_entry(s, exceptions, j), "fieldId");
                if (std::optional<std::string> field = bbg_element_text(s, id, 0))
                    t.field_exceptions.insert(BloombergPair{security, *field});
            }
        }
    }
}

// ---------------------------------------------------------------------------
// bbg_reference_data

static BloombergResult error_of(std::string text) {
    BloombergResult r;
    r.kind = BloombergResultKind::Error;
    r.message = std::move(text);
    return r;
}

// Requests cover whole rectangles of securities by fields, not single pairs. For (A,x) and (B,y)
// one request asks for A, B and x, y; the terminal may also answer (A,y) and (B,x), which the
// final pass never looks up.
BloombergPairResults bbg_reference_data(BloombergSession& s, const std::vector<BloombergPair>& pairs) {
    BloombergPairResults out;
    std::vector<std::string> securities = distinct(pairs, true), fields = distinct(pairs, false);
    // Needed by fail_block, which walks a whole rectangle and must tell the asked pairs from the
    // rest.
    std::unordered_set<BloombergPair, BloombergPairHash> asked(pairs.begin(), pairs.end());

    std::string error;
    BbgService* service = bbg_get_service(s, "//blp/refdata", error);
    if (!service) {
        // emplace keeps an existing entry, so a pair listed twice still gets one result.
        for (const BloombergPair& p : pairs) out.emplace(p, error_of(error));
        return out;
    }
    // A failed block answers its own pairs; pairs nobody asked for are left out.
    auto fail_block = [&](Slice sec, Slice fld, const char* text) {
        for (size_t i = sec.begin; i < sec.end; i++)
            for (size_t f = fld.begin; f < fld.end; f++) {
                BloombergPair p{securities[i], fields[f]};
                if (asked.count(p)) out.emplace(p, error_of(text));
            }
    };
    // Shared by all blocks and read only after the last one. Values that arrived before a wait
    // failed stay in here and still answer their pairs.
    ReferenceTables tables;
    // Each request is sent and its reply read before the next goes out, because bbg_read_reply
    // waits only for the number of the request sent last. For example, 150 securities by 120
    // fields take 2 x 2 = 4 requests.
    for (Slice sec : slices(securities.size())) {
        for (Slice fld : slices(fields.size())) {
            BbgRequest* request = nullptr;
            if (s.api.blpapi_Service_createRequest(service, &request, "ReferenceDataRequest") != 0 || !request) {
                fail_block(sec, fld, "createRequest failed");
                // The other blocks are still tried; only this one's pairs carry the error.
                continue;
            }
            BbgElement* top = s.api.blpapi_Request_elements(request);
            for (size_t i = sec.begin; i < sec.end; i++) bbg_append_element_value(s, top, "securities", securities[i]);
            for (size_t f = fld.begin; f < fld.end; f++) bbg_append_element_value(s, top, "fields", fields[f]);
            if (!bbg_send_request(s, request)) {
                fail_block(sec, fld, "sendRequest failed");
                continue;
            }
            // A failed wait leaves the block to the final pass.
            bbg_read_reply(s, [&](const BbgElement* m) { read_reference(s, m, fields, fld, tables); });
        }
    }
    for (const BloombergPair& p : pairs) {
        // Skips pairs a failed block has already answered, and repeats of a pair in the input.
        if (out.count(p)) continue;
        if (tables.invalid_securities.count(p.first)) {
            out.emplace(p, error_of("invalid security"));
        } else if (auto v = tables.values.find(p); v != tables.values.end()) {
            BloombergResult r;
            r.kind = BloombergResultKind::Value;
            r.value = v->second;
            out.emplace(p, std::move(r));
        } else if (tables.field_exceptions.count(p)) {
            out.emplace(p, error_of("invalid field"));
        } else {
            // Also the answer for pairs whose reply was cut short by a failed wait, so this text
            // does not prove that the terminal had no value.
            out.emplace(p, error_of("no data"));
        }
    }
    return out;
}
