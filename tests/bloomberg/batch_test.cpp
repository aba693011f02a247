// Batch execution: BDP pairs through reference-data blocks, then every other request
// alone, each failure kept with its own request.
#include <gtest/gtest.h>

#include "bloomberg/bloomberg_batch.h"
#include "bloomberg/bloomberg_reference.h"
#include "bloomberg/standin.h"

using namespace std::chrono_literals;

static BloombergRequest bdh(const std::string& security, const std::string& field, const std::string& periodicity = "") {
    return BloombergRequest{BloombergRequestKind::Bdh, {security, field, "20240101", "20240131", periodicity}};
}
static BloombergRequest bql(const std::string& expression) { return {BloombergRequestKind::Bql, {expression}}; }
static BloombergRequest flds(const std::string& query) { return {BloombergRequestKind::Flds, {query}}; }

// Copies the entry out through bbg_with_cache, so the result can be used after the access has
// ended. A request without an entry gives a default-constructed result.
static BloombergResult cached(BloombergCache& cache, const BloombergRequest& r) {
    return bbg_with_cache(cache, [&](auto& entries) {
        auto it = entries.find(r);
        return it == entries.end() ? BloombergResult{} : it->second;
    });
}

// Numbers go through std::to_string and so carry six decimals: 10 reads 10.000000. Text values
// stand in single quotes, which tells the text 'nan' from a number.
static std::string shown(const BloombergResult& r) {
    switch (r.kind) {
    case BloombergResultKind::Pending: return "pending";
    case BloombergResultKind::Value: return r.value.is_number ? std::to_string(r.value.number) : "'" + r.value.text + "'";
    case BloombergResultKind::Table: return "table " + std::to_string(r.rows) + "x" + std::to_string(r.cols);
    case BloombergResultKind::Error: return "error " + r.message;
    case BloombergResultKind::Fields: return "fields " + std::to_string(r.fields.size());
    }
    return "";
}

// The securities × fields of each ReferenceDataRequest sent, in send order.
static std::vector<std::pair<size_t, size_t>> reference_blocks(const Standin& standin) {
    // Sends of other operations are skipped, so the list can be compared with the expected blocks
    // even when a batch also holds history requests.
    std::vector<std::pair<size_t, size_t>> out;
    for (const Json& send : standin.calls("Session_sendRequest"))
        if (send["operation"] == "ReferenceDataRequest")
            out.push_back({send["elements"]["securities"].size(), send["elements"]["fields"].size()});
    return out;
}

// Blocks hold at most 100 securities by 100 fields, with securities as the outer loop. 250
// securities with 3 fields give 100, 100 and 50 securities by 3 fields; 150 by 150 gives four
// blocks, the first 100 securities meeting both field blocks before the other 50 do.
TEST(BloombergBatch, BdpPairsGoInBlocksOfAHundredSecuritiesOuter) {
    struct Case {
        size_t securities, fields;
        bool diagonal;  // pair security i with field i only
        std::vector<std::pair<size_t, size_t>> blocks;
    } cases[] = {
        {250, 3, false, {{100, 3}, {100, 3}, {50, 3}}},
        {150, 150, true, {{100, 100}, {100, 50}, {50, 100}, {50, 50}}},
        {1, 1, false, {{1, 1}}},
    };
    for (const Case& c : cases) {
        Json reference = Json::object();
        std::vector<BloombergRequest> batch;
        for (size_t i = 0; i < c.securities; i++) {
            std::string sec = "S" + std::to_string(i);
            for (size_t f = 0; f < c.fields; f++) {
                // The diagonal case has just 150 pairs, yet they name 150 securities and 150
                // fields, so the blocks still span both full lists.
                if (c.diagonal && f != i) continue;
                std::string field = "F" + std::to_string(f);
                // The value encodes its pair: S2 with F1 is 2001. As f stays below 1000, no two
                // pairs share a number, and an answer stored under the wrong pair would show.
                reference[sec][field] = (double)(i * 1000 + f);
                batch.push_back(bdp(sec, field));
            }
        }
        OpenSession open(Json{{"reference", reference}});
        BloombergCache cache;
        bbg_execute_batch(open.session, batch, cache);
        EXPECT_EQ(reference_blocks(open.standin), c.blocks);
        for (const BloombergRequest& r : batch) {
            BloombergResult got = cached(cache, r);
            ASSERT_EQ(got.kind, BloombergResultKind::Value) << shown(got);
            EXPECT_EQ(got.value.number, reference[r.texts[0]][r.texts[1]].get<double>());
        }
    }
}

// The request for two pairs also brings back A/F2 and B/F1, which nobody asked for and which must
// stay out of the cache. The repeated A/F1 adds neither a second security to the request nor a
// second entry.
TEST(BloombergBatch, TwoPairsAskForTheirCrossProductAndKeepOnlyTheirOwn) {
    OpenSession open(Json{{"reference", {{"A", {{"F1", 1}, {"F2", 2}}}, {"B", {{"F1", 3}, {"F2", 4}}}}}});
    BloombergCache cache;
    bbg_execute_batch(open.session, {bdp("A", "F1"), bdp("B", "F2"), bdp("A", "F1")}, cache);
    Json elements = open.sends().at(0)["elements"];
    EXPECT_EQ(elements["securities"], Json::array({"A", "B"}));
    EXPECT_EQ(elements["fields"], Json::array({"F1", "F2"}));
    EXPECT_EQ(cache.entries.size(), 2u);
    EXPECT_EQ(cached(cache, bdp("A", "F1")).value.number, 1);
    EXPECT_EQ(cached(cache, bdp("B", "F2")).value.number, 4);
}

// One batch meets the kinds of reference answer side by side, to fix which wins when two apply.
// For A, BOTH has a value and a field exception and the value is kept; BAD has a value in the data
// but is listed as invalid, so the security error is kept, even for the field NOPE.
TEST(BloombergBatch, ReferenceAnswersAndTheirPrecedence) {
    Json config = {
        {"reference", {{"A", {{"PX", 10}, {"BOTH", 5}, {"NAN", {{"float", "nan"}}}, {"NAME", "Alpha"}}},
                       {"BAD", {{"PX", 1}}},
                       {"Echoed", {{"PX", 7}}}}},
        {"field_exceptions", {{"A", {"BOTH", "NOPE"}}}},
        {"invalid_securities", {"BAD"}},
        {"echo", {{"Echoed", "ECHOED US Equity"}}},
        // fieldData for BAD in an entry of its own does not save it
        {"reference_extra", Json::array({{{"security", "BAD"}, {"fieldData", {{"PX", 2}}}}})},
    };
    struct Case {
        BloombergRequest request;
        const char* shown;
    } cases[] = {
        {bdp("A", "PX"), "10.000000"},
        {bdp("A", "BOTH"), "5.000000"},  // a value wins over a field exception
        {bdp("A", "NOPE"), "error invalid field"},
        {bdp("A", "NAN"), "'nan'"},
        {bdp("A", "NAME"), "'Alpha'"},
        {bdp("A", "MISSING"), "error no data"},
        {bdp("BAD", "PX"), "error invalid security"},
        {bdp("BAD", "NOPE"), "error invalid security"},
        {bdp("Echoed", "PX"), "error no data"},  // named under another text
    };
    for (bool split : {false, true}) {
        config["split"] = split;
        OpenSession open(config);
        BloombergCache cache;
        std::vector<BloombergRequest> batch;
        for (const Case& c : cases) batch.push_back(c.request);
        bbg_execute_batch(open.session, batch, cache);
        for (const Case& c : cases) EXPECT_EQ(shown(cached(cache, c.request)), c.shown) << c.request.texts[0] << " " << c.request.texts[1];
    }
}

// 250 securities with one field make three blocks of 100, 100 and 50. A failure that hits one
// block must leave the values of the other two in place, while a service that cannot be opened or
// obtained fails the pairs of all three.
TEST(BloombergBatch, ReferenceFailuresStayWithTheirBlocks) {
    std::vector<BloombergRequest> batch;
    Json reference = Json::object();
    for (int i = 0; i < 250; i++) {
        batch.push_back(bdp("S" + std::to_string(i), "PX"));
        reference["S" + std::to_string(i)]["PX"] = i;
    }
    struct Case {
        Json fail;
        const char* first, *second, *third;  // what the three blocks' pairs get
        // Expected createRequest calls: 3 when a single block fails, since the later blocks are
        // still tried, and 0 when the service itself is missing, since there is nothing to create
        // a request from.
        size_t creates;
    } cases[] = {
        {{{"send_request", {2}}}, "value", "error sendRequest failed", "value", 3},
        {{{"create_request", {{"ReferenceDataRequest", 1}}}}, "error createRequest failed", "value", "value", 3},
        {{{"next_event", {3}}}, "value", "value", "error no data", 3},
        {{{"open_service", {{"//blp/refdata", -1}}}}, "error openService(//blp/refdata) failed",
         "error openService(//blp/refdata) failed", "error openService(//blp/refdata) failed", 0},
        {{{"get_service", {{"//blp/refdata", -1}}}}, "error getService(//blp/refdata) failed",
         "error getService(//blp/refdata) failed", "error getService(//blp/refdata) failed", 0},
    };
    for (const Case& c : cases) {
        OpenSession open(Json{{"reference", reference}, {"fail", c.fail}});
        BloombergCache cache;
        bbg_execute_batch(open.session, batch, cache);
        // Collapses a value to the word value, so the case table need not name the number; other
        // outcomes keep their full text.
        auto kind = [&](int i) {
            BloombergResult r = cached(cache, batch[i]);
            return r.kind == BloombergResultKind::Value ? std::string("value") : shown(r);
        };
        // Pairs 0 and 99 are the two ends of the first block, 100 opens the second and 249 closes
        // the third, so a block border that is off by one would show.
        EXPECT_EQ(kind(0), c.first) << c.fail.dump();
        EXPECT_EQ(kind(99), c.first) << c.fail.dump();
        EXPECT_EQ(kind(100), c.second) << c.fail.dump();
        EXPECT_EQ(kind(249), c.third) << c.fail.dump();
        EXPECT_EQ(open.standin.calls("Service_createRequest").size(), c.creates) << c.fail.dump();
    }
}

// The periodicity element is sent only when the request has one: the first request leaves it out,
// and the second differs from it by that element alone. Empty dates are treated differently from
// an empty periodicity, as the last part shows.
TEST(BloombergBatch, HistoryElementsFollowTheRequest) {
    OpenSession open;
    BloombergCache cache;
    bbg_execute_batch(open.session, {bdh("IBM US Equity", "PX_LAST"), bdh("IBM US Equity", "PX_LAST", "WEEKLY")}, cache);
    std::vector<Json> sends = open.sends();
    // An ASSERT, because the lines below index sends[0] and sends[1].
    ASSERT_EQ(sends.size(), 2u);
    Json plain = {{"securities", {"IBM US Equity"}}, {"fields", {"PX_LAST"}}, {"startDate", "20240101"},
                  {"endDate", "20240131"}};
    EXPECT_EQ(sends[0]["elements"], plain);
    plain["periodicitySelection"] = "WEEKLY";
    EXPECT_EQ(sends[1]["elements"], plain);
    BloombergRequest empty_dates{BloombergRequestKind::Bdh, {"A", "F", "", "", ""}};
    bbg_execute_batch(open.session, {empty_dates}, cache);
    Json last = open.sends().back()["elements"];
    EXPECT_EQ(last["startDate"], "");  // set even when empty
    EXPECT_EQ(last["endDate"], "");
    EXPECT_EQ(shown(cached(cache, empty_dates)), "error no data");
}

// A failing request must leave its error under its own key and let the next one run. In the first
// case the service refuses to open twice, which uses up q and q2; the final q opens it and gets a
// table. The flds request between them uses another service and is unaffected.
TEST(BloombergBatch, SingleRequestFailuresKeepTheBatchGoing) {
    Json history = {{"A|F", {{"rows", Json::array({{{"date", "2024-01-02"}, {"F", 1}}})}}}};
    Json bql_reply = {{"q", Json::array({{{"results", Json::array({{{"name", "a"}, {"values", {1}}}})}}})}};
    // The entries of shown match those of batch by position.
    struct Case {
        const char* name;
        Json config;
        std::vector<BloombergRequest> batch;
        std::vector<const char*> shown;
    } cases[] = {
        {"bql service refused twice",
         {{"fail", {{"open_service", {{"//blp/bqlsvc", 2}}}}}, {"bql", bql_reply}},
         {bql("q"), flds("x"), bql("q2"), bql("q")},
         {"error openService(//blp/bqlsvc) failed", "fields 0", "error openService(//blp/bqlsvc) failed", "table 2x1"}},
        {"service not obtained",
         {{"fail", {{"get_service", {{"//blp/apiflds", 1}}}}}},
         {flds("x"), flds("y")},
         {"error getService(//blp/apiflds) failed", "fields 0"}},
        {"history not created",
         {{"fail", {{"create_request", {{"HistoricalDataRequest", 1}}}}}, {"history", history}},
         {bdh("A", "F"), bql("q")},
         {"error createRequest(HistoricalDataRequest) failed", "error BQL: empty or unparsed response (experimental)"}},
        {"send refused",
         {{"fail", {{"send_request", {1}}}}, {"history", history}},
         {bdh("A", "F"), bdh("A", "F", "DAILY")},
         {"error sendRequest failed", "table 1x2"}},
        {"wait failed", {{"fail", {{"next_event", {1}}}}, {"history", history}},
         {bdh("A", "F"), bdh("A", "F", "DAILY")},
         {"error nextEvent failed", "table 1x2"}},
        {"a reply that never comes",
         {{"never_answer", {"sendQuery"}}, {"history", history}},
         {bql("q"), bdh("A", "F")},
         {"error nextEvent failed", "table 1x2"}},
    };
    for (const Case& c : cases) {
        OpenSession open(c.config);
        // 200 ms in nanoseconds: the case whose reply never comes runs into this deadline, and the
        // history request after it must still be answered.
        open.session.reply_deadline_ns = 200'000'000;
        BloombergCache cache;
        bbg_execute_batch(open.session, c.batch, cache);
        for (size_t i = 0; i < c.batch.size(); i++) {
            // A request twice in the batch holds its last answer.
            size_t last = i;
            // The cache has one entry per distinct request. In the first case q stands at 0 and 3,
            // so both positions are checked against shown[3], the table, because the later answer
            // replaced the error.
            for (size_t k = i + 1; k < c.batch.size(); k++)
                if (c.batch[k] == c.batch[i]) last = k;
            EXPECT_EQ(shown(cached(cache, c.batch[i])), c.shown[last]) << c.name << " #" << i;
        }
    }
}

// Unlike repeated BDP pairs, which are merged into one block, a repeated history request is sent
// again. Both answers go to the same key, so the cache ends with one entry.
TEST(BloombergBatch, TheSameHistoryTwiceIsAskedTwice) {
    OpenSession open;
    BloombergCache cache;
    bbg_execute_batch(open.session, {bdh("A", "F"), bdh("A", "F")}, cache);
    EXPECT_EQ(open.sends().size(), 2u);
    EXPECT_EQ(cache.entries.size(), 1u);
}

// Readers of the cache should get the BDP values without waiting for slower requests. The history
// stands first in the batch, so its being sent after the pairs shows that the order comes from the
// kind of request and not from its position.
TEST(BloombergBatch, BdpAnswersAreStoredBeforeTheFirstOtherRequestIsSent) {
    Json reference = Json::object();
    std::vector<BloombergRequest> batch{bdh("A", "F")};  // first in the batch, sent after the pairs
    for (int i = 0; i < 250; i++)
        for (const char* f : {"F1", "F2", "F3"}) {
            reference["S" + std::to_string(i)][f] = i;
            batch.push_back(bdp("S" + std::to_string(i), f));
        }
    // The 400 ms delay holds the history answer back long enough to count the entries while it is
    // still outstanding.
    OpenSession open(Json{{"reference", reference}, {"delay_ms", {{"HistoricalDataRequest", 400}}}});
    BloombergCache cache;
    // The batch runs on its own thread, since the call does not return until the history is
    // answered and the test must look at the cache before that.
    std::thread worker([&] { bbg_execute_batch(open.session, batch, cache); });
    bool seen = eventually([&] {
        for (const Json& send : open.sends())
            if (send["operation"] == "HistoricalDataRequest") return true;
        return false;
    });
    // The count goes through bbg_with_cache because the other thread may be writing. After the
    // join the test reads cache.entries directly.
    size_t answered = bbg_with_cache(cache, [](auto& entries) { return entries.size(); });
    worker.join();
    EXPECT_TRUE(seen);
    // 250 securities times 3 fields are 750 entries; the history makes it 751 at the end.
    EXPECT_EQ(answered, 750u);  // while the history is still on its way
    EXPECT_EQ(reference_blocks(open.standin), (std::vector<std::pair<size_t, size_t>>{{100, 3}, {100, 3}, {50, 3}}));
    EXPECT_EQ(cache.entries.size(), 751u);
}

// Here the requests go in one by one through a worker instead of a direct batch call. The wait is
// on the request sent last, and the single Session_start shows that both were answered over one
// session.
TEST(BloombergBatch, TheWorkerAnswersThroughTheSession) {
    Standin standin(Json{{"reference", {{"A", {{"PX", 3}}}}}});
    TestWorker worker;
    worker.send(bdp("A", "PX"));
    worker.send(flds("price"));
    ASSERT_TRUE(worker.wait_answered(flds("price")));
    worker.finish();
    EXPECT_EQ(shown(worker.result(bdp("A", "PX"))), "3.000000");
    EXPECT_EQ(shown(worker.result(flds("price"))), "fields 0");
    EXPECT_EQ(standin.calls("Session_start").size(), 1u);
}
