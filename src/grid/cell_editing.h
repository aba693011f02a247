// cell_editing.h: what clicks, drags and the in-cell editor do to the workbook:
// the pointer model, point mode's reference insertion, opening an edit and
// committing one (the value written, the cursor moved, one undo entry left).
//
// Index:
//   GridCellRef, GridEditOutputs
//   insert_reference_at_cursor
//   apply_cell_commit, open_cell_edit, cancel_cell_edit
//   CellPointer, cell_pointer_input
//   utf8_char_count, utf8_byte_offset, utf8_char_index
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/undo_entry.h"
#include "model/workbook.h"

struct GridCellRef {
    uint64_t row = 0, col = 0;
};

struct GridEditOutputs {
    std::optional<GridCellRef> edited_cell;  // recalculated by the frame after the grid
    std::optional<UndoEntry> pending_undo;   // pushed by the frame after the recalculation
};

// Writes the A1 reference of the cell or range (normalised, worksheet coordinates:
// grid + the sheet's origin) over the reference inserted last while the text is
// still the one that insertion left, else at the end; records the new state and
// asks the editor's cursor to stand just after the reference (in characters).
void insert_reference_at_cursor(std::string& text, std::optional<PointModeState>& state,
                                std::optional<uint64_t>& cursor_request, uint64_t row0, uint64_t col0, uint64_t row1,
                                uint64_t col1, bool dragging, uint32_t origin_row, uint32_t origin_col);

// Writes `text` into the active sheet's (row, col); Enter moves to the first visible
// row below (appending one on the last row), Tab to the first visible column to the
// right (appending one past `column_count`), both within the worksheet limits.
// A change leaves one undo entry in `out`.
void apply_cell_commit(Workbook& wb, uint64_t row, uint64_t col, std::string text, bool enter, bool tab,
                       uint64_t column_count, GridEditOutputs& out);
// Opens an edit on (row, col) with its input text; an edit open on another cell is
// committed first, without moving the cursor.
void open_cell_edit(Workbook& wb, uint64_t row, uint64_t col, uint64_t column_count, GridEditOutputs& out);
void cancel_cell_edit(Workbook& wb);

// One cell's pointer input of a frame.
struct CellPointer {
    bool pressed = false;         // the primary button went down over the cell (a drag may start)
    bool clicked = false;         // a press and release on the cell
    bool double_clicked = false;
    bool held_over = false;       // the button is held and the pointer is over the cell
};
void cell_pointer_input(Workbook& wb, uint64_t row, uint64_t col, const CellPointer& in, bool shift,
                        bool point_mode, uint64_t column_count, GridEditOutputs& out);

uint64_t utf8_char_count(std::string_view s);
size_t utf8_byte_offset(std::string_view s, uint64_t chars);  // clamped to the end
uint64_t utf8_char_index(std::string_view s, size_t bytes);
