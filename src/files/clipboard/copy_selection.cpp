// copy_selection.cpp: the copied text and the copy buffer.
//
// Index:
//   cell text
//   stored part of the block
//   copy_selection_text
#include "files/clipboard/copy_selection.h"

#include <algorithm>

#include "model/format/date_serial.h"
#include "model/format/display_text.h"
#include "model/sheet.h"
#include "model/undo.h"
#include "model/workbook.h"

// ---------------------------------------------------------------- cell text

static void append_cell_text(std::string& out, const Cell& cell) {
    switch (cell.kind) {
    case CellKind::Empty: break;
    case CellKind::Number: out += general_number_text(cell.number); break;
    case CellKind::DateTime: out += date_serial_text(cell.number); break;
    case CellKind::Text: out += cell.text(); break;
    case CellKind::Bool: out += cell.boolean ? "TRUE" : "FALSE"; break;
    }
}

// ---------------------------------------------------------------- stored part of the block

// Rows and columns from the block's top-left that hold anything: stored cells, formulas
// or styles (a loaded style may sit beyond its row's stored cells).
static void stored_extent(const Sheet& s, const CellRange& r, uint64_t& rows, uint64_t& cols) {
    // Both results grow from the block's top-left corner, so gaps inside the extent count as part
    // of it.
    rows = cols = 0;
    // The empty grid is tested first because size() - 1 would wrap around to a huge value.
    const uint64_t last_row = std::min<uint64_t>(r.row_max, s.grid.empty() ? 0 : s.grid.size() - 1);
    for (uint64_t row = r.row_min; row < s.grid.size() && row <= last_row; ++row) {
        // The row's length is cut at the block's right edge. For columns 2 to 5 and a row of 4
        // stored cells, len is 4 and the row adds 4 - 2 = 2 columns; a row of 2 cells or fewer
        // adds nothing.
        const uint64_t len = std::min<uint64_t>(s.grid[row].size(), r.col_max + 1);
        if (len > r.col_min) {
            rows = row - r.row_min + 1;
            cols = std::max(cols, len - r.col_min);
        }
    }
    // Formulas and styles are kept apart from the grid, so one past the stored cells can still
    // widen the extent.
    auto cover = [&](const CellKey& k) {
        if (k.row < r.row_min || k.row > r.row_max || k.col < r.col_min || k.col > r.col_max) return;
        rows = std::max<uint64_t>(rows, k.row - r.row_min + 1);
        cols = std::max<uint64_t>(cols, k.col - r.col_min + 1);
    };
    for (const auto& [k, f] : s.formulas) cover(k);
    for (const auto& [k, st] : s.styles) cover(k);
    if (rows == 0 || cols == 0) rows = cols = 0;
}

// ---------------------------------------------------------------- copy_selection_text

bool copy_selection_text(Workbook& wb, std::string& clipboard_text) {
    if (!wb.selection || wb.active_sheet >= wb.sheets.size()) return false;
    const Sheet& s = wb.sheets[wb.active_sheet];
    const CellRange r = selection_range(*wb.selection);
    // Checked before anything is allocated. Without a count the total did not fit 64 bits; once
    // past this check, the products of rows and columns below stay within the limit.
    const std::optional<uint64_t> count = range_cell_count(r);
    const uint64_t limit = copy_cell_limit(wb.perf_profile);
    if (!count || *count > limit) {
        wb.status_line = "Selection too large to copy: " + (count ? std::to_string(*count) : std::string("over 2^64")) +
                         " cells (limit " + std::to_string(limit) + ")";
        return false;
    }
    const uint64_t rows = r.row_max - r.row_min + 1, cols = r.col_max - r.col_min + 1;

    std::string text;
    text.reserve(rows * cols);  // at least the separators
    for (uint64_t row = r.row_min; row <= r.row_max; ++row) {
        // Rows and columns past the stored grid still get their separators, so the text keeps the
        // shape of the selection: an empty 2 by 2 block gives tab, line feed, tab.
        const std::vector<Cell>* cells = row < s.grid.size() ? &s.grid[row] : nullptr;
        for (uint64_t col = r.col_min; col <= r.col_max; ++col) {
            if (col != r.col_min) text += '\t';
            if (cells && col < cells->size()) append_cell_text(text, (*cells)[col]);
        }
        if (row != r.row_max) text += '\n';
    }

    // The buffer is built aside and moved into the workbook once complete. It records the full
    // selection size, but cell states just for the stored extent.
    CopyBuffer b;
    b.rows = rows;
    b.cols = cols;
    b.source_row = r.row_min;
    b.source_col = r.col_min;
    b.source_origin_row = s.origin_row;
    b.source_origin_col = s.origin_col;
    stored_extent(s, r, b.stored_rows, b.stored_cols);
    // Row by row: cell (i, j) of the extent sits at i * stored_cols + j.
    b.cells.reserve(b.stored_rows * b.stored_cols);
    for (uint64_t i = 0; i < b.stored_rows; ++i)
        for (uint64_t j = 0; j < b.stored_cols; ++j) b.cells.push_back(read_cell_state(s, r.row_min + i, r.col_min + j));
    // The buffer needs its own copy of the text, since a later paste compares the clipboard with
    // it byte for byte to recognise this copy.
    b.text = text;
    wb.copy_buffer = std::move(b);
    clipboard_text = std::move(text);
    return true;
}

bool copy_selection_to_clipboard(Workbook& wb, std::optional<std::string>& clipboard_out) {
    // A local string takes the text first, so a refused copy leaves clipboard_out alone.
    std::string text;
    if (!copy_selection_text(wb, text)) return false;
    clipboard_out = std::move(text);
    return true;
}
