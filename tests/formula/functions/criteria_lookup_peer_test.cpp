// Ordinary criteria and lookup formulas checked against LibreOffice computing the same
// sheet (a flat OpenDocument file converted to CSV in one run, wildcards switched on).
// Only cases where the usual rules and ours agree are here: the deliberate differences
// (number texts, booleans and errors in criteria, empty-text formulas) are tested in
// criteria_test.cpp and lookup_test.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <regex>

#include "support/formula_harness.h"
#include "support/test_support.h"

namespace {

// Writes these inputs and the formulas below into one flat spreadsheet, lets LibreOffice convert
// it to CSV, and compares each formula's result with our evaluator's. Both sides are built from
// the same two tables. Formula i sits in column G of row i + 1, and that position is the only link
// between a CSV line and its formula. odf_formula and xml_escape rewrite the formula for the peer,
// while our side takes it as it stands. The test is skipped where soffice isn't installed.
const CellInput INPUTS[] = {
    {"A1", "1"},     {"A2", "2"},     {"A3", "3"},      {"A4", "4"},      {"A5", "5"},     {"A6", "6"},
    {"A7", "7"},     {"A8", "8"},     {"B1", "10"},     {"B2", "20"},     {"B3", "30"},    {"B4", "40"},
    {"B5", "50"},    {"B6", "60"},    {"B7", "70"},     {"B8", "80"},     {"C1", "east"},  {"C2", "west"},
    {"C3", "East"},  {"C4", "north"}, {"C5", "west"},   {"C6", "east"},   {"C7", "south"}, {"C8", "WEST"},
    {"D1", "apple"}, {"D2", "banana"}, {"D3", "cherry"}, {"D4", "*"},     {"D5", "date"},  {"D6", "fig"},
    {"D7", "grape"}, {"D8", "Banana"},
};

// Example: the SUMIFS over "west" and "<8" adds B2 and B5 to 70; C8 matches in spite of its
// capitals, but A8 is 8. HLOOKUP over A1:H1 takes in G1, which holds the first formula and gives
// 6, so a first formula giving 3 would change that lookup.
const char* const FORMULAS[] = {
    "=COUNTIF(A1:A8,\">=3\")", "=COUNTIF(A1:A8,\"<>4\")", "=COUNTIF(A1:A8,4)", "=COUNTIF(A1:A8,\"=4\")",
    "=COUNTIF(A1:A8,\"<3.5\")", "=COUNTIF(A1:A8,\">8\")", "=COUNTIF(C1:C8,\"east\")", "=COUNTIF(C1:C8,\"e*\")",
    "=COUNTIF(C1:C8,\"?est\")", "=COUNTIF(C1:C8,\"<>east\")", "=COUNTIF(D1:D8,\"*an*\")", "=COUNTIF(D1:D8,\"~*\")",
    "=COUNTIF(D1:D8,\"*\")", "=COUNTIF(D1:D8,\"b?nana\")", "=COUNTIF(C1:C8,\">s\")", "=COUNTIF(C1:C8,C2)",
    "=COUNTIFS(A1:A8,\">2\",C1:C8,\"west\")", "=COUNTIFS(A1:A8,\">2\",A1:A8,\"<7\")",
    "=SUMIF(C1:C8,\"east\",B1:B8)", "=SUMIF(A1:A8,\">4\")", "=SUMIF(A1:A8,\">4\",B1:B8)",
    "=SUMIF(D1:D8,\"*an*\",A1:A8)", "=SUMIFS(B1:B8,C1:C8,\"west\",A1:A8,\"<8\")",
    "=SUMIFS(B1:B8,C1:C8,\"e*\",A1:A8,\">1\")", "=AVERAGEIF(C1:C8,\"e*\",B1:B8)", "=AVERAGEIF(A1:A8,\">6\")",
    "=AVERAGEIFS(B1:B8,A1:A8,\">=2\",C1:C8,\"<>north\")", "=AVERAGEIF(A1:A8,\">100\")",
    "=SUMPRODUCT(A1:A8,B1:B8)", "=SUMPRODUCT(A1:B8)", "=SUMPRODUCT(A1:A4,B5:B8,A5:A8)",
    "=COUNTA(C1:D8)", "=COUNTBLANK(A1:E8)", "=COUNTA(A1:E8)",
    "=MATCH(5,A1:A8,0)", "=MATCH(4.5,A1:A8,1)", "=MATCH(4.5,A1:A8)", "=MATCH(\"b*\",D1:D8,0)",
    "=MATCH(\"GRAPE\",D1:D8,0)", "=MATCH(9,A1:A8,0)", "=MATCH(0,A1:A8,1)",
    "=INDEX(A1:D8,3,4)", "=INDEX(A1:D8,6,2)", "=INDEX(B1:B8,5)", "=INDEX(A1:D1,3)",
    "=VLOOKUP(3,A1:D8,4,FALSE)", "=VLOOKUP(3.7,A1:D8,2,TRUE)", "=VLOOKUP(3.7,A1:D8,2)", "=VLOOKUP(9.5,A1:B8,2)",
    "=VLOOKUP(\"fig\",D1:D8,1,FALSE)", "=VLOOKUP(0.5,A1:B8,2)", "=VLOOKUP(9,A1:B8,2,FALSE)",
    "=HLOOKUP(3,A1:H1,1,FALSE)", "=HLOOKUP(\"east\",C1:C8,3,FALSE)",
    "=INDEX(B1:B8,MATCH(\"south\",C1:C8,0))",
};

// One pass over the characters, so the ampersand of an entity just written is never escaped again.
// The quote has to be covered because formulas go into a double-quoted attribute.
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

// Our formula text in the OpenDocument syntax: [.A1:.B2] references and ";" separators.
std::string odf_formula(const std::string& f) {
    // Capitals followed by digits count as a reference, so a function name of that shape would be
    // rewritten as well and can't be used in the formula table.
    static const std::regex ref("\\b([A-Z]+[0-9]+)(:([A-Z]+[0-9]+))?\\b");
    std::string out = "of:";
    std::string plain;
    bool quoted = false;
    // Converts the text gathered since the last quoted part. References and commas inside quotes
    // never get here, so a criterion such as "<8" reaches the peer unchanged.
    auto flush = [&] {
        std::string converted = std::regex_replace(plain, ref, "[.$1$2]");
        // The first replacement turns A1:A8 into [.A1:A8]; this one adds the second dot, giving
        // [.A1:.A8]. A single cell has no colon and stays as [.C2].
        converted = std::regex_replace(converted, std::regex(":([A-Z]+[0-9]+)\\]"), ":.$1]");
        for (char c : converted) out += c == ',' ? ';' : c;
        plain.clear();
    };
    for (char c : f) {
        if (c == '"') {
            // Only an opening quote needs the flush, since nothing is gathered while inside
            // quotes.
            if (!quoted) flush();
            quoted = !quoted;
            out += c;
        } else if (quoted) {
            out += c;
        } else {
            plain += c;
        }
    }
    // Without this the text after the last quote, such as ",C1:C8)", would be lost.
    flush();
    return out;
}

TEST(CriteriaLookupPeer, AgreeWithLibreOffice) {
    if (!have_program("soffice")) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    const size_t n = std::size(FORMULAS);
    // Cells by row and column: inputs as typed values, formulas in column G.
    std::map<uint64_t, std::map<uint64_t, std::string>> cells;
    for (const CellInput& c : INPUTS) {
        auto a1 = parse_a1_cell(c.ref);
        std::string text = c.text;
        // The type is fixed here rather than left to the peer: "1" becomes a float cell, "*" a
        // string cell.
        cells[a1->row][a1->col] = parse_number_text(text)
                                      ? "<table:table-cell office:value-type=\"float\" office:value=\"" + text + "\"/>"
                                      : "<table:table-cell office:value-type=\"string\"><text:p>" + xml_escape(text) +
                                            "</text:p></table:table-cell>";
    }
    for (size_t i = 0; i < n; ++i)
        cells[i][6] = "<table:table-cell table:formula=\"" + xml_escape(odf_formula(FORMULAS[i])) + "\"/>";
    std::string rows;
    // Indexing a missing row creates it empty, so it is still written and later rows keep their
    // numbers. The last key doesn't move, because no row beyond it is added.
    for (uint64_t r = 0; r <= cells.rbegin()->first; ++r) {
        rows += "<table:table-row>";
        uint64_t next = 0;
        for (const auto& [col, xml] : cells[r]) {
            // Fills the gap before a cell: in row 1 the inputs end at D, so E and F are written
            // empty before G.
            for (; next < col; ++next) rows += "<table:table-cell/>";
            rows += xml;
            next = col + 1;
        }
        rows += "</table:table-row>\n";
    }
    // The calculation settings make the peer ignore case, match whole cells and read * and ? as
    // wildcards, which the comparison depends on.
    std::string doc =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:of=\"urn:oasis:names:tc:opendocument:xmlns:of:1.2\" office:version=\"1.2\" "
        "office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\"><office:body><office:spreadsheet>"
        "<table:calculation-settings table:case-sensitive=\"false\" "
        "table:search-criteria-must-apply-to-whole-cell=\"true\" table:use-wildcards=\"true\" "
        "table:use-regular-expressions=\"false\"/><table:table table:name=\"Sheet1\">" +
        rows + "</table:table></office:spreadsheet></office:body></office:document>\n";
    TempDir dir;
    write_file_text(dir.path / "cases.fods", doc);
    std::string log;
    // The profile inside the temporary directory keeps the run apart from the user's settings and
    // from an office that is already open.
    int rc = run_command("cd '" + dir.path.string() + "' && soffice -env:UserInstallation=file://" + dir.path.string() +
                             "/profile --headless --convert-to csv cases.fods 2>&1",
                         &log);
    ASSERT_EQ(rc, 0) << log;
    auto out = read_csv(read_file_text(dir.path / "cases.csv"));
    // The loop below indexes the CSV by formula number, so a short output has to stop the test
    // here.
    ASSERT_GE(out.size(), n) << log;

    Workbook wb;
    for (const CellInput& c : INPUTS) type_cell(wb, c.ref, c.text);
    for (size_t i = 0; i < n; ++i) {
        std::string ref = "G" + std::to_string(i + 1);
        type_cell(wb, ref, FORMULAS[i]);
        std::string ours = eval_cell_text(wb, ref);
        // A CSV line with fewer than seven fields counts as an empty result instead of being read
        // past its end.
        std::string peer = out[i].size() > 6 ? out[i][6] : "";
        EXPECT_TRUE(same_result(ours, peer, 1e-9)) << FORMULAS[i] << ": ours " << ours << ", LibreOffice " << peer;
    }
}

}  // namespace
