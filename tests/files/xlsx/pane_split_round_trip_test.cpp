// Window splits that are not frozen, in a workbook openpyxl wrote and in the Excel-authored
// corpus: opened, kept on the sheet as the file gave them, and saved so that openpyxl reads
// the same pane back (tests/files/peers/openpyxl_same_book.py compares the panes).
#include <gtest/gtest.h>

#include "files/load/open_file.h"
#include "files/save/save_workbook.h"
#include "model/workbook.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

// Opens two workbooks whose panes are known and checks the listed sheets' splits and frozen rows
// against a table of wanted values. Where openpyxl is installed, each book is then saved and a
// Python script compares the panes of the original and the saved file; without it the checks in
// memory still run. Sheets are looked up by name, which gives a pointer into the workbook's own
// list, or null when no sheet has that name.
static const Sheet* sheet_named(const Workbook& wb, std::string_view name) {
    for (const Sheet& s : wb.sheets)
        if (s.name == name) return &s;
    return nullptr;
}

TEST(PaneSplitFile, KeptAsReadAndSavedSo) {
    const fs::path split = fs::path(QX_SOURCE_DIR) / "tests/files/fixtures/split.xlsx";
    const fs::path excel = fs::path(QX_SOURCE_DIR) / "tests/corpus/excel/example.xlsx";
    // Stands for a split whose file names no top left cell, which must stay unset and not become
    // A1.
    const std::optional<CellKey> none;
    struct Want {
        const char* sheet;
        std::optional<PaneSplit> split;
        uint64_t frozen_rows = 0;  // counted from the worksheet's first
    };
    struct Book {
        fs::path path;
        std::vector<Want> wants;
    } books[] = {
        {split,
         {{"Both", PaneSplit{2400, 1200, CellKey{5, 3}, SheetPane::BottomRight}},
          {"Across", PaneSplit{3000, 0, CellKey{0, 2}, SheetPane::TopRight}},
          {"Offset", PaneSplit{1500.5, 900, CellKey{1, 1}, SheetPane::BottomLeft}},
          {"Frozen", std::nullopt, 1}}},
        {excel, {{"Split", PaneSplit{8260, 3440, none, SheetPane::TopLeft}}, {"Frozen", std::nullopt, 3}}},
    };
    const bool peer = run_command("python3 -c 'import openpyxl' 2>/dev/null") == 0;
    TempDir dir;
    for (const Book& book : books) {
        SCOPED_TRACE(book.path.filename().string());
        Workbook wb;
        open_file(wb, book.path);
        ASSERT_FALSE(wb.error_notice) << *wb.error_notice;
        for (const Want& want : book.wants) {
            const Sheet* s = sheet_named(wb, want.sheet);
            ASSERT_NE(s, nullptr) << want.sheet;
            EXPECT_EQ(s->pane_split, want.split) << want.sheet;
            // The sheet counts its frozen rows from origin_row, so the origin is added to compare
            // with a count from the worksheet's first row. With nothing frozen the sum is skipped,
            // or a sheet that starts lower down would seem frozen.
            EXPECT_EQ(s->frozen_rows ? s->frozen_rows + s->origin_row : 0, want.frozen_rows) << want.sheet;
        }
        if (!peer) continue;
        const fs::path saved = dir.path / book.path.filename();
        ASSERT_EQ(save_workbook(wb, saved), std::nullopt);
        std::string out;
        EXPECT_EQ(run_command("python3 " + std::string(QX_SOURCE_DIR) + "/tests/files/peers/openpyxl_same_book.py '" +
                                  book.path.string() + "' '" + saved.string() + "' sheets panes 2>&1",
                              &out),
                  0)
            << out;
    }
}
