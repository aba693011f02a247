// Ordinary spreadsheet behaviour checked against gnumeric computing the same formulas
// (ssconvert --recalc, one run for the whole table).
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "support/formula_harness.h"
#include "support/test_support.h"

namespace {

// Inputs in column A, formulas in column B; every case is in the same sheet for both programs.
const CellInput INPUTS[] = {{"A1", "3"}, {"A2", "4"}, {"A4", "apple"}, {"A5", "Banana"}, {"A6", "=1/0"}, {"A7", "=NA()"}};

// Entry i goes to row i + 1 of column B in both programs, so position alone pairs the two results.
// No formula here reads column B, which lets entries be added or reordered freely. A3 is left out
// of the inputs on purpose of the table's empty-cell cases: =A1/A3 divides by an empty cell and
// =5-A3 subtracts one.
const char* const FORMULAS[] = {
    "=1+2", "=7-10", "=2*3.5", "=7/2", "=2^10", "=-2^2", "=10%", "=1+2*3", "=(1+2)*3", "=12/4/3", "=2*-3",
    "=A1+A2", "=A1*A2-A1/A2", "=A1/A3", "=1/0", "=0.1+0.2", "=1E15+1", "=-A1", "=A1%", "=5-A3",
    "=A1>A2", "=A1=3", "=A1<>A2", "=A1<=3", "=A2>=5", "=1<2", "=A4<A5", "=A4=\"APPLE\"", "=\"b\">\"a\"",
    "=\"abc\"<\"abd\"", "=\"a\"&\"b\"", "=A1&\"x\"", "=1&2", "=A4&A5", "=A1&A3&A2",
    "=A6+1", "=A7*2", "=A6&\"x\"", "=A7=1", "=-A6", "=1/0+NA()", "=NA()+1/0", "=A1+A7",
    "=IF(A1>2,\"big\",\"small\")", "=IF(A1<2,\"big\",\"small\")", "=IF(A6,1,2)", "=IFERROR(1/0,5)", "=IFERROR(A1,5)",
    "=IFNA(NA(),6)", "=IFNA(A6,6)", "=NOT(TRUE)", "=NOT(A1>5)", "=RIGHT(\"hello\",3)", "=RIGHT(\"hello\")",
    "=PI()*2", "=DAY(DATE(2024,2,29))", "=MONTH(DATE(2023,14,1))", "=YEAR(45351)", "=MONTH(45351)", "=DAY(45351)",
    "=DAY(EDATE(45322,1))", "=DAY(EOMONTH(45322,1))", "=MONTH(EOMONTH(45322,-2))", "=YEAR(DATE(2024,-1,1))",
    "=DAY(DATE(2024,1,0))", "=NA()",
};

// Escapes in one pass over the input, so the ampersand of an entity just written is not escaped
// again. Without it the '<' of =A1<=3 would open a tag.
std::string xml_escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

// Row and column count from 0: row 0, column 1 is B1.
void append_cell(std::string& xml, uint32_t row, uint32_t col, const std::string& text) {
    xml += "<gnm:Cell Row=\"" + std::to_string(row) + "\" Col=\"" + std::to_string(col) + "\">" + xml_escape(text) +
           "</gnm:Cell>";
}

// The same cells are built twice, as a Gnumeric XML file converted to CSV and as a Workbook
// evaluated here, then compared row by row.
TEST(EvalPeer, OrdinaryFormulasAgreeWithGnumeric) {
    if (!have_program("ssconvert")) GTEST_SKIP() << "ssconvert (gnumeric) is not installed";
    const size_t n = std::size(FORMULAS);
    std::string cells;
    // Constants go in as formulas, which the file format parses without type attributes.
    for (const CellInput& c : INPUTS) {
        auto a1 = parse_a1_cell(c.ref);
        std::string text = c.text;
        // The input 3 becomes =3, apple becomes ="apple", and =1/0 passes unchanged. An input
        // holding a double quote would end the string literal early.
        if (text[0] != '=') text = parse_number_text(text) ? "=" + text : "=\"" + text + "\"";
        append_cell(cells, (uint32_t)a1->row, (uint32_t)a1->col, text);
    }
    for (size_t i = 0; i < n; ++i) append_cell(cells, (uint32_t)i, 1, FORMULAS[i]);
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<gnm:Workbook xmlns:gnm=\"http://www.gnumeric.org/v10.dtd\">"
        "<gnm:SheetNameIndex><gnm:SheetName>Sheet1</gnm:SheetName></gnm:SheetNameIndex><gnm:Sheets><gnm:Sheet>"
        "<gnm:Name>Sheet1</gnm:Name><gnm:MaxCol>2</gnm:MaxCol><gnm:MaxRow>" +
        std::to_string(n + 1) + "</gnm:MaxRow><gnm:Cells>" + cells +
        "</gnm:Cells></gnm:Sheet></gnm:Sheets></gnm:Workbook>\n";
    TempDir dir;
    write_file_text(dir.path / "cases.gnumeric", xml);
    std::string log;
    // Standard error joins the log, so a failed conversion shows its message in the assertion.
    int rc = run_command("cd '" + dir.path.string() + "' && ssconvert --recalc cases.gnumeric out.csv 2>&1", &log);
    ASSERT_EQ(rc, 0) << log;
    auto rows = read_csv(read_file_text(dir.path / "out.csv"));
    // The loop below indexes rows up to n - 1, so a short CSV has to stop the test here.
    ASSERT_GE(rows.size(), n);

    Workbook wb;
    for (const CellInput& c : INPUTS) type_cell(wb, c.ref, c.text);
    for (size_t i = 0; i < n; ++i) {
        std::string ref = "B" + std::to_string(i + 1);
        type_cell(wb, ref, FORMULAS[i]);
        std::string ours = eval_cell_text(wb, ref);
        // A row with no second field counts as an empty result instead of being read out of range.
        std::string peer = rows[i].size() > 1 ? rows[i][1] : "";
        // A mismatch does not stop the loop, so one run reports every formula that differs.
        EXPECT_TRUE(same_result(ours, peer, 1e-12)) << FORMULAS[i] << ": ours " << ours << ", gnumeric " << peer;
    }
}

}  // namespace
