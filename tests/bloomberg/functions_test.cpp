// BDP, BDH and BQL in formulas: the requests they build and how cached answers show.
#include <gtest/gtest.h>

#include "bloomberg/bloomberg_functions.h"
#include "bloomberg/standin.h"
#include "bloomberg/table_worker.h"
#include "formula/calc/eval_batch.h"
#include "formula/calc/recalc.h"
#include "model/format/display_text.h"
#include "support/formula_harness.h"

using Texts = std::vector<std::string>;

// Row and column count from zero, unlike the names type_cell takes: (19, 1) is B20 and (0, 4) is
// E1.
static std::string display_text_at(const Sheet& sheet, uint64_t row, uint64_t col) {
    return cell_display_text(cell_at(sheet, row, col));
}

// The texts stand in the order security, field, start, end, periodicity. Requests are compared as
// whole lists, so a request without a periodicity still needs its fifth text, the empty one.
static BloombergRequest bdh_request(Texts t) { return {BloombergRequestKind::Bdh, std::move(t)}; }
static BloombergRequest bql_request(const std::string& e) { return {BloombergRequestKind::Bql, {e}}; }

TEST(BloombergFunctions, DateArguments) {
    struct Case {
        Value value;
        const char* text;
    } cases[] = {
        {make_number(45292), "20240101"}, {make_number(45292.75), "20240101"}, {make_number(60), "19000229"},
        {make_number(61), "19000301"},    {make_number(1), "19000101"},        {make_number(59), "19000228"},
        {make_text("2024-01-31"), "20240131"}, {make_number(-5), "5"},         {make_number(0), "0"},
        {make_bool(true), ""},           {Value{}, ""},                        {make_number(0.5), "05"},
        {make_number(2958465), "99991231"},
    };
    for (const Case& c : cases) EXPECT_EQ(bbg_date_argument(c.value), c.text) << value_display_text(c.value);
}

// The missing client outranks argument errors: =BDP(A1) and =BQL() give #N/A here, yet #VALUE! in
// the next test, where a client is set. ISERROR shows that this #N/A is a real error value.
TEST(BloombergFunctions, WithoutAClientEveryCallIsNA) {
    Workbook wb;
    type_cell(wb, "A1", "IBM US Equity");
    for (const char* f : {"=BDP(A1,\"PX_LAST\")", "=BDP(A1)", "=BDH(A1)", "=BQL()", "=ISERROR(BDP(A1,\"X\"))"}) {
        type_cell(wb, "B1", f);
        // rfind with position 0 is a starts-with test, so only the ISERROR formula expects TRUE.
        EXPECT_EQ(eval_cell_text(wb, "B1"), std::string(f).rfind("=ISERROR", 0) == 0 ? "TRUE" : "#N/A") << f;
    }
}

// C9 and D9 stay blank. Field names go out in upper case while the security keeps its own case, so
// A1 and A2 make different requests. A blank third argument is ignored by BDP, but BDH refuses a
// lone blank start and accepts a blank start and end together. Periodicities are trimmed and
// matched to a full word, so "w" becomes WEEKLY, and an unknown one is refused. Two BQL arguments
// are joined as get(E) for('U'), with quotes inside them left as they are.
TEST(BloombergFunctions, RequestsBuiltFromTheArguments) {
    struct Case {
        const char* formula;
        const char* shown;
        // Without a value the formula must be refused before any request reaches the worker.
        std::optional<BloombergRequest> sent;
    } cases[] = {
        {"=BDP(A1,\"px_last\")", "#N/A Requesting...", bdp("IBM US Equity", "PX_LAST")},
        {"=BDP(A2,\"PX_LAST\")", "#N/A Requesting...", bdp("ibm us equity", "PX_LAST")},
        {"=BDP(A1,\"PX_LAST\",C9)", "#N/A Requesting...", bdp("IBM US Equity", "PX_LAST")},
        {"=BDP(\" \",\"PX_LAST\")", "#N/A Requesting...", bdp(" ", "PX_LAST")},
        {"=BDP(NA(),\"PX_LAST\")", "#N/A Requesting...", bdp("#N/A", "PX_LAST")},
        {"=BDP(A1)", "#VALUE!", std::nullopt},
        {"=BDP(C9,\"PX_LAST\")", "#VALUE!", std::nullopt},
        {"=BDH(A1,\"PX_LAST\",C9)", "#VALUE!", std::nullopt},
        {"=BDH(A1,\"px_last\",45292,\"2024-03-31\")", "#N/A Requesting...",
         bdh_request({"IBM US Equity", "PX_LAST", "20240101", "20240331", ""})},
        {"=BDH(A1,\"PX_LAST\",C9,D9)", "#N/A Requesting...", bdh_request({"IBM US Equity", "PX_LAST", "", "", ""})},
        {"=BDH(A1,\"PX_LAST\",45292,45382,\"w\")", "#N/A Requesting...",
         bdh_request({"IBM US Equity", "PX_LAST", "20240101", "20240331", "WEEKLY"})},
        {"=BDH(A1,\"PX_LAST\",45292,45382,\" weekly \")", "#N/A Requesting...",
         bdh_request({"IBM US Equity", "PX_LAST", "20240101", "20240331", "WEEKLY"})},
        {"=BDH(A1,\"PX_LAST\",45292,45382,C9)", "#N/A Requesting...",
         bdh_request({"IBM US Equity", "PX_LAST", "20240101", "20240331", ""})},
        {"=BDH(A1,\"PX_LAST\",45292,45382,\"annually\")", "#VALUE!", std::nullopt},
        {"=BQL(\"  get(px) for('A')  \")", "#N/A Requesting...", bql_request("  get(px) for('A')  ")},
        {"=BQL(\"U\",\"E\")", "#N/A Requesting...", bql_request("get(E) for('U')")},
        {"=BQL(\"it's\",\"E\")", "#N/A Requesting...", bql_request("get(E) for('it's')")},
        {"=BQL()", "#VALUE!", std::nullopt},
    };
    for (const Case& c : cases) {
        // Each case gets its own worker and client. The first and third cases build the same
        // request, and over one client the second asking would send nothing.
        TableWorker worker;
        Workbook wb;
        wb.bloomberg_client = worker.client;
        type_cell(wb, "A1", "IBM US Equity");
        type_cell(wb, "A2", "ibm us equity");
        type_cell(wb, "B1", c.formula);
        EXPECT_EQ(eval_cell_text(wb, "B1"), c.shown) << c.formula;
        if (c.sent) {
            // The cell shows its pending text without waiting for the worker, so the test must
            // wait for the request to arrive before comparing.
            ASSERT_TRUE(worker.wait_received(1)) << c.formula;
            EXPECT_EQ(worker.received_in_order(), std::vector<BloombergRequest>{*c.sent}) << c.formula;
        } else {
            // Nothing signals that a request was not sent, so a wrongly sent one gets a moment to
            // arrive before the count is checked.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_EQ(worker.received_total(), 0u) << c.formula;
        }
        wb.bloomberg_client.reset();
    }
}

TEST(BloombergFunctions, AnswersAsValues) {
    BloombergRequest px = bdp("IBM US Equity", "PX_LAST");
    // The closing true holds the answers back until release(), which lets the first loop see every
    // formula while its request is still pending.
    TableWorker worker({{px, number_result(187.5)},
                        {bdp("IBM US Equity", "NAME"), text_result("IBM")},
                        {bdp("IBM US Equity", "BAD"), error_result("invalid field")},
                        {BloombergRequest{BloombergRequestKind::Bdp, {"IBM US Equity", "FLDS"}}, BloombergResult{}}},
                       true);
    Workbook wb;
    wb.bloomberg_client = worker.client;
    type_cell(wb, "A1", "IBM US Equity");
    struct Case {
        const char* formula;
        // The pending state is ordinary text, not an error value: "#N/A Requesting..." has 18
        // characters, ISERROR is FALSE and IFERROR lets it through. An answered error such as
        // "#BBG: invalid field" is text too, so IFERROR does not replace it either.
        const char* pending, *answered;
    } cases[] = {
        {"=BDP(A1,\"PX_LAST\")", "#N/A Requesting...", "187.5"},
        {"=LEN(BDP(A1,\"PX_LAST\"))", "18", "5"},
        {"=ISERROR(BDP(A1,\"PX_LAST\"))", "FALSE", "FALSE"},
        {"=IFERROR(BDP(A1,\"BAD\"),\"x\")", "#N/A Requesting...", "#BBG: invalid field"},
        {"=BDP(A1,\"NAME\")&\"!\"", "#N/A Requesting...!", "IBM!"},
    };
    for (const Case& c : cases) {
        type_cell(wb, "B1", c.formula);
        EXPECT_EQ(eval_cell_text(wb, "B1"), c.pending) << c.formula;
    }
    // Five formulas use only three different keys, PX_LAST, BAD and NAME, and repeated keys are
    // not sent again.
    ASSERT_TRUE(worker.wait_received(3));
    worker.release();
    ASSERT_TRUE(eventually([&] { return bbg_cached_request(*worker.client, bdp("IBM US Equity", "BAD")).kind != BloombergResultKind::Pending; }));
    // The formulas are typed again because B1 holds one at a time; each is now worked out from the
    // cached answers.
    for (const Case& c : cases) {
        type_cell(wb, "B1", c.formula);
        EXPECT_EQ(eval_cell_text(wb, "B1"), c.answered) << c.formula;
    }
    // A field list under a BDP key is the error #N/A.
    BloombergResult fields;
    fields.kind = BloombergResultKind::Fields;
    // Storing straight into the client's cache skips the worker, so the formula finds its answer
    // at the first evaluation.
    bbg_store_result(*worker.client, bdp("IBM US Equity", "FLDS"), fields);
    // ISNA tells the real error from the pending text, which also begins with #N/A.
    type_cell(wb, "B1", "=ISNA(BDP(A1,\"FLDS\"))");
    EXPECT_EQ(eval_cell_text(wb, "B1"), "TRUE");
    // A table whose values do not fill rows x cols is refused.
    bbg_store_result(*worker.client, bdp("IBM US Equity", "ODD"), table_result(2, 2, {number_scalar(1)}));
    // The stored table claims 2 x 2, so four values, but holds one.
    type_cell(wb, "B1", "=BDP(A1,\"ODD\")");
    EXPECT_EQ(eval_cell_text(wb, "B1"), "#VALUE!");
    wb.bloomberg_client.reset();
}

TEST(BloombergFunctions, TablesSpillAfterTheAnswer) {
    std::vector<BloombergScalar> history;
    // Values are stored row by row, date then price. The last pair, i = 19, is 2024-01-29 and 119,
    // which the test later looks for in A20 and B20.
    for (int i = 0; i < 20; i++) {
        history.push_back(text_scalar("2024-01-" + std::to_string(10 + i)));
        history.push_back(number_scalar(100 + i));
    }
    // One heading row and five data rows make the 6 x 3 table. The last value is 4 * 10 + 2 = 42,
    // found at row 5, column 6 because the spill starts in column 4.
    std::vector<BloombergScalar> query = {text_scalar("id"), text_scalar("px"), text_scalar("n")};
    for (int r = 0; r < 5; r++)
        for (int c = 0; c < 3; c++) query.push_back(number_scalar(r * 10 + c));
    // These requests must equal the ones the two formulas build, or the worker would find no table
    // for them. The BDH formula names no periodicity, hence the empty fifth text.
    BloombergRequest h = bdh_request({"IBM US Equity", "PX_LAST", "20240101", "20240131", ""});
    BloombergRequest q = bql_request("get(px) for('U')");
    TableWorker worker({{h, table_result(20, 2, history)}, {q, table_result(6, 3, query)}}, true);
    Workbook wb;
    wb.bloomberg_client = worker.client;
    type_cell(wb, "A1", "=BDH(\"IBM US Equity\",\"PX_LAST\",\"20240101\",\"20240131\")");
    type_cell(wb, "E1", "=BQL(\"U\",\"px\")");
    recalc_sheet_full(wb, 0);
    EXPECT_EQ(display_text_at(wb.sheets[0], 0, 0), "#N/A Requesting...");
    // While pending only the formula's own cell shows anything; the size of the table is not yet
    // known.
    EXPECT_EQ(display_text_at(wb.sheets[0], 1, 0), "");
    ASSERT_TRUE(worker.wait_received(2));
    worker.release();
    // exchange reads the flag and clears it in one step. One stored answer is enough to set it, so
    // the pause that follows gives the second answer time to arrive.
    ASSERT_TRUE(eventually([&] { return worker.client->changed->exchange(false); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Answers land in the client's cache only; the cells take them up at the next recalculation.
    recalc_sheet_full(wb, 0);
    const Sheet& s = wb.sheets[0];
    EXPECT_EQ(display_text_at(s, 0, 0), "2024-01-10");
    EXPECT_EQ(display_text_at(s, 19, 0), "2024-01-29");
    EXPECT_EQ(display_text_at(s, 19, 1), "119");
    // The row just below each table must stay empty: row 20 after 20 history rows, and row 6 after
    // the 6 query rows.
    EXPECT_EQ(display_text_at(s, 20, 0), "");
    EXPECT_EQ(display_text_at(s, 0, 4), "id");
    EXPECT_EQ(display_text_at(s, 5, 6), "42");
    EXPECT_EQ(display_text_at(s, 6, 4), "");
    wb.bloomberg_client.reset();
}

// Several threads may ask for the same key before it has an answer, and still only one request per
// key may go out. The 600 odd rows share one key and the 600 even rows the other, with px_last
// raised to upper case.
TEST(BloombergFunctions, ParallelEvaluationSendsEachKeyOnce) {
    for (unsigned threads : {1u, 2u, 8u}) {
        TableWorker worker;
        Workbook wb;
        wb.engine.eval_threads = threads;
        wb.bloomberg_client = worker.client;
        for (int r = 1; r <= 1200; r++)
            type_cell(wb, "A" + std::to_string(r), r % 2 ? "=BDP(\"IBM US Equity\",\"PX_LAST\")" : "=BDP(\"X\",\"px_last\")");
        recalc_sheet_full(wb, 0);
        ASSERT_TRUE(worker.wait_received(2));
        // Two requests have arrived by now; the pause lets a duplicate show up before the total is
        // checked.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(worker.received_total(), 2u) << threads << " threads";
        EXPECT_EQ(display_text_at(wb.sheets[0], 1199, 0), "#N/A Requesting...");
        wb.bloomberg_client.reset();
    }
}
