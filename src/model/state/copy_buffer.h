// copy_buffer.h: the program's own last copy, matched against pasted text (the record only:
// copying and pasting live above the model).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "model/cell.h"

struct CopyBuffer {
    std::string text;                       // what went to the clipboard
    uint64_t rows = 0, cols = 0;
    uint64_t source_row = 0, source_col = 0;  // grid position of the copied block
    std::vector<CellState> cells;           // row by row
};
