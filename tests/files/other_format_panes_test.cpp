// Frozen panes of the OpenDocument and BIFF8 readers: gnumeric's conversions of an openpyxl
// book (tests/files/fixtures/make_fixtures.py) open frozen as the original is, and an .xlsx
// save of them reads back in openpyxl with the original's panes.
#include <gtest/gtest.h>

#include "files/load/open_file.h"
#include "files/save/save_workbook.h"
#include "model/workbook.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

TEST(OtherFormatPanes, FrozenAsTheOriginalAndSavedSo) {
    const fs::path fixtures = fs::path(QX_SOURCE_DIR) / "tests/files/fixtures";
    const bool peer = run_command("python3 -c 'import openpyxl' 2>/dev/null") == 0;
    TempDir dir;
    for (const char* file : {"panes.ods", "panes.xls"}) {
        SCOPED_TRACE(file);
        Workbook wb;
        open_file(wb, fixtures / file);
        ASSERT_FALSE(wb.error_notice) << *wb.error_notice;
        ASSERT_EQ(wb.sheets.size(), 3u);
        struct Want {
            const char* sheet;
            uint64_t rows, cols;
        } wants[] = {{"Both", 2, 1}, {"Top Row", 1, 0}, {"Plain", 0, 0}};
        for (size_t i = 0; i < 3; ++i) {
            const Sheet& s = wb.sheets[i];
            EXPECT_EQ(s.name, wants[i].sheet);
            EXPECT_EQ(s.frozen_rows + s.origin_row * (s.frozen_rows > 0), wants[i].rows) << s.name;
            EXPECT_EQ(s.frozen_cols + s.origin_col * (s.frozen_cols > 0), wants[i].cols) << s.name;
        }
        if (!peer) continue;
        const fs::path saved = dir.path / (std::string(file) + ".xlsx");
        ASSERT_EQ(save_workbook(wb, saved), std::nullopt);
        std::string out;
        EXPECT_EQ(run_command("python3 " + std::string(QX_SOURCE_DIR) + "/tests/files/peers/openpyxl_same_book.py '" +
                                  (fixtures / "panes.xlsx").string() + "' '" + saved.string() + "' sheets values panes 2>&1",
                              &out),
                  0)
            << out;
    }
}
