// The Font and Alignment groups' rules: the cursor's formatting with its
// fallbacks and point rounding, and the undoable style edits with their limit.
#include <gtest/gtest.h>

#include <algorithm>

#include "model/format/cell_format.h"
#include "model/format/cell_style.h"
#include "model/undo.h"
#include "model/workbook.h"
#include "ribbon/font_alignment.h"

namespace {

// Checks how the Font and Alignment controls read the cursor cell and how they change the
// selection. read_cursor_formatting prefers the cell's own style, then the first imported format
// for some fields, then defaults. apply_style_edit_undoable makes one kind of change to the
// selected cells and records those that changed in a single undo entry. Above the limit of
// undoable cells the edit is still applied, but without history.
Workbook book(uint64_t rows = 5, uint64_t cols = 5) {
    Workbook wb = new_workbook_record();
    wb.sheets.push_back(new_sheet("Sheet1", rows, cols));
    return wb;
}

// Finds a style without adding one, so that a check cannot create the entry it looks for. Null
// means the cell has no style of its own. The pointer leads into the sheet's map, so use it before
// the next edit.
const CellStyle* style_at(const Workbook& wb, uint32_t r, uint32_t c) {
    auto it = wb.sheets[0].styles.find(CellKey{r, c});
    return it == wb.sheets[0].styles.end() ? nullptr : &it->second;
}

// The caller then fills in the field its kind needs: `pixels` for Size, `on` for Bold and Italic,
// `align` for Alignment. Clear needs none.
StyleEdit edit(StyleEditKind kind) {
    StyleEdit e;
    e.kind = kind;
    return e;
}

}  // namespace

TEST(FontAlignment, CursorFormattingFallbacks) {
    Workbook wb = book();
    CursorFormatting none = read_cursor_formatting(wb);
    EXPECT_EQ(none.font_id, 0);
    EXPECT_EQ(none.font_points, 11) << "14.666667 px shows as 11";
    EXPECT_FALSE(none.bold);
    EXPECT_FALSE(none.italic);
    // 3 means that the cell has no alignment of its own. The imported right alignment below is
    // reported as 3 too.
    EXPECT_EQ(none.align, 3);

    // A cell no run covers takes the first imported format; bold there is not shown.
    CellFormat first;
    first.font_id = 1;
    first.font_size = 16;
    first.bold = true;
    first.align = ALIGN_RIGHT;
    wb.sheets[0].cell_formats = std::make_shared<const std::vector<CellFormat>>(std::vector<CellFormat>{first});
    wb.selection = Selection{2, 2, 2, 2};
    CursorFormatting imported = read_cursor_formatting(wb);
    EXPECT_EQ(imported.font_id, 1);
    EXPECT_EQ(imported.font_points, 12);
    EXPECT_FALSE(imported.bold);
    EXPECT_EQ(imported.align, 3);

    // The cell's own style wins.
    CellStyle own;
    own.font_id = 20;
    // 14 px * 0.75 = 10.5 points, shown as 11.
    own.font_size = 14;
    own.italic = true;
    own.align = 1;
    wb.sheets[0].styles[CellKey{2, 2}] = own;
    CursorFormatting mine = read_cursor_formatting(wb);
    EXPECT_EQ(mine.font_id, 20);
    EXPECT_EQ(mine.font_points, 11);
    EXPECT_TRUE(mine.italic);
    EXPECT_EQ(mine.align, 1);
}

TEST(FontAlignment, PointsFromPixels) {
    struct Case {
        float pixels;
        int32_t points;
    } cases[] = {{14.0f, 11}, {13.999f, 10}, {14.666667f, 11}, {16.0f, 12}, {0.0f, 0},
                 {-14.0f, -11}, {1e30f, INT32_MAX}, {-1e30f, INT32_MIN}, {__builtin_nanf(""), 0}};
    for (const Case& c : cases) EXPECT_EQ(font_points_of_pixels(c.pixels), c.points) << c.pixels;
    EXPECT_EQ(pixels_of_font_points(14), 18.666668f);
    EXPECT_EQ(saturating_i32(36.0f), 36);
}

TEST(FontAlignment, SizeAndFontEdits) {
    Workbook wb = book();
    wb.selection = Selection{0, 0, 1, 1};
    StyleEdit size = edit(StyleEditKind::Size);
    size.pixels = pixels_of_font_points(14);
    apply_style_edit_undoable(wb, size);
    for (uint32_t r = 0; r < 2; r++)
        for (uint32_t c = 0; c < 2; c++) {
            ASSERT_NE(style_at(wb, r, c), nullptr);
            EXPECT_EQ(*style_at(wb, r, c)->font_size, 18.666668f);
        }
    EXPECT_EQ(wb.undo_stack.size(), 1u);

    pick_font_family(wb, 8);
    EXPECT_EQ(*style_at(wb, 1, 1)->font_id, 8);
    EXPECT_EQ(wb.undo_stack.size(), 2u);

    // Without a selection: no cell, but the font is asked for once.
    Workbook bare = book();
    pick_font_family(bare, 8);
    pick_font_family(bare, 8);
    EXPECT_TRUE(bare.sheets[0].styles.empty());
    EXPECT_EQ(std::count(bare.used_font_ids.begin(), bare.used_font_ids.end(), 8), 1);
    EXPECT_TRUE(bare.undo_stack.empty());
    EXPECT_EQ(bare.edit_counter, 0u);
}

TEST(FontAlignment, BoldTakesTheCursorsFlagForAll) {
    Workbook wb = book();
    CellStyle bold;
    bold.bold = true;
    wb.sheets[0].styles[CellKey{0, 0}] = bold;
    // The second pair is the cursor, so A1 decides although the drag began at A3.
    wb.selection = Selection{2, 0, 0, 0};  // anchor A3, cursor A1
    CursorFormatting f = read_cursor_formatting(wb);
    ASSERT_TRUE(f.bold);
    StyleEdit e = edit(StyleEditKind::Bold);
    // The new value is the opposite of the cursor cell's: A1 is bold, so bold is turned off in all
    // three cells instead of being flipped in each.
    e.on = !f.bold;
    apply_style_edit_undoable(wb, e);
    // A missing style and a style without bold both count as not bold.
    for (uint32_t r = 0; r < 3; r++) EXPECT_TRUE(!style_at(wb, r, 0) || !style_at(wb, r, 0)->bold) << r;

    // No selection: nothing, no message.
    wb.selection.reset();
    e.on = true;
    uint64_t counter = wb.edit_counter;
    apply_style_edit_undoable(wb, e);
    EXPECT_EQ(wb.edit_counter, counter);
    EXPECT_FALSE(wb.status_line);
}

TEST(FontAlignment, AlignRightRecordsOnlyChangedCellsInRowOrder) {
    Workbook wb = book();
    CellStyle right;
    right.align = 2;
    wb.sheets[0].styles[CellKey{1, 1}] = right;
    wb.selection = Selection{2, 3, 1, 1};  // B2:D3, anchor bottom-right
    StyleEdit e = edit(StyleEditKind::Alignment);
    e.align = 2;
    apply_style_edit_undoable(wb, e);
    ASSERT_EQ(wb.undo_stack.size(), 1u);
    const UndoEntry& u = wb.undo_stack[0];
    EXPECT_EQ(u.group, 0u);
    EXPECT_EQ(u.selection_before, wb.selection);
    EXPECT_EQ(u.selection_after, wb.selection);
    // B2:D3 has six cells, and B2 is already aligned right, so five changes remain.
    ASSERT_EQ(u.changes.size(), 5u);
    // Row by row from the top left, although the selection was dragged from the bottom right.
    std::pair<uint64_t, uint64_t> order[] = {{1, 2}, {1, 3}, {2, 1}, {2, 2}, {2, 3}};
    for (size_t i = 0; i < 5; i++) {
        EXPECT_EQ(u.changes[i].row, order[i].first);
        EXPECT_EQ(u.changes[i].col, order[i].second);
    }
    // The same again changes nothing and records nothing.
    uint64_t counter = wb.edit_counter;
    apply_style_edit_undoable(wb, e);
    EXPECT_EQ(wb.undo_stack.size(), 1u);
    EXPECT_EQ(wb.edit_counter, counter);
}

TEST(FontAlignment, ClearDropsOwnStylesOnly) {
    Workbook wb = book();
    CellStyle s;
    s.bold = true;
    s.fill_colour = Rgba{255, 0, 0, 255};
    wb.sheets[0].styles[CellKey{0, 0}] = s;
    wb.sheets[0].styles[CellKey{4, 4}] = s;
    wb.selection = Selection{0, 0, 1, 1};
    apply_style_edit_undoable(wb, edit(StyleEditKind::Clear));
    EXPECT_EQ(style_at(wb, 0, 0), nullptr);
    EXPECT_NE(style_at(wb, 4, 4), nullptr) << "outside the selection";
    ASSERT_EQ(wb.undo_stack.size(), 1u);
    // Four cells are selected, but only A1 had a style to drop.
    EXPECT_EQ(wb.undo_stack[0].changes.size(), 1u);
}

// Balanced allows 500,000 cells per undoable edit: equal keeps history.
TEST(FontAlignment, LimitOfUndoableStyleEdits) {
    Workbook wb = book(1, 1);
    // Rows 0 to 499999 are exactly 500,000 cells. The selection may reach far past the sheet's
    // single row, since styles are kept by cell key and not in the grid.
    wb.selection = Selection{0, 0, 499999, 0};
    StyleEdit e = edit(StyleEditKind::Italic);
    e.on = true;
    apply_style_edit_undoable(wb, e);
    ASSERT_EQ(wb.undo_stack.size(), 1u);
    EXPECT_EQ(wb.undo_stack[0].changes.size(), 500000u);
    EXPECT_FALSE(wb.status_line);

    // Gives the redo stack something to lose. An edit without history must still clear it, because
    // a redo recorded before the edit would no longer fit the cells.
    wb.redo_stack.push_back(UndoEntry{});
    uint64_t counter = wb.edit_counter;
    // One row more makes 500,001 cells, just over the limit.
    wb.selection = Selection{0, 0, 500000, 0};
    e.kind = StyleEditKind::Bold;
    apply_style_edit_undoable(wb, e);
    EXPECT_EQ(wb.status_line, std::string("Edit too large to undo \xE2\x80\x94 applied without history"));
    EXPECT_EQ(wb.undo_stack.size(), 1u) << "no entry, the old one stays";
    EXPECT_TRUE(wb.redo_stack.empty());
    // The counter moves although no entry was recorded, because the cells did change.
    EXPECT_EQ(wb.edit_counter, counter + 1);
    ASSERT_NE(style_at(wb, 500000, 0), nullptr);
    EXPECT_TRUE(style_at(wb, 500000, 0)->bold);
}
