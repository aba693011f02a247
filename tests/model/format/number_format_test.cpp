// Format codes: sections, literals, classification and the interpreter.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "model/format/format_code.h"
#include "model/format/number_format.h"
#include "model/intern_string.h"

namespace {

TEST(SplitFormatSections, QuotesAndEscapesDoNotSplit) {
    using V = std::vector<std::string>;
    EXPECT_EQ(split_format_sections(""), V{""});
    EXPECT_EQ(split_format_sections("0;-0;\"zero\";@"), (V{"0", "-0", "\"zero\"", "@"}));
    EXPECT_EQ(split_format_sections("\"a;b\"0"), V{"\"a;b\"0"});
    EXPECT_EQ(split_format_sections("0\\;0;1"), (V{"0\\;0", "1"}));
    EXPECT_EQ(split_format_sections("0;"), (V{"0", ""}));
    EXPECT_EQ(split_format_sections(";;"), (V{"", "", ""}));
    EXPECT_EQ(split_format_sections("\"open;0"), V{"\"open;0"});
    EXPECT_EQ(split_format_sections("0\\"), V{"0\\"});
}

TEST(StripFormatLiterals, DropsLiteralsKeepsElapsedTokens) {
    struct Case { const char* code; const char* stripped; };
    const Case cases[] = {
        {"[Red]#,##0.00_);[Blue](#,##0.00)", "#,##0.00;(#,##0.00)"},
        {"[H]:mm:ss", "h:mm:ss"},
        {"[MM]:[ss]", "mm:ss"},
        {"\"Total \"0", "0"},
        {"\\\"0", "0"},
        {"\"a\\\"b\"0", "0"},  // a backslash inside quotes escapes the quote
        {"*-0_)", "0"},
        {"[$-409]d-mmm", "d-mmm"},
        {"[]0", "0"},
        {"[hhh]0", "0"},
        {"0[Red", "0"},
        {"General", "General"},
    };
    for (const Case& c : cases) EXPECT_EQ(strip_format_literals(c.code), c.stripped) << c.code;
}

TEST(CountDecimals, PlaceholdersAfterThePoint) {
    EXPECT_EQ(count_decimals("0.00"), 2);
    EXPECT_EQ(count_decimals("#,##0.0##"), 3);
    EXPECT_EQ(count_decimals("0.??"), 2);
    EXPECT_EQ(count_decimals("0." + std::string(12, '0')), 10);
    EXPECT_EQ(count_decimals("0"), 0);
    EXPECT_EQ(count_decimals("0.0E+00"), 1);
    EXPECT_EQ(count_decimals("0.0,,"), 1);
    EXPECT_EQ(count_decimals("0.x0"), 0);
}

TEST(GroupThousands, GroupsTheIntegerPart) {
    EXPECT_EQ(group_thousands("1234567.891"), "1,234,567.891");
    EXPECT_EQ(group_thousands("123"), "123");
    EXPECT_EQ(group_thousands("1234"), "1,234");
    EXPECT_EQ(group_thousands("123456"), "123,456");
    EXPECT_EQ(group_thousands("0.5"), "0.5");
    EXPECT_EQ(group_thousands("1000."), "1,000");
    EXPECT_EQ(group_thousands(""), "");
}

TEST(IsDateFormatCode, DatesTimesAndNumbers) {
    for (const char* code : {"yyyy-mm-dd", "mm", "mmm-yy", "h:mm AM/PM", "[h]:mm", "ss", "D"})
        EXPECT_TRUE(is_date_format_code(code)) << code;
    for (const char* code : {"0.00", "#,##0", "\"dd\"0", "#,##0\"m\"", "General", "@", "", "0%"})
        EXPECT_FALSE(is_date_format_code(code)) << code;
}

std::string describe(const NumberFormat& f) {
    switch (f.kind) {
    case NumberFormatKind::General: return "General";
    case NumberFormatKind::Text: return "Text";
    case NumberFormatKind::DateTime: return "DateTime";
    case NumberFormatKind::Custom: return "Custom " + std::to_string(f.custom_index);
    case NumberFormatKind::Number:
        return "Number t=" + std::to_string(f.thousands) + " p=" + std::to_string(f.percent) +
               " n=" + std::to_string(f.negative_parens) + " z=" + std::to_string(f.zero_dash) +
               " d=" + std::to_string(f.decimals);
    }
    return "?";
}

TEST(ClassifyFormatCode, KindsAndParameters) {
    struct Case { const char* code; const char* kind; };
    const Case cases[] = {
        {"General", "General"},
        {"GENERAL", "General"},
        {" general ", "General"},
        {"@", "Text"},
        {"0.00", "Number t=0 p=0 n=0 z=0 d=2"},
        {"#,##0_);(#,##0)", "Custom"},  // the blank lines the digits up with ")"
        {"0%", "Number t=0 p=1 n=0 z=0 d=0"},
        {"0.0%", "Number t=0 p=1 n=0 z=0 d=1"},
        {"0;-0;-", "Number t=0 p=0 n=0 z=1 d=0"},
        {"#,##0;-#,##0;\"-\"", "Number t=1 p=0 n=0 z=1 d=0"},  // a quoted dash is the dash
        {"[Red]0.00", "Custom"},  // the colour is drawn
        {"#,##0.00_);[Red](#,##0.00)", "Custom"},
        {"#,##0.00_);(#,##0.00)", "Custom"},
        {"#,##0;\\(#,##0\\);\\-", "Number t=1 p=0 n=1 z=1 d=0"},  // as LibreOffice saves it
        {"00000", "Custom"},  // leading zeros
        {"000-00-0000", "Custom"},  // literals between the digits
        {";;;@", "Custom"},  // numbers hidden
        {"\"-\";\"-\"", "Custom"},
        {"\"Name: \"@", "Custom"},
        {"#,##0,", "Custom"},  // trailing commas scale
        {"0.0,,", "Custom"},
        {"0;-0;\"zero\"", "Custom"},  // a worded zero keeps its code
        {"0;-0;", "Custom"},
        {"0.000000000000", "Number t=0 p=0 n=0 z=0 d=10"},
        {"\"abc\"", "General"},
        {"", "General"},
        {"\"$\"#,##0", "Custom"},
        {"[$\xE2\x82\xAC-407]#,##0", "Custom"},
        {"0.00E+00", "Custom"},
        {"yyyy-mm-dd", "Custom"},
        {"h:mm", "Custom"},
        {"[h]:mm:ss", "Custom"},
        {"# ?/?", "Custom"},
        {"0\\ \"kg\"", "Custom"},
        {"$#,##0", "Custom"},
        {"@\" units\"", "Custom"},  // the text with its unit
        {"[>100]0.0;[<=-100]-0.0;0.00", "Custom"},  // conditions choose the section
        {"0.00;[<0]0", "Number t=0 p=0 n=0 z=0 d=2"},  // only the first section's count
        {"#,##0.00*-", "Custom"},  // the fill is drawn
        {"0.00\"*x\"", "Custom"},
        {"0;0;0;@*.", "Custom"},  // the text section is drawn as written
        {"0;0;0;\"Item \"@", "Custom"},
        {"#,##0;(#,##0);0;@", "Number t=1 p=0 n=1 z=0 d=0"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> custom;
        std::string got = describe(classify_format_code(c.code, custom));
        if (std::string(c.kind) == "Custom") {
            EXPECT_EQ(got, "Custom 0") << c.code;
            ASSERT_EQ(custom.size(), 1u) << c.code;
            EXPECT_EQ(custom[0], c.code) << "the whole code is interned";
        } else {
            EXPECT_EQ(got, c.kind) << c.code;
            EXPECT_TRUE(custom.empty()) << c.code;
        }
    }
}

TEST(ClassifyFormatCode, InternsCustomCodesOnce) {
    std::vector<std::string> custom = {"dd/mm"};
    EXPECT_EQ(classify_format_code("yyyy", custom).custom_index, 1u);
    EXPECT_EQ(classify_format_code("dd/mm", custom).custom_index, 0u);
    EXPECT_EQ(classify_format_code("yyyy", custom).custom_index, 1u);
    EXPECT_EQ(custom.size(), 2u);
    EXPECT_EQ(intern_string(custom, "YYYY"), 2u);  // byte for byte
}

TEST(NumberFormatCode, CodesForParameters) {
    auto code = [](bool t, bool p, bool n, bool z, uint8_t d) {
        return number_format_code(NumberFormat::number(t, p, n, z, d));
    };
    EXPECT_EQ(code(0, 0, 0, 0, 0), "0");
    EXPECT_EQ(code(1, 0, 0, 0, 2), "#,##0.00");
    EXPECT_EQ(code(0, 1, 0, 0, 1), "0.0%");
    EXPECT_EQ(code(0, 0, 1, 0, 0), "0;(0)");
    EXPECT_EQ(code(0, 0, 0, 1, 0), "0;-0;\"-\"");
    EXPECT_EQ(code(1, 0, 1, 1, 2), "#,##0.00;(#,##0.00);\"-\"");
    // Codes classify back to the parameters they came from (zero as dash
    // excepted: its quoted dash is stripped before the test).
    for (int bits = 0; bits < 8; ++bits) {
        NumberFormat f = NumberFormat::number(bits & 1, bits & 2, bits & 4, false, (uint8_t)(bits % 4));
        std::vector<std::string> custom;
        NumberFormat back = classify_format_code(number_format_code(f), custom);
        EXPECT_TRUE(number_formats_equal(f, back)) << number_format_code(f) << " -> " << describe(back);
    }
}

struct FormatCase { const char* code; double value; const char* text; };

void expect_formats(const std::vector<FormatCase>& cases) {
    for (const FormatCase& c : cases)
        EXPECT_EQ(format_with_code(Cell::make_number(c.value), c.code), c.text) << c.code << " with " << c.value;
}

TEST(FormatWithCode, NumberSections) {
    expect_formats({
        {"#,##0.00", -1234.5, "-1,234.50"},
        {"#,##0.00;(#,##0.00)", -1234.5, "(1,234.50)"},
        {"#,##0.00;(#,##0.00)", 1234.5, "1,234.50"},
        {"0", -1234.5, "-1235"},
        {"0", 2.5, "3"},
        {"0", 0.4, "0"},
        {"0", -0.4, "-0"},  // a minus is due whenever the first section serves a negative
        {"0;-0;\"zero\"", 0, "zero"},
        {"0;-0", 0, "0"},
        {"0;-0", -0.0, "0"},
        {"0;\"neg\";\"zero\";@", -3, "neg"},
        {"0;;\"zero\"", -3, ""},  // an empty negative section shows nothing
        {"0.0%", 0.256, "25.6%"},
        {"\"Rate \"0%", 0.256, "Rate 26%"},
        {"0%%", 0.5, "50%%"},  // scaled once
        {"0.00", 1.005, "1.00"},  // the f64 below 1.005 rounds down
        {"#,##0", 1234567, "1,234,567"},
        {"[Red]0.00", 3.14159, "3.14"},
        {"[Red]0.00", -3.14159, "-3.14"},
        {"[Blue]#,##0;[Red]-#,##0", -1234, "-1,234"},
        {"0.0,,", 1234567, "1.2"},  // each trailing comma divides by 1000
        {"#,##0.00_);(#,##0.00)", 5, "5.00 "},
        {"*-0", 7, "7"},
        {"\\$0.00", 7, "$7.00"},
        {"$#,##0", 1234, "$1,234"},
        {"0 \"kg\"", 12, "12 kg"},
        {"\"x\"\\\"0\\\"", 5, "x\"5\""},
        {"\"open 0", 5, "open 0"},  // an unclosed quote runs to the end
        {"0.00E+00", 12345, "1.23E+04"},
        {"# ?/?", 1.5, "1 1/2"},
        {"General", -2.5, "-2.5"},
        {"0;General", -2.5, "-2.5"},
        {" general ;0", 1.0 / 3, "0.333333333333333"},
        {"\"only text\"", 42, "only text"},
        {"", 42, ""},
        {"0.0000000000", 1.0 / 3, "0.3333333333"},
    });
}

// |x| * 10^decimals at or past 2^53, or past the f64 range: the value's own
// digits, never "inf".
TEST(FormatWithCode, HugeValuesKeepTheirDigits) {
    std::string max_digits = std::string("179769313486231570814527423731704356798070567525844996598917476803157260780028538760589558632766878171540458953514382464234321326889464182768467546703537516986049910576551282076245490090389328944075868508455133942304583236903222948165808559332123348274797826204144723168738177180919299881250404026184124858368");
    double max = std::numeric_limits<double>::max();
    EXPECT_EQ(format_with_code(Cell::make_number(max), "0"), max_digits);
    EXPECT_EQ(format_with_code(Cell::make_number(-max), "0.00"), "-" + max_digits + ".00");
    EXPECT_EQ(format_with_code(Cell::make_number(max), "0%"), max_digits + "00%");
    EXPECT_EQ(format_with_code(Cell::make_number(1e300), "#,##0.0000000000").find("inf"), std::string::npos);
    EXPECT_EQ(format_with_code(Cell::make_number(9007199254740993.0), "0"), "9007199254740992");
    EXPECT_EQ(format_with_code(Cell::make_number(1e16), "#,##0"), "10,000,000,000,000,000");
    EXPECT_EQ(format_with_code(Cell::make_number(max), "[h]:mm").find("inf"), std::string::npos);
    EXPECT_EQ(format_with_code(Cell::make_number(1e12), "[h]"), "24000000000000");
    EXPECT_EQ(format_with_code(Cell::make_number(1e15), "[s]"), "86400000000000000000");
    EXPECT_EQ(format_with_code(Cell::make_number(std::nan("")), "0"), "#NUM!");
    EXPECT_EQ(format_with_code(Cell::make_number(-INFINITY), "yyyy"), "#NUM!");
}

// Codes as workbooks written by the other programs hold them, shown as those
// programs show them: the magnitude and the unit never change.
TEST(FormatWithCode, ScalesSymbolsExponentsAndFractions) {
    expect_formats({
        {"#,##0.0,,\"m\"", 1234567890, "1,234.6m"},
        {"#,##0,\"k\"", 1234567890, "1,234,568k"},
        {"#,##0,", 999, "1"},
        {"0.0,,", -2500000, "-2.5"},
        {"[$\xE2\x82\xAC-407] #,##0.00", 1234.5, "\xE2\x82\xAC 1,234.50"},
        {"[$$-409]0.00", 3.5, "$3.50"},
        {"[$\xC2\xA3-809]#,##0.00", 1234.5, "\xC2\xA3" "1,234.50"},
        {"[$\xE2\x82\xAC-2]\\ #,##0.00", 22640, "\xE2\x82\xAC 22,640.00"},
        {"[$-409]#,##0", 5, "5"},  // a locale alone shows nothing
        {"[Red]#,##0;[Blue]-#,##0", -5, "-5"},
        {"0.00E+00", 0.000123, "1.23E-04"},
        {"0.00E+00", 0, "0.00E+00"},
        {"0.00E+00", 9.999, "1.00E+01"},  // the mantissa's rounding carries
        {"##0.0E+0", 12345, "12.3E+3"},
        {"##0.0E+0", 1234567, "1.2E+6"},
        {"# ?/?", 0.25, "  1/4"},
        {"# ??/??", 3.14159, "3 14/99"},
        {"# ?/?", 2, "2    "},
        {"# ?/8", 0.5, "  4/8"},
        {"000", 7, "007"},
        {"#,###", 0, ""},
        {"#.00", 0.5, ".50"},
        {"_($* #,##0.00_);_($* (#,##0.00);_($* \"-\"??_);_(@_)", 0, " $-   "},
        {"_($* #,##0.00_);_($* (#,##0.00);_($* \"-\"??_);_(@_)", -1234.5, " $(1,234.50)"},
        {"_-[$$-409]* #,##0.00_-;\\-[$$-409]* #,##0.00_-;_-[$$-409]* \"-\"??_-;_-@_-", 0, " $-   "},
        {"#,##0;(#,##0);\"-\"", 0, "-"},
        {"#,##0;(#,##0);-", 0, "-"},
        {"0;-0;\"n/a\"", 0, "n/a"},
        {"0.0%", 0.25, "25.0%"},
    });
}

TEST(FormatCodeColour, TheChosenSectionsColour) {
    struct Case { const char* code; double value; std::optional<Rgba> colour; };
    const Case cases[] = {
        {"[Red]0.00", 1, rgb(255, 0, 0)},
        {"0.00;[Red]-0.00", 1, std::nullopt},
        {"0.00;[Red]-0.00", -1, rgb(255, 0, 0)},
        {"[Blue]0;[Red]-0;[Green]0", 0, rgb(0, 255, 0)},
        {"[Color10]0", 1, rgb(0, 0x80, 0)},
        {"[color 10]0", 1, std::nullopt},
        {"[COLOR3]0", 1, rgb(255, 0, 0)},
        {"[$-409][Magenta]0", 1, rgb(255, 0, 255)},
        {"\"[Red]\"0", 1, std::nullopt},  // quoted, a literal
        {"[Color57]0", 1, std::nullopt},
        {"[Red][<=100]0;[Blue][>100]0", 500, rgb(0, 0, 255)},  // chosen by the conditions
        {"[Red][<=100]0;[Blue][>100]0", -50, rgb(255, 0, 0)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format_code_colour(Cell::make_number(c.value), c.code), c.colour) << c.code << " with " << c.value;
    EXPECT_EQ(format_code_colour(Cell::make_text("x"), "0;0;0;[Cyan]@"), rgb(0, 255, 255));
    EXPECT_EQ(format_code_colour(Cell::make_text("x"), "[Red]0"), std::nullopt);
}

// Where a code's "*x" fill goes in the display text, for the section the value takes.
TEST(FormatCodeFill, WhereTheFillGoes) {
    struct Case { const char* code; double value; const char* text; const char* shown; int at; const char* glyph; };
    const Case cases[] = {
        {"_($* #,##0.00_);_($* (#,##0.00);_($* \"-\"??_);_(@_)", 1234.5, nullptr, " $1,234.50 ", 2, " "},
        {"_($* #,##0.00_);_($* (#,##0.00);_($* \"-\"??_);_(@_)", -1234.5, nullptr, " $(1,234.50)", 2, " "},
        {"_($* #,##0.00_);_($* (#,##0.00);_($* \"-\"??_);_(@_)", 0, nullptr, " $-   ", 2, " "},
        {"_($* #,##0.00_);_($* (#,##0.00);_($* \"-\"??_);_(@_)", 0, "txt", " txt ", -1, nullptr},
        {"0*x", 5, nullptr, "5", 1, "x"},
        {"0*x", -5, nullptr, "-5", 2, "x"},
        {"*-0", 5, nullptr, "5", 0, "-"},
        {"\"a\"*.0\"b\"", 5, nullptr, "a5b", 1, "."},
        {"0 \"kg\"*\xC2\xB7", 12, nullptr, "12 kg", 5, "\xC2\xB7"},  // a character of two bytes
        {"[>100]0*x;*y0", 5, nullptr, "5", 0, "y"},
        {"yyyy-mm-dd* ", 45000, nullptr, "2023-03-15", 10, " "},
        {"0;-0;0;@*.", 0, "abc", "abc", 3, "."},
        {"0.00", 5, nullptr, "5.00", -1, nullptr},
        {"\"*\"0", 5, nullptr, "*5", -1, nullptr},  // quoted: a literal
        {"0\\*", 5, nullptr, "5*", -1, nullptr},
        {"0*", 5, nullptr, "5", -1, nullptr},  // nothing to repeat
    };
    for (const Case& c : cases) {
        Cell cell = c.text ? Cell::make_text(c.text) : Cell::make_number(c.value);
        std::string shown = format_with_code(cell, c.code);
        EXPECT_EQ(shown, c.shown) << c.code;
        std::optional<FormatFill> fill = format_code_fill(cell, c.code, shown);
        if (c.at < 0) {
            EXPECT_FALSE(fill) << c.code;
            continue;
        }
        ASSERT_TRUE(fill) << c.code;
        EXPECT_EQ(fill->at, uint32_t(c.at)) << c.code;
        EXPECT_EQ(std::string(fill->glyph, fill->size), c.glyph) << c.code;
    }
}

// Where a code's "_x" blanks are in the display text, and the character each
// stands for, for the section the value takes.
TEST(FormatCodeBlanks, WhereTheBlanksAre) {
    struct Case { const char* code; double value; const char* text; const char* shown; const char* blanks; };
    // `blanks`: "place glyph" pairs, space-separated.
    const Case cases[] = {
        {"#,##0_);(#,##0)", 1234, nullptr, "1,234 ", "5)"},
        {"#,##0_);(#,##0)", -1234, nullptr, "(1,234)", ""},
        {"_($* #,##0.00_);_($* (#,##0.00);_($* \"-\"??_);_(@_)", 1234.5, nullptr, " $1,234.50 ", "0( 10)"},
        {"_($* #,##0.00_);_($* (#,##0.00);_($* \"-\"??_);_(@_)", 0, nullptr, " $-   ", "0( 5)"},
        {"_($* #,##0.00_);_($* (#,##0.00);_($* \"-\"??_);_(@_)", 0, "txt", " txt ", "0( 4)"},
        {"0_-;-0_-", -5, nullptr, "-5 ", "2-"},                 // after the minus
        {"_x0\"kg\"_\xC2\xB7", 12, nullptr, " 12kg ", "0x 5\xC2\xB7"},  // a character of two bytes
        {"0.0%_)", 0.25, nullptr, "25.0% ", "5)"},
        {"0\"_x\"", 5, nullptr, "5_x", ""},                   // quoted: literals
        {"0\\_", 5, nullptr, "5_", ""},
        {"0_", 5, nullptr, "5 ", ""},                           // nothing to stand for
        {"yyyy-mm-dd_)", 45000, nullptr, "2023-03-15 ", ""},    // dates keep one space
        {"0.00", 5, nullptr, "5.00", ""},
    };
    for (const Case& c : cases) {
        Cell cell = c.text ? Cell::make_text(c.text) : Cell::make_number(c.value);
        std::string shown = format_with_code(cell, c.code);
        EXPECT_EQ(shown, c.shown) << c.code;
        FormatBlanks blanks;
        format_code_blanks(cell, c.code, shown, blanks);
        std::string got;
        for (uint8_t i = 0; i < blanks.count; ++i) {
            if (i) got += ' ';
            got += std::to_string(blanks.at[i].at) + std::string(blanks.at[i].glyph, blanks.at[i].size);
        }
        EXPECT_EQ(got, c.blanks) << c.code << " with " << c.value;
    }
    // A text that is not the code's own (a "#" fill of a cell too narrow) has none.
    FormatBlanks blanks;
    format_code_blanks(Cell::make_number(1234), "#,##0_);(#,##0)", "######", blanks);
    EXPECT_EQ(blanks.count, 0);
}

TEST(FormatWithCode, DatesAndTimes) {
    expect_formats({
        {"dddd, d mmmm yyyy", 45000.75, "Wednesday, 15 March 2023"},
        {"h:mm AM/PM", 45000.75, "6:00 PM"},
        {"h:mm am/pm", 45000.25, "6:00 AM"},
        {"hh:mm:ss", 45000.75, "18:00:00"},
        {"mm/dd/yy", 45000.75, "03/15/23"},
        {"mm/dd/yyyy", 45000.75, "03/15/2023"},
        {"yyyy-mm-dd", 45000.75, "2023-03-15"},
        {"mmm", 45000.75, "Mar"},
        {"mmmmm", 45000.75, "M"},  // the month's first letter
        {"ddd d-m-y", 45000.75, "Wed 15-3-23"},
        {"[h]:mm", 1.5, "36:00"},
        {"[mm]:ss", 1.5, "2160:00"},
        {"[ss]", 1.5, "129600"},
        {"[H]:MM:SS", 2.0 + 1.0 / 86400, "48:00:01"},
        {"h:mm", 1.5, "12:00"},
        {"mm:ss", 0.5 + 75.0 / 86400, "01:15"},  // m before s is minutes
        {"m", 45000.75, "3"},
        {"h \"h\" m \"min\"", 0.5 + 5.0 / 1440, "12 h 5 min"},  // m after h is minutes
        {"h:mm A/P", 0.75, "6:00 P"},
        {"h AM/PM", 0.0, "12 AM"},
        {"h AM/PM", 0.5, "12 PM"},
        {"hh:mm", 0.99999999, "00:00"},
        {"yyyy-mm-dd", 60, "1900-02-29"},
        {"dddd", 60, "Wednesday"},
        {"dddd", 61, "Thursday"},
        {"dddd", 1, "Monday"},
        {"yyyy-mm-dd", 0.5, "1900-01-01"},
        {"dd\\/mm", 45000, "15/03"},
        {"yyyy-mm-dd", -45000, "-2023-03-15"},
        {"yyyy;\"neg\"", -45000, "neg"},
        {"Q yyyy", 45000, "Q 2023"},
        {"[Red]yyyy", 45000, "2023"},
        {"[$-409]mmm d", 45000, "Mar 15"},
        {"yyyy", 2958466, "10000"},
    });
    EXPECT_EQ(format_with_code(Cell::make_datetime(45000.75), "hh:mm"), "18:00");
}

// Codes of the formats fixture (tests/grid/fixtures/look_formats.xlsx) shown as
// LibreOffice shows them.
TEST(FormatWithCode, AsLibreOfficeShowsThem) {
    const double when = 45356 + (18 * 3600 + 4 * 60 + 5) / 86400.0;  // 2024-03-05 18:04:05
    expect_formats({
        {"00000", 1234.567, "01235"},
        {"000-00-0000", 1234.567, "000-00-1235"},
        {"000-00-0000", -1234.567, "-000-00-1235"},
        {"000-00-0000", 0, "000-00-0000"},
        {"000-00-0000", 1234567890123, "1234567-89-0123"},  // the extra digits lead
        {"##\"-\"##", 5, "-5"},
        {"# ?/?", 0, "0    "},
        {"# ??/??", 0, "0      "},
        {"# ?/4", 0, "0   "},  // a written denominator takes no blanks
        {"# ??/16", 0, "0    "},
        {"mm:ss.0", (59 * 60 + 30.5) / 86400, "59:30.5"},
        {"hh:mm:ss.000", 0.5 + 1.25 / 86400, "12:00:01.250"},
        {"[ss].00", 61.5 / 86400, "61.50"},
        {"mmmmm", when, "M"},
        {"[$-F800]dddd, mmmm dd, yyyy", when, "Tuesday, March 5, 2024"},  // the system's long date
        {"[$-F400]h:mm:ss AM/PM", when, "6:04:05 PM"},
        {"h:mm:ss a/p", when, "6:04:05 p"},
        {";;;@", 42, ""},
        {"\"Name: \"@", 42, "42"},
        {"@\" (note)\"", 42, "42"},
        {"#,##0_);(#,##0)", 1234.567, "1,235 "},
        {"_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)", 0, " - "},
    });
    Cell text = Cell::make_text("apples");
    EXPECT_EQ(format_with_code(text, "\"Name: \"@"), "Name: apples");
    EXPECT_EQ(format_with_code(text, "@\" (note)\""), "apples (note)");
    EXPECT_EQ(format_with_code(text, ";;;@"), "apples");
    EXPECT_EQ(format_with_code(text, "0;-0;0"), "apples");
    EXPECT_EQ(format_code_colour(text, "[Red]@"), (Rgba{255, 0, 0, 255}));
}

TEST(FormatWithCode, TextEmptyAndBoolCells) {
    Cell text = Cell::make_text("abc");
    EXPECT_EQ(format_with_code(text, "@"), "abc");
    EXPECT_EQ(format_with_code(text, "\"Item \"@"), "Item abc");  // one section: the text section
    EXPECT_EQ(format_with_code(text, "0;-0;0"), "abc");
    EXPECT_EQ(format_with_code(text, "0;-0;0;\"Item \"@"), "Item abc");
    // "_)" is a blank and "*x" the fill (left out), as LibreOffice shows a text.
    EXPECT_EQ(format_with_code(text, "0;-0;0;[Red]\\<@\\>_)*x"), "<abc> ");
    EXPECT_EQ(format_with_code(text, "0;-0;0;\"no at\""), "abc");
    EXPECT_EQ(format_with_code(text, "0;-0;0;@@"), "abcabc");
    EXPECT_EQ(format_with_code(Cell{}, "0.00"), "");
    EXPECT_EQ(format_with_code(Cell::make_bool(true), "0.00"), "TRUE");
    EXPECT_EQ(format_with_code(Cell::make_bool(false), "\"x\""), "FALSE");
}

}  // namespace

namespace {

// Codes come from files: any text must format without failing, and a finite
// value never shows as "inf" or "nan".
TEST(FormatWithCode, ArbitraryCodesAndValues) {
    const char alphabet[] = "0#?.,;%@\"\\_*[]$-+/: ()EeAaMmPpDdHhSsYyGgl1\xC3\xA9";
    const double values[] = {0.0, -0.0, 1.5, -1234.5678, 0.999999999, 45000.75, 1e-300, 1e15, 1e22, 9e15,
                             1.7976931348623157e308, -1.7976931348623157e308, 5e-324, 2958466.5};
    uint64_t seed = 0x9e3779b97f4a7c15ull;
    auto next = [&] { seed ^= seed << 13; seed ^= seed >> 7; seed ^= seed << 17; return seed; };
    for (int round = 0; round < 4000; ++round) {
        std::string code;
        size_t len = next() % 24;
        for (size_t i = 0; i < len; ++i) code += alphabet[next() % (sizeof alphabet - 1)];
        std::vector<std::string> custom;
        classify_format_code(code, custom);
        for (double v : values) {
            std::string out = format_with_code(Cell::make_number(v), code);
            ASSERT_EQ(out.find("inf"), std::string::npos) << code << " with " << v;
            ASSERT_EQ(out.find("nan"), std::string::npos) << code << " with " << v;
        }
        format_with_code(Cell::make_text("t"), code);
    }
}

}  // namespace
