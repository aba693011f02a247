/*
 * Checks the text helpers of the xlsx reader one by one, with no workbook involved: telling date
 * and duration formats apart, parsing cell references, moving shared formulas, turning ISO dates
 * into serial days and decoding _xHHHH_ escapes. Each test runs a table of inputs through one
 * helper and names the failing input. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "files/xlsx/read/xlsx_reader_text.h"

namespace {

TEST(FormatKinds, BuiltinIdsByRawText) {
    // Ids are matched as text, so "014" is not 14. 46 is a duration although 45 and 47 on either
    // side are dates.
    struct Case { const char* id; uint8_t kind; } cases[] = {
        {"14", CELL_FORMAT_DATETIME}, {"17", CELL_FORMAT_DATETIME}, {"22", CELL_FORMAT_DATETIME},
        {"45", CELL_FORMAT_DATETIME}, {"47", CELL_FORMAT_DATETIME}, {"46", CELL_FORMAT_DURATION},
        {"0", CELL_FORMAT_OTHER},     {"13", CELL_FORMAT_OTHER},    {"23", CELL_FORMAT_OTHER},
        {"014", CELL_FORMAT_OTHER},   {"164", CELL_FORMAT_OTHER},   {"", CELL_FORMAT_OTHER},
    };
    for (const Case& c : cases) EXPECT_EQ(builtin_format_kind(c.id), c.kind) << c.id;
}

TEST(FormatKinds, CustomCodes) {
    // Date letters count only outside quotes, backslash escapes and colour brackets: the d in
    // "days", \d and [Red] makes no date. Bracketed hours or minutes, as in [h] or [mm], mean
    // elapsed time.
    struct Case { const char* code; uint8_t kind; } cases[] = {
        {"yyyy-mm-dd", CELL_FORMAT_DATETIME},
        {"d/m/yy h:mm AM/PM", CELL_FORMAT_DATETIME},
        {"[$-409]mmm yy", CELL_FORMAT_DATETIME},
        {"[h]:mm:ss", CELL_FORMAT_DURATION},
        {"[mm]:ss", CELL_FORMAT_DURATION},
        {"0.00", CELL_FORMAT_OTHER},
        {"#,##0 \"days\"", CELL_FORMAT_OTHER},
        {"[Red]0.00;[Blue]-0.00", CELL_FORMAT_OTHER},
        {"0.00E+00", CELL_FORMAT_OTHER},
        {"\\d0", CELL_FORMAT_OTHER},
        {"General", CELL_FORMAT_OTHER},
        {"_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)", CELL_FORMAT_OTHER},
    };
    for (const Case& c : cases) EXPECT_EQ(format_code_kind(c.code), c.kind) << c.code;
}

TEST(CellReference, ParsesAndRefusesBeyondLimits) {
    // Starts at 9 so that the results must really have been written. Both are zero-based: C3 gives
    // row 2, column 2.
    uint32_t r = 9, c = 9;
    EXPECT_TRUE(parse_cell_reference("C3", r, c));
    EXPECT_EQ(r, 2u);
    EXPECT_EQ(c, 2u);
    EXPECT_TRUE(parse_cell_reference("XFD1048576", r, c));
    EXPECT_EQ(r, 1048575u);
    EXPECT_EQ(c, 16383u);
    // XFE and 1048577 are each one past the last column and row, and the long row number does not
    // fit in 32 bits.
    for (const char* bad : {"XFE1", "A1048577", "A0", "A", "1", "", "A1B", "A99999999999999999999", "$A$1"})
        EXPECT_FALSE(parse_cell_reference(bad, r, c)) << bad;
}

TEST(SharedFormula, MovesRelativePartsAndKeepsTheRest) {
    // In the first case, 2 rows down and 1 column right, A1 becomes B3, B$1 keeps its row and $C2
    // its column. LOG10( is a function, ABCD1 has too many letters for a column, and quoted or
    // bracketed text stays as it is.
    struct Case { const char* text; int64_t rows, cols; const char* want; } cases[] = {
        {"A1+B$1*$C2", 2, 1, "B3+C$1*$C4"},
        {"SUM(A1:B2)", 1, 0, "SUM(A2:B3)"},
        {"SUM(A:A)", 0, 2, "SUM(C:C)"},
        {"SUM($A:B)", 5, 1, "SUM($A:C)"},
        {"SUM(1:2)", 3, 0, "SUM(4:5)"},
        {"Sheet2!A1 + 'My Sheet'!B2", 1, 1, "Sheet2!B2 + 'My Sheet'!C3"},
        {"\"A1\"&A1", 1, 0, "\"A1\"&A2"},
        {"LOG10(A1)", 1, 0, "LOG10(A2)"},
        {"Table1[Col A1]+A1", 1, 0, "Table1[Col A1]+A2"},
        {"A1*1E+5+2.5", 1, 0, "A2*1E+5+2.5"},
        {"_xlfn.XLOOKUP(A1,B:B,C:C)", 1, 0, "_xlfn.XLOOKUP(A2,B:B,C:C)"},
        {"TRUE+ABCD1+A1", 1, 0, "TRUE+ABCD1+A2"},
        {"A1-1", -1, 0, "#REF!-1"},
        {"XFD1", 0, 1, "#REF!"},
        {"A1", 0, 0, "A1"},
        {"ZZ9+Z99+$A$1", 1, 1, "AAA10+AA100+$A$1"},
        {"XFC1048575:$B$2", 1, 1, "XFD1048576:$B$2"},
        {"AB10*2", -1, -2, "Z9*2"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shift_shared_formula(c.text, c.rows, c.cols), c.want) << c.text;
        // One cut of the text serves every copy; a part moved off the sheet is told.
        SharedFormulaCut cut;
        cut_shared_formula(c.text, cut);
        // Shifting twice from the same cut shows that the first shift leaves it unchanged.
        for (int k = 0; k < 2; ++k) {
            bool off_sheet = false;
            EXPECT_EQ(shift_shared_formula(cut, c.rows, c.cols, &off_sheet), c.want) << c.text;
            EXPECT_EQ(off_sheet, std::string_view(c.want).find("#REF!") != std::string_view::npos) << c.text;
        }
    }
}

TEST(IsoDateTime, KeepsTheTimeOfDay) {
    // Serial 60 is the 29 February 1900 that never existed, so 28 February is 59 and 1 March is
    // 61. A time alone is a fraction of a day.
    struct Case { const char* text; double want; } cases[] = {
        {"2024-03-01", 45352},
        {"2024-03-01T10:00", 45352 + 10.0 / 24},
        {"2024-03-01T10:00:00Z", 45352 + 10.0 / 24},
        {"2024-03-01T06:00:00.500", 45352 + (6 * 3600 + 0.5) / 86400},
        {"1900-02-28", 59},
        {"1900-03-01", 61},
        {"12:00:00", 0.5},
    };
    for (const Case& c : cases) {
        auto v = iso_datetime_serial(c.text);
        ASSERT_TRUE(v) << c.text;
        // 1e-9 of a day is under 0.1 ms, so the half second in the table is really tested.
        EXPECT_NEAR(*v, c.want, 1e-9) << c.text;
    }
    for (const char* bad : {"2024-13-45", "2024-02-30", "2024/03/01", "2024-03-01T25:00", "", "abc", "2024-03-01Tx"})
        EXPECT_FALSE(iso_datetime_serial(bad)) << bad;
}

TEST(XEscapes, DecodeSequentiallyAndLeaveBrokenOnes) {
    // _x005F_ becomes an underscore that is not scanned again, so the x000D_ after it stays text.
    // A surrogate pair joins into one character; half a pair is left alone.
    struct Case { const char* in; const char* out; } cases[] = {
        {"a_x000D_b", "a\rb"},
        {"_x005F_x000D_", "_x000D_"},
        {"_x00e9_", "\xC3\xA9"},
        {"_xD83D__xDE00_", "\xF0\x9F\x98\x80"},
        {"_xD83D_", "_xD83D_"},
        {"_x12_", "_x12_"},
        {"plain_text", "plain_text"},
    };
    for (const Case& c : cases) {
        std::string s = c.in;
        decode_x_escapes(s);
        EXPECT_EQ(s, c.out) << c.in;
    }
}

}  // namespace
