// paste.h: pasting at the cursor cell of the active sheet: the program's own copied block
// (with Paste Special's modes), another program's table, or plain text.
//
// Index:
//   paste_from_clipboard           the one entry point: chooses the source
//   paste_clipboard_table          the HTML table road (with "XML Spreadsheet" formulas)
//   paste_cells_rebased            apply step of the table road
//   paste_text                     apply step of the plain-text path
//   PasteMode, paste_block_with_undo, apply_copied_block   the copied block
//
// Every path is one undoable edit (applied without history past the profile's edit
// limit), leaves the selection on the pasted block and recalculates it. Positions are
// grid indexes of the active sheet; cells whose A1 address (grid + origin) lies past the
// worksheet limits are not written, and growth of the grid is asked of the workbook's
// cell budget first: refused, the status line says so and nothing changes.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "files/clipboard/html_table.h"

struct CopyBuffer;
struct Workbook;

inline constexpr std::string_view k_html_clipboard_format = "HTML Format";
inline constexpr std::string_view k_xml_spreadsheet_clipboard_format = "XML Spreadsheet";

// The copy buffer when `text` is byte for byte the text of our own last copy; otherwise
// another program's HTML table when the clipboard offers one; otherwise the text as
// lines of tab-separated fields. Nothing is reported as a failure.
void paste_from_clipboard(Workbook& wb, std::string text);

// Pastes the first table of the clipboard's "HTML Format" data, with the formulas of its
// "XML Spreadsheet" data when that is offered too; false when the HTML holds no table
// with a cell, which sends the paste on to the plain text. Formula data that breaks off
// keeps the formulas before the break, and the status line says so.
bool paste_clipboard_table(Workbook& wb, std::string_view html);

// Writes table cell (i, j) at (origin_row + i, origin_col + j) up to last_row / last_col:
// the value as typed input (never a formula), the cell's R1C1 formula turned into A1 text
// at its landing cell, its style parts; a cell without formula or style removes the
// target's. Cells past a short row keep their content. Recalculates the rectangle.
void paste_cells_rebased(Workbook& wb, const ClipboardTable& table, uint64_t origin_row, uint64_t origin_col,
                         uint64_t last_row, uint64_t last_col);

// Writes `text` (CR LF as LF, trailing line feeds dropped, split at LF and tab) from the
// origin, each field as typed input but never a formula; formulas of written cells go,
// styles stay, columns past a short line keep their content. The grid grows to cover
// origin..last, then the rectangle is recalculated. Fields past last_row / last_col are
// not written.
void paste_text(Workbook& wb, uint64_t origin_row, uint64_t origin_col, std::string_view text, uint64_t last_row,
                uint64_t last_col);

enum class PasteMode : uint8_t { All = 0, Values = 1, Formulas = 2, Formatting = 3 };

// The copy buffer's block at the cursor cell in `mode`; nothing without a copy buffer.
void paste_block_with_undo(Workbook& wb, PasteMode mode);

// Writes block cells (0, 0) .. (last_row - top, last_col - left) of `copy` at (top, left):
// by mode the copied Cell, the copied formula moved by the offsets (kept as copied when it
// does not tokenize) and the copied style, or the target's own. Recalculates the rectangle.
void apply_copied_block(Workbook& wb, const CopyBuffer& copy, uint64_t top, uint64_t left, PasteMode mode,
                        int64_t row_offset, int64_t col_offset, uint64_t last_row, uint64_t last_col);
