// What a --run script saved, read by programs we did not write: openpyxl for
// values and formula texts, LibreOffice recalculating the formulas itself.
#include <gtest/gtest.h>

#include "macros/program_run.h"

// The script reaches Lua unprocessed because it is a raw string, so Lua itself turns \195\169 into
// the two UTF-8 bytes of é. Two inputs look like text but are not stored as text: ' =B3*C3' must
// become a formula despite its leading space, and '12' must be saved as the number 12. The width
// of 150 is checked later as 150 / 7, about 21.4 in openpyxl's units, with a tolerance of 1.5.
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
    // The 19 is the number of set calls: 4 + 4 + 4 in the first three rows, then 2, 1, 2 and 2.
    // The col_width call adds nothing to it.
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
    // The script compares types as well as values, because in Python True == 1 and 3 == 3.0 would
    // otherwise pass. With -W error a mere warning from Python or openpyxl fails the test too, and
    // 2>&1 puts the traceback into the failure message.
    ASSERT_EQ(run_command("cd " + dir.path.string() + " && python3 -W error check.py 2>&1", &out), 0) << out;

    // The profile folder lies inside the temporary directory, so the conversion neither reads nor
    // changes the user's own LibreOffice settings. The input is stripped.xlsx, which carries no
    // cached results, so the numbers in the CSV can only come from LibreOffice's own calculation.
    std::string cmd = "cd " + dir.path.string() + " && soffice -env:UserInstallation=file://" + dir.path.string() +
                      "/profile --headless --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false'"
                      " --outdir out stripped.xlsx >/dev/null 2>&1";
    ASSERT_EQ(run_command(cmd), 0);
    std::vector<std::vector<std::string>> rows = read_csv(read_file_text(dir.path / "out" / "stripped.csv"));
    // This has to stop the test when rows are missing, since at() below checks the column but not
    // the row.
    ASSERT_GE(rows.size(), 7u);
    // Indices are zero-based, so at(1, 3) is cell D2. A row shorter than asked for gives an empty
    // string, which fails the comparison instead of reading past the end.
    auto at = [&](size_t row, size_t col) { return col < rows[row].size() ? rows[row][col] : std::string(); };
    // Worked through: 3 * 0.5 = 1.5, 4 * 1.25 = 5, their sum is 6.5, and 6.5 / 3 rounded to four
    // places is 2.1667.
    EXPECT_EQ(at(1, 3), "1.5");
    EXPECT_EQ(at(2, 3), "5");
    EXPECT_EQ(at(3, 3), "6.5");
    EXPECT_EQ(at(4, 3), "2.1667");
    EXPECT_EQ(at(5, 1), "yes");
    EXPECT_EQ(at(2, 0), "pears & \"figs\"");
    EXPECT_EQ(at(6, 0), "12");
}

// The four-sheet three-statement model of the analysis fixtures, its quarterly growth
// rates changed by a --run script and saved: LibreOffice, recalculating the saved file on
// load, agrees with every cached result we wrote. Once on the file as LibreOffice saved it
// (with its results), once on a copy openpyxl wrote without results.
TEST(LuaPeers, LibreOfficeAgreesWithARunOnTheThreeStatementModel) {
    if (run_command("python3 -c 'import openpyxl' 2>/dev/null") != 0) GTEST_SKIP() << "openpyxl missing";
    if (!have_program("soffice")) GTEST_SKIP() << "soffice missing";
    TempDir dir;
    // The path is used in commands that first change into the temporary folder, so a relative
    // source directory would not be found.
    const std::string model = std::string(QX_SOURCE_DIR) + "/tests/analysis/fixtures/three_statement.xlsx";
    // openpyxl loads formulas as text by default and writes them back without results, so this
    // load and save is enough to make bare.xlsx a copy with formulas only.
    write_file_text(dir.path / "strip.py", "import openpyxl, sys\nopenpyxl.load_workbook(sys.argv[1]).save('bare.xlsx')\n");
    std::string out;
    ASSERT_EQ(run_command("cd " + dir.path.string() + " && python3 strip.py '" + model + "' 2>&1", &out), 0) << out;
    // The loop writes 0.03 to 0.10 into C3:J3 of the Assumptions sheet, which is selected first so
    // that set reaches the right sheet.
    write_file_text(dir.path / "growth.zzz",
                    "select_sheet('Assumptions')\n"
                    "for c = 3, 10 do set(3, c, 0.01 * c) end\n");
    // Recalculate on load, whatever values the file carries.
    std::filesystem::create_directories(dir.path / "profile" / "user");
    // This must exist before the first soffice start, because the conversions below use this same
    // folder as their profile. Without the setting LibreOffice could keep the results stored in
    // the file, and the comparison would then only hold our values against themselves.
    write_file_text(dir.path / "profile" / "user" / "registrymodifications.xcu",
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
                    "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
                    "<item oor:path=\"/org.openoffice.Office.Calc/Formula/Load\"><prop oor:name=\"OOXMLRecalcMode\" "
                    "oor:op=\"fuse\"><value>0</value></prop></item>\n"
                    "</oor:items>\n");
    // The file we saved is loaded twice, once to find the formula cells and once for their
    // results. Numbers may differ by 1e-9 relative to LibreOffice's value, but the scale never
    // drops below 1: at 2000000 the limit is 0.002, at 0.5 it is 1e-9. Other results must be
    // equal. The changed count compares with the original model, so a run that left the old
    // results in place cannot pass by agreement alone.
    write_file_text(dir.path / "compare.py", R"PY(
import sys, openpyxl
ours_path, theirs_path, original = sys.argv[1:4]
formulas = openpyxl.load_workbook(ours_path)
ours = openpyxl.load_workbook(ours_path, data_only=True)
theirs = openpyxl.load_workbook(theirs_path, data_only=True)
before = openpyxl.load_workbook(original, data_only=True)
compared = changed = 0
bad = []
for ws in formulas.worksheets:
    for row in ws.iter_rows():
        for c in row:
            if not (isinstance(c.value, str) and c.value.startswith("=")):
                continue
            a, b = ours[ws.title][c.coordinate].value, theirs[ws.title][c.coordinate].value
            compared += 1
            if isinstance(a, (int, float)) and isinstance(b, (int, float)):
                if abs(a - b) > 1e-9 * max(1.0, abs(b)):
                    bad.append((ws.title, c.coordinate, a, b))
            elif a != b:
                bad.append((ws.title, c.coordinate, a, b))
            if before[ws.title][c.coordinate].value != a:
                changed += 1
assert not bad, bad[:10]
print(compared, changed > 100)
)PY");
    for (const char* input : {"model", "bare"}) {
        SCOPED_TRACE(input);
        std::string from = std::string(input) == "model" ? model : (dir.path / "bare.xlsx").string();
        std::string saved = std::string(input) + "_run.xlsx";
        ProgramRun r = run_program_in(dir.path, {"--run", "growth.zzz", from, "--save", saved});
        ASSERT_EQ(r.code, 0) << r.err;
        std::string cmd = "cd " + dir.path.string() + " && soffice -env:UserInstallation=file://" + dir.path.string() +
                          "/profile --headless --convert-to xlsx --outdir lo " + saved + " >/dev/null 2>&1";
        ASSERT_EQ(run_command(cmd), 0);
        // The string is shared with the strip step and the previous pass, and its whole content is
        // compared below, so it starts empty.
        out.clear();
        ASSERT_EQ(run_command("cd " + dir.path.string() + " && python3 compare.py " + saved + " lo/" + saved + " '" +
                                  model + "' 2>&1",
                              &out),
                  0)
            << out;
        // The exact count of compared formulas catches a save that dropped some of them, which the
        // script alone would not notice because it only visits the formulas it finds.
        EXPECT_EQ(out, "272 True\n");
    }
}
