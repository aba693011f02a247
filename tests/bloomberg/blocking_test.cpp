// The blocking calls over a worker that answers from a table: what they send, how they
// read the answers, their texts, and their time-outs on a clock scaled down for the test.
#include <gtest/gtest.h>

#include "bloomberg/bloomberg_blocking.h"
#include "bloomberg/table_worker.h"
#include "platform/clock.h"

namespace {

// Calls the blocking history, query and field-search functions on a client whose TableWorker
// answers from a fixed list of request and result pairs. Since a result is found by its exact
// request, a right answer also proves that the call normalised its arguments as expected. Outcomes
// are flattened to strings for comparison, and received_total() tells whether a call reached the
// worker or was settled by validation or the cache. The time-out tests shorten the deadlines
// through bbg_set_blocking_time_scale and must set it back to 1.0.
BloombergRequest bdh(std::string sec, std::string field, std::string start, std::string end, std::string per) {
    return {BloombergRequestKind::Bdh, {std::move(sec), std::move(field), std::move(start), std::move(end), std::move(per)}};
}
BloombergRequest bql(std::string q) { return {BloombergRequestKind::Bql, {std::move(q)}}; }
BloombergRequest flds(std::string q) { return {BloombergRequestKind::Flds, {std::move(q)}}; }

BloombergResult error_result(const std::string& m) {
    BloombergResult r;
    r.kind = BloombergResultKind::Error;
    r.message = m;
    return r;
}
BloombergResult fields_result(std::vector<BloombergFieldInfo> f) {
    BloombergResult r;
    r.kind = BloombergResultKind::Fields;
    r.fields = std::move(f);
    return r;
}

// Values are cut to whole numbers and each row ends in a space, so two rows read 2024-01-02=10
// 2024-01-04=12 with a trailing blank.
std::string rows_text(const HistoryOutcome& h) {
    if (h.error) return "error " + *h.error;
    std::string s;
    for (const HistoryRow& r : h.rows) s += r.date + "=" + std::to_string((int)r.value) + " ";
    return s;
}

// The table lists requests in their normalised form, so a call with untrimmed or lower-case
// arguments finds its answer only if it was cleaned up before sending.
TEST(BdhBlocking, ValidatesBeforeSendingAndNormalisesWhatItSends) {
    const std::string REQUIRED = "error bdh: security, field, start and end are required";
    TableWorker w({{bdh("IBM US Equity", "PX_LAST", "20240101", "20240131", "DAILY"),
                    table_result(3, 2, {text_scalar("2024-01-02"), number_scalar(10), text_scalar("2024-01-03"),
                                        text_scalar("n/a"), text_scalar("2024-01-04"), number_scalar(12)})},
                   {bdh("A", "PX_LAST", " ", "2", ""), error_result("no data")},
                   {bdh("A", "F", "1", "2", ""), number_result(3)},
                   {bdh("A", "G", "1", "2", "MONTHLY"), fields_result({})}});
    BloombergClient& c = *w.client;
    // The periodicity message quotes the text as the caller gave it, blanks included: ' x ' is not
    // trimmed in the error.
    struct { std::string sec, field, start, end, per, want; } refused[] = {
        {"  ", "PX_LAST", "1", "2", "", REQUIRED},
        {"A", " ", "1", "2", "", REQUIRED},
        {"A", "PX_LAST", "", "2", "", REQUIRED},
        {"A", "PX_LAST", "1", "", "", REQUIRED},
        {"A", "PX_LAST", "1", "2", "biweekly", "error bdh: bad periodicity 'biweekly'"},
        {"A", "PX_LAST", "1", "2", " x ", "error bdh: bad periodicity ' x '"},
    };
    for (const auto& r : refused) EXPECT_EQ(rows_text(bbg_bdh_blocking(c, r.sec, r.field, r.start, r.end, r.per)), r.want);
    EXPECT_EQ(w.received_total(), 0u) << "a refused call sends nothing";

    // Trimmed security, upper-cased field, " d " as DAILY; a row whose value is text is left out.
    EXPECT_EQ(rows_text(bbg_bdh_blocking(c, " IBM US Equity ", "px_last", "20240101", "20240131", " d ")),
              "2024-01-02=10 2024-01-04=12 ");
    EXPECT_EQ(rows_text(bbg_bdh_blocking(c, "A", "PX_LAST", " ", "2", "")), "error no data");  // a blank start is sent
    // A single number and a list of fields are both answers that cannot be read as a history, so
    // each gives the shape error instead of empty rows.
    EXPECT_EQ(rows_text(bbg_bdh_blocking(c, "A", "f", "1", "2", "")), "error bdh: unexpected response shape");
    EXPECT_EQ(rows_text(bbg_bdh_blocking(c, "A", "g", "1", "2", "m")), "error bdh: unexpected response shape");
    // Four sends so far: the IBM history, the blank start, F and G. The six refused calls added
    // none.
    EXPECT_EQ(w.received_total(), 4u);
    // Answered from the cache the second time.
    EXPECT_EQ(rows_text(bbg_bdh_blocking(c, "IBM US Equity", "PX_LAST", "20240101", "20240131", "daily")),
              "2024-01-02=10 2024-01-04=12 ");
    EXPECT_EQ(w.received_total(), 4u);
}

// Gives the size and then the values row by row: a 3 by 3 table starts with 3x3: and lists nine
// values.
std::string table_text(const QueryOutcome& q) {
    if (q.error) return "error " + *q.error;
    std::string s = std::to_string(q.table.rows) + "x" + std::to_string(q.table.cols) + ":";
    for (const BloombergScalar& v : q.table.values) s += " " + (v.is_number ? std::to_string((int)v.number) : v.text);
    return s;
}

// A blank expression is refused before sending. Otherwise the trimmed expression is the key, a
// lone value comes back as a table of one cell, and the worker's error text passes through
// unchanged.
TEST(BqlBlocking, TablesSingleValuesAndTexts) {
    TableWorker w({{bql("q"), table_result(3, 3, {text_scalar("id"), text_scalar("a"), text_scalar("b"),
                                                  text_scalar("X"), number_scalar(1), number_scalar(2),
                                                  text_scalar("Y"), number_scalar(3), number_scalar(4)})},
                   {bql("one"), number_result(7)},
                   {bql("bad"), error_result("invalid query")},
                   {bql("fields"), fields_result({})}});
    BloombergClient& c = *w.client;
    EXPECT_EQ(table_text(bbg_bql_blocking(c, "   ")), "error bql: empty expression");
    EXPECT_EQ(w.received_total(), 0u);
    EXPECT_EQ(table_text(bbg_bql_blocking(c, " q ")), "3x3: id a b X 1 2 Y 3 4");
    EXPECT_EQ(table_text(bbg_bql_blocking(c, "one")), "1x1: 7");
    EXPECT_EQ(table_text(bbg_bql_blocking(c, "bad")), "error invalid query");
    EXPECT_EQ(table_text(bbg_bql_blocking(c, "fields")), "error bql: unexpected response shape");
}

// With nothing answering, each call gives up after its deadline (scaled to a hundredth
// here), and the request stays Pending for a later answer.
TEST(BlockingCalls, TimeOutsAfterTheirDeadlines) {
    // The scale is not tied to a client, so it outlives this test unless it is set back below.
    bbg_set_blocking_time_scale(0.01);
    // An empty table: the worker has no answer to give, so each call must run to its deadline.
    TableWorker w;
    BloombergClient& c = *w.client;
    // The three functions return different outcome types; a lambda without captures turns each
    // into a string and fits the plain function pointer.
    struct { const char* what; uint64_t deadline_ns; std::string (*call)(BloombergClient&); std::string want; } cases[] = {
        {"bdh", BBG_HISTORY_DEADLINE_NS,
         [](BloombergClient& cl) { return rows_text(bbg_bdh_blocking(cl, "A", "PX_LAST", "1", "2", "")); },
         "error bdh: timed out waiting for history"},
        {"bql", BBG_QUERY_DEADLINE_NS, [](BloombergClient& cl) { return table_text(bbg_bql_blocking(cl, "q")); },
         "error bql: timed out waiting for the query"},
        {"flds", BBG_FIELD_SEARCH_DEADLINE_NS,
         [](BloombergClient& cl) {
             FieldSearchOutcome f = bbg_field_search(cl, "price", std::nullopt);
             return f.error ? "error " + *f.error : std::string("hits");
         },
         "error flds: timed out waiting for the field search"},
    };
    for (const auto& k : cases) {
        uint64_t start = monotonic_ns();
        EXPECT_EQ(k.call(c), k.want);
        // Dividing by 100 matches the scale of 0.01. The lower bound shows that the call really
        // waited, and the extra second above leaves room for a busy machine.
        uint64_t took = monotonic_ns() - start, deadline = k.deadline_ns / 100;
        EXPECT_GE(took, deadline) << k.what;
        EXPECT_LT(took, deadline + 1'000'000'000ull) << k.what;
    }
    bbg_set_blocking_time_scale(1.0);
    // The time-out leaves no error in the cache: the query sent above still reads as Pending.
    EXPECT_EQ(bbg_cached_request(c, bql("q")).kind, BloombergResultKind::Pending);
}

// The field search's values share its deadline: values still pending at the end are
// absent, and the call still ends in time.
TEST(FieldSearchBlocking, ValuesShareTheDeadline) {
    bbg_set_blocking_time_scale(0.01);
    // The search finds three fields. PX_LAST has a number, PX_OPEN has no row in the table and so
    // stays pending until the deadline, and NAME has a blank text. The security is passed with
    // blanks around it but must be sent trimmed to match these keys.
    BloombergRequest px{BloombergRequestKind::Bdp, {"IBM US Equity", "PX_LAST"}};
    TableWorker w({{flds("price"), fields_result({{"PX_LAST", "Last price", "Double"}, {"PX_OPEN", "Open", "Double"},
                                                   {"NAME", "Name", "String"}})},
                   {px, number_result(101.5)},
                   {BloombergRequest{BloombergRequestKind::Bdp, {"IBM US Equity", "NAME"}}, text_result("  ")}});
    uint64_t start = monotonic_ns();
    FieldSearchOutcome f = bbg_field_search(*w.client, "price", std::string(" IBM US Equity "));
    EXPECT_LT(monotonic_ns() - start, BBG_FIELD_SEARCH_DEADLINE_NS / 100 + 1'000'000'000ull);
    // Set back before the ASSERT lines, which leave the test at once on failure and would pass the
    // short scale on to later tests.
    bbg_set_blocking_time_scale(1.0);
    ASSERT_FALSE(f.error);
    ASSERT_EQ(f.hits.size(), 3u);
    // The number arrives as text, 101.5, without the padding zeros of std::to_string.
    EXPECT_EQ(f.hits[0].value, std::optional<std::string>("101.5"));
    EXPECT_EQ(f.hits[1].value, std::nullopt);  // never answered
    EXPECT_EQ(f.hits[2].value, std::nullopt);  // a blank text
}

}  // namespace
