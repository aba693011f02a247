// Opening a path from a workbook's window: a .zzz in any ASCII case runs on the
// workbook; the welcome screen's tab (no sheets) loads the file in place; a tab
// with sheets queues the path for a new tab at the end of the frame.
#include <gtest/gtest.h>

#include "app/open_path.h"
#include "model/workbook.h"
#include "support/test_support.h"

TEST(OpenPath, MacrosRunAndWorkbooksOpen) {
    TempDir dir;
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    write_file_text(dir.path / "UP.ZZZ", "set(1, 2, 'up')");
    open_path(wb, dir.path / "UP.ZZZ");
    EXPECT_EQ(wb.sheets[0].grid[0][1].text(), "up");
    EXPECT_EQ(wb.last_macro_path, dir.path / "UP.ZZZ");
    EXPECT_TRUE(wb.pending_open_requests.empty()) << "a macro opens no tab";
    write_file_text(dir.path / "data.csv", "1,2\n3,4\n");
    open_path(wb, dir.path / "data.csv");
    ASSERT_EQ(wb.pending_open_requests.size(), 1u) << "a tab with sheets opens the file in a new tab";
    EXPECT_EQ(wb.pending_open_requests[0].kind, OpenRequest::Kind::Path);
    EXPECT_EQ(wb.pending_open_requests[0].path, (dir.path / "data.csv").string());
    EXPECT_FALSE(wb.path) << "this tab is not reloaded";
    // ".zzz" alone has no extension: an ordinary path.
    open_path(wb, dir.path / ".zzz");
    EXPECT_EQ(wb.pending_open_requests.size(), 2u);

    // The welcome screen's tab loads in place.
    Workbook welcome = new_workbook_record();
    open_path(welcome, dir.path / "data.csv");
    ASSERT_EQ(welcome.sheets.size(), 1u);
    EXPECT_EQ(welcome.sheets[0].grid[1][1].number, 4);
    EXPECT_EQ(welcome.path, dir.path / "data.csv");
    EXPECT_TRUE(welcome.pending_open_requests.empty());
    // A macro on a tab without sheets is refused, as every macro file run is.
    Workbook empty = new_workbook_record();
    open_path(empty, dir.path / "UP.ZZZ");
    EXPECT_TRUE(empty.sheets.empty());
    EXPECT_TRUE(empty.error_notice.has_value());
}

TEST(OpenPath, TheOpenDialogsPick) {
    TempDir dir;
    FileDialogs saved = file_dialogs();
    std::optional<std::filesystem::path> answer;
    file_dialogs().open = [&](const std::vector<FileDialogFilter>&) { return answer; };
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    open_file_dialog(wb);
    EXPECT_TRUE(wb.pending_open_requests.empty()) << "a cancel changes nothing";
    EXPECT_FALSE(wb.error_notice);
    write_file_text(dir.path / "m.zzz", "set(1, 1, 'ran')");
    answer = dir.path / "m.zzz";
    open_file_dialog(wb);
    EXPECT_EQ(wb.sheets[0].grid[0][0].text(), "ran") << "a macro picked runs on this workbook";
    EXPECT_TRUE(wb.pending_open_requests.empty()) << "and opens no tab";
    file_dialogs() = saved;
}
