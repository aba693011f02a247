// keyboard_nav.cpp: the cursor moves of the navigation keys and the editing keys.
//
// Index:
//   hidden flags, the upward and leftward data edge
//   the moves of each key
//   merged ranges: entering one lands on its top-left, a move inside it leaves it
//   navigate_grid
#include "grid/keyboard_nav.h"

#include <algorithm>

#include "formula/calc/recalc_edits.h"
#include "model/cell_budget.h"
#include "model/format/display_text.h"
#include "model/worksheet_limits.h"

// Turns a pressed key into a new cursor cell, or into the start of an edit or a clear.
// navigate_grid asks nav_key_target for a target, which key_move computes from the key and
// through_merged then corrects for merged ranges. Moving one step past the last row or column may
// append one to the sheet, so a lookup here can change the model. The editing keys are considered
// only when no movement key gave a target.
enum class NavDir : uint8_t { Up, Down, Left, Right };

// ---- hidden flags, data edges -------------------------------------------------------------

static bool is_hidden(const std::vector<uint8_t>& flags, uint64_t i) { return i < flags.size() && flags[i] != 0; }

// The first visible index from `from` stepping by `step` inside [0, limit); none when all are hidden.
static std::optional<uint64_t> first_visible(const std::vector<uint8_t>& flags, int64_t from, int64_t step,
                                             uint64_t limit) {
    // The position is signed so that a step back from index 0 starts at -1 and ends the loop at
    // once, giving none.
    for (int64_t p = from; p >= 0 && (uint64_t)p < limit; p += step)
        if (!is_hidden(flags, (uint64_t)p)) return (uint64_t)p;
    return std::nullopt;
}

// Upward (vertical) or leftward: the top of the block the cursor and its neighbour share,
// else the nearest non-empty cell before the cursor, else 0.
static uint64_t data_edge_backward(const Sheet& sheet, uint64_t row, uint64_t col, bool horizontal) {
    uint64_t p = horizontal ? col : row;
    uint64_t count = horizontal ? sheet_column_count(sheet) : sheet_row_count(sheet);
    auto filled = [&](uint64_t q) {
        return horizontal ? !cell_at(sheet, row, q).is_empty() : !cell_at(sheet, q, col).is_empty();
    };
    if (count == 0 || p == 0) return 0;
    // With rows 2 to 5 filled, a cursor on row 5 walks up to 2. From row 2, whose upper neighbour
    // is empty, the search below looks for the next filled cell instead and ends at 0 if there is
    // none.
    if (filled(p) && filled(p - 1)) {
        uint64_t q = p - 1;
        while (q > 0 && filled(q - 1)) --q;
        return q;
    }
    // The test comes before the decrement, so the cursor's own cell is skipped and row 0 is still
    // examined without the unsigned index wrapping.
    for (uint64_t q = p; q-- > 0;)
        if (filled(q)) return q;
    return 0;
}

// ---- the moves ----------------------------------------------------------------------------

// One row (or column) appended when `next` is past the grid, within the worksheet and,
// given a workbook, within its cell budget (refused, the growth keeps the refusal).
static void grow_for(Sheet& sheet, uint64_t next, bool horizontal, NavGrowth* growth) {
    // Indexes count from the sheet's origin while the limits are for the whole worksheet, hence
    // the origin is added before comparing.
    bool past = horizontal ? next >= sheet_column_count(sheet) && next + sheet.origin_col < WORKSHEET_COLUMNS
                           : next >= sheet_row_count(sheet) && next + sheet.origin_row < WORKSHEET_ROWS;
    if (!past) return;
    if (growth && growth->wb) {
        // A new column costs one cell per row and a new row one per column: on 200 rows by 5
        // columns, 200 against 5.
        uint64_t added = horizontal ? sheet_row_count(sheet) : sheet_column_count(sheet);
        // The assignment is intended: a refusal is kept for the caller and the sheet stays as it
        // was.
        if ((growth->refusal = check_workbook_growth(*growth->wb, added))) return;
    }
    if (horizontal)
        append_column(sheet);
    else
        append_row(sheet);
}

// The direction travels with the target so that through_merged knows by which side to leave a
// range.
struct Move {
    NavTarget target;
    NavDir dir;
};

// The keys are tested in a fixed order and the first one set decides. `rows` and `cols` are taken
// before any growth, so the branches that call grow_for read the count again.
static std::optional<Move> key_move(Sheet& sheet, const NavKeys& k, uint64_t r, uint64_t c, uint64_t page,
                                    NavGrowth* growth) {
    uint64_t rows = sheet_row_count(sheet), cols = sheet_column_count(sheet);
    const std::vector<uint8_t>& hr = sheet.hidden_rows;
    const std::vector<uint8_t>& hc = sheet.hidden_columns;
    auto at = [](uint64_t row, uint64_t col, NavDir d) { return std::optional<Move>(Move{NavTarget{row, col}, d}); };
    if (k.up) {
        if (k.command) return at(nearest_visible_row(sheet, data_edge_backward(sheet, r, c, false), -1, rows), c, NavDir::Up);
        std::optional<uint64_t> t = first_visible(hr, (int64_t)r - 1, -1, rows);
        return t ? at(*t, c, NavDir::Up) : std::nullopt;
    }
    if (k.down) {
        if (k.command) return at(nearest_visible_row(sheet, find_data_edge(sheet, r, c, false), 1, rows), c, NavDir::Down);
        // Growing comes before the search, or the new row could not be found. From row 9 of 10, a
        // row is appended and the target is 10; if growth is refused the search starts past the
        // end and gives none.
        grow_for(sheet, r + 1, false, growth);
        std::optional<uint64_t> t = first_visible(hr, (int64_t)r + 1, 1, sheet_row_count(sheet));
        return t ? at(*t, c, NavDir::Down) : std::nullopt;
    }
    if (k.left) {
        if (k.command)
            return at(r, nearest_visible_column(sheet, data_edge_backward(sheet, r, c, true), -1, cols), NavDir::Left);
        std::optional<uint64_t> t = first_visible(hc, (int64_t)c - 1, -1, cols);
        return t ? at(r, *t, NavDir::Left) : std::nullopt;
    }
    if (k.right) {
        if (k.command) return at(r, nearest_visible_column(sheet, find_data_edge(sheet, r, c, true), 1, cols), NavDir::Right);
        grow_for(sheet, c + 1, true, growth);
        std::optional<uint64_t> t = first_visible(hc, (int64_t)c + 1, 1, sheet_column_count(sheet));
        return t ? at(r, *t, NavDir::Right) : std::nullopt;
    }
    // Clamped to the grid: from row 90 of 100, a page of 20 gives 99. The caller has ruled out
    // zero rows, so `rows - 1` cannot wrap.
    if (k.page_down && !k.command) return at(nearest_visible_row(sheet, std::min(r + page, rows - 1), 1, rows), c, NavDir::Down);
    // Compared before subtracting, as the indexes are unsigned: row 5 with a page of 20 goes to 0.
    if (k.page_up && !k.command) return at(nearest_visible_row(sheet, r >= page ? r - page : 0, -1, rows), c, NavDir::Up);
    if (k.home) {
        uint64_t row = k.command ? nearest_visible_row(sheet, 0, 1, rows) : r;
        return at(row, nearest_visible_column(sheet, 0, 1, cols), NavDir::Left);
    }
    if (k.end) {
        uint64_t row = k.command ? nearest_visible_row(sheet, rows - 1, -1, rows) : r;
        return at(row, nearest_visible_column(sheet, cols - 1, -1, cols), NavDir::Right);
    }
    // Enter steps down and may append a row as the down key does, but has no jump to the data
    // edge.
    if (k.enter) {
        grow_for(sheet, r + 1, false, growth);
        std::optional<uint64_t> t = first_visible(hr, (int64_t)r + 1, 1, sheet_row_count(sheet));
        return t ? at(*t, c, NavDir::Down) : std::nullopt;
    }
    return std::nullopt;
}

// ---- merged ranges ------------------------------------------------------------------------

static NavTarget through_merged(const Sheet& sheet, const Move& m, uint64_t r, uint64_t c) {
    if (sheet.merged.ranges.empty()) return m.target;
    std::optional<MergedSpan> span = merged_span_at(sheet.merged, m.target.row, m.target.col);
    if (!span) return m.target;
    NavTarget top_left{span->anchor_row, span->anchor_col};
    // Tells a move that enters the range, which lands on its top-left, from one that began inside
    // and has to get out.
    bool holds_cursor = r >= span->anchor_row && r <= span->last_row && c >= span->anchor_col && c <= span->last_col;
    if (!holds_cursor) return top_left;
    // The key led back to the cursor's own cell, as Home does in the first visible column, so
    // there is no side to leave by.
    if (m.target.row == r && m.target.col == c) return top_left;
    uint64_t rows = sheet_row_count(sheet), cols = sheet_column_count(sheet);
    NavTarget stay{r, c};
    // The target is still inside the range, so the move restarts beyond its edge: in columns 2 to
    // 4, Right from 2 aims at 3 and is sent on to 5. A range that touches the grid's edge keeps
    // the cursor where it is.
    switch (m.dir) {
        case NavDir::Right:
            if (span->last_col + 1 >= cols) return stay;
            return NavTarget{r, nearest_visible_column(sheet, span->last_col + 1, 1, cols)};
        case NavDir::Left:
            if (span->anchor_col == 0) return stay;
            return NavTarget{r, nearest_visible_column(sheet, span->anchor_col - 1, -1, cols)};
        case NavDir::Down:
            if (span->last_row + 1 >= rows) return stay;
            return NavTarget{nearest_visible_row(sheet, span->last_row + 1, 1, rows), c};
        case NavDir::Up:
            if (span->anchor_row == 0) return stay;
            return NavTarget{nearest_visible_row(sheet, span->anchor_row - 1, -1, rows), c};
    }
    return stay;
}

std::optional<NavTarget> nav_key_target(Sheet& sheet, const NavKeys& keys, uint64_t row, uint64_t col,
                                        uint64_t page_size, NavGrowth* growth) {
    // An empty grid has no cell to land on, and the moves below rely on at least one row and
    // column.
    if (sheet_row_count(sheet) == 0 || sheet_column_count(sheet) == 0) return std::nullopt;
    // A page size of 0 counts as 1, so that the page keys still advance.
    std::optional<Move> m = key_move(sheet, keys, row, col, std::max<uint64_t>(page_size, 1), growth);
    if (!m) return std::nullopt;
    return through_merged(sheet, *m, row, col);
}

// ---- navigate_grid ------------------------------------------------------------------------

void navigate_grid(Workbook& wb, const NavKeys& keys, uint64_t page_size) {
    if (!wb.selection || wb.active_sheet >= wb.sheets.size()) return;
    Sheet& sheet = wb.sheets[wb.active_sheet];
    Selection sel = *wb.selection;
    uint64_t r = sel.cursor_row, c = sel.cursor_col;
    NavGrowth growth{&wb, std::nullopt};
    std::optional<NavTarget> t = nav_key_target(sheet, keys, r, c, page_size, &growth);
    // Reported apart from the target, since a refused growth usually leaves no target at all.
    if (growth.refusal) wb.status_line = std::move(*growth.refusal);
    if (t) {
        // A target equal to the cursor still counts as a move: without shift it collapses the
        // selection to that cell.
        Selection next{sel.anchor_row, sel.anchor_col, t->row, t->col};
        // With shift the anchor stays: anchor row 2 and cursor 4 moved down select rows 2 to 5.
        if (!keys.shift) next.anchor_row = t->row, next.anchor_col = t->col;
        wb.selection = next;
        wb.request_scroll_to_cursor = true;
        return;
    }
    if (keys.f2) {
        // F2 edits what the cell already holds and leaves the selection alone, whereas typing
        // further down starts from the typed text.
        wb.edit_text = cell_input_text(sheet, r, c);
        wb.open_edit = CellEdit{r, c};
        wb.point_mode.reset();
        wb.request_start_editor = true;
        wb.request_scroll_to_cursor = true;
    } else if (keys.clear) {
        clear_selection_undoable(wb);
    } else if (!keys.typed.empty()) {
        wb.edit_text = std::string(keys.typed);
        wb.open_edit = CellEdit{r, c};
        wb.point_mode.reset();
        // Typing over a selected range edits the cursor cell only, so the selection shrinks to it.
        wb.selection = Selection{r, c, r, c};
        wb.request_start_editor = true;
        wb.request_scroll_to_cursor = true;
    }
}
