// Math, date and text functions against LibreOffice: the same formulas are written into
// one workbook by openpyxl, recalculated and converted to CSV by soffice in one call, and
// compared with our results. Only standard spreadsheet behaviour is here (rounding of
// values that are not binary ties, dates from 1900-03-01 on, month ends, WEEKDAY types,
// PROPER); our own rules where spreadsheets differ are tested in the other suites.
#include <gtest/gtest.h>

#include <cmath>

#include "formula/eval/value.h"
#include "support/formula_harness.h"
#include "support/test_support.h"

namespace {

const char* const kFormulas[] = {
    // rounding
    "=ROUND(3.14159,3)", "=ROUND(-3.14159,2)", "=ROUND(123456.789,-3)", "=ROUND(-123456.789,-2)",
    "=ROUNDUP(3.14159,2)", "=ROUNDUP(-3.14159,2)", "=ROUNDDOWN(-3.14159,3)", "=ROUNDDOWN(3.99,0)",
    "=TRUNC(-7.89,1)", "=TRUNC(7.89)", "=ROUND(1.05*(0.0284+0.0046)-0.0284,4)", "=ROUNDUP(0.1*3,1)",
    "=ROUNDDOWN(1-0.9,1)", "=ROUND(2.675,2)", "=ROUND(1.005,2)", "=ROUND(0.285,2)", "=ROUND(1/3,10)",
    "=ROUND(2/3,5)", "=ROUNDUP(2/3,5)", "=ROUNDDOWN(2/3,5)", "=ROUND(987654321.123456,4)",
    "=ROUND(0.000123456,6)", "=INT(-0.5)", "=INT(7.999)", "=MOD(10,3.3)", "=MOD(-7.5,2)", "=MOD(5.5,-2)",
    "=MOD(123456789,1000)",
    // other math
    "=LOG(1000)", "=LOG(8,2)", "=LN(10)", "=EXP(1)", "=SQRT(2)", "=POWER(2,0.5)", "=POWER(-2,3)",
    "=MEDIAN(1,2,3,4,5,6)", "=MEDIAN(7,1,5)", "=AVERAGE(1,2,4)", "=PRODUCT(1.5,-2,3)",
    "=NORMSDIST(1.96)", "=NORMSDIST(-1)", "=NORMSDIST(0.5)", "=NORMSDIST(3.3)", "=NORMSDIST(-7.5)",
    "=NORMSINV(0.975)", "=NORMSINV(0.01)", "=NORMSINV(0.9)", "=NORMSINV(0.999)",
    // dates from 1900-03-01 on
    "=DATE(1900,3,1)", "=DATE(2000,1,1)", "=DATE(2024,2,29)", "=DATE(2023,2,29)", "=DATE(2024,14,-5)",
    "=DATE(2024,0,1)", "=DATE(2024,-13,31)", "=DATE(9999,12,31)", "=DATE(2024,1,400)", "=DATE(1999,12,31.9)",
    "=YEAR(45351)", "=MONTH(45351)", "=DAY(45351)", "=YEAR(2958465)", "=MONTH(61)", "=DAY(61)",
    "=DAY(45351.99)", "=MONTH(36616)", "=DAY(36585)",
    // month ends
    "=EDATE(DATE(2024,1,31),1)", "=EDATE(DATE(2023,1,31),1)", "=EDATE(DATE(2024,2,29),12)",
    "=EDATE(DATE(2024,2,29),-12)", "=EDATE(DATE(2024,5,31),-3)", "=EDATE(DATE(2024,1,15),-25)",
    "=EDATE(DATE(2024,8,31),1)", "=EDATE(45351.75,1)", "=EDATE(DATE(2000,2,29),1200)",
    "=EOMONTH(DATE(2024,2,10),0)", "=EOMONTH(DATE(2023,2,10),0)", "=EOMONTH(DATE(2024,1,31),1)",
    "=EOMONTH(DATE(2024,12,31),-12)", "=EOMONTH(DATE(2000,2,1),0)", "=EOMONTH(DATE(2100,2,1),0)",
    "=EOMONTH(DATE(1900,3,1),11)", "=EOMONTH(DATE(2024,3,15),-14)", "=EOMONTH(45306.7,2)",
    // weekdays: one week of each type
    "=WEEKDAY(DATE(2024,1,14))", "=WEEKDAY(DATE(2024,1,15))", "=WEEKDAY(DATE(2024,1,16))",
    "=WEEKDAY(DATE(2024,1,17))", "=WEEKDAY(DATE(2024,1,18))", "=WEEKDAY(DATE(2024,1,19))",
    "=WEEKDAY(DATE(2024,1,20))", "=WEEKDAY(DATE(2024,1,14),2)", "=WEEKDAY(DATE(2024,1,15),2)",
    "=WEEKDAY(DATE(2024,1,16),2)", "=WEEKDAY(DATE(2024,1,17),2)", "=WEEKDAY(DATE(2024,1,18),2)",
    "=WEEKDAY(DATE(2024,1,19),2)", "=WEEKDAY(DATE(2024,1,20),2)", "=WEEKDAY(DATE(2024,1,14),3)",
    "=WEEKDAY(DATE(2024,1,15),3)", "=WEEKDAY(DATE(2024,1,16),3)", "=WEEKDAY(DATE(2024,1,17),3)",
    "=WEEKDAY(DATE(2024,1,18),3)", "=WEEKDAY(DATE(2024,1,19),3)", "=WEEKDAY(DATE(2024,1,20),3)",
    "=WEEKDAY(61)", "=WEEKDAY(61,2)", "=WEEKDAY(45306.9,3)",
    // text
    "=PROPER(\"hello wORLD-foo\")", "=PROPER(\"2nd street\")", "=PROPER(\"o'neil\")",
    "=PROPER(\"mcDONALD's bar\")", "=PROPER(\"\xC3\x89" "COLE \xC3\xA9L\xC3\x88VE\")", "=PROPER(\"x-ray_vision\")",
    "=PROPER(\"ab1cd ef.gh\")", "=PROPER(\"hello   world\")", "=PROPER(\"don't stop\")",
    "=UPPER(\"\xC3\xA0\xC3\xA9\xC3\xAE\xC3\xB5\xC3\xBC\")", "=LOWER(\"\xC3\x80\xC3\x89\xC3\x8E\xC3\x95\xC3\x9C\")",
    "=TRIM(\"  a   b  \")", "=LEN(\"h\xC3\xA9llo w\xC3\xB6rld\")", "=MID(\"h\xC3\xA9llo\",2,3)",
    "=SEARCH(\"LO\",\"hello\")", "=FIND(\"l\",\"hello\",4)", "=SUBSTITUTE(\"a-b-c-d\",\"-\",\"+\",3)",
    "=LEFT(\"\xC3\xA9t\xC3\xA9\",2)", "=CONCATENATE(\"a\",1.5,\"b\")", "=LEN(1/7)", "=REPT(\"ab\",3)",
};

std::vector<std::string> csv_lines(const std::string& csv) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < csv.size()) {
        size_t end = csv.find('\n', start);
        if (end == std::string::npos) end = csv.size();
        std::string line = csv.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// The one field of a CSV line (quoted when it holds a comma or quote).
std::string csv_field(const std::string& line) {
    if (line.size() < 2 || line.front() != '"') return line;
    std::string out;
    for (size_t i = 1; i + 1 < line.size(); ++i) {
        out += line[i];
        if (line[i] == '"') ++i;
    }
    return out;
}

TEST(FunctionsPeer, AgreeWithLibreOffice) {
    if (!have_program("soffice") || !have_program("python3")) GTEST_SKIP() << "soffice or python3 missing";
    if (run_command("python3 -c 'import openpyxl' 2>/dev/null") != 0) GTEST_SKIP() << "openpyxl missing";
    TempDir dir;
    std::string script = "import openpyxl\nwb = openpyxl.Workbook()\nws = wb.active\nfs = [\n";
    for (const char* f : kFormulas) script += "  " + py_string(f) + ",\n";
    // DATE results would be shown as dates: give them a plain number format.
    script += "]\nfor i, f in enumerate(fs, start=1):\n    c = ws.cell(row=i, column=1, value=f)\n"
              "    if f.startswith('=DATE('): c.number_format = '0.###############'\n"
              "wb.save(" + py_string((dir.path / "cases.xlsx").string()) + ")\n";
    write_file_text(dir.path / "make.py", script);
    ASSERT_EQ(run_command("python3 " + (dir.path / "make.py").string() + " 2>&1"), 0);
    // Comma, double quote, UTF-8, raw values rather than as shown.
    std::string cmd = "cd " + dir.path.string() + " && soffice -env:UserInstallation=file://" + dir.path.string() +
                      "/profile --headless --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false'"
                      " --outdir out cases.xlsx >/dev/null 2>&1";
    ASSERT_EQ(run_command(cmd), 0);
    std::vector<std::string> lines = csv_lines(read_file_text(dir.path / "out" / "cases.csv"));
    ASSERT_EQ(lines.size(), std::size(kFormulas));

    Workbook wb;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string ref = "A" + std::to_string(i + 1);
        type_cell(wb, ref, kFormulas[i]);
        std::string ours = eval_cell_text(wb, ref);
        std::string peer = csv_field(lines[i]);
        auto a = parse_number_text(ours), b = parse_number_text(peer);
        if (a && b) {
            // The peer writes 15 significant digits, and at most 20 decimals.
            EXPECT_NEAR(*a, *b, std::fabs(*b) * 2e-14 + 1e-19) << kFormulas[i] << ": ours " << ours << ", peer " << peer;
        } else {
            EXPECT_EQ(ours, peer) << kFormulas[i];
        }
    }
}

}  // namespace
