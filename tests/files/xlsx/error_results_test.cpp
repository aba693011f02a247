// A formula's error result is written as an error cell and read back as the error.
#include <gtest/gtest.h>

#include "files/load/load_workbook.h"
#include "files/load/open_file.h"
#include "files/save/save_workbook.h"
#include "formula/eval/eval.h"
#include "model/workbook.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

TEST(ErrorResults, WrittenAsErrorCellsAndReadBackAsErrors) {
    TempDir dir;
    fs::path path = dir.path / "errors.xlsx";
    Workbook wb = new_workbook_record();
    Sheet s = new_sheet("Data", 2, 2);
    s.grid[0][0] = Cell::make_text("#DIV/0!");  // the result of A1's formula
    s.formulas[{0, 0}] = make_shared_text("=1/0");
    s.grid[0][1] = Cell::make_text("#N/A");     // typed: a text
    s.grid[1][0] = Cell::make_text("ok");       // a text result
    s.formulas[{1, 0}] = make_shared_text("=\"ok\"");
    wb.sheets.push_back(std::move(s));
    ASSERT_FALSE(save_workbook(wb, path)) << "save failed";

    if (run_command("python3 -c 'import openpyxl' 2>/dev/null") == 0) {
        std::string out;
        fs::path script = dir.path / "read.py";
        write_file_text(script,
                        "import openpyxl,sys\n"
                        "ws = openpyxl.load_workbook(sys.argv[1], data_only=True)['Data']\n"
                        "print(ws['A1'].data_type, ws['A1'].value, ws['B1'].data_type, ws['A2'].data_type)\n");
        ASSERT_EQ(run_command("python3 " + script.string() + " " + path.string(), &out), 0);
        EXPECT_EQ(out, "e #DIV/0! s s\n");
    }

    Workbook back = new_workbook_record();
    load_workbook(back, path);
    ASSERT_EQ(back.sheets.size(), 1u);
    Value a1 = stored_cell_value(back.sheets, 0, 0, 0);
    EXPECT_EQ(a1.kind, ValueKind::Error);
    EXPECT_EQ(a1.error, ErrorCode::Div0);
    EXPECT_EQ(stored_cell_value(back.sheets, 0, 0, 1).kind, ValueKind::Text);
    EXPECT_EQ(stored_cell_value(back.sheets, 0, 1, 0).kind, ValueKind::Text);
}

// Results computed at load: formulas a file gave no value, every formula of a file asking
// for a full calculation, none of a file that stored every result.
TEST(ResultsAtLoad, ComputedWhereTheFileGaveNone) {
    if (run_command("python3 -c 'import openpyxl' 2>/dev/null") != 0) GTEST_SKIP() << "openpyxl missing";
    TempDir dir;
    fs::path book = dir.path / "three.xlsx";
    fs::path script = dir.path / "make.py";
    // openpyxl stores no results and asks for a full calculation on load.
    write_file_text(script,
                    "import openpyxl,sys\n"
                    "wb = openpyxl.Workbook()\n"
                    "s = wb.active; s.title = 'Summary'\n"
                    "c = wb.create_sheet('Calc'); i = wb.create_sheet('Inputs')\n"
                    "s['A1'] = '=Calc!A1+1'; s['A2'] = '=Inputs!A1'\n"
                    "c['A1'] = '=Inputs!A1*2'; i['A1'] = 5\n"
                    "wb.save(sys.argv[1])\n");
    ASSERT_EQ(run_command("python3 " + script.string() + " " + book.string()), 0);
    ASSERT_TRUE(package_asks_full_calculation(book));
    Workbook wb = new_workbook_record();
    open_file(wb, book);
    ASSERT_EQ(wb.sheets.size(), 3u);
    EXPECT_EQ(cell_at(wb.sheets[0], 0, 0).number, 11);
    EXPECT_EQ(cell_at(wb.sheets[0], 1, 0).number, 5);

    // Our own file: one formula without a value, one with a stored result that is out of date.
    Workbook ours = new_workbook_record();
    Sheet s = new_sheet("Data", 3, 2);
    s.grid[0][0] = Cell::make_number(4);
    s.formulas[{0, 1}] = make_shared_text("=A1*2");  // no value
    s.formulas[{1, 1}] = make_shared_text("=B1+1");  // its reader, stored stale
    s.grid[1][1] = Cell::make_number(100);
    s.formulas[{2, 1}] = make_shared_text("=A1+1");  // stored stale, reads nothing new
    s.grid[2][1] = Cell::make_number(50);
    ours.sheets.push_back(std::move(s));
    fs::path mine = dir.path / "ours.xlsx";
    ASSERT_FALSE(save_workbook(ours, mine));
    EXPECT_FALSE(package_asks_full_calculation(mine));
    Workbook back = new_workbook_record();
    open_file(back, mine);
    EXPECT_EQ(cell_at(back.sheets[0], 0, 1).number, 8);
    EXPECT_EQ(cell_at(back.sheets[0], 1, 1).number, 9);
    EXPECT_EQ(cell_at(back.sheets[0], 2, 1).number, 50);  // stored results stay
    Workbook kept = new_workbook_record();
    open_file(kept, mine, OpenOptions{.keep_stored_results = true});
    EXPECT_TRUE(cell_at(kept.sheets[0], 0, 1).is_empty());
    EXPECT_EQ(cell_at(kept.sheets[0], 1, 1).number, 100);
}
