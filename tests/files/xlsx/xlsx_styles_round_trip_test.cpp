// The styles part read back by our styles reader gives every cell the same
// key again: saved, reopened and saved once more, a format is unchanged.
#include <gtest/gtest.h>

#include "files/xlsx/read/styles_reader.h"
#include "files/xlsx/write/xlsx_sheet_writer.h"
#include "files/xlsx/write/xlsx_styles_writer.h"
#include "model/sheet.h"

// Writes a list of format keys as a styles part, parses it, and puts each parsed format on its own
// column of a one-row sheet, from which cell_format_key_at builds the key again. Position ties it
// all together: keys[i] must become cell_formats[i] and then column i. The detour through a sheet
// is needed because keys are taken from a cell, not from the parsed table. The second test pins
// down values that do not come back as written.
TEST(XlsxStylesRoundTrip, KeysSurviveWriteReadWrite) {
    std::vector<CellFormatKey> keys{default_cell_format_key()};
    // Each edit starts from the default key, so a failure at index i involves only the fields set
    // in that one call.
    auto add = [&](auto edit) {
        CellFormatKey k = default_cell_format_key();
        edit(k);
        keys.push_back(k);
    };
    add([](CellFormatKey& k) { k.bold = true; k.italic = true; k.alignment = ALIGN_CENTER; });
    add([](CellFormatKey& k) { k.alignment = ALIGN_RIGHT; k.size = 14; k.font_id = 7; });
    add([](CellFormatKey& k) { k.alignment = ALIGN_LEFT; });
    add([](CellFormatKey& k) { k.text_colour = 0x0000FF; k.fill_colour = 0xFFC000; });
    // Even a code that a plain number format could express must come back with custom_code set and
    // its text unchanged.
    add([](CellFormatKey& k) { k.custom_code = true; k.code = "#,##0.00"; });
    // Font id 14 is the last one that keeps its identity; KnownLimits below goes past it.
    add([](CellFormatKey& k) { k.custom_code = true; k.code = "0.0%"; k.font_id = 14; });
    add([](CellFormatKey& k) { k.custom_code = true; k.code = "0.000\" units\""; });
    add([](CellFormatKey& k) { k.builtin_id = 14; });
    add([](CellFormatKey& k) { k.builtin_id = 22; });
    add([](CellFormatKey& k) { k.builtin_id = 21; });
    add([](CellFormatKey& k) { k.builtin_id = 49; k.size = 8; });
    // borders by their file names, wrap, vertical alignment, strike and underline
    add([](CellFormatKey& k) {
        k.border_lines[0] = 1;  // thin
        k.border_colours[0] = 0x0000FF;
        // This side has a line but no colour of its own, so the default colour must survive beside
        // it.
        k.border_lines[3] = 6;  // double
        k.wrap = true;
        k.vertical = VALIGN_TOP;
    });
    add([](CellFormatKey& k) {
        for (uint8_t i = 0; i < 4; ++i) {
            k.border_lines[i] = uint8_t(4 + 3 * i);  // dotted, hair, mediumDashDot, slantDashDot
            // Gives 0x102030, 0x204060, 0x306090 and 0x4080C0, all different, so swapped sides
            // would be noticed.
            k.border_colours[i] = 0x102030u * (i + 1);
        }
        k.vertical = VALIGN_CENTER;
        k.alignment = ALIGN_RIGHT;
    });
    add([](CellFormatKey& k) { k.strike = true; k.underline = 1; k.vertical = VALIGN_BOTTOM; });
    add([](CellFormatKey& k) { k.underline = 2; k.border_lines[2] = 5; k.wrap = true; });
    StylesTable table = parse_styles_xml(write_styles_xml(keys), default_theme_colours());
    // Must hold before the loops below, which use one index for both lists.
    ASSERT_EQ(table.cell_formats.size(), keys.size());

    // A sheet whose cells carry the read formats, one per column; a number in each.
    Sheet s = new_sheet("S", 1, keys.size());
    s.cell_formats = std::make_shared<const std::vector<CellFormat>>(table.cell_formats);
    // Taken from the same table as the formats, because a custom number format is an index into
    // this list.
    s.custom_formats = table.format_codes;
    for (uint32_t i = 0; i < keys.size(); ++i) {
        // One run per column, pushed from left to right, with the format index equal to the
        // column.
        format_runs_push(s.format_runs, 0, i, (uint16_t)i);
        s.grid[0][i] = Cell::make_number(1);
    }
    for (size_t i = 0; i < keys.size(); ++i) {
        CellFormatKey back = cell_format_key_at(s, 0, i);
        EXPECT_EQ(back.custom_code, keys[i].custom_code) << i;
        EXPECT_EQ(back.code, keys[i].code) << i;
        EXPECT_EQ(back.builtin_id, keys[i].builtin_id) << i;
        EXPECT_EQ(back.text_colour, keys[i].text_colour) << i;
        EXPECT_EQ(back.fill_colour, keys[i].fill_colour) << i;
        EXPECT_EQ(back.size, keys[i].size) << i;
        EXPECT_EQ(back.font_id, keys[i].font_id) << i;
        EXPECT_EQ(back.bold, keys[i].bold) << i;
        EXPECT_EQ(back.italic, keys[i].italic) << i;
        EXPECT_EQ(back.alignment, keys[i].alignment) << i;
        EXPECT_EQ(back.vertical, keys[i].vertical) << i;
        EXPECT_EQ(back.wrap, keys[i].wrap) << i;
        EXPECT_EQ(back.strike, keys[i].strike) << i;
        EXPECT_EQ(back.underline, keys[i].underline) << i;
        for (int side = 0; side < 4; ++side) {
            EXPECT_EQ(back.border_lines[side], keys[i].border_lines[side]) << i << " side " << side;
            EXPECT_EQ(back.border_colours[side], keys[i].border_colours[side]) << i << " side " << side;
        }
        // The checks above name the field that differs; this one also covers whatever else the
        // key's own comparison looks at.
        EXPECT_TRUE(back == keys[i]) << i;
    }
}

// The limits the styles part has: black reads back as automatic, ids above 14 as Calibri.
TEST(XlsxStylesRoundTrip, KnownLimits) {
    CellFormatKey black = default_cell_format_key();
    black.text_colour = 0x000000;
    CellFormatKey odd_font = default_cell_format_key();
    odd_font.font_id = 30;
    // The default key comes first, so black is format 1 and the odd font is format 2.
    StylesTable t = parse_styles_xml(write_styles_xml({default_cell_format_key(), black, odd_font}), default_theme_colours());
    ASSERT_EQ(t.cell_formats.size(), 3u);
    EXPECT_FALSE(t.cell_formats[1].text_colour);
    // Accepts a missing id as well as an explicit 0, as both mean the default font.
    EXPECT_EQ(t.cell_formats[2].font_id.value_or(0), 0);
    // An unset alignment must stay unset and not turn into an explicit left.
    EXPECT_EQ(t.cell_formats[0].align, ALIGN_NONE);
}
