// The colour tools' rules: picks with their recent and armed colours, the
// cursor cell's colour, linear-light mixing and the working colour's shades,
// and the classic grid's tints and shades.
#include <gtest/gtest.h>

#include "model/format/cell_format.h"
#include "model/format/cell_style.h"
#include "model/workbook.h"
#include "ribbon/colour_pick.h"
#include "ribbon/colour_tables.h"

namespace {

// Checks what picking a colour changes in a workbook, and the arithmetic behind the colours on
// offer. pick_colour updates the recent colours and the armed colour of its target, and with a
// selection it also styles the cells and records an undo entry. The table tests compare mixes,
// shades and the classic grid with fixed values. Small helpers turn 0xRRGGBB numbers into opaque
// colours, and colours back into hex text that is easy to read when a check fails.
Rgba hex(uint32_t c) { return Rgba{(uint8_t)(c >> 16), (uint8_t)(c >> 8), (uint8_t)c, 255}; }

// Eight bytes hold the "#", six hex digits and the closing zero, as in "#C00000".
std::string text(Rgba c) {
    char buf[8];
    colour_hex_text(c, buf);
    return buf;
}

// new_workbook gives the empty record its first sheet, which the tests use as sheets[0].
Workbook book() {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    return wb;
}

}  // namespace

TEST(ColourPick, RecentColoursNewestFirstAtMostTen) {
    Workbook wb = book();
    // Red comes twice: the second pick moves it to the front instead of adding an entry, which
    // leaves red, then green.
    for (uint32_t c : {0xFF0000u, 0x00B050u, 0xFF0000u}) pick_colour(wb, hex(c));
    EXPECT_EQ(wb.recent_colours, (std::vector<Rgba>{hex(0xFF0000), hex(0x00B050)}));
    Workbook eleven = book();
    for (uint32_t i = 1; i <= 11; i++) pick_colour(eleven, hex(i));
    ASSERT_EQ(eleven.recent_colours.size(), 10u);
    EXPECT_EQ(eleven.recent_colours.front(), hex(11));
    EXPECT_EQ(eleven.recent_colours.back(), hex(2)) << "the first pick is gone";
    // A translucent colour is stored opaque.
    pick_colour(wb, Rgba{1, 2, 3, 40});
    EXPECT_EQ(wb.recent_colours.front(), (Rgba{1, 2, 3, 255}));
}

TEST(ColourPick, ArmsTheArmedTargetAndAppliesToTheSelection) {
    Workbook wb = book();
    wb.armed_colour_target = ColourTarget::Text;
    pick_colour(wb, hex(0x0070C0));
    EXPECT_EQ(wb.armed_text_colour, hex(0x0070C0));
    EXPECT_FALSE(wb.armed_fill_colour);
    EXPECT_TRUE(wb.sheets[0].styles.empty()) << "no selection: no cell";
    EXPECT_TRUE(wb.undo_stack.empty());

    wb.selection = Selection{0, 0, 1, 1};
    pick_colour(wb, hex(0xFF0000));
    // One pick is one undo entry, however many cells it styles; here the selection has four.
    ASSERT_EQ(wb.undo_stack.size(), 1u);
    EXPECT_EQ(wb.sheets[0].styles.at(CellKey{1, 1}).text_colour, hex(0xFF0000));
    EXPECT_FALSE(wb.sheets[0].styles.at(CellKey{1, 1}).fill_colour);
    // The frame's popup picks for its own target.
    pick_colour(wb, ColourTarget::Fill, hex(0x92D050));
    // A target named in the call becomes the armed one as well, although Text was armed until now.
    EXPECT_EQ(wb.armed_colour_target, ColourTarget::Fill);
    EXPECT_EQ(wb.armed_fill_colour, hex(0x92D050));
    EXPECT_EQ(wb.sheets[0].styles.at(CellKey{0, 0}).fill_colour, hex(0x92D050));
}

TEST(ColourPick, CursorCellColourTakesFormatZeroOutsideRuns) {
    Workbook wb = book();
    CellFormat zero;
    zero.text_colour = Rgba{255, 0, 0, 128};
    // The list is shared and const, so a test sets a new list instead of changing an entry. Entry
    // 0 is the one that D4, covered by no run, falls back to.
    wb.sheets[0].cell_formats = std::make_shared<const std::vector<CellFormat>>(std::vector<CellFormat>{zero});
    wb.selection = Selection{3, 3, 3, 3};
    ASSERT_TRUE(wb.sheets[0].format_runs.runs.empty()) << "a sheet without runs";
    EXPECT_EQ(cursor_cell_colour(wb, ColourTarget::Text), hex(0xFF0000)) << "opaque";
    EXPECT_EQ(cursor_cell_colour(wb, ColourTarget::Fill), std::nullopt);
    wb.canvas_style.file_colours = false;
    EXPECT_EQ(cursor_cell_colour(wb, ColourTarget::Text), hex(0xFF0000)) << "whatever the switch says";
    wb.selection.reset();
    EXPECT_EQ(cursor_cell_colour(wb, ColourTarget::Text), std::nullopt);
}

TEST(ColourTables, HexTextAndLinearMixing) {
    EXPECT_EQ(text(hex(0xC00000)), "#C00000");
    EXPECT_EQ(text(hex(0x0a0b0c)), "#0A0B0C");
    // Half of white's light is 0.5, which sRGB encodes as about 0.735, or 188 = 0xBC. Averaging
    // the stored bytes would give about 0x80, which is too dark.
    EXPECT_EQ(mix_colours_linear(hex(0x000000), hex(0xFFFFFF), 0.5f), hex(0xBCBCBC));
    EXPECT_EQ(mix_colours_linear(hex(0xFF0000), hex(0x0000FF), 0.5f), hex(0xBC00BC));
    // The way to linear light and back must return each of the 256 byte values unchanged, or a mix
    // with weight 0 or 1 could miss its end colour.
    for (int v = 0; v < 256; v++) EXPECT_EQ(linear_to_srgb(srgb_to_linear((uint8_t)v)), v) << v;
    EXPECT_EQ(mix_colours_linear(hex(0x123456), hex(0xABCDEF), 0.0f), hex(0x123456));
    EXPECT_EQ(mix_colours_linear(hex(0x123456), hex(0xABCDEF), 1.0f), hex(0xABCDEF));
}

TEST(ColourTables, ShadesOfTheWorkingColour) {
    // Entries 0 to 3 are darker, entry 4 is the working colour itself, and 5 to 9 grow lighter.
    const uint32_t expected[10] = {0x064C47, 0x095953, 0x0B645D, 0x0D6D66, 0x0F766E,
                                   0x719893, 0x9AB2AF, 0xB9C7C5, 0xD2DBD9, 0xE7ECEB};
    for (int i = 0; i < 10; i++) EXPECT_EQ(text(working_shade(hex(0x0F766E), i)), text(hex(expected[i]))) << i;

    Workbook wb = book();
    // The order is the current colour if one is given, then the armed colour of the armed target,
    // then this default.
    EXPECT_EQ(working_colour(wb, std::nullopt), hex(0x0F766E));
    pick_colour(wb, hex(0x92D050));  // Fill armed, no selection
    EXPECT_EQ(working_colour(wb, std::nullopt), hex(0x92D050));
    EXPECT_EQ(working_colour(wb, hex(0x123456)), hex(0x123456)) << "the current colour first";
    wb.armed_colour_target = ColourTarget::Text;
    EXPECT_EQ(working_colour(wb, std::nullopt), hex(0x0F766E)) << "Text has no armed colour";
}

TEST(ColourTables, ClassicGridRows) {
    struct Case {
        uint32_t base;
        // Row 0 is the base colour, rows 1 to 3 are tints from light to strong, and rows 4 and 5
        // are shades. Black cannot get darker and white cannot get lighter, so those rows repeat
        // the base.
        uint32_t rows[6];
    } cases[] = {
        {0x000000, {0x000000, 0xD1D1D1, 0xA3A3A3, 0x6B6B6B, 0x000000, 0x000000}},
        {0xFFFFFF, {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xB8B8B8, 0x7A7A7A}},
        {0xED7D31, {0xED7D31, 0xFCE8DA, 0xF9D0B5, 0xF5B488, 0xAB5A23, 0x723C18}},
        {0x4472C4, {0x4472C4, 0xDDE6F4, 0xBCCCEA, 0x93ADDD, 0x31528D, 0x21375E}},
    };
    for (const Case& c : cases) {
        // The column is found by its colour, so the table above does not depend on the order of
        // the base colours. If none matches, -1 stops the test before it is used as an index.
        int column = -1;
        for (int i = 0; i < 10; i++)
            if (CLASSIC_BASE_COLOURS[i] == hex(c.base)) column = i;
        ASSERT_GE(column, 0);
        for (int row = 0; row < 6; row++)
            EXPECT_EQ(text(classic_palette_shade(row, column)), text(hex(c.rows[row]))) << text(hex(c.base)) << row;
    }
    // A row past the end gives the last row, 5.
    for (int i = 0; i < 10; i++) EXPECT_EQ(classic_palette_shade(7, i), classic_palette_shade(5, i));
}

TEST(ColourTables, FixedTables) {
    EXPECT_EQ(STANDARD_COLOURS[0], hex(0xFF0000));
    EXPECT_EQ(STANDARD_COLOURS[9], hex(0x7030A0));
    const char* names[] = {"Office", "Vivid", "Pastel", "Ocean", "Forest", "Berry"};
    for (int i = 0; i < 6; i++) EXPECT_STREQ(PALETTE_THEMES[i].name, names[i]);
    EXPECT_EQ(PALETTE_THEMES[0].colours[0], hex(0x4472C4));
    EXPECT_EQ(PALETTE_THEMES[5].colours[5], hex(0xFF8FA3));
}
