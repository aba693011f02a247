// The File tab's commands: New with and without sheets, Reload, and "First row is
// header" re-reading only what loses nothing (a save counts as the file's state).
#include <gtest/gtest.h>

#include "files/load/open_file.h"
#include "formula/calc/recalc_edits.h"
#include "model/undo.h"
#include "model/workbook.h"
#include "ribbon/file_commands.h"
#include "support/test_support.h"

namespace {

// An undoable edit of A1, as typing would make.
void type_into_a1(Workbook& wb, const char* text) {
    CellRange r{0, 0, 0, 0};
    set_cell_value_undoable(wb, r, wb.selection, wb.selection, text, 0, 0);
}

bool same_cell(const Cell& a, const Cell& b) {
    if (a.kind != b.kind) return false;
    if (a.kind == CellKind::Text) return a.text() == b.text();
    return a.kind == CellKind::Empty || a.number == b.number;
}

}  // namespace

TEST(FileCommands, NewTurnsAnEmptyTabIntoABookOrQueuesATab) {
    Workbook empty = new_workbook_record();
    file_new_command(empty);
    ASSERT_EQ(empty.sheets.size(), 1u);
    EXPECT_EQ(empty.sheets[0].name, "Sheet1");
    EXPECT_TRUE(empty.pending_open_requests.empty());

    Workbook wb = new_workbook_record();
    new_workbook(wb);
    wb.sheets[0].name = "Mine";
    file_new_command(wb);
    ASSERT_EQ(wb.pending_open_requests.size(), 1u);
    EXPECT_EQ(wb.pending_open_requests[0].kind, OpenRequest::Kind::NewWorkbook);
    EXPECT_EQ(wb.sheets[0].name, "Mine") << "this workbook is left alone";
}

TEST(FileCommands, ReloadReadsTheFileAgainIntoTheSameWorkbook) {
    std::filesystem::path xlsx = corpus_dir() / "LOGICAL_AND_OR_XOR.xlsx";
    Workbook wb = new_workbook_record();
    open_file(wb, xlsx);
    ASSERT_FALSE(wb.error_notice) << *wb.error_notice;
    ASSERT_FALSE(wb.sheets.empty());
    size_t sheets = wb.sheets.size();
    Cell before = wb.sheets[0].grid[0][0];
    type_into_a1(wb, "changed");
    ASSERT_FALSE(wb.undo_stack.empty());
    file_reload_command(wb);
    EXPECT_EQ(wb.sheets.size(), sheets);
    EXPECT_TRUE(same_cell(wb.sheets[0].grid[0][0], before)) << "the unsaved edit is gone";
    EXPECT_TRUE(wb.undo_stack.empty());
    EXPECT_EQ(wb.path, xlsx);

    Workbook fresh = new_workbook_record();
    new_workbook(fresh);
    type_into_a1(fresh, "kept");
    file_reload_command(fresh);
    EXPECT_EQ(fresh.sheets[0].grid[0][0].text(), "kept") << "a book without a file reloads nothing";
}

TEST(FileCommands, FirstRowIsHeaderRereadsOnlyWhatLosesNothing) {
    TempDir dir;
    write_file_text(dir.path / "data.csv", "name,qty\nbolt,3\nnut,5\n");
    Workbook wb = new_workbook_record();
    open_file(wb, dir.path / "data.csv");
    ASSERT_EQ(wb.sheets[0].grid.size(), 3u);
    set_first_row_is_header(wb, true);
    EXPECT_TRUE(wb.first_row_is_header);
    ASSERT_EQ(wb.sheets[0].grid.size(), 2u) << "row 1 became the labels";
    EXPECT_EQ(wb.sheets[0].column_labels, (std::vector<std::string>{"name", "qty"}));
    EXPECT_FALSE(wb.status_line);
    set_first_row_is_header(wb, false);
    EXPECT_EQ(wb.sheets[0].grid.size(), 3u) << "unticked, the file reads as before";

    // After an edit only the flag changes, and the status line says when it applies.
    type_into_a1(wb, "edited");
    set_first_row_is_header(wb, true);
    EXPECT_TRUE(wb.first_row_is_header);
    EXPECT_EQ(wb.sheets[0].grid.size(), 3u);
    EXPECT_EQ(wb.sheets[0].grid[0][0].text(), "edited");
    EXPECT_EQ(wb.status_line, std::string(k_header_on_reload_status));
    // Reload is the explicit way, and it applies the flag.
    file_reload_command(wb);
    EXPECT_EQ(wb.sheets[0].grid.size(), 2u);

    // An undo back to the file's state is still an edit since the open.
    type_into_a1(wb, "x");
    undo_last_action(wb);
    wb.status_line.reset();
    set_first_row_is_header(wb, false);
    EXPECT_EQ(wb.status_line, std::string(k_header_on_reload_status));

    // A save makes the edits the file's: the next change re-reads what was saved.
    file_save_command(wb, false);
    ASSERT_FALSE(wb.error_notice) << *wb.error_notice;
    wb.status_line.reset();
    type_into_a1(wb, "saved");
    file_save_command(wb, false);
    set_first_row_is_header(wb, true);
    EXPECT_FALSE(wb.status_line);
    EXPECT_EQ(wb.sheets[0].column_labels[0], "saved") << "re-read with the saved first row as labels";

    // A new book has no file: only the flag.
    Workbook fresh = new_workbook_record();
    new_workbook(fresh);
    set_first_row_is_header(fresh, true);
    EXPECT_TRUE(fresh.first_row_is_header);
    EXPECT_FALSE(fresh.status_line);
    EXPECT_EQ(fresh.sheets[0].grid.size(), 100u);
}

TEST(FileCommands, FirstRowIsHeaderReachesWorkbookFiles) {
    std::filesystem::path xlsx = corpus_dir() / "LOGICAL_AND_OR_XOR.xlsx";
    Workbook wb = new_workbook_record();
    open_file(wb, xlsx);
    ASSERT_FALSE(wb.sheets.empty());
    size_t rows = wb.sheets[0].grid.size();
    set_first_row_is_header(wb, true);
    EXPECT_EQ(wb.sheets[0].grid.size() + 1, rows) << "an .xlsx is read again with its first row as labels";
}
