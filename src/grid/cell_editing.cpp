// cell_editing.cpp: point mode, commits, edits and the pointer model of the cells.
//
// Sections: UTF-8 positions, point mode, commits and edits, the pointer.
#include "grid/cell_editing.h"

#include "model/cell_budget.h"
#include "model/format/display_text.h"
#include "model/sheet.h"
#include "model/undo.h"
#include "model/worksheet_limits.h"

// ---- UTF-8 positions --------------------------------------------------------------------

static bool continuation(char c) { return (uint8_t(c) & 0xC0) == 0x80; }

// Counts the bytes that start a character, so "aé", three bytes with one continuation byte, gives
// 2.
uint64_t utf8_char_count(std::string_view s) {
    uint64_t n = 0;
    for (char c : s) n += !continuation(c);
    return n;
}

// Stops on the lead byte that has `chars` characters before it, so the result never falls inside a
// character. In "aéb" with chars 2, "a" and the lead byte of "é" use up the count, the
// continuation byte is passed over, and "b" is returned at offset 3.
size_t utf8_byte_offset(std::string_view s, uint64_t chars) {
    size_t i = 0;
    for (; i < s.size(); ++i) {
        if (continuation(s[i])) continue;
        if (chars == 0) return i;
        --chars;
    }
    return s.size();
}

// An offset past the end is clamped, because substr keeps at most the whole text. An offset in the
// middle of a character counts that character, as its lead byte lies before the cut.
uint64_t utf8_char_index(std::string_view s, size_t bytes) { return utf8_char_count(s.substr(0, std::min(bytes, s.size()))); }

// ---- point mode -------------------------------------------------------------------------

static void append_a1(std::string& out, uint64_t row, uint64_t col) {
    append_column_label(out, col);
    // Rows count from 0 here and from 1 in A1 notation, so row 4 is written as 5.
    out += std::to_string(row + 1);
}

void insert_reference_at_cursor(std::string& text, std::optional<PointModeState>& state,
                                std::optional<uint64_t>& cursor_request, uint64_t row0, uint64_t col0, uint64_t row1,
                                uint64_t col1, bool dragging, uint32_t origin_row, uint32_t origin_col) {
    // The corners may come in any order, as a drag can run up or to the left. With no origin, a
    // drag from B2 (row 1, column 1) to A3 (row 2, column 0) gives A2:B3.
    uint64_t top = std::min(row0, row1), bottom = std::max(row0, row1);
    uint64_t left = std::min(col0, col1), right = std::max(col0, col1);
    std::string ref;
    append_a1(ref, top + origin_row, left + origin_col);
    if (top != bottom || left != right) {
        ref += ':';
        append_a1(ref, bottom + origin_row, right + origin_col);
    }
    uint64_t start;
    // Text equal to the stored copy means nothing was typed since the last insertion, so its span
    // still marks that reference. After "=A1", pointing at B2 gives "=B2"; once "+" has been typed
    // the texts differ, and B2 is appended to make "=A1+B2".
    if (state && text == state->text) {
        start = state->span_start;
        // The span is kept in characters, while replace works in bytes. Both offsets must be taken
        // before the text changes.
        size_t b0 = utf8_byte_offset(text, state->span_start), b1 = utf8_byte_offset(text, state->span_end);
        text.replace(b0, b1 - b0, ref);
    } else {
        start = utf8_char_count(text);
        text += ref;
    }
    PointModeState s;
    // Copied after the edit, so the next call compares against the text that already holds this
    // reference.
    s.text = text;
    s.span_start = start;
    s.span_end = start + ref.size();  // the reference is ASCII
    // The corner is stored as given, not normalised. A later drag step passes it back as row0 and
    // col0, which keeps the range anchored where the press was.
    s.drag_row = row0;
    s.drag_col = col0;
    s.first_row = row0;
    s.first_col = col0;
    s.last_row = row1;
    s.last_col = col1;
    s.dragging = dragging;
    state = std::move(s);
    cursor_request = start + ref.size();
}

// ---- commits and edits ----------------------------------------------------------------------

static bool hidden_at(const std::vector<uint8_t>& flags, uint64_t i) { return i < flags.size() && flags[i] != 0; }

// Whether the workbook's cell budget lets the grid gain `cells`; refused, the status line says why.
static bool budget_allows(Workbook& wb, uint64_t cells) {
    std::optional<std::string> refusal = check_workbook_growth(wb, cells);
    if (refusal) wb.status_line = std::move(*refusal);
    return !refusal;
}

void apply_cell_commit(Workbook& wb, uint64_t row, uint64_t col, std::string text, bool enter, bool tab,
                       uint64_t column_count, GridEditOutputs& out) {
    if (wb.active_sheet >= wb.sheets.size()) return;
    Sheet& sheet = wb.sheets[wb.active_sheet];
    // The cell is read before and after the write, since the input text alone doesn't show whether
    // the stored state changes.
    CellState before = read_cell_state(sheet, row, col);
    set_cell_from_input(sheet, row, col, std::move(text));
    CellState after = read_cell_state(sheet, row, col);
    out.edited_cell = GridCellRef{row, col};
    if (enter) {
        // Stays the edited row unless a visible one is found below. If the rows below exist but
        // are all hidden, nothing is appended and the cursor does not move.
        uint64_t target = row;
        // Rows past the worksheet's last one are never made; the cursor stays.
        if (row + 1 + sheet.origin_row < WORKSHEET_ROWS) {
            // The budget is asked only on the last row, for one cell per column. With 5 rows,
            // Enter on row 4 appends a row, and the scan, which reads the count afresh, can reach
            // row 5; refused, it finds nothing and the cursor stays.
            if (row + 1 >= sheet_row_count(sheet) && budget_allows(wb, sheet_column_count(sheet))) append_row(sheet);
            for (uint64_t r = row + 1; r < sheet_row_count(sheet); ++r)
                if (!hidden_at(sheet.hidden_rows, r)) {
                    target = r;
                    break;
                }
        }
        wb.selection = Selection{target, col, target, col};
        wb.request_scroll_to_cursor = true;
    } else if (tab) {
        uint64_t target = col;
        if (col + 1 + sheet.origin_col < WORKSHEET_COLUMNS) {
            // The new column costs one cell per row. The test uses the caller's column count, but
            // the scan after it uses the sheet's own, read after the append.
            if (col + 1 >= std::max<uint64_t>(column_count, 1) && budget_allows(wb, sheet_row_count(sheet)))
                append_column(sheet);
            for (uint64_t c = col + 1; c < sheet_column_count(sheet); ++c)
                if (!hidden_at(sheet.hidden_columns, c)) {
                    target = c;
                    break;
                }
        }
        wb.selection = Selection{row, target, row, target};
        wb.request_scroll_to_cursor = true;
    }
    // Retyping the same content leaves no undo entry, though edited_cell is set either way.
    if (!cell_states_equal(before, after)) {
        UndoEntry e;
        // The edited cell is used rather than the current selection, which may lie elsewhere when
        // an edit is committed. The selection after it is taken once Enter or Tab has moved the
        // cursor.
        e.selection_before = Selection{row, col, row, col};
        e.selection_after = wb.selection;
        e.changes.push_back(CellChange{std::move(before), row, col, std::move(after)});
        e.sheet = wb.active_sheet;
        out.pending_undo = std::move(e);
    }
}

// Drops the edit without writing to the sheet. Point mode goes too, since its span refers to the
// text being cleared.
void cancel_cell_edit(Workbook& wb) {
    wb.open_edit.reset();
    wb.edit_text.clear();
    wb.point_mode.reset();
}

void open_cell_edit(Workbook& wb, uint64_t row, uint64_t col, uint64_t column_count, GridEditOutputs& out) {
    if (wb.active_sheet >= wb.sheets.size()) return;
    if (wb.open_edit && (wb.open_edit->row != row || wb.open_edit->col != col)) {
        // The typed text is kept: written where it was typed, the cursor left alone.
        CellEdit old = *wb.open_edit;
        // The text is moved out, and the position copied above, before cancel_cell_edit clears
        // both. The commit then runs with no edit open.
        std::string text = std::move(wb.edit_text);
        cancel_cell_edit(wb);
        apply_cell_commit(wb, old.row, old.col, std::move(text), false, false, column_count, out);
    }
    wb.selection = Selection{row, col, row, col};
    wb.open_edit = CellEdit{row, col};
    // edit_text is shared by successive edits, so it is filled only after the previous edit's text
    // has been taken out and committed.
    wb.edit_text = cell_input_text(wb.sheets[wb.active_sheet], row, col);
    wb.request_start_editor = true;
    wb.point_mode.reset();
}

// ---- the pointer ------------------------------------------------------------------------------

void cell_pointer_input(Workbook& wb, uint64_t row, uint64_t col, const CellPointer& in, bool shift,
                        bool point_mode, uint64_t column_count, GridEditOutputs& out) {
    if (wb.active_sheet >= wb.sheets.size()) return;
    const Sheet& sheet = wb.sheets[wb.active_sheet];
    if (point_mode) {
        std::optional<PointModeState>& pm = wb.point_mode;
        // A click that follows its own press finds the text unchanged, so it rewrites the same
        // reference instead of adding a second one, and records that the drag is over.
        if (in.clicked || in.double_clicked)
            insert_reference_at_cursor(wb.edit_text, pm, wb.editor_cursor_request, row, col, row, col, false,
                                       sheet.origin_row, sheet.origin_col);
        else if (in.pressed)
            insert_reference_at_cursor(wb.edit_text, pm, wb.editor_cursor_request, row, col, row, col, true,
                                       sheet.origin_row, sheet.origin_col);
        else if (in.held_over && pm && pm->dragging && (pm->last_row != row || pm->last_col != col))
            insert_reference_at_cursor(wb.edit_text, pm, wb.editor_cursor_request, pm->drag_row, pm->drag_col, row,
                                       col, true, sheet.origin_row, sheet.origin_col);
        // Pointing changes only the formula text, and the grid's selection stays as it was.
        return;
    }
    if (in.double_clicked) {
        open_cell_edit(wb, row, col, column_count, out);
        return;
    }
    if (in.pressed) {
        wb.grid_ui.dragging = true;
        if (!shift)
            wb.selection = Selection{row, col, row, col};
        else if (wb.selection) {
            // Shift moves the cursor end alone, so the opposite corner keeps its place and the
            // range grows or shrinks.
            wb.selection->cursor_row = row;
            wb.selection->cursor_col = col;
        }
    }
    // The release of a press made here leaves the selection as the press and any move since
    // (a key in the release's frame) left it; a click seen without its press selects.
    if (in.clicked && !wb.grid_ui.dragging) {
        // Unlike a Shift press, a Shift click with no selection falls through to select the cell.
        if (shift && wb.selection) {
            wb.selection->cursor_row = row;
            wb.selection->cursor_col = col;
        } else {
            wb.selection = Selection{row, col, row, col};
        }
    }
    // Needs an earlier press on a cell, so a button held down from elsewhere doesn't extend the
    // selection. The comparison skips frames where the pointer is still over the same cell.
    if (!in.pressed && in.held_over && wb.grid_ui.dragging && wb.selection &&
        (wb.selection->cursor_row != row || wb.selection->cursor_col != col)) {
        wb.selection->cursor_row = row;
        wb.selection->cursor_col = col;
    }
}
