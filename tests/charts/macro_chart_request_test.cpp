// The texts a macro names its charts with.
#include <gtest/gtest.h>

#include "charts/macro_chart_request.h"

// Checks the parsing of the short texts by which a macro names a chart's cells and its kind. Each
// test walks a table of text and expected result, where an empty optional means the text is
// refused, and prints the text on a mismatch.
TEST(MacroChartRequest, Ranges) {
    struct Case {
        const char* text;
        std::optional<MacroChartRange> range;
    };
    // Results are zero-based: first row, first column, last row, last column, with the corners put
    // in order, so C10:A1 equals A1:C10. AA is 1*26+1 = 27, hence column 26.
    const Case cases[] = {
        {"B2", MacroChartRange{1, 1, 1, 1}},
        {"A+1:B2", MacroChartRange{0, 0, 1, 1}},
        {"C10:A1", MacroChartRange{0, 0, 9, 2}},
        {"A1:C10", MacroChartRange{0, 0, 9, 2}},
        {" $A$1 : $c$10 ", MacroChartRange{0, 0, 9, 2}},
        {"$$aa$$3", MacroChartRange{2, 26, 2, 26}},
        {"A0:B2", std::nullopt},
        {"A1:B2:C3", std::nullopt},
        {"1:2", std::nullopt},
        {"AB", std::nullopt},
        {"", std::nullopt},
        {"A-1", std::nullopt},
        {"A+", std::nullopt},
        {"A1:", std::nullopt},
        {"A 1", std::nullopt},
        {"A18446744073709551616", std::nullopt},           // row past 64 bits
        {"A18446744073709551615", MacroChartRange{18446744073709551614ull, 0, 18446744073709551614ull, 0}},
        {"ZZZZZZZZZZZZZZZZ1", std::nullopt},               // column past 64 bits
    };
    for (const Case& c : cases) EXPECT_EQ(parse_macro_chart_range(c.text), c.range) << c.text;
    EXPECT_EQ(parse_macro_chart_cell("$b$7"), (MacroChartCell{6, 1}));
    // A well-formed range is still not a cell.
    EXPECT_EQ(parse_macro_chart_cell("B7:C8"), std::nullopt);
}

TEST(MacroChartRequest, Kinds) {
    struct Case {
        const char* text;
        std::optional<ChartKind> kind;
    };
    // Case and outer spaces are ignored, inner spaces are not. Combo exists as a kind but has no
    // text.
    const Case cases[] = {
        {"column", ChartKind::Column}, {"Columns", ChartKind::Column}, {" COL ", ChartKind::Column},
        {"bar", ChartKind::Bar},       {"BARS", ChartKind::Bar},       {"line", ChartKind::Line},
        {"lines", ChartKind::Line},    {"pie", ChartKind::Pie},        {"donut", ChartKind::Pie},
        {"Doughnut", ChartKind::Pie},  {"area", ChartKind::Area},      {"scatter", ChartKind::Scatter},
        {"xy", ChartKind::Scatter},    {"", std::nullopt},             {"pies", std::nullopt},
        {"radar", std::nullopt},       {"combo", std::nullopt},        {"li ne", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_chart_kind(c.text), c.kind) << c.text;
    // Pins the numbers themselves, so reordering the enum fails here.
    EXPECT_EQ((int)ChartKind::Scatter, 5);
    EXPECT_EQ((int)ChartKind::Combo, 10);
}
