// Formulas in the forms LibreOffice writes to .xlsx: whole columns and rows (Data!H:H,
// Data!2:3) and the literals as calls (TRUE(), FALSE()). LibreOffice computes a flat
// OpenDocument book and saves it as .xlsx; --bench on that file must compute every
// formula and agree with each stored value, and our own save must keep the texts.
#include <gtest/gtest.h>

#include <regex>

#include "files/load/open_file.h"
#include "files/save/save_workbook.h"
#include "model/workbook.h"
#include "support/test_support.h"

namespace {

// Path of the built program inside the build tree; the test runs it as a separate process.
const std::string k_exe = std::string(QX_BINARY_DIR) + "/src/tessarolune";

// Column J of Sheet1, one a row, in OpenDocument syntax.
const char* const ODF_FORMULAS[] = {
    "of:=ROUND(SUM([Data.H:.H])-[.F8];2)",
    "of:=COUNTIFS([Data.$C:.$C];[.$A13];[Data.$D:.$D];[.B$12])",
    "of:=COUNTA([Data.A:.A])-1",
    "of:=SUMIFS([Data.H:.H];[Data.C:.C];\"east\";[Data.D:.D];\">1\")",
    "of:=SUM([Data.H:.H])",
    "of:=INDEX([Data.H:.H];MATCH(\"id4\";[Data.A:.A];0))",
    "of:=INDEX([Data.$A:.$H];MATCH(\"id6\";[Data.$A:.$A];0);4)",
    "of:=VLOOKUP(\"id3\";[Data.A:.H];8;FALSE())",
    "of:=VLOOKUP(\"id3\";[Data.A:.H];8;TRUE())",
    "of:=IF(TRUE();1;2)",
    "of:=AND(TRUE();FALSE())",
    "of:=TRUE()",
    "of:=FALSE()",
    "of:=SUM([Data.2:.3])",
    "of:=COUNTA([Data.$1:.$1])",
    "of:=COUNTIF([Data.C:.C];\"west\")",
    "of:=SUMIF([Data.C:.C];\"west\";[Data.H:.H])",
    "of:=AVERAGEIFS([Data.H:.H];[Data.C:.C];\"east\")",
    "of:=MATCH(3;[Data.D:.D];0)",
};

// Formulas go into an attribute delimited by double quotes, and several hold quotes or a
// greater-than sign themselves. Each source character is looked at once, so the ampersand of an
// inserted entity is not escaped a second time.
std::string xml_attribute(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '"') out += "&quot;";
        else if (c == '>') out += "&gt;";
        else if (c == '<') out += "&lt;";
        else if (c == '&') out += "&amp;";
        else out += c;
    }
    return out;
}

// Seventeen significant digits bring a double back unchanged. The fixed text and the longest such
// number stay under 90 characters, well inside the buffer.
std::string float_cell(double v) {
    char buf[160];
    snprintf(buf, sizeof buf, "<table:table-cell office:value-type=\"float\" office:value=\"%.17g\"/>", v);
    return buf;
}
// The text is inserted without escaping, so callers must pass words free of markup characters, as
// the ids, regions and headings here are.
std::string text_cell(const std::string& s) {
    return "<table:table-cell office:value-type=\"string\"><text:p>" + s + "</text:p></table:table-cell>";
}

// Data has id in A, region in C, kind in D and amount in H, with the columns between left empty,
// so a whole-column range meets a text heading, eight values and then blanks.
std::string flat_ods() {
    std::string data = "<table:table table:name=\"Data\"><table:table-row>" + text_cell("id") +
                       "<table:table-cell/>" + text_cell("region") + text_cell("kind") +
                       "<table:table-cell table:number-columns-repeated=\"3\"/>" + text_cell("amount") +
                       "</table:table-row>";
    const char* regions[] = {"east", "west", "east", "north", "west", "east", "east", "south"};
    for (int i = 0; i < 8; ++i) {
        // Kinds run 1, 2, 3, 1, 2, 3, 1, 2 and amounts 10.25 to 82, which add up to 369; the first
        // formula is then 369 - 0.5 = 368.5. East with a kind above 1 is id3 and id6: 30.75 + 61.5
        // = 92.25.
        data += "<table:table-row>" + text_cell("id" + std::to_string(i + 1)) + "<table:table-cell/>" +
                text_cell(regions[i]) + float_cell(i % 3 + 1) +
                "<table:table-cell table:number-columns-repeated=\"3\"/>" + float_cell(10.25 * (i + 1)) +
                "</table:table-row>";
    }
    data += "</table:table>";
    // Sheet1: F8 = 0.5, B12 = 1, A13 = "east"; formulas in J1 ... J19.
    std::string sheet = "<table:table table:name=\"Sheet1\">";
    for (size_t r = 0; r < std::size(ODF_FORMULAS); ++r) {
        sheet += "<table:table-row>";
        std::string before;
        // The index counts from 0, so 7 is row 8. Each branch must fill exactly nine columns to
        // put the formula in J: here 5 empty, F8 and 3 empty; for row 12, 1 + 1 + 7; for row 13, 1
        // + 8.
        if (r == 7) before = "<table:table-cell table:number-columns-repeated=\"5\"/>" + float_cell(0.5) +
                             "<table:table-cell table:number-columns-repeated=\"3\"/>";
        else if (r == 11) before = "<table:table-cell/>" + float_cell(1) +
                                   "<table:table-cell table:number-columns-repeated=\"7\"/>";
        else if (r == 12) before = text_cell("east") + "<table:table-cell table:number-columns-repeated=\"8\"/>";
        else before = "<table:table-cell table:number-columns-repeated=\"9\"/>";
        // The cell carries a formula but no value, so the results stored in the .xlsx are
        // LibreOffice's own.
        sheet += before + "<table:table-cell table:formula=\"" + xml_attribute(ODF_FORMULAS[r]) + "\"/>";
        sheet += "</table:table-row>";
    }
    sheet += "</table:table>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
           "xmlns:of=\"urn:oasis:names:tc:opendocument:xmlns:of:1.2\" office:version=\"1.2\" "
           "office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\"><office:body><office:spreadsheet>" +
           data + sheet + "</office:spreadsheet></office:body></office:document>\n";
}

// The formula texts of Sheet1 as openpyxl reads them, "J1=..." one a line.
std::string peer_formulas(const std::filesystem::path& book) {
    // Loaded without data_only, openpyxl gives formula texts and not stored results. Rows are
    // walked in order, so two listings can be compared as whole strings.
    std::string script =
        "import openpyxl\n"
        "ws = openpyxl.load_workbook(" + py_string(book.string()) + ")['Sheet1']\n"
        "for row in ws.iter_rows():\n"
        "    for c in row:\n"
        "        if isinstance(c.value, str) and c.value.startswith('='): print(c.coordinate + c.value)\n";
    TempDir dir;
    write_file_text(dir.path / "read.py", script);
    std::string out;
    // An ASSERT cannot be used in a function that returns a value; on failure the test is marked
    // failed and goes on with whatever was printed.
    EXPECT_EQ(run_command("python3 '" + (dir.path / "read.py").string() + "'", &out), 0) << out;
    return out;
}

TEST(BenchLibreOfficeForms, WholeColumnsAndLiteralCallsComputeAndMatch) {
    if (!have_program("soffice")) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    TempDir dir;
    write_file_text(dir.path / "forms.fods", flat_ods());
    // A profile inside the temporary folder keeps the conversion apart from the user's own
    // LibreOffice settings and from an instance already running.
    ASSERT_EQ(run_command("cd '" + dir.path.string() + "' && soffice -env:UserInstallation=file://" +
                          (dir.path / "profile").string() + " --headless --convert-to xlsx --outdir '" +
                          dir.path.string() + "' forms.fods >/dev/null 2>&1"),
              0);
    std::filesystem::path book = dir.path / "forms.xlsx";
    ASSERT_TRUE(std::filesystem::exists(book));

    // The forms under test are the ones LibreOffice wrote.
    std::string written = peer_formulas(book);
    // Had LibreOffice rewritten the ranges or literals in another form, the checks below could
    // pass without testing these forms at all.
    for (const char* form : {"=ROUND(SUM(Data!H:H)-F8,2)", "=COUNTIFS(Data!$C:$C,$A13,Data!$D:$D,B$12)",
                             "=COUNTA(Data!A:A)-1", "=IF(TRUE(),1,2)", "=TRUE()", "FALSE())", "Data!2:3"})
        EXPECT_NE(written.find(form), std::string::npos) << form << " not in\n" << written;

    std::string out;
    // Run inside the temporary folder because --bench also writes bench_out.txt to its working
    // folder.
    ASSERT_EQ(run_command("cd '" + dir.path.string() + "' && '" + k_exe + "' --bench forms.xlsx 2>&1", &out), 0) << out;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex("engine: (\\d+) computable \\((\\d+) match Excel, (\\d+) differ\\), "
                                                     "(\\d+) unsupported")))
        << out;
    // The groups are computable, matching, differing and unsupported. All 19 formulas must be in
    // both of the first two, so one that was skipped fails the test just as a wrong result does.
    EXPECT_EQ(m[1], std::to_string(std::size(ODF_FORMULAS))) << out;
    EXPECT_EQ(m[2], std::to_string(std::size(ODF_FORMULAS))) << out;
    EXPECT_EQ(m[3], "0") << out;
    EXPECT_EQ(m[4], "0") << out;

    // Saved by us, the texts read back the same.
    Workbook wb = new_workbook_record();
    // Load errors arrive in the workbook's error notice, while the save below returns its error
    // directly; an empty one means success.
    open_file(wb, book);
    ASSERT_FALSE(wb.error_notice) << *wb.error_notice;
    std::filesystem::path ours = dir.path / "ours.xlsx";
    FileError saved = save_xlsx(wb, ours);
    ASSERT_FALSE(saved) << *saved;
    EXPECT_EQ(peer_formulas(ours), written);
}

}  // namespace
