// Results that overflow or are not numbers at all are "#NUM!" on both evaluation paths, so
// ISNUMBER never calls them numbers and a save never writes an infinity; date functions
// refuse serials past the calendar's last day, 9999-12-31.
#include <gtest/gtest.h>

#include "support/formula_harness.h"

namespace {

struct PathCase {
    const char* formula;
    const char* expected;
};

void check_both_paths(std::initializer_list<PathCase> cases) {
    for (bool with_programs : {false, true}) {
        Workbook wb;
        wb.sheets.push_back(new_sheet("Sheet1", 1, 1));
        type_cell(wb, "A1", "1E308");
        type_cell(wb, "A2", "2958465");  // 9999-12-31
        uint32_t row = 1;
        for (const PathCase& c : cases) {
            std::string ref = "AZ" + std::to_string(row++);
            type_cell(wb, ref, c.formula);
            EXPECT_EQ(eval_cell_text(wb, ref, with_programs), c.expected)
                << "formula: " << c.formula << (with_programs ? " (programs)" : " (tree)");
        }
    }
}

TEST(NonFinite, OverflowIsNumError) {
    check_both_paths({
        {"=EXP(1E6)", "#NUM!"},
        {"=10^400", "#NUM!"},
        {"=1E308*10", "#NUM!"},
        {"=A1*10", "#NUM!"},
        {"=A1+A1", "#NUM!"},
        {"=-A1-A1", "#NUM!"},
        {"=A1*10-A1*10", "#NUM!"},  // infinity minus infinity is not a number either
        {"=(A1*10)/(A1*10)", "#NUM!"},
        {"=A1*10>0", "#NUM!"},
        {"=ISNUMBER(EXP(1E6))", "FALSE"},
        {"=ISNUMBER(10^400)", "FALSE"},
        {"=ISERROR(1E308*10)", "TRUE"},
        {"=ISERR(A1*10)", "TRUE"},
        {"=POWER(10,400)", "#NUM!"},
        {"=PRODUCT(A1,10)", "#NUM!"},
        {"=SUM(A1,A1)", "#NUM!"},
        {"=IFERROR(A1*10,7)", "7"},
        {"=ISNUMBER(A1*1)", "TRUE"},  // the largest numbers stay numbers
    });
}

TEST(NonFinite, DatesEndWithTheCalendar) {
    check_both_paths({
        {"=YEAR(1E308)", "#NUM!"},
        {"=MONTH(2958466)", "#NUM!"},
        {"=DAY(2958466)", "#NUM!"},
        {"=YEAR(A2)", "9999"},
        {"=MONTH(A2)", "12"},
        {"=DAY(A2)", "31"},
        {"=YEAR(A2+1)", "#NUM!"},
        {"=WEEKDAY(2958466)", "#NUM!"},
        {"=EDATE(A2,1)", "#NUM!"},
        {"=EOMONTH(A2,0)", "2958465"},
    });
}

}  // namespace
