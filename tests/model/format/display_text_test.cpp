// Typed input, general number text, date serials and Number-format text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "model/chart.h"
#include "formula/parse/tokens.h"
#include "model/format/display_text.h"
#include "model/sheet.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Turns the kind into a word so a failed check prints readably. The switch has no default, which
// lets the compiler warn about a new kind; a value outside the list gives "?", which matches no
// expected name.
std::string kind_name(CellKind k) {
    switch (k) {
    case CellKind::Empty: return "Empty";
    case CellKind::Number: return "Number";
    case CellKind::DateTime: return "DateTime";
    case CellKind::Text: return "Text";
    case CellKind::Bool: return "Bool";
    }
    return "?";
}

TEST(ParseCellInput, ClassifiesTypedText) {
    // The number is compared only for rows of kind Number; the zeros in the other rows are
    // fillers.
    struct Case { const char* typed; const char* kind; double number; };
    const Case cases[] = {
        {" 42 ", "Number", 42},       {"1e3", "Number", 1000},     {"-.5", "Number", -0.5},
        {"+7", "Number", 7},          {"5.", "Number", 5},         {"1E-2", "Number", 0.01},
        {"\t12\n", "Number", 12},     {"\xC2\xA0" "3\xE3\x80\x80", "Number", 3},  // NBSP, ideographic space
        {"", "Empty", 0},             {"   ", "Empty", 0},         {"\xE2\x80\x83", "Empty", 0},
        {"12abc", "Text", 0},         {" x ", "Text", 0},          {".", "Text", 0},
        {"+", "Text", 0},             {"1e", "Text", 0},           {"1e+", "Text", 0},
        {"e5", "Text", 0},            {"1.2.3", "Text", 0},        {"--1", "Text", 0},
        {"50%", "Text", 0},           {"1,000", "Text", 0},        {"TRUE", "Text", 0},
        {"2024-01-05", "Text", 0},    {"$5", "Text", 0},           {"0x10", "Text", 0},
        {"1 2", "Text", 0},
        // Only text with a digit is a number: these words stay Text.
        {"inf", "Text", 0},           {"-INF", "Text", 0},         {"+Infinity", "Text", 0},
        {"nan", "Text", 0},           {"NaN", "Text", 0},          {"-nan", "Text", 0},
    };
    // Surrounding Unicode space is ignored when deciding the kind, but a Text cell keeps it: " x "
    // stays three characters. A point needs a digit on at least one side, so "5." and "-.5" are
    // numbers and "." is not.
    for (const Case& c : cases) {
        Cell cell = parse_cell_input(c.typed);
        EXPECT_EQ(kind_name(cell.kind), c.kind) << "typed [" << c.typed << "]";
        if (cell.kind == CellKind::Number) EXPECT_EQ(cell.number, c.number) << c.typed;
        if (cell.kind == CellKind::Text) EXPECT_EQ(cell.text(), c.typed) << "kept as typed";
    }
}

TEST(ParseCellInput, OutOfRangeNumbersOverflowAndUnderflow) {
    EXPECT_EQ(parse_cell_input("1e400").number, kInf);
    EXPECT_EQ(parse_cell_input("-1e400").number, -kInf);
    EXPECT_EQ(parse_cell_input("1e-400").number, 0.0);
    // Negative zero equals 0.0 in a compare, so only the sign bit shows that the minus survived
    // the underflow.
    EXPECT_TRUE(std::signbit(parse_cell_input("-1e-400").number));
    // The value is 1e-324, less than half the smallest subnormal (about 4.9e-324), so it rounds to
    // zero.
    EXPECT_EQ(parse_cell_input("0.0001e-320").number, 0.0);
    EXPECT_EQ(parse_cell_input("123456e-330").number, 123456e-330);  // subnormal, in range
    EXPECT_EQ(parse_cell_input(std::string(400, '9')).number, kInf);
    // A zero mantissa stays zero whatever the exponent; judging by the exponent alone would give
    // infinity.
    EXPECT_EQ(parse_cell_input("0e99999999999").number, 0.0);
    EXPECT_EQ(general_number_text(parse_cell_input("1e400").number), "#NUM!");
}

TEST(GeneralNumberText, FifteenDigitsShortestNoExponent) {
    // Values are rounded to 15 significant digits and trailing zeros are dropped. 0.1 + 0.2 is
    // stored as 0.30000000000000004 and shows as 0.3; 123456789012.345678 has 12 digits before the
    // point, which leaves three after it: .346.
    struct Case { double x; const char* text; };
    const Case cases[] = {
        {3, "3"},
        {-0.0, "0"},
        {0.0, "0"},
        {-42, "-42"},
        {1e15, "1000000000000000"},
        {1e16, "10000000000000000"},
        {999999999999999.0, "999999999999999"},
        {9999999999999999.0, "10000000000000000"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {-2.0 / 3, "-0.666666666666667"},
        {123456789012.345678, "123456789012.346"},
        {1e20, "100000000000000000000"},
        {-1e20, "-100000000000000000000"},
        {1.25e22, "12500000000000000000000"},
        {123456789012345.5, "123456789012346"},
        {1.5e-7, "0.00000015"},
        {1.23456789012345678e-5, "0.0000123456789012346"},
        {0.5, "0.5"},
        {kInf, "#NUM!"},
        {-kInf, "#NUM!"},
        {kNaN, "#NUM!"},
    };
    for (const Case& c : cases) EXPECT_EQ(general_number_text(c.x), c.text) << c.x;
    // The largest finite value: 309 digits, no exponent.
    std::string max = general_number_text(std::numeric_limits<double>::max());
    // Rounding keeps the leading 15 digits, and the other 294 places are filled with zeros.
    EXPECT_EQ(max.size(), 309u);
    EXPECT_EQ(max.substr(0, 15), "179769313486232");
    EXPECT_EQ(max.find_first_not_of('0', 15), std::string::npos);
    EXPECT_EQ(general_number_text(-std::numeric_limits<double>::max()), "-" + max);
    // Shortest digits, not every binary digit: 1E300 is a 1 and 300 zeros.
    EXPECT_EQ(general_number_text(1e300), "1" + std::string(300, '0'));
    EXPECT_EQ(general_number_text(-1.5e100), "-15" + std::string(99, '0'));
    // Subnormals: positional, 15 digits.
    EXPECT_EQ(general_number_text(1e-310), "0." + std::string(309, '0') + "1");
    // At this size neighbouring doubles are about 5e-324 apart, which carries only some 14 digits.
    // Printing 15 digits of the binary value could show noise after 1234, so the shortest form has
    // to be used.
    EXPECT_EQ(general_number_text(1.234e-310), "0." + std::string(309, '0') + "1234");
}

TEST(DateSerials, TextOfSerials) {
    // Day 60 is 1900-02-29, a date the real calendar lacks, and it is kept so that 61 is
    // 1900-03-01. The fraction is the time of day: 0.75 gives 18:00. Values below 1 are shown as
    // plain numbers.
    struct Case { double x; const char* text; };
    const Case cases[] = {
        {1, "1900-01-01"},        {59, "1900-02-28"},       {60, "1900-02-29"},       {61, "1900-03-01"},
        {25569, "1970-01-01"},    {45000.75, "2023-03-15 18:00"},                     {45351, "2024-02-29"},
        {2958465, "9999-12-31"},  {60.5, "1900-02-29 12:00"}, {1.99999999, "1900-01-01 00:00"},
        {1.0000000001, "1900-01-01"},                          {0.5, "0.5"},
        {0, "0"},                 {-1, "-1"},               {0.999, "0.999"},         {kInf, "#NUM!"},
        {kNaN, "#NUM!"},
    };
    // In 1.99999999 the time rounds up to 24:00 and wraps to 00:00 without moving the date on. In
    // 1.0000000001 the fraction is too small to count as a time, so only the date appears.
    for (const Case& c : cases) EXPECT_EQ(date_serial_text(c.x), c.text) << c.x;
    // Past 9999-12-31 the calendar goes on; far beyond exact days it is a number.
    EXPECT_EQ(date_serial_text(2958466), "10000-01-01");
    EXPECT_EQ(date_serial_text(1e300), general_number_text(1e300));
}

TEST(DateSerials, ValidDatesGiveSerials) {
    // Serials before 1900 run on downwards: 1899-12-31 is 0 and 0001-01-01 is -693594. Years
    // outside 1 to 9999 are refused, as are days their month lacks, with 1900-02-29 as the one
    // exception.
    struct Case { int32_t y; uint32_t m, d; double serial; };  // serial < 0: absent
    const Case cases[] = {
        {1900, 2, 29, 60}, {1900, 3, 1, 61},    {1900, 1, 1, 1},      {1899, 12, 31, 0},  {1899, 12, 30, -1},
        {2023, 2, 29, -2}, {2024, 2, 29, 45351}, {1970, 1, 1, 25569}, {9999, 12, 31, 2958465},
        {10000, 1, 1, -2}, {0, 1, 1, -2},       {2024, 13, 1, -2},    {2024, 0, 1, -2},   {2024, 4, 31, -2},
        {2024, 1, 0, -2},  {2000, 2, 29, 36585}, {2100, 2, 29, -2},    {1, 1, 1, -693594},
    };
    for (const Case& c : cases) {
        auto s = is_valid_date(c.y, c.m, c.d);
        // Only -2 marks a refused date; -1 and -693594 are real serials and take the other branch.
        if (c.serial == -2) EXPECT_FALSE(s.has_value()) << c.y << "-" << c.m << "-" << c.d;
        else {
            ASSERT_TRUE(s.has_value()) << c.y << "-" << c.m << "-" << c.d;
            EXPECT_EQ(*s, c.serial) << c.y << "-" << c.m << "-" << c.d;
        }
    }
    // Serial and text agree both ways over the 1900 boundary.
    for (double n : {1.0, 59.0, 61.0, 25569.0, 45351.0}) {
        std::string t = date_serial_text(n);
        // The result is an optional, and an absent one never equals a number, so a failed parse
        // fails here too.
        EXPECT_EQ(parse_iso_date(t), n) << t;
    }
}

TEST(DateSerials, ParseIsoDate) {
    // Zero can mark absence because no row expects the serial 0, which would be 1899-12-31.
    struct Case { const char* text; double serial; };  // 0: absent
    const Case cases[] = {
        {"2024-03-15", 45366}, {"2024-03-15T10:30", 45366}, {"2024-03-15T10:30:00", 45366},
        {"2024-3-5 x", 45356}, {"+2024-+03-+15", 45366},     {"2024-03-15-99", 45366},
        {" 2024-03-15", 0},    {"2024/03/15", 0},            {"2024-02-30", 0},
        {"2024-03", 0},        {"2024--15", 0},              {"-2024-03-15", 0},
        {"2024-03-1a", 0},     {"2024t03-15", 0},            {"99999999999-01-01", 0},
        {"2024-4294967297-01", 0},                           {"", 0},
        {"1900-02-29", 60},    {"2024-03-15 10:30", 45366},
    };
    // Year, month and day may each carry a plus sign and need no leading zeros. A "T", a space or
    // another "-" ends the day, and what follows is ignored, but a letter as in "1a" refuses the
    // text. The month 4294967297 is 2^32 + 1: cut to 32 bits it would pass as January.
    for (const Case& c : cases) {
        auto s = parse_iso_date(c.text);
        if (c.serial == 0) EXPECT_FALSE(s.has_value()) << c.text;
        else EXPECT_EQ(s, c.serial) << c.text;
    }
}

// Short form for the tables, with the flags in the order grouping, percent, parentheses for
// negatives, dash for zero, then the decimals.
NumberFormat num(bool t, bool p, bool n, bool z, uint8_t d) { return NumberFormat::number(t, p, n, z, d); }

TEST(NumberText, ParametersAndRounding) {
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. The sign and the zero dash are
    // decided after rounding, so -0.004 with 2 decimals is "0.00", and -0.001 as a whole percent
    // is just "-", with neither parentheses nor a percent sign.
    struct Case { double x; NumberFormat f; const char* text; };
    const Case cases[] = {
        {-1234.5, num(1, 0, 1, 0, 2), "(1,234.50)"},
        {0.125, num(0, 1, 0, 0, 1), "12.5%"},
        {-0.004, num(0, 0, 0, 0, 2), "0.00"},
        {1234567.891, num(1, 0, 0, 0, 2), "1,234,567.89"},
        {0, num(0, 0, 0, 1, 2), "-"},
        {-0.001, num(1, 1, 1, 1, 0), "-"},
        {-5, num(0, 0, 1, 0, 0), "(5)"},
        {-5, num(0, 1, 1, 0, 0), "(500%)"},
        {0.5, num(0, 1, 0, 0, 0), "50%"},
        {2.5, num(0, 0, 0, 0, 0), "3"},
        {-2.5, num(0, 0, 0, 0, 0), "-3"},
        {0.125, num(0, 0, 0, 0, 2), "0.13"},
        {123, num(1, 0, 0, 0, 0), "123"},
        {-0.0, num(0, 0, 0, 0, 1), "0.0"},
        {1e15, num(1, 0, 0, 0, 0), "1,000,000,000,000,000"},
        {kNaN, num(0, 0, 0, 0, 2), "#NUM!"},
        {kInf, num(1, 0, 0, 0, 2), "#NUM!"},
    };
    for (const Case& c : cases) EXPECT_EQ(number_text(c.x, c.f), c.text) << c.x;
}

// Values too large to scale by 10^decimals in an f64 are written from their
// own digits: never "inf", never a wrong rounding.
TEST(NumberText, HugeValuesNeverOverflow) {
    // All 309 digits of the largest double, written exactly. Unlike general text, number text does
    // not stop at 15 significant digits.
    std::string max_digits = "179769313486231570814527423731704356798070567525844996598917476803157260780028538760589558632766878171540458953514382464234321326889464182768467546703537516986049910576551282076245490090389328944075868508455133942304583236903222948165808559332123348274797826204144723168738177180919299881250404026184124858368";
    EXPECT_EQ(number_text(1.7976931348623157e308, num(0, 0, 0, 0, 0)), max_digits);
    EXPECT_EQ(number_text(-1.7976931348623157e308, num(0, 0, 0, 0, 2)), "-" + max_digits + ".00");
    // Percent has to shift the digits by two places, hence the added "00"; multiplying this value
    // by 100 would give infinity.
    EXPECT_EQ(number_text(1.7976931348623157e308, num(0, 1, 0, 0, 1)), max_digits + "00.0%");
    // Scaling by 10^10 would need 1e310, beyond the range of a double, so the digits must come
    // from the value itself.
    EXPECT_EQ(number_text(1e300, num(0, 0, 0, 0, 10)).substr(0, 2), "10");
    EXPECT_EQ(number_text(1e300, num(0, 0, 0, 0, 10)).find("inf"), std::string::npos);
    EXPECT_EQ(number_text(1e16, num(1, 0, 0, 0, 0)), "10,000,000,000,000,000");
    // Scaled by 10^12 this is about 1.2e17, above 2^53, where a double can no longer hold every
    // integer.
    EXPECT_EQ(number_text(123456.125, num(0, 0, 0, 0, 12)), "123456.125000000000");
    // With this many decimals the stored binary value shows through: the nearest double to 0.1 is
    // slightly above it.
    EXPECT_EQ(number_text(0.1, num(0, 0, 0, 0, 20)), "0.10000000000000000555");
    // 255 is the most a uint8_t can ask for; the 2 counts the leading digit and the point.
    EXPECT_EQ(number_text(2.5, num(0, 0, 0, 0, 255)).size(), 2u + 255u);
    EXPECT_EQ(number_text(1e308, num(0, 0, 0, 0, 255)).size(), 309u + 1u + 255u);
}

// Tiny values scale to few digits however many decimals the format asks for:
// the padding with zeros must not run past the digit buffer.
TEST(NumberText, TinyValuesUnderManyDecimals) {
    // The expected text is a std::string because the long runs of zeros are built at run time.
    struct Case { double x; NumberFormat f; std::string text; };
    // For 1e-20 with 30 decimals the scaled value is 10^10, only 11 digits, while the result needs
    // 31. The missing ones are zeros on the left: 19 after the point, then the 1, then 10 more.
    const Case cases[] = {
        {0, num(0, 0, 0, 0, 30), "0." + std::string(30, '0')},
        {-0.0, num(0, 0, 0, 0, 24), "0." + std::string(24, '0')},
        {1e-20, num(0, 0, 0, 0, 30), "0." + std::string(19, '0') + "1" + std::string(10, '0')},
        {-1e-20, num(0, 0, 1, 0, 30), "(0." + std::string(19, '0') + "1" + std::string(10, '0') + ")"},
        {0, num(1, 1, 0, 0, 255), "0." + std::string(255, '0') + "%"},
        {0, num(0, 0, 0, 1, 200), "-"},
    };
    // The cast makes the decimals print as a number, since a uint8_t would be streamed as a
    // character.
    for (const Case& c : cases) EXPECT_EQ(number_text(c.x, c.f), c.text) << c.x << " " << (int)c.f.decimals;
}

TEST(CellDisplayText, ByKind) {
    // Without a format, each kind has its own fixed text: an empty cell gives the empty string, a
    // date cell includes its time if it has one, and text passes through with its spaces.
    EXPECT_EQ(cell_display_text(Cell{}), "");
    EXPECT_EQ(cell_display_text(Cell::make_number(0.1 + 0.2)), "0.3");
    EXPECT_EQ(cell_display_text(Cell::make_datetime(45000.75)), "2023-03-15 18:00");
    EXPECT_EQ(cell_display_text(Cell::make_text(" a ")), " a ");
    EXPECT_EQ(cell_display_text(Cell::make_bool(true)), "TRUE");
    EXPECT_EQ(cell_display_text(Cell::make_bool(false)), "FALSE");
}

TEST(FormatCellDisplay, ByFormatKind) {
    // NumberFormat::custom(n) picks its code from this list by position; an index past the end
    // falls back to general text.
    std::vector<std::string> codes = {"0.0", "yyyy"};
    struct Case { Cell cell; NumberFormat f; const char* text; };
    const Case cases[] = {
        {Cell::make_number(2.5), NumberFormat::general(), "2.5"},
        {Cell::make_number(2.5), num(0, 0, 0, 0, 2), "2.50"},
        {Cell::make_datetime(45000.75), num(1, 0, 0, 0, 1), "45,000.8"},
        {Cell::make_text("x"), num(0, 0, 0, 0, 2), "x"},
        {Cell::make_bool(true), num(0, 0, 0, 0, 2), "TRUE"},
        {Cell::make_number(45000.75), NumberFormat::datetime(DATETIME_DATE), "2023-03-15"},
        {Cell::make_number(0.75), NumberFormat::datetime(DATETIME_DATE), "0.75"},
        {Cell::make_number(45000.75), NumberFormat::datetime(DATETIME_DATE_TIME), "2023-03-15 18:00"},
        {Cell::make_number(45000), NumberFormat::datetime(DATETIME_DATE_TIME), "2023-03-15"},
        {Cell::make_number(45000.75), NumberFormat::datetime(DATETIME_TIME), "18:00"},
        {Cell::make_number(-0.25), NumberFormat::datetime(DATETIME_TIME), "06:00"},
        {Cell::make_number(3), NumberFormat::datetime(DATETIME_TIME), "00:00"},
        {Cell::make_number(0.99999999), NumberFormat::datetime(DATETIME_TIME), "00:00"},
        {Cell::make_number(kNaN), NumberFormat::datetime(DATETIME_TIME), "#NUM!"},
        {Cell::make_text("t"), NumberFormat::datetime(DATETIME_TIME), "t"},
        {Cell::make_number(1.5), NumberFormat::text(), "1.5"},
        {Cell::make_text("abc"), NumberFormat::text(), "abc"},
        {Cell::make_number(1.25), NumberFormat::custom(0), "1.3"},
        {Cell::make_number(45000), NumberFormat::custom(1), "2023"},
        {Cell::make_number(1.25), NumberFormat::custom(2), "1.25"},  // index past the list
    };
    // Number and date formats leave text and booleans alone, while a date cell under a number
    // format shows its serial: 45000.75 with one decimal is "45,000.8". The time format uses only
    // the size of the fraction, so -0.25 is 06:00, and a time that rounds up to 24:00 shows as
    // 00:00.
    for (const Case& c : cases) EXPECT_EQ(format_cell_display(codes, c.cell, c.f), c.text);
}

TEST(CellInputText, FormulaFirstThenDisplayText) {
    Sheet s = new_sheet("S", 3, 3);
    // The grid holds the result and the formulas map holds the source. The input text must give
    // "=1/0" back, or editing the cell would replace the formula with its error text.
    s.grid[0][0] = Cell::make_text("#DIV/0!");
    s.formulas[CellKey{0, 0}] = make_shared_text("=1/0");
    s.grid[1][1] = Cell::make_datetime(61);
    s.formulas[CellKey{9, 9}] = make_shared_text("=A1");
    EXPECT_EQ(cell_input_text(s, 0, 0), "=1/0");
    EXPECT_EQ(cell_input_text(s, 1, 1), "1900-03-01");
    EXPECT_EQ(cell_input_text(s, 9, 9), "=A1");  // outside the grid, the map still counts
    // With neither a formula nor a grid cell the result is empty, not an out-of-range access.
    EXPECT_EQ(cell_input_text(s, 50, 50), "");
}

TEST(LineDisplayTexts, RowOrColumnRanges) {
    Sheet s = new_sheet("S", 4, 4);
    set_cell_from_input(s, 0, 1, "Jan");
    // Typed as "2.50" but stored as the number 2.5, so the label below reads "2.5".
    set_cell_from_input(s, 0, 2, "2.50");
    s.grid[0][3] = Cell::make_datetime(45000);
    set_cell_from_input(s, 1, 0, "North");
    set_cell_from_input(s, 2, 0, "1e3");
    Chart chart;
    // An old label is put in first to show that each call replaces the list rather than adding to
    // it.
    chart.category_labels = {"old"};

    // The four numbers are first row, first column, last row, last column, both ends included.
    // Only the grid is passed, so sheet styles have no part in the labels.
    line_display_texts(s.grid, chart, 0, 1, 0, 3);  // one row
    EXPECT_EQ(chart.category_labels, (std::vector<std::string>{"Jan", "2.5", "2023-03-15"}));
    ASSERT_TRUE(chart.category_range.has_value());
    EXPECT_EQ(*chart.category_range, (ChartRange{0, 1, 0, 3}));

    line_display_texts(s.grid, chart, 1, 0, 5, 2);  // a block reads its first column
    // Rows 1 to 5 give five labels although the grid ends at row 3: an empty cell and the rows
    // past the end each give an empty label, so positions in the list still match the rows.
    EXPECT_EQ(chart.category_labels, (std::vector<std::string>{"North", "1000", "", "", ""}));
    // The stored range is narrowed to the column that was read, so the last column is 0 and not
    // the requested 2.
    EXPECT_EQ(*chart.category_range, (ChartRange{1, 0, 5, 0}));

    line_display_texts(s.grid, chart, 0, 1, 0, 1);  // a single cell
    EXPECT_EQ(chart.category_labels, (std::vector<std::string>{"Jan"}));
    EXPECT_EQ(*chart.category_range, (ChartRange{0, 1, 0, 1}));
}

TEST(TrimUnicodeSpace, BothEnds) {
    // Both ends lose whole characters, here a three-byte and a two-byte space as well as the tab,
    // while the space between a and b stays.
    EXPECT_EQ(trim_unicode_space("\xE2\x80\xAF a b\xC2\x85\t"), "a b");
    EXPECT_EQ(trim_unicode_space("\xE2\x80\x8B"), "\xE2\x80\x8B");  // zero-width space is not White_Space
    EXPECT_EQ(trim_unicode_space("\xC3\xA9 "), "\xC3\xA9");
    // A lone continuation byte is not a valid character and is left in place.
    EXPECT_EQ(trim_unicode_space("\x80"), "\x80");
    // Only the front is trimmed, so the trailing space stays.
    EXPECT_EQ(trim_start_unicode_space("  =A1 "), "=A1 ");
}

}  // namespace
