// What a --run script saved, read by programs we did not write: openpyxl for
// values and formula texts, LibreOffice recalculating the formulas itself.
#include <gtest/gtest.h>

#include "macros/program_run.h"

static const char SCRIPT[] = R"LUA(
set(1,1,'Item') set(1,2,'Qty') set(1,3,'Price') set(1,4,'Total')
set(2,1,'apples') set(2,2,3) set(2,3,0.5) set(2,4,'=B2*C2')
set(3,1,'pears & "figs"') set(3,2,4) set(3,3,1.25) set(3,4,' =B3*C3')
set(4,1,'sum') set(4,4,'=SUM(D2:D3)') set(5,4,'=ROUND(D4/3,4)')
set(6,1,true) set(6,2,'=IF(A6,"yes","no")') set(7,1,'12') set(7,2,'caf\195\169')
col_width(1, 150)
)LUA";

TEST(LuaPeers, OpenpyxlAndLibreOfficeReadTheSavedRun) {
    if (run_command("python3 -c 'import openpyxl' 2>/dev/null") != 0) GTEST_SKIP() << "openpyxl missing";
    if (!have_program("soffice")) GTEST_SKIP() << "soffice missing";
    TempDir dir;
    write_file_text(dir.path / "s.zzz", SCRIPT);
    ProgramRun r = run_program_in(dir.path, {"--run", "s.zzz", "--save", "run.xlsx"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "ok: 19 cell(s) changed\nsaved run.xlsx\n");

    // openpyxl: the stored values and formula texts, our cached results, and a
    // copy without cached results for LibreOffice to compute.
    write_file_text(dir.path / "check.py", R"PY(
import sys, openpyxl
wb = openpyxl.load_workbook("run.xlsx")
ws = wb.active
expect = {"A1": "Item", "B2": 3, "C2": 0.5, "D2": "=B2*C2", "A3": 'pears & "figs"', "D3": "=B3*C3",
          "D4": "=SUM(D2:D3)", "D5": "=ROUND(D4/3,4)", "A6": True, "B6": '=IF(A6,"yes","no")', "A7": 12,
          "B7": "caf\u00e9"}
for ref, want in expect.items():
    got = ws[ref].value
    assert got == want and type(got) == type(want), (ref, got, want)
assert abs(ws.column_dimensions["A"].width - 150 / 7) < 1.5, ws.column_dimensions["A"].width
cached = openpyxl.load_workbook("run.xlsx", data_only=True).active
ours = {"D2": 1.5, "D3": 5, "D4": 6.5, "D5": 2.1667, "B6": "yes"}
for ref, want in ours.items():
    assert cached[ref].value == want, (ref, cached[ref].value)
wb.save("stripped.xlsx")
assert openpyxl.load_workbook("stripped.xlsx", data_only=True).active["D4"].value is None
)PY");
    std::string out;
    ASSERT_EQ(run_command("cd " + dir.path.string() + " && python3 -W error check.py 2>&1", &out), 0) << out;

    std::string cmd = "cd " + dir.path.string() + " && soffice -env:UserInstallation=file://" + dir.path.string() +
                      "/profile --headless --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false'"
                      " --outdir out stripped.xlsx >/dev/null 2>&1";
    ASSERT_EQ(run_command(cmd), 0);
    std::vector<std::vector<std::string>> rows = read_csv(read_file_text(dir.path / "out" / "stripped.csv"));
    ASSERT_GE(rows.size(), 7u);
    auto at = [&](size_t row, size_t col) { return col < rows[row].size() ? rows[row][col] : std::string(); };
    EXPECT_EQ(at(1, 3), "1.5");
    EXPECT_EQ(at(2, 3), "5");
    EXPECT_EQ(at(3, 3), "6.5");
    EXPECT_EQ(at(4, 3), "2.1667");
    EXPECT_EQ(at(5, 1), "yes");
    EXPECT_EQ(at(2, 0), "pears & \"figs\"");
    EXPECT_EQ(at(6, 0), "12");
}
