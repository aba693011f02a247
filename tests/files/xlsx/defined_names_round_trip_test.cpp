// Defined names of a peer-written workbook: read, evaluated as the references they
// stand for, kept through edits and written back so that other programs compute the
// same (openpyxl reads the names, LibreOffice recalculates the saved file).
#include <gtest/gtest.h>

#include <map>

#include "files/load/open_file.h"
#include "files/save/save_workbook.h"
#include "formula/calc/recalc.h"
#include "model/format/display_text.h"
#include "model/workbook.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

static fs::path names_fixture() { return fs::path(QX_SOURCE_DIR) / "tests/files/fixtures/names.xlsx"; }

// The text of the cell at worksheet address (row, col), 0-based.
static std::string shown(const Sheet& s, uint64_t row, uint64_t col) {
    const Cell& c = cell_at(s, row - s.origin_row, col - s.origin_col);
    return c.kind == CellKind::Number ? general_number_text(c.number) : cell_display_text(c);
}

TEST(DefinedNamesFile, ReadEvaluatedFollowedAndWrittenBack) {
    Workbook wb;
    open_file(wb, names_fixture());
    ASSERT_FALSE(wb.error_notice) << *wb.error_notice;
    ASSERT_EQ(wb.defined_names.size(), 8u);
    EXPECT_EQ(wb.defined_names[0].name, "RevRange");
    EXPECT_EQ(wb.defined_names[0].text, "'Data Sheet'!$B$2:$B$5");
    EXPECT_EQ(wb.defined_names[5].name, "Greeting");
    EXPECT_TRUE(wb.defined_names[5].hidden);
    EXPECT_EQ(wb.defined_names[7].name, "Local");
    EXPECT_EQ(wb.defined_names[7].scope, "Other");
    recalc_all_sheets(wb);
    const Sheet& data = wb.sheets[0];
    const Sheet& other = wb.sheets[1];
    // The same values LibreOffice computes for the file; a name standing for OFFSET is
    // one the program cannot evaluate, shown as any unknown name is.
    EXPECT_EQ(shown(data, 0, 4), "460");
    EXPECT_EQ(shown(data, 1, 4), "260");
    EXPECT_EQ(shown(data, 2, 4), "420");
    EXPECT_EQ(shown(data, 3, 4), "25");
    EXPECT_EQ(shown(data, 4, 4), "hello world");
    {
        Workbook unknown;
        unknown.sheets.push_back(new_sheet("S", 1, 1));
        set_cell_from_input(unknown.sheets[0], 0, 0, "=NoSuchName");
        recalc_all_sheets(unknown);
        EXPECT_EQ(shown(data, 5, 4), shown(unknown.sheets[0], 0, 0));
    }
    EXPECT_EQ(shown(other, 0, 1), "14");
    EXPECT_EQ(cell_input_text(data, 0 - data.origin_row, 4 - data.origin_col), "=SUM(RevRange)");

    // An edit inside the named range reaches the formula, through the graph and after F9.
    set_cell_from_input(wb.sheets[0], 2 - data.origin_row, 1 - data.origin_col, "200");
    recalc_edited_range(wb, 0, 2 - data.origin_row, 1 - data.origin_col, 2 - data.origin_row, 1 - data.origin_col);
    EXPECT_EQ(shown(wb.sheets[0], 0, 4), "540");
    recalc_all_sheets(wb);
    EXPECT_EQ(shown(wb.sheets[0], 0, 4), "540");
    // Entering the shown formula again changes nothing.
    set_cell_from_input(wb.sheets[0], 0 - data.origin_row, 4 - data.origin_col, "=SUM(RevRange)");
    recalc_all_sheets(wb);
    EXPECT_EQ(shown(wb.sheets[0], 0, 4), "540");

    TempDir dir;
    ASSERT_EQ(save_workbook(wb, dir.path / "saved.xlsx"), std::nullopt);
    if (run_command("python3 -c 'import openpyxl' 2>/dev/null") == 0) {
        std::string out;
        int code = run_command("python3 " + std::string(QX_SOURCE_DIR) + "/tests/files/peers/openpyxl_same_book.py '" +
                                   names_fixture().string() + "' '" + (dir.path / "saved.xlsx").string() +
                                   "' sheets names formulas 2>&1",
                               &out);
        EXPECT_EQ(code, 0) << out;
    }
    if (have_program("soffice")) {
        std::string cmd = "cd " + dir.path.string() + " && soffice -env:UserInstallation=file://" + dir.path.string() +
                          "/profile --headless --convert-to csv --outdir out saved.xlsx >/dev/null 2>&1";
        ASSERT_EQ(run_command(cmd), 0);
        std::vector<std::vector<std::string>> rows = read_csv(read_file_text(dir.path / "out/saved.csv"));
        ASSERT_GE(rows.size(), 6u);
        const char* want[] = {"540", "260", "420", "25", "hello world", "200"};
        for (size_t r = 0; r < 6; ++r) {
            ASSERT_GE(rows[r].size(), 5u) << r;
            EXPECT_EQ(rows[r][4], want[r]) << "row " << r + 1;
        }
    }
}

// Names follow a sheet that is renamed or deleted, in the file written afterwards.
TEST(DefinedNamesFile, SavedWithoutTheirScopeSheet) {
    Workbook wb;
    open_file(wb, names_fixture());
    ASSERT_FALSE(wb.error_notice) << *wb.error_notice;
    wb.sheets.pop_back();  // "Other", as if deleted without the sheet commands
    TempDir dir;
    ASSERT_EQ(save_workbook(wb, dir.path / "s.xlsx"), std::nullopt);
    std::string out;
    ASSERT_EQ(run_command("cd " + dir.path.string() + " && unzip -p s.xlsx xl/workbook.xml", &out), 0);
    EXPECT_NE(out.find("<definedName name=\"RevRange\">&apos;Data Sheet&apos;!$B$2:$B$5</definedName>"), std::string::npos)
        << out;
    EXPECT_NE(out.find("<definedName name=\"Greeting\" hidden=\"1\">&quot;hello&quot;</definedName>"), std::string::npos)
        << out;
    EXPECT_NE(out.find("<definedName name=\"Moving\">OFFSET(&apos;Data Sheet&apos;!$B$2,1,0)</definedName>"),
              std::string::npos);
    EXPECT_EQ(out.find("Local"), std::string::npos) << "scoped to a sheet no longer there";
}

// LibreOffice's saves of the same book in its other formats: the names are read, a formula
// using one follows its cells, and an .xlsx save writes them (openpyxl reads them back).
TEST(DefinedNamesFile, ReadFromTheOtherFormats) {
    for (const char* file : {"names.ods", "names.xls"}) {
        SCOPED_TRACE(file);
        Workbook wb;
        open_file(wb, fs::path(QX_SOURCE_DIR) / "tests/files/fixtures" / file);
        ASSERT_FALSE(wb.error_notice) << *wb.error_notice;
        std::map<std::string, std::pair<std::string, std::string>> got;  // name: scope, text
        for (const DefinedName& n : wb.defined_names) got[n.name] = {n.scope, n.text};
        EXPECT_EQ(got["RevRange"], std::make_pair(std::string(), std::string("'Data Sheet'!$B$2:$B$5")));
        EXPECT_EQ(got["CostCol"], std::make_pair(std::string(), std::string("'Data Sheet'!$C:$C")));
        EXPECT_EQ(got["Rate"], std::make_pair(std::string(), std::string("0.25")));
        EXPECT_EQ(got["Greeting"], std::make_pair(std::string(), std::string("\"hello\"")));
        EXPECT_EQ(got["Local"], std::make_pair(std::string("Other"), std::string("Other!$A$1")));
        const Sheet& data = wb.sheets.at(0);
        EXPECT_EQ(cell_input_text(data, 0 - data.origin_row, 4 - data.origin_col), "=SUM(RevRange)");
        set_cell_from_input(wb.sheets[0], 2 - data.origin_row, 1 - data.origin_col, "200");
        recalc_edited_range(wb, 0, 2 - data.origin_row, 1 - data.origin_col, 2 - data.origin_row, 1 - data.origin_col);
        EXPECT_EQ(shown(wb.sheets[0], 0, 4), "540");
        EXPECT_EQ(shown(wb.sheets[0], 3, 4), "25");
        EXPECT_EQ(shown(wb.sheets[1], 0, 1), "14");

        if (run_command("python3 -c 'import openpyxl' 2>/dev/null") != 0) continue;
        TempDir dir;
        ASSERT_EQ(save_workbook(wb, dir.path / "saved.xlsx"), std::nullopt);
        std::string out;
        ASSERT_EQ(run_command("python3 -c \"import openpyxl, sys\n"
                              "wb = openpyxl.load_workbook(sys.argv[1])\n"
                              "print(wb.defined_names['RevRange'].attr_text, wb['Other'].defined_names['Local'].attr_text)\" '" +
                                  (dir.path / "saved.xlsx").string() + "' 2>&1",
                              &out),
                  0)
            << out;
        EXPECT_EQ(out, "'Data Sheet'!$B$2:$B$5 Other!$A$1\n");
    }
}
