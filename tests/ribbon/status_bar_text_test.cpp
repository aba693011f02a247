// The status bar's message order, selection statistics and zoom steps.
#include <gtest/gtest.h>

#include "model/sheet.h"
#include "model/workbook.h"
#include "ribbon/status_bar_text.h"

namespace {

// The first sheet is replaced by one of the wanted size. A bare new_workbook_record, as
// MessageOrder uses first, is the state that shows "Ready".
Workbook book(uint64_t rows = 10, uint64_t cols = 4) {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    wb.sheets[0] = new_sheet("Sheet1", rows, cols);
    return wb;
}

// Writes the cell directly, with no undo entry or recalculation. Row and column must lie inside
// the grid, as indexing does not extend it.
void number(Workbook& wb, uint64_t r, uint64_t c, double v) {
    wb.sheets[0].grid[r][c] = Cell::make_number(v);
}

}  // namespace

TEST(StatusBarText, MessageOrder) {
    Workbook none = new_workbook_record();
    EXPECT_EQ(status_message(none).kind, StatusMessageKind::Ready);
    EXPECT_EQ(status_message(none).text, "Ready");
    Workbook wb = book();
    EXPECT_EQ(status_message(wb).kind, StatusMessageKind::Hints);
    EXPECT_EQ(status_message(wb).text, k_status_key_hints);
    wb.status_line = "saved";
    EXPECT_EQ(status_message(wb).kind, StatusMessageKind::Status);
    // The status line from the step before stays set, so this compares the two directly.
    wb.error_notice = "bad";
    EXPECT_EQ(status_message(wb).kind, StatusMessageKind::Notice) << "the notice hides the status line";
    EXPECT_EQ(status_message(wb).text, "bad");
}

TEST(StatusBarText, StatisticsOverStoredNumbers) {
    Workbook wb = book();
    number(wb, 0, 0, 1);
    number(wb, 1, 0, 2);
    wb.sheets[0].grid[2][0] = Cell::make_text("three");
    wb.sheets[0].grid[3][0] = Cell::make_datetime(45000);
    wb.sheets[0].grid[4][0] = Cell::make_bool(true);
    // Covers A1 to A5, one cell of each kind, of which only the first two are plain numbers: 1 + 2
    // = 3.
    wb.selection = Selection{0, 0, 4, 0};
    std::optional<SelectionStats> st = selection_statistics(wb);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->count, 2u) << "texts, dates and booleans are not counted";
    EXPECT_EQ(st->sum, 3);
    EXPECT_EQ(st->min, 1);
    EXPECT_EQ(st->max, 2);
    // Reversed corners give the same rectangle; rows and columns past the grid are skipped.
    wb.selection = Selection{50, 9, 0, 0};
    ASSERT_TRUE(selection_statistics(wb));
    EXPECT_EQ(selection_statistics(wb)->count, 2u);
    // Negative numbers: min and max from the infinities.
    number(wb, 0, 1, -7);
    // A1 holds 1 and B1 holds -7. A maximum or minimum started at 0 would be wrong for selections
    // lying wholly on one side of zero.
    wb.selection = Selection{0, 0, 0, 1};
    EXPECT_EQ(selection_statistics(wb)->min, -7);
    EXPECT_EQ(selection_statistics(wb)->max, 1);

    // Selections without statistics. A single number is not enough to show any. In the last case
    // the number of rows, last minus first plus one, wraps round to 0, so a plain product would
    // slip under the size limit.
    struct Case {
        const char* what;
        Selection sel;
    } none[] = {
        {"one numeric cell", {0, 0, 0, 0}},
        {"only texts and empty cells", {2, 0, 2, 3}},
        {"only a date", {3, 0, 3, 1}},
        {"a count that overflows", {0, 0, UINT64_MAX, UINT64_MAX}},
    };
    for (const Case& c : none) {
        wb.selection = c.sel;
        EXPECT_FALSE(selection_statistics(wb)) << c.what;
    }
    wb.selection.reset();
    EXPECT_FALSE(selection_statistics(wb)) << "no selection";
}

TEST(StatusBarText, AMillionCellsAtMost) {
    // One column more than the allowed square, so both selections lie inside the grid and the
    // limit alone decides, not clipping.
    Workbook wb = book(1000, 1001);
    // The last cell of the largest allowed selection, so a scan that stops early would count one
    // number and not two.
    number(wb, 999, 999, 4);
    number(wb, 0, 0, 2);
    wb.selection = Selection{0, 0, 999, 999};
    std::optional<SelectionStats> st = selection_statistics(wb);
    ASSERT_TRUE(st) << "exactly 1,000,000 cells";
    EXPECT_EQ(st->count, 2u);
    wb.selection = Selection{0, 0, 999, 1000};
    EXPECT_FALSE(selection_statistics(wb)) << "1,000 x 1,001";
}

TEST(StatusBarText, ZoomStepsAndLabel) {
    // 50% and 400% are the ends of the range: a step beyond either returns the end value exactly.
    EXPECT_EQ(status_zoom_step(0.5f, -STATUS_ZOOM_STEP), 0.5f);
    EXPECT_EQ(status_zoom_step(4.0f, STATUS_ZOOM_STEP), 4.0f);
    char buf[32];
    struct Case {
        float zoom;
        const char* label;
    } cases[] = {{1.0f, "100%"}, {0.5f, "50%"}, {4.0f, "400%"}, {status_zoom_step(1.0f, 0.1f), "110%"},
                 {status_zoom_step(1.0f, -0.1f), "90%"}, {1.25f, "125%"},
                 {status_zoom_step(status_zoom_step(1.0f, 0.1f), 0.1f), "120%"}, {1.2000001f, "120%"},
                 {0.6f, "60%"}, {1.006f, "101%"}};
    for (const Case& c : cases) {
        // Labels are rounded to the nearest percent, so 1.006 gives 101% where cutting off would
        // give 100%, and the float noise in 1.2000001 does not show.
        status_zoom_label(c.zoom, buf, sizeof buf);
        EXPECT_STREQ(buf, c.label) << c.zoom;
    }
}
