// Services, request elements, correlation ids and the reply loop on an open session.
#include <gtest/gtest.h>

#include "bloomberg/bloomberg_replies.h"
#include "bloomberg/bloomberg_requests.h"
#include "bloomberg/standin.h"
#include "platform/clock.h"

TEST(BloombergRequests, AServiceOpensOnceAndAFailureIsNotRemembered) {
    // The number 1 makes only the first call for that service fail, so a second try can succeed.
    OpenSession open(Json{{"fail", {{"open_service", {{"//blp/bqlsvc", 1}}}, {"get_service", {{"//blp/apiflds", 1}}}}}});
    BloombergSession& s = open.session;
    std::string error;
    EXPECT_EQ(bbg_get_service(s, "//blp/bqlsvc", error), nullptr);
    EXPECT_EQ(error, "openService(//blp/bqlsvc) failed");
    // This service did open; it is the step of fetching it that fails, and the message names that
    // step.
    EXPECT_EQ(bbg_get_service(s, "//blp/apiflds", error), nullptr);
    EXPECT_EQ(error, "getService(//blp/apiflds) failed");
    BbgService* bql = bbg_get_service(s, "//blp/bqlsvc", error);
    EXPECT_NE(bql, nullptr);
    // The same pointer comes back, as the service is now kept in the session's map.
    EXPECT_EQ(bbg_get_service(s, "//blp/bqlsvc", error), bql);
    EXPECT_NE(bbg_get_service(s, "//blp/apiflds", error), nullptr);
    size_t opens = 0;
    for (const Json& j : open.standin.calls("Session_openService")) opens += j["service"] == "//blp/bqlsvc";
    EXPECT_EQ(opens, 2u);  // the failed try and the one that worked; the third call used the map
}

TEST(BloombergRequests, CorrelationNumbersFollowEachOtherAndAFailedSendUsesOneUp) {
    // The list holds the sends that fail, counted from 1: here the second of three.
    OpenSession open(Json{{"fail", {{"send_request", {2}}}}});
    BloombergSession& s = open.session;
    BbgRequest* r = open.create("//blp/bqlsvc", "sendQuery");
    EXPECT_TRUE(bbg_send_request(s, r));
    EXPECT_FALSE(bbg_send_request(s, r));
    EXPECT_TRUE(bbg_send_request(s, r));
    // The counter starts at 1 and moves on with every send, failed or not, so three sends leave it
    // at 4. Reusing the number of a failed send would blur which request a reply belongs to.
    EXPECT_EQ(s.correlation_counter, 4u);
    std::vector<Json> sends = open.sends();
    ASSERT_EQ(sends.size(), 3u);
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(sends[i]["correlation"], i + 1);
        EXPECT_TRUE(sends[i]["cid_valid"].get<bool>());
        EXPECT_TRUE(sends[i]["extras_null"].get<bool>());
    }
    EXPECT_FALSE(sends[1]["ok"].get<bool>());
}

TEST(BloombergRequests, TextsWithNulGoEmptyAndAnAbsentArrayIsLeftAlone) {
    OpenSession open;
    BloombergSession& s = open.session;
    BbgRequest* r = open.create("//blp/refdata", "HistoricalDataRequest");
    BbgElement* top = s.api.blpapi_Request_elements(r);
    // The length 3 is needed: built from the bare literal, the string would end at the NUL and
    // hold only "A".
    bbg_append_element_value(s, top, "securities", std::string("A\0B", 3));
    bbg_append_element_value(s, top, "securities", "IBM US Equity");
    bbg_append_element_value(s, top, "no such array", "x");
    // The literal is in two pieces because "\0" followed by digits would be read as one longer
    // octal escape. The 9 characters are 2024, the NUL and 0101.
    bbg_set_element_string(s, top, "startDate", std::string("2024\0" "0101", 9));
    bbg_set_element_string(s, top, "endDate", "20240131");
    ASSERT_TRUE(bbg_send_request(s, r));
    Json elements = open.sends().at(0)["elements"];
    EXPECT_EQ(elements["securities"], Json::array({"", "IBM US Equity"}));
    EXPECT_EQ(elements["startDate"], "");
    EXPECT_EQ(elements["endDate"], "20240131");
    // An element that was never set is absent from the request, not present and empty.
    EXPECT_FALSE(elements.contains("periodicitySelection"));
}

// Sends one history request for security S and the field and reads the reply.
static BloombergResult history(OpenSession& open, const std::string& field = "F") {
    BloombergSession& s = open.session;
    BbgRequest* r = open.create("//blp/refdata", "HistoricalDataRequest");
    BbgElement* top = s.api.blpapi_Request_elements(r);
    bbg_append_element_value(s, top, "securities", "S");
    bbg_append_element_value(s, top, "fields", field);
    EXPECT_TRUE(bbg_send_request(s, r));
    // The accumulator is given the field name because that is the element whose value it takes
    // from each row, next to the date.
    ReplyAccumulator acc = history_accumulator(field);
    EXPECT_TRUE(bbg_read_reply(s, [&](const BbgElement* m) { bbg_read_reply_message(s, acc, m); }));
    return bbg_finish_reply(acc);
}

// A reply that comes after its request was given up must not answer the next request:
// replies are matched to their request by correlation number.
TEST(BloombergRequests, LateRepliesAreDroppedByCorrelation) {
    // F has one row and G two, so the row count alone tells whose reply was read.
    Json rows_f = Json::array({{{"date", "d1"}, {"F", 1}}});
    Json rows_g = Json::array({{{"date", "d1"}, {"G", 2}}, {{"date", "d2"}, {"G", 3}}});
    // The first send is answered after 400 ms, long past its 100 ms deadline, and the second after
    // 800 ms. The reply for F therefore arrives while the loop is already waiting for G, and the
    // status events add events that are no reply at all.
    OpenSession open(Json{{"status_events", true},
                          {"delay_send_ms", {{"1", 400}, {"2", 800}}},
                          {"history", {{"S|F", {{"rows", rows_f}}}, {"S|G", {{"rows", rows_g}}}}}});
    BloombergSession& s = open.session;
    auto send = [&](const std::string& field) {
        BbgRequest* r = open.create("//blp/refdata", "HistoricalDataRequest");
        BbgElement* top = s.api.blpapi_Request_elements(r);
        bbg_append_element_value(s, top, "securities", "S");
        bbg_append_element_value(s, top, "fields", field);
        EXPECT_TRUE(bbg_send_request(s, r));
    };
    s.reply_deadline_ns = 100'000'000;  // the first request gives up before its reply
    send("F");
    ReplyAccumulator abandoned = history_accumulator("F");
    EXPECT_FALSE(bbg_read_reply(s, [&](const BbgElement* m) { bbg_read_reply_message(s, abandoned, m); }));
    // Five seconds leave ample room for the 800 ms delay, so this wait can only end with G's
    // reply.
    s.reply_deadline_ns = 5'000'000'000ull;
    send("G");
    ReplyAccumulator acc = history_accumulator("G");
    EXPECT_TRUE(bbg_read_reply(s, [&](const BbgElement* m) { bbg_read_reply_message(s, acc, m); }));
    BloombergResult r = bbg_finish_reply(acc);
    ASSERT_EQ(r.kind, BloombergResultKind::Table) << r.message;
    EXPECT_EQ(r.rows, 2u);
    ASSERT_EQ(r.values.size(), 4u);
    // Values lie row by row as date, number, date, number, which puts the numbers at 1 and 3.
    EXPECT_EQ(r.values[1].number, 2);
    EXPECT_EQ(r.values[3].number, 3);
}

static std::vector<std::string> shown(const BloombergResult& r) {
    std::vector<std::string> out;
    // The "#" marks real numbers, so the text "nan" cannot be mixed up with a number.
    // std::to_string writes six decimals, hence "#1.500000".
    for (const BloombergScalar& v : r.values) out.push_back(v.is_number ? "#" + std::to_string(v.number) : v.text);
    return out;
}

// Zero counts as a number like any other, but NaN and the infinities fall back to their texts.
// Bytes that are not UTF-8 are replaced: 41 ff 42 becomes A, the replacement character and B. A
// nested or missing value gives the empty text, and its row is kept, so eight rows go in and eight
// come out.
TEST(BloombergRequests, ScalarsAreFiniteNumbersElseTheirTexts) {
    Json rows = Json::array({
        {{"date", "d1"}, {"F", 1.5}},
        {{"date", "d2"}, {"F", 0}},
        {{"date", "d3"}, {"F", {{"float", "nan"}}}},
        {{"date", "d4"}, {"F", {{"float", "-inf"}}}},
        {{"date", "d5"}, {"F", "text"}},
        {{"date", "d6"}, {"F", {{"bytes_hex", "41ff42"}}}},
        {{"date", "d7"}, {"F", {{"nested", 1}}}},  // neither a float nor a text
        {{"date", "d8"}},                        // the field is missing
    });
    OpenSession open(Json{{"history", {{"S|F", {{"rows", rows}}}}}});
    BloombergResult r = history(open);
    ASSERT_EQ(r.kind, BloombergResultKind::Table);
    EXPECT_EQ(r.rows, 8u);
    EXPECT_EQ(r.cols, 2u);
    EXPECT_EQ(shown(r), (std::vector<std::string>{"d1", "#1.500000", "d2", "#0.000000", "d3", "nan", "d4", "-inf",
                                                  "d5", "text", "d6", "A\xEF\xBF\xBD" "B", "d7", "", "d8", ""}));
}

TEST(BloombergRequests, HistoryReaderCases) {
    // The null in the middle is an unreadable row. It is skipped without ending the reading, so
    // three entries give two rows.
    Json rows = Json::array({{{"date", "2024-01-02"}, {"F", 10}}, nullptr, {{"date", "2024-01-03"}, {"F", 11}}});
    struct Case {
        const char* name;
        Json config;
        std::vector<std::string> values;
    } cases[] = {
        {"array securityData", Json{{"history", {{"S|F", {{"rows", rows}, {"array", true}}}}}},
         {"2024-01-02", "#10.000000", "2024-01-03", "#11.000000"}},
        {"rows split over partial events after status events",
         Json{{"split", true}, {"status_events", true}, {"history", {{"S|F", {{"rows", rows}}}}}},
         {"2024-01-02", "#10.000000", "2024-01-03", "#11.000000"}},
    };
    for (const Case& c : cases) {
        OpenSession open(c.config);
        BloombergResult r = history(open);
        EXPECT_EQ(r.kind, BloombergResultKind::Table) << c.name;
        EXPECT_EQ(shown(r), c.values) << c.name;
    }
    // With no history configured the reply has no rows, and that is an error, not an empty table.
    OpenSession empty;
    BloombergResult none = history(empty);
    EXPECT_EQ(none.kind, BloombergResultKind::Error);
    EXPECT_EQ(none.message, "no data");
}

// Every call opens a session of its own. With split set, the messages are spread over partial
// events, which must not change the result.
static BloombergResult query(const Json& messages, bool split = false) {
    OpenSession open(Json{{"split", split}, {"bql", {{"q", messages}}}});
    BloombergSession& s = open.session;
    BbgRequest* r = open.create("//blp/bqlsvc", "sendQuery");
    bbg_set_element_string(s, s.api.blpapi_Request_elements(r), "expression", "q");
    EXPECT_TRUE(bbg_send_request(s, r));
    ReplyAccumulator acc = query_accumulator();
    EXPECT_TRUE(bbg_read_reply(s, [&](const BbgElement* m) { bbg_read_reply_message(s, acc, m); }));
    return bbg_finish_reply(acc);
}

TEST(BloombergRequests, QueryReaderCases) {
    const char* EMPTY = "BQL: empty or unparsed response (experimental)";
    struct Case {
        const char* name;
        Json messages;
        // The heading row is counted: columns of 3, 5 and 0 cells make 1 + 5 = 6 rows, and the
        // shorter columns are filled up with empty texts.
        uint32_t rows, cols;
        // A nameless column is called after its place among the readable ones, so after a skipped
        // null it is col2, not col3. Messages of equal width are appended with their headings, 2 +
        // 2 = 4 rows. When the width changes from 2 to 3, the earlier block is dropped, as one
        // table cannot hold both.
        std::vector<std::string> values;  // empty: an Error
    } cases[] = {
        {"columns of 3, 5 and 0 cells, one through valuesColumn",
         Json::array({{{"results",
                        Json::array({{{"name", "id"}, {"values", {"a", "b", "c"}}},
                                     {{"name", "px"}, {"valuesColumn", {{"values", {1, 2, 3, 4, 5}}}}},
                                     {{"name", "none"}, {"values", Json::array()}}})}}}),
         6, 3,
         {"id", "px", "none", "a", "#1.000000", "", "b", "#2.000000", "", "c", "#3.000000", "", "", "#4.000000", "",
          "", "#5.000000", ""}},
        {"a nameless column at position 2 after an unreadable entry",
         Json::array({{{"results", Json::array({{{"name", "a"}, {"values", {1}}}, nullptr, {{"values", {2}}}})}}}), 2,
         2, {"a", "col2", "#1.000000", "#2.000000"}},
        {"every column empty",
         Json::array({{{"results", Json::array({{{"name", "a"}, {"values", Json::array()}}, {{"name", "b"}}})}}}), 0,
         0, {}},
        {"no results at all", Json::array({Json::object()}), 0, 0, {}},
        {"two messages of one width append",
         Json::array({{{"results", Json::array({{{"name", "a"}, {"values", {1}}}, {{"name", "b"}, {"values", {2}}}})}},
                      {{"results", Json::array({{{"name", "a"}, {"values", {3}}}, {{"name", "b"}, {"values", {4}}}})}}}),
         4, 2, {"a", "b", "#1.000000", "#2.000000", "a", "b", "#3.000000", "#4.000000"}},
        {"widths 2 then 3 keep the last block",
         Json::array({{{"results", Json::array({{{"name", "a"}, {"values", {1}}}, {{"name", "b"}, {"values", {2}}}})}},
                      {{"results", Json::array({{{"name", "x"}, {"values", {7}}},
                                                {{"name", "y"}, {"values", {8}}},
                                                {{"name", "z"}, {"values", {9}}}})}}}),
         2, 3, {"x", "y", "z", "#7.000000", "#8.000000", "#9.000000"}},
    };
    // Each case runs with whole and with split replies and must give the same table both times.
    for (bool split : {false, true}) {
        for (const Case& c : cases) {
            BloombergResult r = query(c.messages, split);
            if (c.values.empty()) {
                EXPECT_EQ(r.kind, BloombergResultKind::Error) << c.name;
                EXPECT_EQ(r.message, EMPTY) << c.name;
                continue;
            }
            ASSERT_EQ(r.kind, BloombergResultKind::Table) << c.name;
            EXPECT_EQ(r.rows, c.rows) << c.name;
            EXPECT_EQ(r.cols, c.cols) << c.name;
            // A table has to be full, since readers find a cell by its row and column alone.
            EXPECT_EQ(r.values.size(), (size_t)r.rows * r.cols) << c.name;
            EXPECT_EQ(shown(r), c.values) << c.name;
        }
    }
}

static BloombergResult field_search(const Json& config, const std::string& query) {
    OpenSession open(config);
    BloombergSession& s = open.session;
    BbgRequest* r = open.create("//blp/apiflds", "FieldSearchRequest");
    bbg_set_element_string(s, s.api.blpapi_Request_elements(r), "searchSpec", query);
    EXPECT_TRUE(bbg_send_request(s, r));
    ReplyAccumulator acc = field_search_accumulator();
    EXPECT_TRUE(bbg_read_reply(s, [&](const BbgElement* m) { bbg_read_reply_message(s, acc, m); }));
    return bbg_finish_reply(acc);
}

TEST(BloombergRequests, FieldSearchKeepsTheFirst500NamedEntries) {
    Json dictionary = Json::array();
    for (int i = 0; i < 700; i++) {
        // Indexes 7, 107, 207, 307 and 407 are unnamed among the first 505, so entries 0 to 504
        // hold exactly 500 named ones.
        bool unnamed = i % 100 == 7;  // 7 of them, 5 among the first 505
        dictionary.push_back({{"mnemonic", unnamed ? "" : "PX_" + std::to_string(i)},
                              {"description", "Price " + std::to_string(i)},
                              {"datatype", "Double"}});
    }
    dictionary.push_back({{"raw", {{"id", "NO_INFO"}}}});
    for (bool split : {false, true}) {
        BloombergResult r = field_search(Json{{"split", split}, {"dictionary", dictionary}}, "price");
        ASSERT_EQ(r.kind, BloombergResultKind::Fields);
        ASSERT_EQ(r.fields.size(), 500u);
        EXPECT_EQ(r.fields[0].mnemonic, "PX_0");
        EXPECT_EQ(r.fields[0].description, "Price 0");
        EXPECT_EQ(r.fields[0].datatype, "Double");
        // The limit counts kept entries, not entries read; if unnamed ones counted, the last would
        // be PX_499.
        EXPECT_EQ(r.fields[499].mnemonic, "PX_504");
        for (const BloombergFieldInfo& f : r.fields) EXPECT_FALSE(f.mnemonic.empty());
    }
    // A search without a match is an empty field list, unlike a history without rows, which is an
    // error.
    BloombergResult none = field_search(Json{{"dictionary", dictionary}}, "no such words");
    EXPECT_EQ(none.kind, BloombergResultKind::Fields);
    EXPECT_TRUE(none.fields.empty());
}

TEST(BloombergRequests, AReplyThatNeverCompletesFailsAtTheDeadline) {
    OpenSession open(Json{{"never_answer", true}});
    BloombergSession& s = open.session;
    // 300 ms in nanoseconds, short enough for a test and set on the session before the reply is
    // read.
    s.reply_deadline_ns = 300'000'000;
    BbgRequest* r = open.create("//blp/bqlsvc", "sendQuery");
    ASSERT_TRUE(bbg_send_request(s, r));
    uint64_t start = monotonic_ns();
    int messages = 0;
    EXPECT_FALSE(bbg_read_reply(s, [&](const BbgElement*) { messages++; }));
    double waited_ms = (double)(monotonic_ns() - start) / 1e6;
    // The lower bound leaves 10 ms for clock rounding. The upper one is loose for slow machines,
    // yet still shows that the wait came to an end.
    EXPECT_GE(waited_ms, 290);
    EXPECT_LT(waited_ms, 2000);
    EXPECT_EQ(messages, 0);
    // The loop waits in short slices, so each timeout has to stay within the slice length while
    // the deadline is checked in between.
    for (const Json& call : open.standin.calls("Session_nextEvent")) {
        EXPECT_GT(call["timeout_ms"], 0);  // 0 would wait for ever
        EXPECT_LE(call["timeout_ms"], (int)BBG_EVENT_WAIT_SLICE_MS);
    }
}

TEST(BloombergRequests, AFailedWaitEndsTheLoop) {
    // The very first wait for an event fails. The result is false, the same as for a missed
    // deadline, so a caller treats both as no reply.
    OpenSession open(Json{{"fail", {{"next_event", {1}}}}});
    BloombergSession& s = open.session;
    BbgRequest* r = open.create("//blp/bqlsvc", "sendQuery");
    ASSERT_TRUE(bbg_send_request(s, r));
    EXPECT_FALSE(bbg_read_reply(s, [](const BbgElement*) {}));
}
