// Sheet names that other programs must quote are written quoted: LibreOffice writes X1!C3
// and R1C1!C4 unquoted; what we save from that file is quoted, and read back alike by
// openpyxl and by LibreOffice recalculating it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "files/load/open_file.h"
#include "files/save/save_workbook.h"
#include "model/workbook.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Opens the fixture, saves it to a temporary directory and hands saved.xlsx to two other programs
// in turn. A Python script compares the formula texts, then soffice converts the file to CSV, from
// which the computed values are checked. Both stages read the same file, so the save has to
// succeed first. Without openpyxl the whole test is skipped, without soffice only the second
// stage.
const fs::path FIXTURE = fs::path(QX_SOURCE_DIR) / "tests/formula/calc/fixtures/sheet_names.xlsx";

TEST(SheetPrefixQuotes, SavedFormulasQuoteNamesThatReadAsReferences) {
    if (!have_program("python3") || run_command("python3 -c 'import openpyxl' 2>/dev/null") != 0)
        GTEST_SKIP() << "openpyxl missing";
    TempDir dir;
    Workbook wb = new_workbook_record();
    open_file(wb, FIXTURE);
    ASSERT_FALSE(wb.error_notice);
    ASSERT_EQ(save_workbook(wb, dir.path / "saved.xlsx"), std::nullopt);
    // A and AB are column letters without a row and stay bare, while X1, R1C1 and RC can be read
    // as cell references and need quotes. A failed assert ends the script with a nonzero status,
    // and its message holds the formulas actually found.
    write_file_text(dir.path / "check.py", R"PY(
import openpyxl, sys
ws = openpyxl.load_workbook(sys.argv[1])["Main"]
want = ["=A!C2", "=SUM(A!C2:C5)", "=AB!C2*2", "='X1'!C3", "=SUM(AB!C2:C5)+A!C5",
        "='R1C1'!C4+'RC'!C2", "=A!C3", "=SUM('X1'!C2:C3,A!C:C)", "=AB!C3-A!$C$2"]
got = [ws.cell(row=r, column=1).value for r in range(1, 10)]
assert got == want, got
)PY");
    std::string out;
    EXPECT_EQ(run_command("python3 " + (dir.path / "check.py").string() + " " + (dir.path / "saved.xlsx").string() +
                              " 2>&1", &out), 0)
        << out;
    if (!have_program("soffice")) GTEST_SKIP() << "soffice missing";
    // A profile inside the temporary directory keeps the run apart from the user's own LibreOffice
    // settings and from an instance already open.
    std::string cmd = "cd " + dir.path.string() + " && soffice -env:UserInstallation=file://" + dir.path.string() +
                      "/profile --headless --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,true,false,false,-1' "
                      "--outdir out saved.xlsx >/dev/null 2>&1";
    ASSERT_EQ(run_command(cmd), 0);
    std::string csv = read_file_text(dir.path / "out" / "saved-Main.csv");
    std::vector<std::vector<std::string>> rows = read_csv(csv);
    // One value per formula in the script's list, in the same order. The first gives A!C2 as 2, so
    // the last, AB!C3-A!$C$2, comes to 28 when AB!C3 is 30.
    const char* want[] = {"2", "14", "40", "300", "145", "24000", "3", "514", "28"};
    // Stops before the loop indexes rows that are not there; further rows after these are
    // accepted.
    ASSERT_GE(rows.size(), std::size(want)) << csv;
    for (size_t i = 0; i < std::size(want); ++i) EXPECT_EQ(rows[i].at(0), want[i]) << "row " << i + 1;
}

}  // namespace
