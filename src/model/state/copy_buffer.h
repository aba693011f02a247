// copy_buffer.h: the program's own last copy, matched against pasted text (the record only:
// copying and pasting live in files/clipboard/).
//
// A selection may reach far past the stored grid, so `cells` keeps the states of the part
// inside it only: the top-left `stored_rows` x `stored_cols` of the block. Every other
// cell of the block was Empty, with no formula and no style.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "model/cell.h"

struct CopyBuffer {
    std::string text;                       // what went to the clipboard
    uint64_t rows = 0, cols = 0;
    uint64_t source_row = 0, source_col = 0;  // grid position of the copied block
    // The source sheet's origin: offsets between blocks are taken in A1 terms, so a copy
    // between sheets whose grids start at different cells lands right.
    uint64_t source_origin_row = 0, source_origin_col = 0;
    uint64_t stored_rows = 0, stored_cols = 0;  // the part `cells` covers
    std::vector<CellState> cells;           // row by row, stored_rows x stored_cols
};

// The copied state of block cell (r, c); null for a cell outside the stored part (Empty).
inline const CellState* copy_buffer_cell(const CopyBuffer& b, uint64_t r, uint64_t c) {
    if (r >= b.stored_rows || c >= b.stored_cols) return nullptr;
    return &b.cells[r * b.stored_cols + c];
}
