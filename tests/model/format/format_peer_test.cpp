// Format codes against LibreOffice: one workbook written by openpyxl, one
// value and code per row, converted once to CSV with the cells as shown.
// Only codes where our rules and the peer's agree are here; codes that
// differ on purpose (trailing-comma scaling, fractions, exponents) are tested
// against our own rules in number_format_test.cpp.
#include <gtest/gtest.h>

#include <cstdio>

#include "model/format/format_code.h"
#include "support/test_support.h"

namespace {

// Each table row becomes a tuple in a generated Python script, which stores the code as plain text
// in column A and the value under that number format in column B. One soffice run turns the
// workbook into CSV, and format_with_code must then give the same string as the second field of
// the matching line. Table row, sheet row and CSV line are matched by position alone, so the steps
// run in a fixed order and the counts are checked before any comparison.
struct PeerCase {
    // Used three times: as the text in column A, as the number format of column B and as the
    // argument of format_with_code.
    const char* code;
    double value;       // used when text is null
    // When set, it replaces the number in both the workbook and our own cell, and the row's value
    // is ignored.
    const char* text;   // a Text cell
};

// A code or text must not hold a line break, since the CSV is cut at newlines before quotes are
// read. A code starting with "=" would be stored by openpyxl as a formula. Calendar dates start at
// serial 61, 1 March 1900: LibreOffice has no 29 February 1900, which our rules show for 60, so
// the two disagree below that.
const PeerCase kCases[] = {
    {"0", 1234.5, nullptr},
    {"0", -2.5, nullptr},
    {"0.00", -1234.567, nullptr},
    {"0.00", 0.125, nullptr},
    {"#,##0", 1234567.4, nullptr},
    {"#,##0", 999.5, nullptr},
    {"#,##0.00", -1234.5, nullptr},
    {"#,##0.00", 1234567.891, nullptr},
    {"0%", 0.256, nullptr},
    {"0.00%", 0.12345, nullptr},
    {"0.00%", -0.5, nullptr},
    {"#,##0.00;(#,##0.00)", -1234.5, nullptr},
    {"#,##0.00;(#,##0.00)", 1234.5, nullptr},
    {"0;-0;\"zero\"", 0, nullptr},
    {"0;-0;\"zero\"", -7, nullptr},
    {"0;-0;\"zero\"", 7, nullptr},
    {"0.0;\"minus \"0.0", -2.25, nullptr},
    {"[Red]0.00", 3.14159, nullptr},
    {"[Blue]#,##0;[Red]-#,##0", -4321, nullptr},
    {"\"Total: \"#,##0", 5000, nullptr},
    {"0 \"kg\"", 12, nullptr},
    {"\\$#,##0.00", 1234.5, nullptr},
    {"yyyy-mm-dd", 45000.75, nullptr},
    {"yyyy-mm-dd", 61, nullptr},
    {"yyyy-mm-dd", 25569, nullptr},
    {"yyyy-mm-dd", 45351, nullptr},
    {"yyyy-mm-dd", 2958465, nullptr},
    {"mm/dd/yy", 45000.75, nullptr},
    {"mm/dd/yyyy", 61, nullptr},
    {"mmm", 45000.75, nullptr},
    {"mmmm yyyy", 36526, nullptr},
    {"dddd", 45000.75, nullptr},
    {"ddd", 61, nullptr},
    {"d mmmm yyyy", 45000.75, nullptr},
    {"dddd, d mmmm yyyy", 61, nullptr},
    {"d-mmm-yy", 44197, nullptr},
    {"h:mm AM/PM", 45000.75, nullptr},
    {"h:mm AM/PM", 45000.25, nullptr},
    {"h:mm AM/PM", 45000, nullptr},
    {"hh:mm:ss", 45000.75, nullptr},
    {"hh:mm:ss", 0.5 + 61.0 / 86400, nullptr},
    {"h:mm", 1.5, nullptr},
    {"mm:ss", 0.5 + 75.0 / 86400, nullptr},
    {"[h]:mm", 1.5, nullptr},
    {"[h]:mm:ss", 2.0 + 1.0 / 86400, nullptr},
    {"[mm]:ss", 1.5, nullptr},
    {"yyyy-mm-dd hh:mm", 45000.75, nullptr},
    {"General", 0.1 + 0.2, nullptr},
    {"@", 0, "plain text"},
    {"0;-0;0;\"Item \"@", 0, "abc"},
    // Conditions choose the section; a minus is drawn only in the first.
    {"[>100]0.0;[<=-100]-0.0;0.00", 150, nullptr},
    {"[>100]0.0;[<=-100]-0.0;0.00", -150, nullptr},
    {"[>100]0.0;[<=-100]-0.0;0.00", 50, nullptr},
    {"[>100]0.0;[<=-100]-0.0;0.00", -50, nullptr},
    {"[>100]0.0;[<=-100]-0.0;0.00", 0, nullptr},
    {"[<1000]0;[<1000000]0.0,\"K\";0.0,,\"M\"", 500, nullptr},
    {"[<1000]0;[<1000000]0.0,\"K\";0.0,,\"M\"", 5000, nullptr},
    {"[<1000]0;[<1000000]0.0,\"K\";0.0,,\"M\"", 5e6, nullptr},
    {"[<1000]0;[<1000000]0.0,\"K\";0.0,,\"M\"", -5000, nullptr},
    {"[<0]\"neg \"0;\"pos \"0", -5, nullptr},
    {"[<0]\"neg \"0;\"pos \"0", 0, nullptr},
    {"[>=100]\"big\";\"small\"", 100, nullptr},
    {"[>=100]\"big\";\"small\"", -100, nullptr},
    {"[=1]\"one\";0", 1, nullptr},
    {"[=1]\"one\";0", -2, nullptr},
    {"[>100]0", 50, nullptr},
    {"[>100]0", -150, nullptr},
    {"[<>0]0;\"zero\"", 0, nullptr},
    {"[<>0]0;\"zero\"", -3, nullptr},
    {"[>-10]\"p\"0;\"n\"0", -5, nullptr},
    {"[>0]\"p\"0;[<0]\"n\"0;\"z\"0", -5, nullptr},
    {"[>0]\"p\"0;[<0]\"n\"0;\"z\"0", 0, nullptr},
    {"[Red][<=100]0;[Blue][>100]0", -50, nullptr},
    {"[>100]0;[<-100]0", 5, nullptr},
    // A fill character is left out of the text (the grid repeats it).
    {"0*x", -5, nullptr},
    {"*-0", 5, nullptr},
    {"\"a\"*.0\"b\"", 5, nullptr},
    {"[<100]0.0*-", 5, nullptr},
    {"0_)", 5, nullptr},
    {"@*.", 0, "abc"},
    {"_($* #,##0.00_);_($* (#,##0.00);_($* \"-\"??_);_(@_)", 1234.5, nullptr},
    {"_($* #,##0.00_);_($* (#,##0.00);_($* \"-\"??_);_(@_)", 0, "txt"},
};

// Fields of one CSV line (double-quoted fields with "" escapes).
std::vector<std::string> csv_fields(const std::string& line) {
    std::vector<std::string> out;
    std::string cur;
    // Inside quotes a comma is data: "(1,234.50)" in quotes stays one field.
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quoted) {
            // The doubled quote has to be tested before the closing one, and ++i skips its second
            // half. The field "0 ""kg""" thus reads as 0 "kg".
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') { cur += '"'; ++i; }
            else if (c == '"') quoted = false;
            else cur += c;
        } else if (c == '"') quoted = true;
        else if (c == ',') { out.push_back(cur); cur.clear(); }
        else cur += c;
    }
    // No comma follows the last field, so it is added here. A value shown as nothing still yields
    // an empty second field.
    out.push_back(cur);
    return out;
}

TEST(FormatPeer, AgreesWithLibreOfficeAsShown) {
    if (!have_program("soffice") || !have_program("python3")) GTEST_SKIP() << "soffice or python3 missing";
    // Python can be present without openpyxl, so the import is tried separately and its absence
    // skips the test instead of failing it.
    if (run_command("python3 -c 'import openpyxl' 2>/dev/null") != 0) GTEST_SKIP() << "openpyxl missing";
    TempDir dir;
    std::string script = "import openpyxl\nwb = openpyxl.Workbook()\nws = wb.active\ncases = [\n";
    char buf[64];
    for (const PeerCase& c : kCases) {
        // 17 significant digits bring a double back unchanged, so Python stores the same value
        // that our formatter gets: 0.1 + 0.2 is written as 0.30000000000000004.
        std::snprintf(buf, sizeof buf, "%.17g", c.value);
        // Text goes in as a Python string, a number as a bare literal, which decides the type of
        // the cell openpyxl writes.
        script += "  (" + py_string(c.code) + ", " + (c.text ? py_string(c.text) : std::string(buf)) + "),\n";
    }
    // Sheet rows count from 1, so kCases[0] lands in row 1 and there is no header line to skip in
    // the CSV.
    script += "]\nfor i, (code, v) in enumerate(cases, start=1):\n"
              "    ws.cell(row=i, column=1, value=code)\n"
              "    c = ws.cell(row=i, column=2, value=v)\n"
              "    c.number_format = code\n"
              "wb.save(" + py_string((dir.path / "cases.xlsx").string()) + ")\n";
    write_file_text(dir.path / "make.py", script);
    ASSERT_EQ(run_command("python3 " + (dir.path / "make.py").string() + " 2>&1"), 0);
    // Separator, quote, UTF-8, from line 1, ..., save cell contents as shown.
    std::string cmd = "cd " + dir.path.string() + " && soffice -env:UserInstallation=file://" + dir.path.string() +
                      "/profile --headless --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true'"
                      " --outdir out cases.xlsx >/dev/null 2>&1";
    ASSERT_EQ(run_command(cmd), 0);
    std::string csv = read_file_text(dir.path / "out" / "cases.csv");
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < csv.size()) {
        size_t end = csv.find('\n', start);
        // A last line without a newline is still taken, while a final newline adds no extra empty
        // line.
        if (end == std::string::npos) end = csv.size();
        std::string line = csv.substr(start, end - start);
        // Left in place, a carriage return would become part of the second field and break the
        // comparison.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    // Stops the test here on a mismatch, as the loop below indexes kCases by line number.
    ASSERT_EQ(lines.size(), std::size(kCases));
    for (size_t i = 0; i < lines.size(); ++i) {
        const PeerCase& c = kCases[i];
        std::vector<std::string> f = csv_fields(lines[i]);
        ASSERT_EQ(f.size(), 2u) << lines[i];
        // The code read back from column A shows that the line belongs to this row and that
        // quoting survived the trip.
        EXPECT_EQ(f[0], c.code);
        // Dates are plain number cells too, so the code alone makes them show as dates.
        Cell cell = c.text ? Cell::make_text(c.text) : Cell::make_number(c.value);
        EXPECT_EQ(format_with_code(cell, c.code), f[1]) << c.code << " with " << (c.text ? c.text : std::to_string(c.value));
    }
}

}  // namespace
