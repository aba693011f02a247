// Outline groups from the level lists, what collapsing and expanding one does to
// the flags and the selection, and where the strips place a group.
#include <gtest/gtest.h>

#include "grid/grid_geometry.h"
#include "grid/outline_groups.h"

namespace {

std::vector<OutlineGroup> groups_of(const std::vector<uint8_t>& levels) {
    std::vector<OutlineGroup> out;
    OutlineGroup g;
    for (uint64_t from = 0; next_outline_group(levels, from, g);) out.push_back(g);
    return out;
}

TEST(OutlineGroups, MaximalRunsOfNonZeroLevels) {
    struct Case {
        std::vector<uint8_t> levels;
        std::vector<OutlineGroup> want;
    } cases[] = {
        {{}, {}},
        {{0, 0, 0}, {}},
        {{0, 1, 1, 1}, {{1, 3}}},
        {{0, 1, 2, 2, 0}, {{1, 3}}},  // levels 1 and 2 touching: one run
        {{1, 0, 3}, {{0, 0}, {2, 2}}},
        {{2, 1, 0, 0, 1, 1}, {{0, 1}, {4, 5}}},
    };
    for (const Case& c : cases) EXPECT_EQ(groups_of(c.levels), c.want) << "levels of size " << c.levels.size();
}

TEST(OutlineGroups, CollapsedWhenTheFirstIsHidden) {
    EXPECT_FALSE(outline_group_collapsed({}, {2, 4}));
    EXPECT_TRUE(outline_group_collapsed({0, 0, 1}, {2, 4}));
    EXPECT_FALSE(outline_group_collapsed({0, 0, 0, 1, 1}, {2, 4})) << "only the first entry counts";
}

// The same rules along both axes: the flags set over the group (the list grown to
// cover it) and the cursor moved out of a collapsed group, the anchor with it.
TEST(OutlineGroups, TogglesOnBothAxes) {
    struct Case {
        const char* what;
        std::vector<uint8_t> hidden_before;
        OutlineToggle toggle;
        std::optional<Selection> selection;  // as (row, col) along the columns; mirrored for rows
        std::vector<uint8_t> hidden_after;
        std::optional<Selection> want;
    } cases[] = {
        {"collapse moves the cursor right of the group", {}, {{1, 3}, true}, Selection{5, 0, 4, 2},
         {0, 1, 1, 1}, Selection{4, 4, 4, 4}},
        {"a hidden column after the group is skipped", {0, 0, 0, 0, 1}, {{1, 3}, true}, Selection{4, 2, 4, 2},
         {0, 1, 1, 1, 1}, Selection{4, 5, 4, 5}},
        {"a cursor outside the group stays, the range too", {}, {{1, 3}, true}, Selection{0, 2, 0, 5},
         {0, 1, 1, 1}, Selection{0, 2, 0, 5}},
        {"expanding never moves the cursor", {0, 1, 1, 1}, {{1, 3}, false}, Selection{0, 0, 2, 2},
         {0, 0, 0, 0}, Selection{0, 0, 2, 2}},
        {"nothing visible to the right: leftward", {0, 0, 0, 0, 1, 1}, {{1, 3}, true}, Selection{4, 3, 4, 3},
         {0, 1, 1, 1, 1, 1}, Selection{4, 0, 4, 0}},
        {"no selection", {}, {{0, 0}, true}, std::nullopt, {1}, std::nullopt},
        {"the group ends at the last stored entry", {0}, {{4, 5}, true}, Selection{1, 5, 1, 5},
         {0, 0, 0, 0, 1, 1}, Selection{1, 6, 1, 6}},
    };
    for (const Case& c : cases) {
        Sheet cols = new_sheet("S", 6, 6);
        cols.hidden_columns = c.hidden_before;
        std::optional<Selection> sel = c.selection;
        apply_column_outline_toggle(cols, sel, c.toggle);
        EXPECT_EQ(cols.hidden_columns, c.hidden_after) << c.what;
        EXPECT_EQ(sel, c.want) << c.what;
        // Rows: the same case with rows and columns swapped.
        auto swap = [](std::optional<Selection> s) {
            if (s) s = Selection{s->anchor_col, s->anchor_row, s->cursor_col, s->cursor_row};
            return s;
        };
        Sheet rows = new_sheet("S", 6, 6);
        rows.hidden_rows = c.hidden_before;
        std::optional<Selection> rsel = swap(c.selection);
        apply_row_outline_toggle(rows, rsel, c.toggle);
        EXPECT_EQ(rows.hidden_rows, c.hidden_after) << c.what << " (rows)";
        EXPECT_EQ(rsel, swap(c.want)) << c.what << " (rows)";
        EXPECT_TRUE(cols.hidden_rows.empty() && rows.hidden_columns.empty()) << "the other axis untouched";
    }
}

TEST(OutlineGroups, Places) {
    Sheet s = new_sheet("S", 10, 6);
    // Columns 2 to 4 at 130 px: the bracket starts 2 px into B, the button right of D.
    GroupSpan span = column_group_span(s, {1, 3}, 100);
    EXPECT_FLOAT_EQ(span.start, 100 + 2 + 130);
    EXPECT_FLOAT_EQ(span.end, 100 + 2 + 4 * 130);
    s.hidden_columns = {0, 1, 1, 1};
    span = column_group_span(s, {1, 3}, 100);
    EXPECT_FLOAT_EQ(span.end, 100 + 2 + 130) << "collapsed: right next to A";
    // Rows stored 10 px high are placed as the table draws them, 21 px.
    s.row_heights = std::make_shared<std::vector<float>>(10, 10.0f);
    EXPECT_FLOAT_EQ(outline_row_top(s, 2, 50, 5), 50 + 3 * 21);
    EXPECT_FLOAT_EQ(outline_row_top(s, 2, 50, 2), 50);
    EXPECT_FLOAT_EQ(table_row_height(s, 3), 21);
    s.hidden_rows = {0, 0, 0, 1};
    EXPECT_FLOAT_EQ(outline_row_top(s, 2, 50, 5), 50 + 2 * 21) << "a hidden row adds nothing";
}

}  // namespace
