// status_bar_text.cpp: the status bar's message, selection statistics and zoom steps.
#include "ribbon/status_bar_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "model/workbook.h"

// Reads the workbook and works out what the status bar shows: one message, picked by precedence
// with an error notice first, totals over the numbers in the selection, and a zoom factor held in
// range with its percent label. Nothing here changes the workbook. The message carries a view, so
// the text it points to must outlive it.
StatusMessage status_message(const Workbook& wb) {
    if (wb.error_notice) return {StatusMessageKind::Notice, *wb.error_notice};
    if (wb.status_line) return {StatusMessageKind::Status, *wb.status_line};
    if (!wb.sheets.empty()) return {StatusMessageKind::Hints, k_status_key_hints};
    return {StatusMessageKind::Ready, "Ready"};
}

std::optional<SelectionStats> selection_statistics(const Workbook& wb) {
    if (!wb.selection || wb.active_sheet >= wb.sheets.size()) return std::nullopt;
    const Selection& s = *wb.selection;
    uint64_t r0 = std::min(s.anchor_row, s.cursor_row), r1 = std::max(s.anchor_row, s.cursor_row);
    uint64_t c0 = std::min(s.anchor_col, s.cursor_col), c1 = std::max(s.anchor_col, s.cursor_col);
    uint64_t rows = r1 - r0 + 1, cols = c1 - c0 + 1;  // 0 only when a span wrapped
    if (rows == 0 || cols == 0) return std::nullopt;
    // Dividing avoids a product that could overflow. With 1000 columns the limit is 1000 rows:
    // 1000 pass, 1001 do not. The zero check above keeps the divisor valid.
    if (rows > STATUS_STATS_MAX_CELLS / cols) return std::nullopt;  // also catches an overflow
    if (rows * cols == 1) return std::nullopt;

    const Grid& grid = wb.sheets[wb.active_sheet].grid;
    SelectionStats st;
    // Starting from the infinities lets the first number replace both; a selection without numbers
    // returns before they could be shown.
    st.min = INFINITY;
    st.max = -INFINITY;
    uint64_t last_row = std::min<uint64_t>(r1, grid.empty() ? 0 : grid.size() - 1);
    for (uint64_t r = r0; r < grid.size() && r <= last_row; r++) {
        const std::vector<Cell>& row = grid[r];
        // Rows may be shorter than the selection, so each row sets its own end.
        uint64_t end = std::min<uint64_t>(c1 + 1, row.size());
        for (uint64_t c = c0; c < end; c++) {
            const Cell& cell = row[c];
            if (cell.kind != CellKind::Number) continue;
            st.count++;
            st.sum += cell.number;
            st.min = std::min(st.min, cell.number);
            st.max = std::max(st.max, cell.number);
        }
    }
    if (st.count == 0) return std::nullopt;
    return st;
}

float status_zoom_step(float zoom, float delta) {
    return std::min(STATUS_ZOOM_MAX, std::max(STATUS_ZOOM_MIN, zoom + delta));
}

size_t status_zoom_label(float zoom, char* out, size_t size) {
    // Whole percents: sums of steps are never quite 1.2.
    long percent = std::lround(double(zoom) * 100.0);
    // Two bytes stay free for the percent sign and the terminator. A zoom of 1.2000001 rounds to
    // 120 and gives "120%", length 4.
    std::to_chars_result r = std::to_chars(out, out + size - 2, percent);
    size_t n = r.ec == std::errc() ? (size_t)(r.ptr - out) : 0;
    out[n++] = '%';
    out[n] = '\0';
    return n;
}
