// Opening a path in a tab: a .zzz in any ASCII case runs on the workbook,
// anything else is loaded into it.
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
    write_file_text(dir.path / "data.csv", "1,2\n3,4\n");
    open_path(wb, dir.path / "data.csv");
    EXPECT_EQ(wb.sheets[0].grid.size(), 2u);
    EXPECT_EQ(wb.sheets[0].grid[1][1].number, 4);
    // A macro on a tab without sheets is refused, as every macro file run is.
    Workbook empty = new_workbook_record();
    open_path(empty, dir.path / "UP.ZZZ");
    EXPECT_TRUE(empty.sheets.empty());
    EXPECT_TRUE(empty.error_notice.has_value());
}
