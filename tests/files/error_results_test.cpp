// A formula's error result is written as an error cell and read back as the error.
#include <gtest/gtest.h>

#include "files/load_workbook.h"
#include "files/save_workbook.h"
#include "formula/eval.h"
#include "model/workbook.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

// Builds a small workbook in memory, saves it, and checks the saved file twice: with openpyxl
// where Python has it, and with load_workbook. The filled cells set apart a formula result that is
// an error code, a typed text that looks like one, and an ordinary text result. Just the first may
// come back as an error.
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

    // Without openpyxl this block is passed over, and the load further down still checks the round
    // trip.
    if (run_command("python3 -c 'import openpyxl' 2>/dev/null") == 0) {
        std::string out;
        fs::path script = dir.path / "read.py";
        write_file_text(script,
                        "import openpyxl,sys\n"
                        "ws = openpyxl.load_workbook(sys.argv[1], data_only=True)['Data']\n"
                        "print(ws['A1'].data_type, ws['A1'].value, ws['B1'].data_type, ws['A2'].data_type)\n");
        ASSERT_EQ(run_command("python3 " + script.string() + " " + path.string(), &out), 0);
        // openpyxl reports "e" for an error cell and "s" for a string, so B1 must stay "s".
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

