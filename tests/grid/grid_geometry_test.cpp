// The grid's geometry rule, the frame's layout numbers and the row and column windows.
#include <gtest/gtest.h>

#include "grid/grid_geometry.h"

namespace {

// The tests set only the size here and then overwrite the width, height and hidden lists they
// need. Those lists may be shorter than the sheet: an index past the end of one falls back to the
// sheet's default and counts as not hidden.
Sheet sheet_of(uint64_t rows, uint64_t cols) { return new_sheet("S", rows, cols); }

TEST(GridGeometry, WidthAndHeightRules) {
    Sheet s = sheet_of(10, 5);
    s.column_widths = {10, 0, 64};
    // Column 3 is hidden and has no stored width, so its expected 0 shows that the hidden flag
    // wins over the 130 default.
    s.hidden_columns = {0, 0, 0, 1};
    // Two minimums are in play: a stored 5 counts as 18 for grid_row_height but as 21 for
    // table_row_height, while a stored 0 means no height and gives the default 22.
    s.row_heights->assign({5, 19, 0, 40});
    s.hidden_rows = {0, 0, 0, 0, 1};
    struct Case {
        const char* what;
        float got, want;
    } cases[] = {
        {"stored width 10 -> 32", grid_column_width(s, 0), 32},
        {"stored 0 counts as absent -> 130", grid_column_width(s, 1), 130},
        {"stored 64", grid_column_width(s, 2), 64},
        {"hidden column", grid_column_width(s, 3), 0},
        {"past the lists", grid_column_width(s, 99), 130},
        {"stored height 5 counts 18", grid_row_height(s, 0), 18},
        {"... and is drawn 21 high", table_row_height(s, 0), 21},
        {"19 is 21 in the table", table_row_height(s, 1), 21},
        {"height 0 -> 22", table_row_height(s, 2), 22},
        {"height 40", table_row_height(s, 3), 40},
        {"hidden row", table_row_height(s, 4), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    s.default_column_width = 0;
    // Row 50 lies past the height list, so this default is used and is itself raised to the
    // minimums, 18 and 21.
    s.default_row_height = 10;
    EXPECT_EQ(grid_row_height(s, 50), 18);
    EXPECT_EQ(table_row_height(s, 50), 21);
    s.default_column_width = 20;
    EXPECT_EQ(grid_column_width(s, 50), 32);
}

// The sheet's zoom scales every size of the grid, the minimums included, and the
// headers; outside 10..400 % it is held to those.
TEST(GridGeometry, SizesAtTheSheetsZoom) {
    Sheet s = sheet_of(10, 5);
    s.column_widths = {10, 0, 64};
    s.row_heights->assign({5, 40});
    struct Case {
        std::optional<uint16_t> zoom;
        float scale;
    } cases[] = {{std::nullopt, 1}, {100, 1}, {60, 0.6f}, {150, 1.5f}, {400, 4}, {5, 0.1f}, {1000, 4}};
    for (const Case& c : cases) {
        s.zoom = c.zoom;
        // No zoom is traced as 0, which none of the stored zooms uses, so a failure still names
        // its case.
        SCOPED_TRACE(c.zoom.value_or(0));
        EXPECT_FLOAT_EQ(sheet_zoom_scale(s), c.scale);
        EXPECT_FLOAT_EQ(grid_column_width(s, 0), 32 * c.scale);
        EXPECT_FLOAT_EQ(grid_column_width(s, 2), 64 * c.scale);
        EXPECT_FLOAT_EQ(grid_column_width(s, 99), 130 * c.scale);
        EXPECT_FLOAT_EQ(grid_row_height(s, 0), 18 * c.scale);
        EXPECT_FLOAT_EQ(table_row_height(s, 0), 21 * c.scale);
        EXPECT_FLOAT_EQ(table_row_height(s, 1), 40 * c.scale);
        EXPECT_FLOAT_EQ(grid_row_header_width(s), GRID_ROW_HEADER_WIDTH * c.scale);
        EXPECT_FLOAT_EQ(grid_header_height(s), GRID_HEADER_HEIGHT * c.scale);
        // The end column is exclusive: columns 0 to 3 give 32 + 130 + 64 + 130 = 356, or 213.6 at
        // 60 %. The tolerance absorbs the rounding of summed float widths.
        EXPECT_NEAR(grid_column_span(s, 0, 4), (32 + 130 + 64 + 130) * c.scale, 1e-3);
    }
    // A page holds as many more rows as they are smaller.
    s.zoom = 50;
    // The header takes 12 px and each row 11 px at 50 %, so 232 px hold (232 - 12) / 11 = 20 rows;
    // at 100 % they would hold 9. The heights stored for rows 0 and 1 play no part, since the
    // count uses the default row height.
    const uint64_t half = grid_rows_per_page(s, 24 * 0.5f + 22 * 0.5f * 20);
    EXPECT_EQ(half, 20u);
}

TEST(GridGeometry, NewSheetFillsAWideTallWindow) {
    Sheet s = sheet_of(100, 26);
    double content = 0;
    float width = 56 + 26 * 130 + 500;
    // The call also writes the laid-out width to content. Here the view is 3936 px and 30 columns
    // reach 56 + 30 * 130 = 3956 px.
    uint64_t cols = grid_columns_to_lay_out(s, width, content);
    EXPECT_EQ(cols, 26u + 4u) << "500 px more take four 130-px columns";
    EXPECT_GE(content, width);
    // Taking one column away must leave the content narrower than the view, which proves that no
    // surplus column was added.
    EXPECT_LT(content - 130, width);
    // 3000 px high: ceil((3000 - 24) / 22) = 136 rows, plus 3.
    EXPECT_EQ(grid_rows_to_lay_out(s, 3000), 139u);
    // A page counts whole rows only, so 135.27 is cut to 135, while the layout above rounds up and
    // adds 3 spare rows.
    EXPECT_EQ(grid_rows_per_page(s, 3000), 135u);
    // The view alone would ask for ceil(476 / 22) + 3 = 25 rows, fewer than the 100 stored.
    EXPECT_EQ(grid_rows_to_lay_out(s, 500), 100u) << "the stored rows when more";
    EXPECT_EQ(grid_rows_per_page(s, 10), 1u) << "never below 1";
    Sheet empty = sheet_of(0, 0);
    EXPECT_EQ(grid_rows_to_lay_out(empty, 0), 3u);
    EXPECT_EQ(grid_columns_to_lay_out(empty, 0, content), 1u);
}

TEST(GridGeometry, HorizontalScrollMargins) {
    Sheet s = sheet_of(1, 40);
    s.column_widths.assign(40, 100);
    s.column_widths[10] = 1000;
    // The content is 4956 px wide, so a 600 px view can scroll to 4356 at most, and no expected
    // offset below reaches that limit.
    double content = 56 + 39 * 100 + 1000;
    struct Case {
        const char* what;
        uint64_t col;
        float view, offset, want;
    } cases[] = {
        // left = 56 + 1000 = 1056, w = 1000 > view: margin 0.
        {"wider than the view, from the left: aligns its right edge", 10, 600, 0, 1056 + 1000 - 600},
        {"wider than the view, from beyond: aligns its left edge", 10, 600, 3000, 1056},
        // column 2: left 256, w 100; margin = min(210, 250) = 210: 210 <= 256, 356 <= 390.
        {"already in view: no scroll", 2, 600, 0, 0},
        {"in view but inside the margin", 3, 600, 0, 456 - 600 + 210},
        {"left of the view", 3, 600, 2000, 356 - 210},
        // column 30: left 56 + 29 * 100 + 1000 (col 10) = 3956; right edge 4056.
        {"right of the view", 30, 600, 0, 4056 - 600 + 210},
        {"clamped at 0", 0, 600, 500, 0},
    };
    // The margin is the smaller of 210 and half the space the column leaves free. Column 3 ends at
    // 456, past 600 - 210 = 390, so the view moves by 66. Column 0 would need 56 - 210 = -154,
    // which is held at 0.
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(horizontal_scroll_to_cursor(s, c.col, c.view, content, c.offset), c.want) << c.what;
}

TEST(GridGeometry, ColumnWindowAndSpacers) {
    Sheet s = sheet_of(1, 100);
    s.column_widths.assign(100, 100);
    s.hidden_columns.assign(100, 0);
    s.hidden_columns[20] = 1;
    // Columns 0..99 at 56 + 100 k; offset 1556: column 15 starts at 1556.
    ColumnWindow w = grid_column_window(s, 100, 1556, 400, std::nullopt);
    EXPECT_EQ(w.first, 11u);
    EXPECT_EQ(w.last, 18u + 4u + 0u) << "15..18 visible";
    EXPECT_DOUBLE_EQ(w.left_spacer, 11 * 100);
    EXPECT_DOUBLE_EQ(w.right_spacer, (100 - 23) * 100.0) << "hidden column 20 lies inside the window";
    // An open edit far to the right widens the window.
    ColumnWindow e = grid_column_window(s, 100, 1556, 400, 90);
    EXPECT_EQ(e.first, 11u);
    EXPECT_EQ(e.last, 90u);
    EXPECT_EQ(grid_column_window(s, 100, 0, 400, 500).last, 99u) << "capped at the last column";
    // Nothing visible (a view of 0 px): columns 0 to 4.
    ColumnWindow none = grid_column_window(s, 3, 1e6f, 10, std::nullopt);
    EXPECT_EQ(none.first, 0u);
    EXPECT_EQ(none.last, 2u);
}

TEST(GridGeometry, ColumnWindowOnSixteenThousandColumns) {
    Sheet s = sheet_of(1, 16384);
    s.default_column_width = 32;
    double content = 0;
    uint64_t n = grid_columns_to_lay_out(s, 1400, content);
    // About 42 columns would fill 1400 px, but all the sheet's columns count; the window below is
    // what limits the drawing.
    EXPECT_EQ(n, 16384u);
    EXPECT_DOUBLE_EQ(content, 56 + 16384 * 32.0);
    float off = float(content - 1400);
    ColumnWindow w = grid_column_window(s, n, off, 1400, std::nullopt);
    EXPECT_EQ(w.last, 16383u);
    // The span's end is exclusive, hence last + 1. The 56 px row header belongs to the content but
    // to neither spacer.
    EXPECT_DOUBLE_EQ(w.left_spacer + grid_column_span(s, w.first, w.last + 1) + w.right_spacer, content - 56)
        << "the spacers and the window add up to the content: no gap";
    uint64_t visible_first = uint64_t((off - 56) / 32);
    EXPECT_EQ(w.first, visible_first - 4);
}

TEST(GridGeometry, RowWindowOverAMillionRows) {
    Sheet s = sheet_of(0, 1);
    // The row count is taken from the grid, not from the 0 given to new_sheet.
    s.grid.resize(1000000);
    // Row heights stored for the first rows only; row 2 hidden.
    s.row_heights->assign({40, 10});
    s.hidden_rows = {0, 0, 1};
    uint64_t rows = grid_rows_to_lay_out(s, 800);
    EXPECT_EQ(rows, 1000000u);
    RowWindow all = grid_row_window(s, rows, 0, 0, std::nullopt);
    EXPECT_DOUBLE_EQ(all.total, 40 + 21 + 0 + (1000000 - 3) * 22.0) << "the scroll range is every row's height";
    RowWindow top = grid_row_window(s, rows, 0, 100, std::nullopt);
    EXPECT_EQ(top.first, 0u);
    EXPECT_DOUBLE_EQ(top.first_top, 0);
    // 40 + 21 = 61; rows 3.. at 61 + 22 k: bottom 100 lies in row 4 (61+22=83..105).
    EXPECT_EQ(top.end, 5u);
    // Far down: body y 11,000,000 lies in row 3 + (11e6 - 61) / 22.
    double y = 11000000;
    // Row offsets here run to 21,999,995, past 2^24, where a float no longer holds every whole
    // number, so they are doubles. For y = 11,000,000 the first row is 3 + 499,997 = 500,000, with
    // its top at 10,999,995.
    RowWindow deep = grid_row_window(s, rows, y, y + 500, 999999);
    uint64_t first = 3 + uint64_t((y - 61) / 22);
    EXPECT_EQ(deep.first, first);
    EXPECT_DOUBLE_EQ(deep.first_top, 61 + double(first - 3) * 22);
    EXPECT_LE(deep.first_top, y);
    EXPECT_GT(deep.first_top + 22, y) << "the first drawn row reaches the top, even partly";
    EXPECT_GE(deep.first_top + double(deep.end - deep.first) * 22, y + 500);
    // The target is the sheet's last row, far below the window, yet its position is still
    // reported; its bottom equals the total height.
    EXPECT_TRUE(deep.target_found);
    EXPECT_DOUBLE_EQ(deep.target_bottom, all.total);
    // Past the end nothing is drawn.
    RowWindow past = grid_row_window(s, rows, all.total + 10, all.total + 100, std::nullopt);
    EXPECT_EQ(past.first, past.end);
}

TEST(GridGeometry, RowWindowStopsAfterTheRowCrossingTheBottom) {
    Sheet s = sheet_of(10, 1);
    // 10 rows of 22; view [30, 70): rows 1 (22..44), 2 (44..66), 3 (66..88).
    RowWindow w = grid_row_window(s, 10, 30, 70, 9);
    EXPECT_EQ(w.first, 1u);
    EXPECT_EQ(w.end, 4u);
    EXPECT_TRUE(w.target_found);
    EXPECT_DOUBLE_EQ(w.target_top, 198);
    // A sheet shorter than the view draws all its rows.
    RowWindow all = grid_row_window(s, 10, 0, 1000, std::nullopt);
    EXPECT_EQ(all.first, 0u);
    EXPECT_EQ(all.end, 10u);
}

}  // namespace
