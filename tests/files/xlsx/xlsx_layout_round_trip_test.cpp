// Worksheet parts we write, read back by our worksheet layout reader: sizes,
// hidden and outline flags, merges, zoom, tab colour and cell styles at the
// same worksheet addresses, for a sheet at A1 and one whose grid starts at C3.
#include <gtest/gtest.h>

#include <cmath>

#include "files/xlsx/read/sheet_layout_reader.h"
#include "files/xlsx/read/styles_reader.h"
#include "files/xlsx/write/xlsx_sheet_writer.h"
#include "files/xlsx/write/xlsx_styles_writer.h"
#include "model/sheet.h"

// Only the worksheet and styles parts are made here, in memory and without a package, so a failure
// points at these writers or their readers.
TEST(XlsxLayoutRoundTrip, LayoutComesBackAtTheSameAddresses) {
    for (uint32_t origin : {0u, 2u}) {
        SCOPED_TRACE(origin);
        Sheet s = new_sheet("S", 6, 4);
        s.origin_row = origin;
        s.origin_col = origin;
        // A width of 0 means that none was set. The middle column is therefore missing from the
        // expected map and does not come back as zero, and the row heights work alike.
        s.column_widths = {64, 0, 140};
        s.hidden_columns = {0, 1};
        s.column_outline_levels = {0, 0, 0, 2};
        *s.row_heights = {20, 0, 40};
        s.hidden_rows = {0, 1};
        s.row_outline_levels = {0, 0, 0, 1, 1};
        s.default_row_height = 30;
        s.zoom = 85;
        s.tab_colour = rgb(0x12, 0x34, 0x56);
        // The key is the top left cell and the value the bottom right one, both included and both
        // relative to the grid.
        s.merged.ranges[{0, 0}] = CellKey{1, 2};
        s.merged.ranges[{4, 1}] = CellKey{5, 1};
        CellStyle bold;
        bold.bold = true;
        bold.fill_colour = rgb(255, 192, 0);
        s.styles[{3, 3}] = bold;
        s.grid[3][3] = Cell::make_number(1);

        StyleInterner in;
        // The default format must go in first, because a cell without a style index uses format 0.
        intern_cell_format(in, default_cell_format_key());
        WorksheetPart part = write_worksheet_part(s, true, false, in);
        ASSERT_FALSE(part.error);
        // The styles can be written only after the worksheet, whose writer adds the formats it
        // meets to the interner. The indices in the sheet text refer to that list.
        StylesTable styles = parse_styles_xml(write_styles_xml(in.keys), default_theme_colours());
        XmlReader r;
        xml_reader_init_buffer(r, part.text);
        SheetLayoutResult got = parse_sheet_visuals(r, styles.cell_formats, true, default_theme_colours(), RichStrings{});
        const SheetLayout& l = got.layout;
        const uint64_t o = origin;

        // The reader reports worksheet addresses, so each grid index is expected with the origin
        // added.
        EXPECT_EQ(l.column_widths, (std::map<uint64_t, float>{{o + 0, 64.0f}, {o + 2, 140.0f}}));
        EXPECT_EQ(l.row_heights, (std::map<uint64_t, float>{{o + 0, 20.0f}, {o + 2, 40.0f}}));
        EXPECT_EQ(l.hidden_columns, std::vector<uint64_t>{o + 1});
        EXPECT_EQ(l.hidden_rows, std::vector<uint64_t>{o + 1});
        EXPECT_EQ(l.column_outline_levels, (std::vector<std::pair<uint64_t, uint8_t>>{{o + 3, 2}}));
        EXPECT_EQ(l.row_outline_levels, (std::vector<std::pair<uint64_t, uint8_t>>{{o + 3, 1}, {o + 4, 1}}));
        EXPECT_EQ(l.zoom, std::optional<uint16_t>(85));
        // The file stores heights in points, so the pixels are converted twice and compared with a
        // tolerance.
        EXPECT_NEAR(l.default_row_height, 30.0f, 0.01f);
        ASSERT_TRUE(got.tab_colour);
        EXPECT_EQ(*got.tab_colour, rgb(0x12, 0x34, 0x56));
        std::vector<MergedRange> merges = l.merged_ranges;
        // The order of merges carries no meaning, and their first rows differ, so sorting by row
        // is enough.
        std::sort(merges.begin(), merges.end(), [](auto& a, auto& b) { return a.first_row < b.first_row; });
        EXPECT_EQ(merges, (std::vector<MergedRange>{{origin, origin, origin + 1, origin + 2},
                                                    {origin + 4, origin + 1, origin + 5, origin + 1}}));
        auto it = l.cell_style_ids.find(CellKey{origin + 3, origin + 3});
        // These two checks stop the test before a missing entry or an index past the end is used
        // below.
        ASSERT_NE(it, l.cell_style_ids.end());
        ASSERT_LT(it->second, styles.cell_formats.size());
        const CellFormat& f = styles.cell_formats[it->second];
        EXPECT_TRUE(f.bold);
        EXPECT_EQ(f.fill_colour, std::optional<Rgba>(rgb(255, 192, 0)));
    }
}
