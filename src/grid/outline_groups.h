// outline_groups.h: the outline groups of a sheet's rows and columns and what
// collapsing or expanding one does, without a window. The strips that show them
// are in gui/outline_strips.cpp.
//
// Index:
//   OutlineGroup, next_outline_group, outline_group_collapsed
//   OutlineToggle, apply_column_outline_toggle, apply_row_outline_toggle
//   column_group_span, outline_row_top
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "model/cell.h"
#include "model/sheet.h"

// A maximal run [first, last] of non-zero outline levels: touching groups of
// different levels are one run.
struct OutlineGroup {
    uint64_t first = 0, last = 0;
    friend bool operator==(const OutlineGroup&, const OutlineGroup&) = default;
};
// The next group starting at or after `from`; `from` moves past it. Walks the
// list in place so that a frame allocates nothing.
bool next_outline_group(const std::vector<uint8_t>& levels, uint64_t& from, OutlineGroup& group);
// A group is collapsed when its first entry is hidden.
bool outline_group_collapsed(const std::vector<uint8_t>& hidden, const OutlineGroup& group);

// A click's outcome: the group's flags all set to `hide`.
struct OutlineToggle {
    OutlineGroup group;
    bool hide = false;
};
// Grows the flag list to cover the group and sets its flags. Collapsing the
// cursor's group moves the cursor to the nearest visible column (rightward first)
// or row (downward first) and the selection shrinks to that one cell.
void apply_column_outline_toggle(Sheet& sheet, std::optional<Selection>& selection, const OutlineToggle& toggle);
void apply_row_outline_toggle(Sheet& sheet, std::optional<Selection>& selection, const OutlineToggle& toggle);

// Where a column group's bracket starts and its button sits, from column A's left
// edge `column_a_x`: 2 px in, after the columns before it / up to its last.
struct GroupSpan {
    float start = 0, end = 0;
};
GroupSpan column_group_span(const Sheet& sheet, const OutlineGroup& group, float column_a_x);
// The top of row `row` (at or below the first drawn row `first` whose top is
// `first_top`) on the rows as the table draws them (table_row_height).
float outline_row_top(const Sheet& sheet, uint64_t first, float first_top, uint64_t row);
