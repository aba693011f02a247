// keyboard_nav.h: what the frame's navigation keys do to the cursor cell of the active
// sheet, and the editing keys tried when no move applies (F2, Delete, typed text).
//
// Index:
//   NavKeys              this frame's presses, read from the host by grid/gui
//   nav_key_target       the cell the first pressed move key points at, if any
//   navigate_grid        a move (Shift keeps the anchor), else F2, Delete or typing
//
// Moves skip hidden rows and columns and pass a merged range as one unit. Down, Right
// and Enter on the last row or column grow the sheet by one, never past the worksheet's
// last row or column (grid + origin) nor past the workbook's cell budget (navigate_grid
// puts the refusal in the status line); there the cursor stays.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "model/workbook.h"

struct NavKeys {
    bool up = false, down = false, left = false, right = false;
    bool page_down = false, page_up = false, home = false, end = false, enter = false;
    bool command = false, shift = false;
    bool f2 = false;
    bool clear = false;          // Delete or Backspace
    std::string_view typed;      // the frame's first non-empty text input
};

struct NavTarget {
    uint64_t row = 0, col = 0;
};

// The workbook whose cell budget a move's growth asks first, and its refusal when it said no.
struct NavGrowth {
    const Workbook* wb = nullptr;
    std::optional<std::string> refusal;
};

// The target of the first pressed key of Up, Down, Left, Right, Page Down, Page Up
// (those two only without command), Home, End, Enter; none when that key has none.
// May append one row or column to the sheet, within `growth`'s budget when given.
std::optional<NavTarget> nav_key_target(Sheet& sheet, const NavKeys& keys, uint64_t row, uint64_t col,
                                        uint64_t page_size, NavGrowth* growth = nullptr);

// Needs a selection on a sheet with at least one row and one column.
void navigate_grid(Workbook& wb, const NavKeys& keys, uint64_t page_size);
