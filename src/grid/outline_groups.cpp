// outline_groups.cpp: outline groups, their collapse and expand, their places.
//
// Sections: groups, toggles, places.
#include "grid/outline_groups.h"

#include <algorithm>

#include "grid/grid_geometry.h"

// ---- groups ----------------------------------------------------------------------------

bool next_outline_group(const std::vector<uint8_t>& levels, uint64_t& from, OutlineGroup& group) {
    // Example: levels {0, 1, 2, 0, 1} with `from` at 0 give group [1, 2] and leave `from` at 3;
    // the next call gives [4, 4] and leaves 5, and the one after returns false.
    uint64_t n = levels.size(), i = from;
    while (i < n && levels[i] == 0) ++i;
    if (i >= n) {
        from = n;
        return false;
    }
    uint64_t j = i;
    while (j + 1 < n && levels[j + 1] != 0) ++j;
    group = OutlineGroup{i, j};
    from = j + 1;
    return true;
}

// The flag list may be shorter than the sheet; an entry past its end counts as visible.
bool outline_group_collapsed(const std::vector<uint8_t>& hidden, const OutlineGroup& group) {
    return group.first < hidden.size() && hidden[group.first] != 0;
}

// ---- toggles ---------------------------------------------------------------------------

static void set_flags(std::vector<uint8_t>& flags, const OutlineGroup& g, bool hide) {
    if (g.last < g.first) return;
    if (flags.size() <= g.last) flags.resize(g.last + 1, 0);
    std::fill(flags.begin() + g.first, flags.begin() + g.last + 1, uint8_t(hide ? 1 : 0));
}

void apply_column_outline_toggle(Sheet& sheet, std::optional<Selection>& selection, const OutlineToggle& t) {
    // The flags go in first, so the search for a visible column below already sees the group
    // hidden.
    set_flags(sheet.hidden_columns, t.group, t.hide);
    if (!t.hide || !selection) return;
    Selection& s = *selection;
    if (s.cursor_col < t.group.first || s.cursor_col > t.group.last) return;
    // A group may reach past the sheet's last column. With 5 columns and group [3, 6] the limit is
    // max(5, 8) = 8, which leaves column 7, just after the group, below it.
    uint64_t limit = std::max<uint64_t>(sheet_column_count(sheet), t.group.last + 2);
    s.cursor_col = nearest_visible_column(sheet, s.cursor_col, 1, limit);
    s.anchor_row = s.cursor_row;
    s.anchor_col = s.cursor_col;
}

void apply_row_outline_toggle(Sheet& sheet, std::optional<Selection>& selection, const OutlineToggle& t) {
    set_flags(sheet.hidden_rows, t.group, t.hide);
    if (!t.hide || !selection) return;
    Selection& s = *selection;
    // A cursor outside the group keeps the selection as it is, even where its range crosses the
    // hidden rows.
    if (s.cursor_row < t.group.first || s.cursor_row > t.group.last) return;
    uint64_t limit = std::max<uint64_t>(sheet_row_count(sheet), t.group.last + 2);
    s.cursor_row = nearest_visible_row(sheet, s.cursor_row, 1, limit);
    s.anchor_row = s.cursor_row;
    s.anchor_col = s.cursor_col;
}

// ---- places ----------------------------------------------------------------------------

GroupSpan column_group_span(const Sheet& sheet, const OutlineGroup& g, float column_a_x) {
    GroupSpan s;
    s.start = column_a_x + 2 + float(grid_column_span(sheet, 0, g.first));
    // last + 1 takes in the group's last column: with 50 px columns, column_a_x 10 and group [1,
    // 2], start is 62 and end 162.
    s.end = column_a_x + 2 + float(grid_column_span(sheet, 0, g.last + 1));
    return s;
}

float outline_row_top(const Sheet& sheet, uint64_t first, float first_top, uint64_t row) {
    // A group may begin above the first drawn row; its top is then held at first_top.
    if (row <= first) return first_top;
    return first_top + float(table_row_span(sheet, first, row));
}
