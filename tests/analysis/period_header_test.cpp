// Period headers: the grammar's forms and refusals, and every period end from 1900
// to 2120 checked against Python's datetime.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "analysis/period_header.h"
#include "support/test_support.h"

namespace {

// Runs header texts through the period parser and checks the kind of period, the day serial of its
// end, the marker letter and whether the header is explicit. A table covers accepted and refused
// forms, with a null granularity for a refusal, in which case the other columns are not read.
// Further tests cover trimming and the length limit, then the year reader on its own. The last one
// sweeps the whole year range and leaves the calendar arithmetic to Python.
struct HeaderCase {
    const char* text;
    const char* granularity;  // nullptr: no header
    double date;
    char marker;  // 0: none
    bool is_explicit;
};

// Dates are serials of the period's last day: 45657 is 2024-12-31. Years run from 1900 to 2120,
// and two digits up to 69 mean 20xx, from 70 on 19xx. A bare four-digit year is accepted but not
// explicit; a marker makes it so, and two bare digits need one. A split year ends in its second
// year, which must equal the first or follow it: "99/00" ends on 2000-12-31, while "2023/25" is
// refused.
const HeaderCase HEADER_CASES[] = {
    {"2024-12-31", "day", 45657, 0, true},
    {"2024-02-30", nullptr, 0, 0, false},
    {"2024-01-31A", nullptr, 0, 0, false},
    {"2024-+1-31", "day", 45322, 0, true},  // a plus sign is read in an ISO field
    {"FY2024", "year", 45657, 0, true},
    {"FY24", "year", 45657, 0, true},
    {"fy 24", "year", 45657, 0, true},
    {"FY'24", "year", 45657, 0, true},
    {"FY\xe2\x80\x99" "24", "year", 45657, 0, true},
    {"FY-24", "year", 45657, 0, true},
    {"CY2023", "year", 45291, 0, true},
    {"FY - 24", nullptr, 0, 0, false},
    {"2024", "year", 45657, 0, false},
    {"24", nullptr, 0, 0, false},
    {"24A", "year", 45657, 'A', true},
    {"2025e", "year", 46022, 'E', true},
    {"2024 P", "year", 45657, 'P', true},
    {"0024", "year", 45657, 0, false},
    {"Q1 2024", "quarter", 45382, 0, true},
    {"3Q23", "quarter", 45199, 0, true},
    {"q4 fy", nullptr, 0, 0, false},
    {"Q5 2024", nullptr, 0, 0, false},
    {"Q0 2024", nullptr, 0, 0, false},
    {"Q1", nullptr, 0, 0, false},
    {"Q2 2024E", "quarter", 45473, 'E', true},
    {"FYQ3 24", "quarter", 45565, 0, true},
    {"H1 2024", "half", 45473, 0, true},
    {"1H24", "half", 45473, 0, true},
    {"2H 2024F", "half", 45657, 'F', true},
    {"H3 24", nullptr, 0, 0, false},
    {"Dec-24", "month", 45657, 0, true},
    {"December 2024", "month", 45657, 0, true},
    {"dec24", "month", 45657, 0, true},
    {"Dec'24", "month", 45657, 0, true},
    {"Sept 2023", "month", 45199, 0, true},
    {"Feb 2024", "month", 45351, 0, true},
    {"Feb 1900", "month", 59, 0, true},  // month ends follow the Gregorian calendar
    {"June", nullptr, 0, 0, false},      // its E is no marker: JUN does not end with a digit
    {"Jun", nullptr, 0, 0, false},
    {"Decembers 2024", nullptr, 0, 0, false},
    {"Total 2024", nullptr, 0, 0, false},
    {"Jun-25A", "month", 45838, 'A', true},
    {"2023/24", "fiscal_year", 45657, 0, true},
    {"2023-24", "fiscal_year", 45657, 0, true},
    {"FY23/24", "fiscal_year", 45657, 0, true},
    {"23 / 24E", "fiscal_year", 45657, 'E', true},
    {"2024/24", "fiscal_year", 45657, 0, true},
    {"99/00", "fiscal_year", 36891, 0, true},
    {"2023/25", nullptr, 0, 0, false},
    {"2023/2024", nullptr, 0, 0, false},
    {"1850/51", nullptr, 0, 0, false},
    {"1899", nullptr, 0, 0, false},
    {"2121", nullptr, 0, 0, false},
    {"1900", "year", 366, 0, false},
    {"2120", "year", 80720, 0, false},
    {"69A", "year", 62093, 'A', true},
    {"70A", "year", 25933, 'A', true},
    {"  FY2024  ", "year", 45657, 0, true},
    {"\xe3\x80\x80Q1 2024\xc2\xa0", "quarter", 45382, 0, true},
    {"", nullptr, 0, 0, false},
    {"   ", nullptr, 0, 0, false},
    {"A", nullptr, 0, 0, false},
    {"FY", nullptr, 0, 0, false},
    {"123456789012345678902024", nullptr, 0, 0, false},   // 24 bytes, not a form
    {"December 2024           E", nullptr, 0, 0, false},  // 25 bytes after trimming
};

TEST(PeriodHeader, FormsAndRefusals) {
    for (const HeaderCase& c : HEADER_CASES) {
        SCOPED_TRACE(c.text);
        std::optional<PeriodHeader> h = parse_period_header(c.text);
        if (!c.granularity) {
            // The streamed part runs only when the expectation fails, which is when h holds a
            // value, so reading through it is valid.
            EXPECT_FALSE(h) << h->granularity;
            continue;
        }
        // Stops the test at the first header that is wrongly refused, because the lines below read
        // through h. The trace names the text.
        ASSERT_TRUE(h);
        EXPECT_EQ(h->granularity, c.granularity);
        EXPECT_EQ(h->date, c.date);
        // A missing marker becomes 0, the value the table uses for none.
        EXPECT_EQ(h->marker.value_or(0), c.marker);
        EXPECT_EQ(h->is_explicit, c.is_explicit);
    }
}

// The kept text has its own case and its curly apostrophe, while the marker is reported in upper
// case. The literals are split after \x99 so that the escape does not take in the digits 24.
TEST(PeriodHeader, TextIsTrimmedButOtherwiseKept) {
    std::optional<PeriodHeader> h = parse_period_header(" \t fy\xe2\x80\x99" "24e \n");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->text, "fy\xe2\x80\x99" "24e");
    EXPECT_EQ(h->marker, 'E');
    // 24 bytes after trimming is accepted, blanks around it do not count.
    std::string long_header = "   December         2024   ";
    ASSERT_EQ(std::string("December         2024").size(), 21u);
    EXPECT_TRUE(parse_period_header(long_header));
    // The limit applies after trimming: this text is 28 bytes long as passed, but 24 without the
    // outer blanks. It also shows that a run of blanks may stand between month and year.
    EXPECT_TRUE(parse_period_header("  December            2024  "));   // 24 bytes inside
    EXPECT_FALSE(parse_period_header("  December             2024  "));  // 25 bytes inside
}

// The year reader skips blanks and one separator such as a dash, apostrophe or slash, then wants
// exactly two or four digits; blanks may follow. Letters make it fail, so " FY24" gives none. 0
// can stand for no year because valid years start at 1900.
TEST(PeriodHeader, HeaderYearForms) {
    struct YearCase {
        const char* text;
        uint32_t year;  // 0: none
    };
    const YearCase cases[] = {
        {" 2024", 2024}, {"-24", 2024}, {"'24", 2024}, {" '24", 2024}, {"2024", 2024}, {" 24", 2024},
        {"/ 99", 1999},  {"69", 2069},  {"70", 1970},  {"0024", 2024}, {" FY24", 0},   {"", 0},
        {"2", 0},        {"202", 0},    {"20245", 0},  {"1899", 0},    {"2121", 0},    {"24 ", 2024},
    };
    for (const YearCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_header_year(c.text).value_or(0), c.year);
    }
    // Every spelling of the first quarter of 2024 reads the same.
    for (const char* t : {"Q1 2024", "Q1-24", "Q1'24", "Q1 \xe2\x80\x99" "24", "Q12024", "1Q24", "1Q 2024"}) {
        SCOPED_TRACE(t);
        std::optional<PeriodHeader> h = parse_period_header(t);
        ASSERT_TRUE(h);
        EXPECT_EQ(h->granularity, "quarter");
        EXPECT_EQ(h->date, 45382);
    }
    // FY is refused between quarter and year, although the table accepts it in front of the
    // quarter, as in "FYQ3 24".
    EXPECT_FALSE(parse_period_header("Q1 FY24"));
}

// The serial of every month, quarter and year end the grammar can name, against the
// day count Python's datetime gives from 1899-12-30.
TEST(PeriodHeader, PeriodEndsAgreeWithPythonDatetime) {
    if (!have_program("python3")) GTEST_SKIP() << "python3 missing";
    static const char* const MONTHS[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::string lines;
    // 19 headers for each of 221 years: 12 months, 4 quarters, 2 halves and the full year, 4199
    // lines in all.
    for (int y = 1900; y <= 2120; ++y) {
        // The assertion returns from the lambda only, so a refused header is reported and left out
        // while the sweep goes on.
        auto add = [&](const std::string& text, int month) {
            std::optional<PeriodHeader> h = parse_period_header(text);
            ASSERT_TRUE(h) << text;
            // The text goes last because it contains blanks; the script splits at the first three
            // only.
            lines += std::to_string(y) + " " + std::to_string(month) + " " + std::to_string((long long)h->date) + " " +
                     text + "\n";
        };
        for (int m = 1; m <= 12; ++m) add(std::string(MONTHS[m - 1]) + " " + std::to_string(y), m);
        // The second argument is the month in which the period ends: Q2 gives 6, H2 gives 12.
        for (int q = 1; q <= 4; ++q) add("Q" + std::to_string(q) + " " + std::to_string(y), 3 * q);
        for (int h = 1; h <= 2; ++h) add("H" + std::to_string(h) + " " + std::to_string(y), 6 * h);
        add("FY" + std::to_string(y), 12);
    }
    TempDir dir;
    write_file_text(dir.path / "ends.txt", lines);
    // The script finds the month's last day and counts days from 1899-12-30. Spreadsheet serials
    // count a 29 February 1900 that never existed, so dates before 1 March 1900 are one lower: 28
    // February is 60 days on, but its serial is 59.
    write_file_text(dir.path / "check.py",
                    "import calendar, datetime, sys\n"
                    "bad = 0\n"
                    "for line in open(sys.argv[1]):\n"
                    "    y, m, serial, text = line.rstrip('\\n').split(' ', 3)\n"
                    "    y, m, serial = int(y), int(m), int(serial)\n"
                    "    d = datetime.date(y, m, calendar.monthrange(y, m)[1])\n"
                    "    want = (d - datetime.date(1899, 12, 30)).days\n"
                    "    if d < datetime.date(1900, 3, 1): want -= 1\n"
                    "    if want != serial:\n"
                    "        bad += 1\n"
                    "        print(text, serial, want)\n"
                    "print('checked', bad)\n");
    std::string out;
    ASSERT_EQ(run_command("python3 " + (dir.path / "check.py").string() + " " + (dir.path / "ends.txt").string(), &out),
              0);
    // The script ends with status 0 even when serials differ, so this comparison is what catches
    // them. The number printed counts mismatches, not lines read, and each mismatch adds a line
    // with its text and both serials.
    EXPECT_EQ(out, "checked 0\n");
}

}  // namespace
