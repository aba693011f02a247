// "Refresh Now" against the stand-in: the cache emptied, the active sheet asking again,
// other sheets keeping their values, and a recalculation without any client.
#include <gtest/gtest.h>

#include "bloomberg/bloomberg.h"
#include "bloomberg/bloomberg_windows.h"
#include "bloomberg/standin.h"
#include "formula/calc/recalc.h"
#include "model/format/display_text.h"
#include "model/workbook.h"
#include "support/formula_harness.h"

static std::string shown(const Workbook& wb, uint64_t sheet, uint64_t row, uint64_t col) {
    return cell_display_text(cell_at(wb.sheets[sheet], row, col));
}

TEST(RefreshNow, TheActiveSheetAsksAgainAndOtherSheetsKeepTheirValues) {
    Standin standin(Json{{"reference", {{"IBM US Equity", {{"PX_LAST", 10}}}}}});
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    bbg_ensure_client(wb, RepaintHandle{});
    type_cell(wb, "A1", "=BDP(\"IBM US Equity\",\"PX_LAST\")");
    type_cell(wb, "Sheet2!A1", "=BDP(\"IBM US Equity\",\"PX_LAST\")");
    recalc_sheet_full(wb, 0);
    recalc_sheet_full(wb, 1);
    ASSERT_TRUE(eventually([&] {
        // Taking answers brings the active sheet up to date; the second sheet is recalculated here
        // by hand, as it would otherwise keep its pending text.
        bbg_take_answers(wb);
        recalc_sheet_full(wb, 1);
        return shown(wb, 0, 0, 0) == "10" && shown(wb, 1, 0, 0) == "10";
    }));
    // Taken before the click, so that any later rise must come from the refresh.
    size_t sends = standin.calls("Session_sendRequest").size();
    ASSERT_GT(bbg_result_counts(wb.bloomberg_client.get()).loaded, 0u);
    bbg_refresh_now_click(wb);
    // Read before any answer is taken: the click has emptied the cache and recalculated, so the
    // cell is pending again.
    EXPECT_EQ(shown(wb, 0, 0, 0), "#N/A Requesting...");
    EXPECT_EQ(shown(wb, 1, 0, 0), "10") << "another sheet keeps its value until it recalculates";
    EXPECT_EQ(bbg_result_counts(wb.bloomberg_client.get()).loaded, 0u);
    ASSERT_TRUE(eventually([&] {
        bbg_take_answers(wb);
        return shown(wb, 0, 0, 0) == "10";
    }));
    EXPECT_GT(standin.calls("Session_sendRequest").size(), sends) << "asked the terminal again";
    EXPECT_EQ(shown(wb, 1, 0, 0), "10");
}

TEST(RefreshNow, WithoutAClientTheSheetStillRecalculates) {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    type_cell(wb, "A1", "1");
    type_cell(wb, "B1", "=A1+1");
    recalc_sheet_full(wb, 0);
    wb.sheets[0].grid[0][0] = Cell::make_number(5);  // changed behind recalculation's back
    bbg_refresh_now_click(wb);
    // B1 was 2. Writing to the grid directly leaves it so, and only a recalculation gives 5 + 1 =
    // 6.
    EXPECT_EQ(shown(wb, 0, 0, 1), "6");
}
