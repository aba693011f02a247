// A workbook's client against the stand-in: BDP formulas answered in batches, shown
// after the frame takes the changed flag.
#include <gtest/gtest.h>

#include <atomic>

#include "bloomberg/bloomberg.h"
#include "bloomberg/standin.h"
#include "formula/calc/recalc.h"
#include "model/format/display_text.h"
#include "model/workbook.h"
#include "support/formula_harness.h"

static std::string shown(const Workbook& wb, uint64_t row, uint64_t col) {
    return cell_display_text(cell_at(wb.sheets[0], row, col));
}

// Runs frames until the answers arrived and were taken (or the timeout).
static bool frames_until_answered(Workbook& wb, uint64_t row, uint64_t col) {
    return eventually([&] {
        bbg_take_answers(wb);
        return shown(wb, row, col) != "#N/A Requesting...";
    });
}

TEST(BloombergWorkbook, ManyBdpFormulasShareReferenceBlocks) {
    Json reference = Json::object();
    for (int i = 0; i < 250; i++)
        for (int f = 0; f < 3; f++) reference["S" + std::to_string(i)]["F" + std::to_string(f)] = i * 10 + f;
    reference["S7"].erase("F2");
    Standin standin(Json{{"reference", reference},
                         {"invalid_securities", {"BAD"}},
                         {"field_exceptions", {{"S1", {"F1"}}, {"S3", {"F9"}}}},
                         {"echo", {{"Echoed", "ECHOED"}}}});
    Workbook wb = new_workbook_record();
    std::atomic<int> repaints = 0;  // counted on the worker's thread
    bbg_ensure_client(wb, RepaintHandle{[&] { repaints++; }});
    ASSERT_TRUE(wb.bloomberg_client);
    std::shared_ptr<BloombergClient> first = wb.bloomberg_client;
    bbg_ensure_client(wb, RepaintHandle{});
    EXPECT_EQ(wb.bloomberg_client, first);  // once per workbook
    for (int i = 0; i < 250; i++)
        for (int f = 0; f < 3; f++)
            type_cell(wb, column_label(f) + std::to_string(i + 1),
                      "=BDP(\"S" + std::to_string(i) + "\",\"f" + std::to_string(f) + "\")");
    type_cell(wb, "E1", "=BDP(\"BAD\",\"F0\")");
    type_cell(wb, "E2", "=BDP(\"S3\",\"F9\")");
    type_cell(wb, "E3", "=BDP(\"Echoed\",\"F0\")");
    recalc_sheet_full(wb, 0);
    EXPECT_EQ(shown(wb, 0, 0), "#N/A Requesting...");
    ASSERT_TRUE(frames_until_answered(wb, 249, 2));
    EXPECT_EQ(shown(wb, 0, 0), "0");
    EXPECT_EQ(shown(wb, 249, 2), "2492");
    EXPECT_EQ(shown(wb, 1, 1), "11");  // a value wins over a field exception
    EXPECT_EQ(shown(wb, 7, 2), "#BBG: no data");
    EXPECT_EQ(shown(wb, 0, 4), "#BBG: invalid security");
    EXPECT_EQ(shown(wb, 1, 4), "#BBG: invalid field");
    EXPECT_EQ(shown(wb, 2, 4), "#BBG: no data");
    std::vector<size_t> securities;
    for (const Json& send : standin.calls("Session_sendRequest")) securities.push_back(send["elements"]["securities"].size());
    EXPECT_EQ(securities, (std::vector<size_t>{100, 100, 52}));  // 250 and BAD, Echoed in the last block
    EXPECT_GE(repaints.load(), 1);
    EXPECT_FALSE(bbg_take_answers(wb));  // taken already
    wb.bloomberg_client.reset();
}

TEST(BloombergWorkbook, FailedBlocksAndServicesShowOnTheirCells) {
    Json reference = Json::object();
    for (int i = 0; i < 150; i++) reference["S" + std::to_string(i)]["PX"] = i;
    // The formulas reach the worker in evaluation order, so a block holds whichever
    // securities came first: count the cells instead of naming them.
    struct Case {
        Json fail;
        const char* failure;
        size_t failed, answered;
    } cases[] = {
        {{{"send_request", {2}}}, "#BBG: sendRequest failed", 50, 100},
        {{{"open_service", {{"//blp/refdata", -1}}}}, "#BBG: openService(//blp/refdata) failed", 150, 0},
    };
    for (const Case& c : cases) {
        Standin standin(Json{{"reference", reference}, {"fail", c.fail}});
        Workbook wb = new_workbook_record();
        bbg_ensure_client(wb, RepaintHandle{});
        for (int i = 0; i < 150; i++) type_cell(wb, "A" + std::to_string(i + 1), "=BDP(\"S" + std::to_string(i) + "\",\"PX\")");
        recalc_sheet_full(wb, 0);
        ASSERT_TRUE(eventually([&] {
            bbg_take_answers(wb);
            for (int i = 0; i < 150; i++)
                if (shown(wb, i, 0) == "#N/A Requesting...") return false;
            return true;
        }));
        size_t failed = 0, answered = 0;
        for (int i = 0; i < 150; i++) {
            failed += shown(wb, i, 0) == c.failure;
            answered += shown(wb, i, 0) == std::to_string(i);
        }
        EXPECT_EQ(failed, c.failed) << c.failure;
        EXPECT_EQ(answered, c.answered) << c.failure;
        wb.bloomberg_client.reset();
    }
}

// Market-data formulas on a sheet that is not the active one, which the active sheet reads:
// the answers reach them and their readers on every sheet.
TEST(BloombergWorkbook, AnswersReachFormulasOnOtherSheets) {
    Json reference = Json::object();
    reference["S1"]["PX"] = 11;
    reference["S2"]["PX"] = 22;
    reference["S3"]["PX"] = 33;
    Standin standin(Json{{"reference", reference}});
    Workbook wb = new_workbook_record();
    wb.sheets.push_back(new_sheet("Summary", 1, 1));
    bbg_ensure_client(wb, RepaintHandle{});
    type_cell(wb, "Summary!A1", "=Prices!B1*2");
    type_cell(wb, "Prices!A1", "S1");
    type_cell(wb, "Prices!B1", "=BDP(A1,\"PX\")");
    type_cell(wb, "Prices!C1", "=BDP(\"S2\",\"PX\")+1");
    type_cell(wb, "Other!A1", "=Prices!C1");
    recalc_all_sheets(wb);
    wb.active_sheet = 0;  // Summary, which no market-data formula reads
    auto at = [&](uint64_t sheet, uint64_t col) { return cell_display_text(cell_at(wb.sheets[sheet], 0, col)); };
    ASSERT_EQ(at(1, 1), "#N/A Requesting...");
    ASSERT_TRUE(eventually([&] {
        bbg_take_answers(wb);
        return at(1, 1) != "#N/A Requesting..." && at(1, 2) != "#N/A Requesting...";
    }));
    EXPECT_EQ(at(1, 1), "11");
    EXPECT_EQ(at(1, 2), "23");
    EXPECT_EQ(at(0, 0), "22");
    EXPECT_EQ(at(2, 0), "23");
    // A ticker typed on Prices, then Summary made active before the answer arrives.
    wb.active_sheet = 1;
    type_cell(wb, "Prices!A1", "S3");
    recalc_edited_range(wb, 1, 0, 0, 0, 0);
    ASSERT_EQ(at(1, 1), "#N/A Requesting...");
    wb.active_sheet = 0;
    ASSERT_TRUE(eventually([&] {
        bbg_take_answers(wb);
        return at(1, 1) == "33";
    }));
    EXPECT_EQ(at(0, 0), "66");
    wb.bloomberg_client.reset();
}
