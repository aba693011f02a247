// The Freeze Panes menu's values and its request, headless; and a freeze set
// through it saved and read back by openpyxl.
#include "ribbon/freeze_panes.h"

#include <gtest/gtest.h>

#include "files/load/open_file.h"
#include "files/save/save_workbook.h"
#include "model/undo.h"
#include "support/test_support.h"

namespace {

// Checks the menu in two halves: a function that derives the labels, marks and enabled state from
// the workbook, and one that carries out a request for a number of frozen rows and columns. The
// first tests read the state for chosen cursors and frozen counts, then send requests and look at
// the sheet. The last test joins the halves: it takes the cursor from the menu state, freezes
// there, saves, and reads the file with openpyxl and with the program's own loader.
Workbook book() {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    return wb;
}

}  // namespace

TEST(FreezePanes, MenuValues) {
    Workbook none = new_workbook_record();
    // With no sheet at all the state must still be usable: a status text, and everything switched
    // off.
    none.sheets.clear();
    FreezeMenuState s = freeze_menu_state(none);
    EXPECT_EQ(s.status, "Nothing frozen");
    EXPECT_FALSE(s.has_sheet);
    EXPECT_FALSE(s.can_freeze_at_cursor);
    EXPECT_FALSE(s.something_frozen);

    struct Case {
        uint64_t row, col;
        bool can;
        const char* hover;
    } cases[] = {
        {0, 0, false, "Select a cell below and/or right of where the split should be"},
        {0, 3, true, "Pin 0 rows and 3 columns (above and left of the active cell)"},
        {1, 1, true, "Pin 1 row and 1 column (above and left of the active cell)"},
        {2, 0, true, "Pin 2 rows and 0 columns (above and left of the active cell)"},
    };
    // Cursor indices start at 0, so they equal the counts to freeze: the cell at row 1, column 1
    // pins one row and one column. At 0,0 nothing lies above or to the left, so the command is off
    // and the hover text says what to select.
    for (const Case& c : cases) {
        Workbook wb = book();
        wb.selection = Selection{c.row, c.col, c.row, c.col};
        s = freeze_menu_state(wb);
        EXPECT_EQ(s.can_freeze_at_cursor, c.can) << c.row << "," << c.col;
        EXPECT_EQ(s.freeze_at_hover, c.hover);
    }
    Workbook wb = book();
    // One frozen row and no column is what "top row" means, so that entry is marked. With 5 rows
    // and 2 columns below, the mark must go.
    wb.sheets[0].frozen_rows = 1;
    s = freeze_menu_state(wb);
    EXPECT_EQ(s.status, "Frozen: 1 row \xC3\x97 0 cols");
    EXPECT_TRUE(s.top_row_marked);
    EXPECT_FALSE(s.first_column_marked);
    wb.sheets[0].frozen_rows = 5;
    wb.sheets[0].frozen_cols = 2;
    EXPECT_EQ(freeze_menu_state(wb).status, "Frozen: 5 rows \xC3\x97 2 cols");
    EXPECT_FALSE(freeze_menu_state(wb).top_row_marked);
}

TEST(FreezePanes, RequestsReplaceBothCountsWithoutHistory) {
    Workbook wb = book();
    wb.sheets[0].frozen_rows = 5;
    wb.sheets[0].frozen_cols = 2;
    size_t undo = wb.undo_stack.size();
    // The pair is rows, then columns. The old 5 and 2 must become 1 and 0, so the columns are
    // replaced and not kept.
    apply_freeze_request(wb, std::pair<uint64_t, uint64_t>{1, 0});
    EXPECT_EQ(wb.sheets[0].frozen_rows, 1u);
    EXPECT_EQ(wb.sheets[0].frozen_cols, 0u);
    // An empty request means that nothing was picked in this frame, which differs from the pair 0,
    // 0 that unfreezes.
    apply_freeze_request(wb, std::nullopt);
    EXPECT_EQ(wb.sheets[0].frozen_rows, 1u);
    apply_freeze_request(wb, std::pair<uint64_t, uint64_t>{0, 0});
    EXPECT_FALSE(freeze_menu_state(wb).something_frozen);
    EXPECT_EQ(wb.undo_stack.size(), undo);
    // A split the file gave ends with the first freeze or unfreeze, as it does in Excel.
    wb.sheets[0].pane_split = PaneSplit{1200, 0, std::nullopt, SheetPane::TopRight};
    // The counts are already 0 and stay so; the request must still remove the split.
    apply_freeze_request(wb, std::pair<uint64_t, uint64_t>{0, 0});
    EXPECT_FALSE(wb.sheets[0].pane_split);
    EXPECT_FALSE(wb.status_line);
}

// Frozen at B2 through the menu, saved, read by openpyxl as "B2"; reopened here it is
// frozen at B2 again.
TEST(FreezePanes, SavedPaneReadsBackInOpenpyxl) {
    if (run_command("python3 -c 'import openpyxl'") != 0) GTEST_SKIP() << "openpyxl missing";
    TempDir dir;
    Workbook wb = book();
    wb.selection = Selection{1, 1, 1, 1};
    FreezeMenuState s = freeze_menu_state(wb);
    // The cursor comes from the menu state, as it would for the menu's own command, and becomes
    // the row and column counts.
    apply_freeze_request(wb, std::pair<uint64_t, uint64_t>{s.cursor_row, s.cursor_col});
    std::filesystem::path out = dir.path / "frozen.xlsx";
    std::optional<std::string> failure = save_workbook(wb, out);
    ASSERT_FALSE(failure) << *failure;
    std::string got;
    // openpyxl reports the top left cell of the part that scrolls, so one row and one column
    // frozen read as B2. The newline in the expected text comes from Python's print.
    ASSERT_EQ(run_command("python3 -c \"import openpyxl; print(openpyxl.load_workbook(" + py_string(out.string()) +
                              ").active.freeze_panes)\"",
                          &got),
              0);
    EXPECT_EQ(got, "B2\n");
    // A fresh record is loaded, so the counts checked below can only come from the file.
    Workbook back = new_workbook_record();
    open_file(back, out);
    ASSERT_FALSE(back.error_notice);
    EXPECT_EQ(back.sheets[0].frozen_rows, 1u);
    EXPECT_EQ(back.sheets[0].frozen_cols, 1u);
}
