// The pointer model, point mode, commits and the function suggestions, headless.
#include <gtest/gtest.h>

#include "grid/cell_editing.h"
#include "grid/formula_suggest.h"
#include "grid/keyboard_nav.h"
#include "model/cell_budget.h"
#include "model/format/display_text.h"
#include "model/worksheet_limits.h"

namespace {

Workbook book(uint64_t rows = 5, uint64_t cols = 4) {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    wb.sheets[0] = new_sheet("S", rows, cols);
    return wb;
}

CellPointer click() { return CellPointer{false, true, false, false}; }
CellPointer press() { return CellPointer{true, false, false, false}; }
CellPointer over() { return CellPointer{false, false, false, true}; }
CellPointer dbl() { return CellPointer{true, false, true, false}; }

TEST(CellPointer, ClicksShiftClicksAndDrags) {
    Workbook wb = book();
    GridEditOutputs out;
    cell_pointer_input(wb, 1, 1, click(), true, false, 4, out);
    EXPECT_EQ(*wb.selection, (Selection{1, 1, 1, 1})) << "Shift-click without a selection selects the cell";
    cell_pointer_input(wb, 3, 2, click(), true, false, 4, out);
    EXPECT_EQ(*wb.selection, (Selection{1, 1, 3, 2})) << "the anchor stays";
    cell_pointer_input(wb, 0, 0, press(), false, false, 4, out);
    EXPECT_TRUE(wb.grid_ui.dragging);
    cell_pointer_input(wb, 2, 3, over(), false, false, 4, out);
    EXPECT_EQ(*wb.selection, (Selection{0, 0, 2, 3}));
    wb.grid_ui.dragging = false;
    cell_pointer_input(wb, 4, 3, over(), false, false, 4, out);
    EXPECT_EQ(wb.selection->cursor_row, 2u) << "no drag, no move";
}

// A slow frame can hand over a click's release together with a key typed after it: the
// key moves the cursor first, and the release of the press that chose the cell moves
// nothing back.
TEST(CellPointer, TheReleaseOfAPressKeepsAMoveMadeSinceThePress) {
    for (bool shift : {false, true}) {
        Workbook wb = book();
        GridEditOutputs out;
        wb.selection = Selection{0, 0, 0, 0};
        cell_pointer_input(wb, 1, 0, press(), shift, false, 4, out);
        Selection pressed = *wb.selection;
        wb.selection->cursor_col = 1;  // the Right key, earlier in the release's frame
        if (!shift) wb.selection->anchor_col = 1;
        Selection moved = *wb.selection;
        cell_pointer_input(wb, 1, 0, click(), shift, false, 4, out);
        EXPECT_EQ(*wb.selection, moved) << "shift " << shift << ", the press made " << pressed.cursor_row << ","
                                        << pressed.cursor_col;
    }
}

TEST(CellPointer, DoubleClickOpensTheFormula) {
    Workbook wb = book();
    set_cell_from_input(wb.sheets[0], 0, 0, "2");
    set_cell_from_input(wb.sheets[0], 1, 0, "=A1*3");
    GridEditOutputs out;
    cell_pointer_input(wb, 1, 0, dbl(), false, false, 4, out);
    ASSERT_TRUE(wb.open_edit);
    EXPECT_EQ(wb.edit_text, "=A1*3");
    EXPECT_TRUE(wb.request_start_editor);
    // Double-clicking another cell keeps what was typed: written, no cursor move.
    wb.edit_text = "=A1*4";
    cell_pointer_input(wb, 3, 2, dbl(), false, false, 4, out);
    EXPECT_EQ(cell_input_text(wb.sheets[0], 1, 0), "=A1*4");
    ASSERT_TRUE(out.pending_undo);
    EXPECT_EQ(out.pending_undo->changes[0].row, 1u);
    EXPECT_EQ(wb.open_edit->row, 3u);
    EXPECT_EQ(*wb.selection, (Selection{3, 2, 3, 2}));
}

TEST(CellCommit, EnterAndTabMoves) {
    Workbook wb = book(3, 2);
    GridEditOutputs out;
    apply_cell_commit(wb, 2, 0, "7", true, false, 2, out);
    EXPECT_EQ(sheet_row_count(wb.sheets[0]), 4u) << "Enter on the last row appends one";
    EXPECT_EQ(*wb.selection, (Selection{3, 0, 3, 0}));
    EXPECT_TRUE(wb.request_scroll_to_cursor);
    ASSERT_TRUE(out.edited_cell);
    ASSERT_TRUE(out.pending_undo);
    apply_cell_commit(wb, 0, 1, "x", false, true, 2, out);
    EXPECT_EQ(sheet_column_count(wb.sheets[0]), 3u) << "Tab on the last column appends one";
    EXPECT_EQ(*wb.selection, (Selection{0, 2, 0, 2}));
    // Hidden rows below: Enter lands on the first visible one; all hidden: stays.
    Workbook h = book(8, 1);
    h.sheets[0].hidden_rows = {0, 0, 1, 1, 0};
    GridEditOutputs o2;
    apply_cell_commit(h, 1, 0, "1", true, false, 1, o2);
    EXPECT_EQ(h.selection->cursor_row, 4u);
    h.sheets[0].hidden_rows = {0, 0, 1, 1, 1, 1, 1, 1};
    apply_cell_commit(h, 1, 0, "1", true, false, 1, o2);
    EXPECT_EQ(h.selection->cursor_row, 1u);
    // An unchanged value leaves no undo entry and still moves on Enter.
    GridEditOutputs o3;
    apply_cell_commit(h, 0, 0, "", true, false, 1, o3);
    EXPECT_FALSE(o3.pending_undo);
    EXPECT_EQ(h.selection->cursor_row, 1u);
}

// Enter on the last row and Tab on the last column grow the grid only within the
// workbook's cell budget; refused, the cursor stays and the status line says why.
TEST(CellCommit, GrowthWithinTheCellBudget) {
    Workbook wb = book(2, 3);
    wb.cell_limit = 7;  // 6 cells now: a row of 3 or a column of 2 does not fit
    GridEditOutputs out;
    apply_cell_commit(wb, 1, 0, "1", true, false, 3, out);
    EXPECT_EQ(sheet_row_count(wb.sheets[0]), 2u);
    EXPECT_EQ(*wb.selection, (Selection{1, 0, 1, 0})) << "the cursor stays";
    ASSERT_TRUE(wb.status_line);
    EXPECT_EQ(wb.status_line->rfind("workbook too large: ", 0), 0u) << *wb.status_line;
    wb.status_line.reset();
    apply_cell_commit(wb, 0, 2, "2", false, true, 3, out);
    EXPECT_EQ(sheet_column_count(wb.sheets[0]), 3u);
    EXPECT_EQ(*wb.selection, (Selection{0, 2, 0, 2}));
    ASSERT_TRUE(wb.status_line);
    EXPECT_EQ(wb.status_line->rfind("workbook too large: ", 0), 0u);
    // Within the budget the grid grows as before.
    wb.cell_limit = 100;
    apply_cell_commit(wb, 1, 0, "3", true, false, 3, out);
    EXPECT_EQ(sheet_row_count(wb.sheets[0]), 3u);
    EXPECT_EQ(wb.selection->cursor_row, 2u);
}

// Holding Right at the last column (or Down at the last row) adds columns until the
// budget says no, then the cursor stays and the status line gives the refusal.
TEST(KeyboardGrowth, RightAndDownStopAtTheCellBudget) {
    struct Case {
        bool right;
        uint64_t most;  // columns (Right) or rows (Down) the budget lets the sheet reach
    } cases[] = {{true, 5}, {false, 4}};
    for (const Case& c : cases) {
        Workbook wb = book(3, 2);
        // 3 rows x 5 columns is 15 cells; 4 rows x 2 columns is 8 and a fifth row makes 10.
        wb.cell_limit = c.right ? 15 : 9;
        wb.selection = c.right ? Selection{0, 1, 0, 1} : Selection{2, 0, 2, 0};
        NavKeys k;
        k.right = c.right;
        k.down = !c.right;
        for (int i = 0; i < 40; i++) navigate_grid(wb, k, 10);
        const Sheet& s = wb.sheets[0];
        EXPECT_EQ(c.right ? sheet_column_count(s) : sheet_row_count(s), c.most) << c.right;
        EXPECT_EQ(c.right ? wb.selection->cursor_col : wb.selection->cursor_row, c.most - 1);
        EXPECT_LE(workbook_grid_cells(wb.sheets), wb.cell_limit);
        ASSERT_TRUE(wb.status_line) << c.right;
        EXPECT_EQ(wb.status_line->rfind("workbook too large: ", 0), 0u) << *wb.status_line;
    }
}

TEST(CellCommit, WorksheetLimits) {
    Workbook wb = book(2, 2);
    wb.sheets[0].origin_row = uint32_t(WORKSHEET_ROWS - 2);
    wb.sheets[0].origin_col = uint32_t(WORKSHEET_COLUMNS - 2);
    GridEditOutputs out;
    apply_cell_commit(wb, 1, 0, "1", true, false, 2, out);
    EXPECT_EQ(sheet_row_count(wb.sheets[0]), 2u) << "no row past 1,048,576";
    EXPECT_EQ(wb.selection->cursor_row, 1u) << "the cursor stays";
    apply_cell_commit(wb, 0, 1, "1", false, true, 2, out);
    EXPECT_EQ(sheet_column_count(wb.sheets[0]), 2u) << "no column past XFD";
    EXPECT_EQ(wb.selection->cursor_col, 1u);
}

TEST(PointMode, ClicksAndDragsWriteReferences) {
    Workbook wb = book(10, 10);
    wb.open_edit = CellEdit{0, 5};
    wb.edit_text = "=SUM(";
    GridEditOutputs out;
    cell_pointer_input(wb, 1, 1, click(), false, true, 10, out);
    EXPECT_EQ(wb.edit_text, "=SUM(B2");
    EXPECT_EQ(wb.editor_cursor_request, 7u);
    cell_pointer_input(wb, 2, 2, click(), false, true, 10, out);
    EXPECT_EQ(wb.edit_text, "=SUM(C3") << "the last reference is replaced";
    for (bool upward : {false, true}) {
        uint64_t r0 = upward ? 3 : 1, c0 = upward ? 2 : 1, r1 = upward ? 1 : 3, c1 = upward ? 1 : 2;
        cell_pointer_input(wb, r0, c0, press(), false, true, 10, out);
        cell_pointer_input(wb, (r0 + r1) / 2, c1, over(), false, true, 10, out);
        cell_pointer_input(wb, r1, c1, over(), false, true, 10, out);
        EXPECT_EQ(wb.edit_text, "=SUM(B2:C4") << upward;
    }
    EXPECT_FALSE(wb.selection) << "the selection does not move";
    // A double-click in point mode inserts and opens no edit.
    cell_pointer_input(wb, 4, 4, dbl(), false, true, 10, out);
    EXPECT_EQ(wb.edit_text, "=SUM(E5");
    EXPECT_EQ(wb.open_edit->col, 5u);
    // From "=A1+": C3, D4, a drag B2 -> C5, "*" typed before a click.
    wb.point_mode.reset();
    wb.edit_text = "=A1+";
    cell_pointer_input(wb, 2, 2, click(), false, true, 10, out);
    EXPECT_EQ(wb.edit_text, "=A1+C3");
    cell_pointer_input(wb, 3, 3, click(), false, true, 10, out);
    EXPECT_EQ(wb.edit_text, "=A1+D4");
    cell_pointer_input(wb, 1, 1, press(), false, true, 10, out);
    cell_pointer_input(wb, 4, 2, over(), false, true, 10, out);
    EXPECT_EQ(wb.edit_text, "=A1+B2:C5");
    wb.edit_text += "*";
    cell_pointer_input(wb, 3, 3, click(), false, true, 10, out);
    EXPECT_EQ(wb.edit_text, "=A1+B2:C5*D4");
    // Worksheet coordinates: grid (0, 0) of a sheet whose origin is (2, 2) is C3.
    wb.sheets[0].origin_row = wb.sheets[0].origin_col = 2;
    wb.point_mode.reset();
    wb.edit_text = "=";
    cell_pointer_input(wb, 0, 0, click(), false, true, 10, out);
    EXPECT_EQ(wb.edit_text, "=C3");
    // Characters, not bytes: the cursor after a reference behind "é".
    wb.point_mode.reset();
    wb.edit_text = "=\"é\"&";
    cell_pointer_input(wb, 0, 0, click(), false, true, 10, out);
    EXPECT_EQ(wb.edit_text, "=\"é\"&C3");
    EXPECT_EQ(wb.editor_cursor_request, 7u) << "seven characters, eight bytes";
}

std::vector<std::string> names(const Suggestions& s) {
    std::vector<std::string> v;
    for (uint32_t i = 0; i < s.count; ++i) v.push_back(*s.names[i]);
    return v;
}

TEST(Suggestions, Matches) {
    const std::vector<std::string>& all = builtin_name_list();
    EXPECT_EQ(all.size(), 93u);
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
    SuggestionMemory mem;
    Suggestions s;
    ASSERT_TRUE(find_suggestions("=su", 3, true, mem, s));
    EXPECT_EQ(names(s), (std::vector<std::string>{"SUBSTITUTE", "SUM", "SUMIF", "SUMIFS", "SUMPRODUCT"}));
    ASSERT_TRUE(find_suggestions("=s", 2, true, mem, s));
    std::vector<std::string> first8;
    for (const std::string& n : all)
        if (n[0] == 'S' && first8.size() < 8) first8.push_back(n);
    EXPECT_EQ(names(s), first8);
    EXPECT_FALSE(find_suggestions("=1.5", 4, true, mem, s));
    EXPECT_FALSE(find_suggestions("=A1", 3, true, mem, s));
    EXPECT_FALSE(find_suggestions("=su", 3, false, mem, s)) << "suggestions off";
    EXPECT_FALSE(find_suggestions("su", 2, true, mem, s));
    // Accepting ROUND at the end and in the middle.
    std::string t = "=SUM(A1,ro";
    ASSERT_TRUE(find_suggestions(t, t.size(), true, mem, s));
    EXPECT_EQ(names(s), (std::vector<std::string>{"ROUND", "ROUNDDOWN", "ROUNDUP"}));
    size_t c = accept_suggestion(t, s, 0);
    EXPECT_EQ(t, "=SUM(A1,ROUND(");
    EXPECT_EQ(c, t.size());
    std::string m = "=SUM(ro + 1";
    ASSERT_TRUE(find_suggestions(m, 7, true, mem, s));
    EXPECT_EQ(accept_suggestion(m, s, 0), 11u);
    EXPECT_EQ(m, "=SUM(ROUND( + 1");
}

TEST(Suggestions, KeysAndDismissal) {
    SuggestionMemory mem;
    Suggestions s;
    ASSERT_TRUE(find_suggestions("=VLO", 4, true, mem, s));
    SuggestionOutcome esc = step_suggestions(s, mem, SuggestionKeys{false, false, false, false, true}, std::nullopt);
    EXPECT_TRUE(esc.handled);
    EXPECT_FALSE(esc.accepted);
    EXPECT_FALSE(find_suggestions("=VLO", 4, true, mem, s)) << "closed for the dismissed word";
    EXPECT_TRUE(find_suggestions("=VLOO", 5, true, mem, s)) << "another word opens it again";
    EXPECT_FALSE(find_suggestions("=VLO", 4, true, mem, s)) << "back to VLO: still closed";
    EXPECT_TRUE(find_suggestions("=VL", 3, true, mem, s)) << "VL opens it";
    // Up and Down stop at the ends.
    SuggestionMemory m2;
    ASSERT_TRUE(find_suggestions("=su", 3, true, m2, s));
    EXPECT_TRUE(step_suggestions(s, m2, SuggestionKeys{true, false, false, false, false}, std::nullopt).handled);
    EXPECT_EQ(m2.highlighted, 0u);
    for (int i = 0; i < 7; ++i) step_suggestions(s, m2, SuggestionKeys{false, true, false, false, false}, std::nullopt);
    EXPECT_EQ(m2.highlighted, 4u);
    SuggestionOutcome enter = step_suggestions(s, m2, SuggestionKeys{false, false, false, true, false}, std::nullopt);
    ASSERT_TRUE(enter.accepted);
    EXPECT_EQ(*enter.accepted, 4u) << "SUMPRODUCT";
    EXPECT_FALSE(step_suggestions(s, m2, SuggestionKeys{}, std::nullopt).handled) << "no key, nothing taken";
}

}  // namespace
