// grid_geometry.h: the sizes of the grid's rows and columns and the frame's layout
// numbers (page size, what is laid out, horizontal scroll, column and row windows).
//
// Index:
//   GRID_* sizes, grid_row_header_width, grid_header_height
//   grid_column_width, grid_row_height, table_row_height
//   grid_rows_per_page, grid_rows_to_lay_out, grid_columns_to_lay_out
//   grid_chart_extent, grid_rows_to_reach
//   grid_column_span, grid_row_span
//   horizontal_scroll_to_cursor
//   ColumnWindow, grid_column_window
//   RowWindow, grid_row_window
//
// Every size here is in screen points at the sheet's zoom (sheet_zoom_scale): the
// grid, its headers, frozen panes, outline strips, charts and arrows are measured
// by these and so stay on their cells at any zoom.
//
// Sums run over the stored size and flag lists only: every index past them has one
// size, so a million-row sheet costs no per-row walk beyond what it stores.
#pragma once
#include <cstdint>
#include <optional>

#include "model/sheet.h"

inline constexpr float GRID_ROW_HEADER_WIDTH = 56;
inline constexpr float GRID_HEADER_HEIGHT = 24;
inline constexpr float GRID_MIN_ROW_PITCH = 21;
inline constexpr float GRID_COLUMN_STRIP_HEIGHT = 18;
inline constexpr float GRID_DEFAULT_FONT_SIZE = 14.666667f;
inline constexpr uint64_t GRID_EXTRA_ROWS = 3;
inline constexpr uint64_t GRID_COLUMN_MARGIN = 4;

// The row headers' width and the column headers' height: none on a sheet saved
// with its headings off.
inline float grid_row_header_width(const Sheet& sheet) {
    return sheet.show_headings ? GRID_ROW_HEADER_WIDTH * sheet_zoom_scale(sheet) : 0;
}
inline float grid_header_height(const Sheet& sheet) {
    return sheet.show_headings ? GRID_HEADER_HEIGHT * sheet_zoom_scale(sheet) : 0;
}

// The geometry rule (the one charts use): 0 when hidden, else the stored size,
// the sheet's default or 130 / 22, never below 32 / 18; times the zoom.
inline float grid_column_width(const Sheet& sheet, uint64_t col) {
    return chart_column_width(sheet, col) * sheet_zoom_scale(sheet);
}
inline float grid_row_height(const Sheet& sheet, uint64_t row) {
    return chart_row_height(sheet, row) * sheet_zoom_scale(sheet);
}
// A row as the scrolling table draws it: 0 when hidden, else at least 21; times the zoom.
float table_row_height(const Sheet& sheet, uint64_t row);

// Rows that fit the body of a view `height` high (header included), at least 1.
uint64_t grid_rows_per_page(const Sheet& sheet, float height);
// The stored rows, or a page and 3 more when that is larger; at least 1.
uint64_t grid_rows_to_lay_out(const Sheet& sheet, float height);
// The stored columns (at least 1), grown until they fill `width`; `content_width`
// gets the row header plus their widths.
uint64_t grid_columns_to_lay_out(const Sheet& sheet, float width, double& content_width);

// The right and bottom edges of the sheet's charts at the zoom (0 without charts):
// the scrolling extent reaches them.
void grid_chart_extent(const Sheet& sheet, double& right, double& bottom);
// The fewest rows whose geometry-rule heights reach y (0 for y <= 0), at most a worksheet's.
uint64_t grid_rows_to_reach(const Sheet& sheet, double y);

// Geometry-rule widths of columns [from, to) and heights of rows [0, count).
double grid_column_span(const Sheet& sheet, uint64_t from, uint64_t to);
double grid_row_span(const Sheet& sheet, uint64_t count);
// Table heights of rows [from, to): what the scrolling table draws them as.
double table_row_span(const Sheet& sheet, uint64_t from, uint64_t to);

// The horizontal offset that brings the cursor column into a view `view_width`
// wide with a margin, clamped to the content; `offset` when it is already in view.
float horizontal_scroll_to_cursor(const Sheet& sheet, uint64_t cursor_col, float view_width, double content_width,
                                  float offset);

// The laid-out columns: the visible ones and 4 on each side (and an open edit's),
// the rest summed into two spacers.
struct ColumnWindow {
    uint64_t first = 0, last = 0;
    double left_spacer = 0, right_spacer = 0;
};
ColumnWindow grid_column_window(const Sheet& sheet, uint64_t columns, float offset, float view_width,
                                std::optional<uint64_t> edit_col);

// The rows the table draws between body y `top` and `bottom`, in table heights.
struct RowWindow {
    uint64_t first = 0, end = 0;  // drawn rows [first, end)
    double first_top = 0;         // body y of row `first`
    double total = 0;             // all rows: the vertical scroll range
    bool target_found = false;    // the y range of the row asked for
    double target_top = 0, target_bottom = 0;
};
RowWindow grid_row_window(const Sheet& sheet, uint64_t rows, double top, double bottom,
                          std::optional<uint64_t> target_row);
