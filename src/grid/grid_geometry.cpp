// grid_geometry.cpp: sizes, page numbers, scroll and windows of the grid.
//
// Sections: sizes, frame numbers, spans, horizontal scroll, windows.
#include "grid/grid_geometry.h"

#include <algorithm>
#include <cmath>

#include "model/worksheet_limits.h"

// ---- sizes ----------------------------------------------------------------------------

static float default_row_pitch(const Sheet& sheet) {
    // A stored default of 12 gives 18 here; page_quotient then raises that to the table's minimum
    // of 21.
    return sheet.default_row_height > 0 ? std::max(18.0f, sheet.default_row_height) : 22.0f;
}

float table_row_height(const Sheet& sheet, uint64_t row) {
    return drawn_row_height(sheet, row, GRID_MIN_ROW_PITCH) * sheet_zoom_scale(sheet);
}

// Rows or columns past every stored list all have this size.
static uint64_t stored_rows(const Sheet& sheet) {
    // The longer list counts, since an index past the end of one may still have an entry in the
    // other.
    return std::max<uint64_t>(sheet.hidden_rows.size(), sheet.row_heights ? sheet.row_heights->size() : 0);
}
static uint64_t stored_columns(const Sheet& sheet) {
    return std::max<uint64_t>(sheet.hidden_columns.size(), sheet.column_widths.size());
}

// ---- frame numbers -------------------------------------------------------------------

static double page_quotient(const Sheet& sheet, float height) {
    // The body height in default rows, as a fraction. With headings on, zoom 1 and no stored
    // default, a height of 255 gives (255 - 24) / 22 = 10.5: grid_rows_per_page rounds it down to
    // 10, grid_rows_to_lay_out up to 11 before adding its extra rows.
    return (double(height) - grid_header_height(sheet)) /
           (std::max(GRID_MIN_ROW_PITCH, default_row_pitch(sheet)) * sheet_zoom_scale(sheet));
}

uint64_t grid_rows_per_page(const Sheet& sheet, float height) {
    double q = std::floor(page_quotient(sheet, height));
    // Written as a negation so that NaN, like a view lower than one row, also gives 1.
    if (!(q >= 1)) return 1;
    // The limit is tested while the value is still a double, because converting one too large for
    // uint64_t is undefined.
    return q > 1e12 ? uint64_t(1e12) : uint64_t(q);
}

uint64_t grid_rows_to_lay_out(const Sheet& sheet, float height) {
    double q = std::ceil(page_quotient(sheet, height));
    uint64_t page = !(q > 0) ? 0 : q > 1e12 ? uint64_t(1e12) : uint64_t(q);
    return std::max<uint64_t>({sheet_row_count(sheet), page + GRID_EXTRA_ROWS, 1});
}

uint64_t grid_columns_to_lay_out(const Sheet& sheet, float width, double& content_width) {
    uint64_t n = std::max<uint64_t>(sheet_column_count(sheet), 1);
    // The row header is part of the total, so the loop below adds columns only until header and
    // columns together fill the width.
    double total = grid_row_header_width(sheet) + grid_column_span(sheet, 0, n);
    // Past the stored lists every column is at least 32 wide, so this ends.
    while (total < width) total += grid_column_width(sheet, n++);
    content_width = total;
    return n;
}

void grid_chart_extent(const Sheet& sheet, double& right, double& bottom) {
    right = bottom = 0;
    for (const Chart& c : sheet.charts) {
        if (c.rect.x1 > right) right = c.rect.x1;
        if (c.rect.y1 > bottom) bottom = c.rect.y1;
    }
    // The zoom is applied once to the maximum, which gives the same edge as scaling each chart's
    // rectangle.
    right *= sheet_zoom_scale(sheet);
    bottom *= sheet_zoom_scale(sheet);
}

uint64_t grid_rows_to_reach(const Sheet& sheet, double y) {
    // The negated test also sends NaN to 0.
    if (!(y > 0)) return 0;
    uint64_t stored = stored_rows(sheet);
    double sum = 0;
    for (uint64_t r = 0; r < stored && r < WORKSHEET_ROWS; ++r) {
        sum += grid_row_height(sheet, r);
        if (sum >= y) return r + 1;
    }
    // The height still missing is divided by the one size of all later rows. With 3 stored rows
    // summing to 66, y = 100 and a pitch of 22, ceil(34 / 22) = 2, so 5 rows are needed.
    double k = std::ceil((y - sum) / double(grid_row_height(sheet, stored)));  // never hidden: at least 18
    return k >= double(WORKSHEET_ROWS) ? WORKSHEET_ROWS : std::min<uint64_t>(stored + uint64_t(k), WORKSHEET_ROWS);
}

// ---- spans ---------------------------------------------------------------------------

double grid_column_span(const Sheet& sheet, uint64_t from, uint64_t to) {
    if (to <= from) return 0;
    uint64_t stored = std::min(stored_columns(sheet), to);
    double sum = 0;
    // When `from` is already past the stored lists the loop doesn't run and c stays at `from`, so
    // the product below covers exactly [from, to).
    uint64_t c = from;
    for (; c < stored; ++c) sum += grid_column_width(sheet, c);
    if (c < to) sum += double(to - c) * grid_column_width(sheet, stored_columns(sheet));
    return sum;
}

double grid_row_span(const Sheet& sheet, uint64_t count) {
    uint64_t stored = std::min(stored_rows(sheet), count);
    double sum = 0;
    for (uint64_t r = 0; r < stored; ++r) sum += grid_row_height(sheet, r);
    if (stored < count) sum += double(count - stored) * grid_row_height(sheet, stored_rows(sheet));
    return sum;
}

// Splits the range as grid_column_span does, but with the table's minimum of 21 instead of 18.
// Sums of the two kinds don't line up on sheets with low rows, so they must not be mixed.
double table_row_span(const Sheet& sheet, uint64_t from, uint64_t to) {
    if (to <= from) return 0;
    uint64_t stored = std::min(stored_rows(sheet), to);
    double sum = 0;
    uint64_t r = from;
    for (; r < stored; ++r) sum += table_row_height(sheet, r);
    if (r < to) sum += double(to - r) * table_row_height(sheet, stored_rows(sheet));
    return sum;
}

// ---- horizontal scroll ----------------------------------------------------------------

float horizontal_scroll_to_cursor(const Sheet& sheet, uint64_t cursor_col, float view_width, double content_width,
                                  float offset) {
    double left = grid_row_header_width(sheet) + grid_column_span(sheet, 0, cursor_col);
    double w = grid_column_width(sheet, cursor_col);
    double v = view_width;
    // The margin is 35% of the view, but at most half of the space the column leaves free: a view
    // of 400 and a column of 100 give min(140, 150) = 140. A column that fits the view therefore
    // meets both edge tests after one scroll, and one wider than the view gets no margin.
    double margin = std::min(0.35 * v, std::max(0.0, (v - w) * 0.5));
    double next = offset;
    if (offset + margin > left)
        next = left - margin;
    else if (left + w > offset + v - margin)
        next = left + w - v + margin;
    // Content narrower than the view makes the upper bound 0, which the inner max keeps from going
    // negative and breaking clamp's precondition.
    return float(std::clamp(next, 0.0, std::max(0.0, content_width - v)));
}

// ---- windows ---------------------------------------------------------------------------

ColumnWindow grid_column_window(const Sheet& sheet, uint64_t columns, float offset, float view_width,
                                std::optional<uint64_t> edit_col) {
    ColumnWindow win;
    if (columns == 0) return win;
    uint64_t last_index = columns - 1;
    std::optional<uint64_t> first_vis, last_vis;
    double x = grid_row_header_width(sheet);
    uint64_t stored = stored_columns(sheet);
    double u = grid_column_width(sheet, stored);  // every column from `stored` on
    for (uint64_t c = 0; c < columns; ++c) {
        double w = grid_column_width(sheet, c);
        // Hidden columns have width 0 and can't become the first or last visible one. A column
        // that ends exactly at the offset counts as scrolled out.
        if (w > 0 && x + w > offset && x < double(offset) + view_width) {
            if (!first_vis) first_vis = c;
            last_vis = c;
        } else if (x >= double(offset) + view_width) {
            break;
        }
        x += w;
        // Past the stored lists the columns are alike: jump to the view's end.
        if (c + 1 >= stored && x < offset) {
            // Counts the whole columns that lie before the offset. With x = 186, offset 1000 and a
            // width of 130, 814 / 130 gives 6, x moves to 966, and the next column, ending at
            // 1096, is the first visible one.
            uint64_t skip = uint64_t((double(offset) - x) / u);
            // Keeps c at or below the last column, so a scroll past the end simply finishes the
            // loop.
            skip = std::min(skip, columns - 1 - c);
            c += skip;
            x += double(skip) * u;
        }
    }
    if (first_vis) {
        win.first = *first_vis > GRID_COLUMN_MARGIN ? *first_vis - GRID_COLUMN_MARGIN : 0;
        win.last = std::min(*last_vis + GRID_COLUMN_MARGIN, last_index);
    } else {
        win.first = 0;
        // With nothing in view the window still holds the first few columns, so it's never empty
        // while there are columns.
        win.last = std::min<uint64_t>(GRID_COLUMN_MARGIN, last_index);
    }
    if (edit_col) {
        // The edited column stays laid out when it is scrolled away, and the window then takes in
        // all columns between it and the view.
        uint64_t e = std::min(*edit_col, last_index);
        win.first = std::min(win.first, e);
        win.last = std::max(win.last, e);
    }
    win.left_spacer = grid_column_span(sheet, 0, win.first);
    win.right_spacer = grid_column_span(sheet, win.last + 1, columns);
    return win;
}

RowWindow grid_row_window(const Sheet& sheet, uint64_t rows, double top, double bottom,
                          std::optional<uint64_t> target_row) {
    RowWindow win;
    uint64_t stored = std::min(stored_rows(sheet), rows);
    bool started = false, ended = false;
    double y = 0;
    for (uint64_t r = 0; r < stored; ++r) {
        // The loop goes on after the view's end is found, because y must reach the full stored
        // height for `total` and the target row may lie further down.
        double h = table_row_height(sheet, r);
        if (target_row && *target_row == r) {
            win.target_found = true;
            win.target_top = y;
            win.target_bottom = y + h;
        }
        if (!ended) {
            // Hidden rows can't start the window, and a row ending exactly at `top` is already
            // above it.
            if (!started && h > 0 && y + h > top) {
                started = true;
                win.first = r;
                win.first_top = y;
            }
            if (started && y + h >= bottom) {
                ended = true;
                win.end = r + 1;
            }
        }
        y += h;
    }
    double u = table_row_height(sheet, stored_rows(sheet));  // every row from `stored` on
    // Can't wrap, since `stored` was limited to `rows` above.
    uint64_t tail = rows - stored;
    if (target_row && *target_row >= stored && *target_row < rows) {
        win.target_found = true;
        win.target_top = y + double(*target_row - stored) * u;
        win.target_bottom = win.target_top + u;
    }
    if (!ended && tail > 0) {
        if (!started) {
            // The number of uniform rows wholly above `top`. If that covers the whole tail, the
            // window stays unstarted and ends up empty.
            double k = top > y ? std::floor((top - y) / u) : 0;
            uint64_t skip = k >= double(tail) ? tail : uint64_t(k);
            if (skip < tail) {
                started = true;
                win.first = stored + skip;
                win.first_top = y + double(skip) * u;
            }
        }
        if (started) {
            // The index in the tail of the last row the view touches. With y = 0, u = 22 and
            // bottom = 440, ceil(20) - 1 = 19, so row 20, which begins exactly at the bottom, is
            // left out, just as the stored loop's >= test does.
            double k = std::ceil((bottom - y) / u) - 1;
            uint64_t last = k <= 0 ? 0 : k >= double(tail) ? tail - 1 : uint64_t(k);
            // A started window keeps at least its first row, even when `bottom` isn't below `top`.
            win.end = std::max(stored + last, win.first) + 1;
            win.end = std::min(win.end, rows);
            ended = true;
        }
    }
    if (started && !ended) win.end = stored;  // the stored rows end above the view's bottom
    // An empty window sits at `rows`, for a sheet without rows as well as for a view below the
    // last one.
    if (!started) win.first = win.end = rows;
    win.total = y + double(tail) * u;
    return win;
}
