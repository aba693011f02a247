// Undoable range edits: clearing, typed values, the style commands with
// history, and the too-large path.
#include <gtest/gtest.h>

#include "formula/calc/recalc.h"
#include "formula/calc/recalc_edits.h"
#include "model/format/cell_style.h"
#include "model/range_edit.h"
#include "model/workbook.h"

namespace {

// A record from new_workbook_record has no sheets yet. new_workbook adds the first one, 100 rows
// by 26 columns, and the tests need it before they index wb.sheets[0].
Workbook fresh_workbook() {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    return wb;
}

// Typing a formula stores its text and leaves the cell alone, so a Number of 2 in A1 can only have
// come from the recalculation. The formula bar test uses this to skip its one expectation that
// depends on a computed value.
bool engine_evaluates() {
    Workbook wb = fresh_workbook();
    set_cell_from_input(wb.sheets[0], 0, 0, "=1+1");
    recalc_edited_range(wb, 0, 0, 0, 0, 0);
    const Cell& c = wb.sheets[0].grid[0][0];
    return c.kind == CellKind::Number && c.number == 2;
}

TEST(ClearSelection, EmptiesValuesAndFormulasKeepsStylesAndUndoes) {
    Workbook wb = fresh_workbook();
    Sheet& s = wb.sheets[0];
    set_cell_from_input(s, 0, 0, "12");
    set_cell_from_input(s, 0, 1, "=A1+1");
    // Typing "=A1+1" leaves the cell Empty, so the result is put in by hand. The undo then has
    // both a formula and a value to bring back in B1.
    s.grid[0][1] = Cell::make_number(13);  // its stored result
    set_cell_from_input(s, 1, 0, "text");
    wb.selection = Selection{0, 0, 1, 1};
    // Bolding the 2 x 2 selection creates four style entries, one of them for the empty B2. The
    // states read next therefore include a style, and the count of four further down shows that
    // the clear leaves it alone.
    set_selection_bold_undoable(wb, true);
    CellState a1 = read_cell_state(s, 0, 0), b1 = read_cell_state(s, 0, 1);
    uint64_t revision = s.formula_revision, generation = s.generation;
    // The bold command has pushed its own entry by now, so the clear is measured against this size
    // and not against zero.
    size_t undo_before = wb.undo_stack.size();

    wb.selection = Selection{1, 1, 0, 0};  // cursor above-left of the anchor
    clear_selection_undoable(wb);
    EXPECT_TRUE(s.grid[0][0].is_empty());
    EXPECT_TRUE(s.grid[0][1].is_empty());
    EXPECT_TRUE(s.grid[1][0].is_empty());
    EXPECT_TRUE(s.formulas.empty());
    // The clear removes one formula, so the revision rises by exactly one. A clear that removes no
    // formula leaves it unchanged, as AlreadyEmptyPushesNothingButBumpsTheGeneration shows.
    EXPECT_EQ(s.formula_revision, revision + 1);
    EXPECT_GT(s.generation, generation);
    EXPECT_EQ(s.styles.size(), 4u);  // styles stay
    ASSERT_EQ(wb.undo_stack.size(), undo_before + 1);
    const UndoEntry& e = wb.undo_stack.back();
    // A1, B1 and A2 had content. B2 was styled but empty, so its state is the same before and
    // after and it is not recorded.
    EXPECT_EQ(e.changes.size(), 3u);
    EXPECT_EQ(e.selection_before, (Selection{1, 1, 0, 0}));  // as it was, not normalised

    undo_last_action(wb);
    EXPECT_TRUE(cell_states_equal(read_cell_state(s, 0, 0), a1));
    EXPECT_TRUE(cell_states_equal(read_cell_state(s, 0, 1), b1));
    // This holds with or without a working engine: the recorded value is 13, and evaluating =A1+1
    // with A1 back at 12 gives 13 as well.
    EXPECT_EQ(s.grid[0][1].number, 13);
    EXPECT_EQ(s.grid[1][0].text(), "text");
}

// The selection reaches from row 98 to row 200 and from column 2 to column 60, while the grid ends
// at row 99 and column 25. The clear has to empty what exists, drop formulas that live in the map
// alone, and add no rows, columns or cells.
TEST(ClearSelection, PartlyOutsideTheGridDoesNotGrowIt) {
    Workbook wb = fresh_workbook();
    Sheet& s = wb.sheets[0];
    s.grid[99].resize(5);  // a short last row
    set_cell_from_input(s, 99, 3, "x");
    s.formulas[{150, 40}] = make_shared_text("=1");  // a formula outside the grid
    wb.selection = Selection{98, 2, 200, 60};
    clear_selection_undoable(wb);
    EXPECT_EQ(sheet_row_count(s), 100u);
    EXPECT_EQ(sheet_column_count(s), 26u);
    EXPECT_EQ(s.grid[99].size(), 5u);
    EXPECT_TRUE(s.grid[99][3].is_empty());
    EXPECT_TRUE(s.formulas.empty());
    ASSERT_EQ(wb.undo_stack.size(), 1u);
    // One change is the text at (99, 3), the other the formula at (150, 40), which has no grid
    // cell. Empty positions in the rectangle leave no record.
    EXPECT_EQ(wb.undo_stack[0].changes.size(), 2u);
    undo_last_action(wb);
    EXPECT_EQ(s.grid[99][3].text(), "x");
    EXPECT_EQ(*s.formulas.at({150, 40}), "=1");
}

TEST(ClearSelection, AlreadyEmptyPushesNothingButBumpsTheGeneration) {
    Workbook wb = fresh_workbook();
    Sheet& s = wb.sheets[0];
    // Pushing a blank change and undoing it at once leaves the undo stack empty and one entry on
    // redo. That entry shows whether a clear without effect disturbs redo. The counters are read
    // after this, because the undo may move them too.
    push_undo_entry(wb, UndoEntry{std::nullopt, std::nullopt, {CellChange{}}, 0, 0, 0});
    undo_last_action(wb);
    uint64_t generation = s.generation, revision = s.formula_revision;
    wb.selection = Selection{0, 0, 9, 9};
    clear_selection_undoable(wb);
    EXPECT_EQ(s.generation, generation + 1);
    EXPECT_EQ(s.formula_revision, revision);
    EXPECT_TRUE(wb.undo_stack.empty());
    EXPECT_EQ(wb.redo_stack.size(), 1u);  // redo untouched
    // No selection: nothing at all.
    wb.selection.reset();
    clear_selection_undoable(wb);
    EXPECT_EQ(s.generation, generation + 1);
}

// The limit depends on the profile and counts cells, not content. MinMemory still records 100000
// cells and refuses 100001. LowMemory records 1000 x 150 = 150000 and refuses 1000 x 151 = 151000.
// Balanced refuses 500001.
TEST(TooLargeEdits, AppliedWithoutHistoryAtTheLimitPlusOne) {
    struct Case {
        PerfProfile profile;
        uint64_t rows, cols;
        bool recorded;
    } cases[] = {
        {PerfProfile::MinMemory, 100000, 1, true},
        {PerfProfile::MinMemory, 100001, 1, false},
        {PerfProfile::LowMemory, 1000, 150, true},
        {PerfProfile::LowMemory, 1000, 151, false},
        {PerfProfile::Balanced, 500001, 1, false},
    };
    for (const Case& c : cases) {
        Workbook wb = fresh_workbook();
        wb.perf_profile = c.profile;
        Sheet& s = wb.sheets[0];
        // B1 ends up as an action on the undo stack and C1 as an undone one on redo. Each path can
        // then be checked for what it does to existing history.
        set_cell_value_undoable(wb, CellRange{0, 1, 0, 1}, std::nullopt, std::nullopt, "older", 0, 1);
        set_cell_value_undoable(wb, CellRange{0, 2, 0, 2}, std::nullopt, std::nullopt, "undone", 0, 2);
        undo_last_action(wb);
        ASSERT_EQ(wb.undo_stack.size(), 1u);
        ASSERT_EQ(wb.redo_stack.size(), 1u);
        wb.status_line.reset();
        // This write bypasses history, so A1 has content to clear while the stacks keep their one
        // entry each.
        set_cell_from_input(s, 0, 0, "1");
        wb.selection = Selection{0, 0, c.rows - 1, c.cols - 1};
        clear_selection_undoable(wb);
        EXPECT_TRUE(s.grid[0][0].is_empty()) << c.rows << "x" << c.cols;  // applied either way
        // Redo is emptied even when the clear itself is not recorded, because the cells have
        // changed under the actions waiting there.
        EXPECT_TRUE(wb.redo_stack.empty());
        if (c.recorded) {
            EXPECT_FALSE(wb.status_line);
            // The byte budget may drop the older action; the new one is on top.
            ASSERT_FALSE(wb.undo_stack.empty());
            EXPECT_EQ(wb.undo_stack.back().changes.size(), c.cols > 1 ? 2u : 1u);  // A1, and B1 when inside
        } else {
            EXPECT_EQ(wb.status_line, "Edit too large to undo — applied without history");
            ASSERT_EQ(wb.undo_stack.size(), 1u);
            undo_last_action(wb);  // earlier history still works
            EXPECT_TRUE(s.grid[0][1].is_empty());
        }
    }
}

// Bounds at the top of the 64-bit range must neither wrap into a small count nor make the clear
// walk or grow to the stated size. An unrepresentable count is treated as too large, so the clear
// goes through without history.
TEST(TooLargeEdits, OverflowingCountAndClearStayBounded) {
    Workbook wb = fresh_workbook();
    Sheet& s = wb.sheets[0];
    set_cell_from_input(s, 5, 5, "=1");
    set_cell_from_input(s, 6, 6, "v");
    wb.selection = Selection{0, 0, UINT64_MAX, UINT64_MAX};
    clear_selection_undoable(wb);
    EXPECT_EQ(wb.status_line, "Edit too large to undo — applied without history");
    EXPECT_TRUE(s.formulas.empty());
    EXPECT_TRUE(s.grid[6][6].is_empty());
    EXPECT_EQ(sheet_row_count(s), 100u);
    // The row count would be UINT64_MAX + 1, which wraps to 0, so no count is returned. The next
    // line shows the contrast: a last row before the first is an empty range with a real count of
    // 0.
    EXPECT_FALSE(range_cell_count(CellRange{0, 0, UINT64_MAX, 0}));
    EXPECT_EQ(range_cell_count(CellRange{3, 0, 2, 0}), 0u);
    // Each side is 2^32 and fits, but the product is 2^64, one more than 64 bits hold. The
    // multiplication needs its own overflow check.
    EXPECT_EQ(range_cell_count(CellRange{0, 0, (1ull << 32) - 1, (1ull << 32) - 1}), std::nullopt);
}

TEST(StyleCommandsWithHistory, BoldFollowsTheCursorCell) {
    Workbook wb = fresh_workbook();
    Sheet& s = wb.sheets[0];
    set_selection_bold(wb, 0, 0, 0, 0, true);  // A1 bold already
    wb.selection = Selection{0, 0, 2, 0};      // cursor A3, not bold
    // The new value comes from the cursor cell A3, which is not bold, so the whole selection turns
    // bold even though A1 already was.
    set_selection_bold_undoable(wb, !cursor_cell_style(wb).bold);
    for (uint32_t r = 0; r < 3; ++r) EXPECT_TRUE(s.styles.at({r, 0}).bold) << r;
    ASSERT_EQ(wb.undo_stack.size(), 1u);
    EXPECT_EQ(wb.undo_stack[0].changes.size(), 2u);  // A1 did not change
    set_selection_bold_undoable(wb, !cursor_cell_style(wb).bold);
    // The cursor is bold now, so the toggle switches bold off. A style with nothing left set is
    // removed from the map instead of staying as a blank entry.
    EXPECT_TRUE(s.styles.empty());
    // Bold on cells already bold changes nothing and pushes nothing; redo stays.
    undo_last_action(wb);
    size_t undo = wb.undo_stack.size();
    set_selection_bold_undoable(wb, true);
    EXPECT_EQ(wb.undo_stack.size(), undo);
    EXPECT_EQ(wb.redo_stack.size(), 1u);
    // Italic and alignment take the same path.
    set_selection_italic_undoable(wb, true);
    set_selection_alignment_undoable(wb, 2);
    EXPECT_TRUE(s.styles.at({1, 0}).italic);
    EXPECT_EQ(s.styles.at({1, 0}).align, std::optional<uint8_t>(2));
    undo_last_action(wb);
    EXPECT_FALSE(s.styles.at({1, 0}).align);
}

// Formats from a loaded file sit in a shared table, and format_runs maps cell ranges to indexes in
// it. They are separate from s.styles. The cursor style reads the user's styles alone, while
// effective_cell_style also takes in the loaded format.
TEST(StyleCommandsWithHistory, ImportedBoldCountsAsNotBold) {
    Workbook wb = fresh_workbook();
    Sheet& s = wb.sheets[0];
    auto table = std::make_shared<std::vector<CellFormat>>(2);
    (*table)[1].bold = true;
    s.cell_formats = table;
    format_runs_push(s.format_runs, 0, 0, 1);
    wb.selection = Selection{0, 0, 0, 0};
    EXPECT_FALSE(cursor_cell_style(wb).bold);
    set_selection_bold_undoable(wb, !cursor_cell_style(wb).bold);
    EXPECT_TRUE(s.styles.at({0, 0}).bold);
    EXPECT_TRUE(effective_cell_style(s, 0, 0, true).bold);
    // The first command stored a bold style, so this one turns it off and the entry disappears.
    // The loaded bold still applies, which is why the cell stays bold to effective_cell_style.
    set_selection_bold_undoable(wb, !cursor_cell_style(wb).bold);
    EXPECT_TRUE(s.styles.empty());
    EXPECT_TRUE(effective_cell_style(s, 0, 0, true).bold);  // drawn bold throughout
}

TEST(StyleCommandsWithHistory, ColoursAreOpaqueAndRemovalUsesTheArmedTarget) {
    Workbook wb = fresh_workbook();
    Sheet& s = wb.sheets[0];
    wb.selection = Selection{0, 0, 1, 1};
    // The alpha passed in is dropped: 80 here and 0 on the next line are both stored as 255.
    set_selection_colour_undoable(wb, ColourTarget::Text, Rgba{10, 20, 30, 80});
    set_selection_colour_undoable(wb, ColourTarget::Fill, Rgba{40, 50, 60, 0});
    EXPECT_EQ(s.styles.at({1, 1}).text_colour, (Rgba{10, 20, 30, 255}));
    EXPECT_EQ(s.styles.at({1, 1}).fill_colour, (Rgba{40, 50, 60, 255}));
    wb.armed_colour_target = ColourTarget::Text;
    remove_selection_colour_undoable(wb);
    EXPECT_FALSE(s.styles.at({1, 1}).text_colour);
    EXPECT_TRUE(s.styles.at({1, 1}).fill_colour);
    wb.armed_colour_target = ColourTarget::Fill;
    remove_selection_colour_undoable(wb);
    // With both colours gone the styles hold nothing, so the map entries go too. The four commands
    // made four undo entries, and two undos step back over the two removals.
    EXPECT_TRUE(s.styles.empty());
    EXPECT_EQ(wb.undo_stack.size(), 4u);
    undo_last_action(wb);
    undo_last_action(wb);
    EXPECT_EQ(s.styles.at({0, 0}).text_colour, (Rgba{10, 20, 30, 255}));
}

TEST(SetCellValueUndoable, FormulaBarEnterAndUndo) {
    Workbook wb = fresh_workbook();
    Sheet& s = wb.sheets[0];
    set_cell_from_input(s, 3, 2, "old");
    wb.selection = Selection{3, 2, 3, 2};
    // The selections before and after are handed in and stored in the entry. The call does not
    // move the cursor, so the next line does that itself.
    set_cell_value_undoable(wb, CellRange{3, 2, 3, 2}, Selection{3, 2, 3, 2}, Selection{4, 2, 4, 2}, "=1+1", 3, 2);
    wb.selection = Selection{4, 2, 4, 2};  // the formula bar moves down
    ASSERT_EQ(wb.undo_stack.size(), 1u);
    const CellChange& ch = wb.undo_stack[0].changes.at(0);
    EXPECT_EQ(ch.before.cell.text(), "old");
    ASSERT_TRUE(ch.after.formula);
    EXPECT_EQ(*ch.after.formula, "=1+1");
    if (engine_evaluates()) EXPECT_EQ(ch.after.cell.number, 2);  // recorded after recalculation
    undo_last_action(wb);
    EXPECT_EQ(s.grid[3][2].text(), "old");
    EXPECT_TRUE(s.formulas.empty());
    // The cursor stood on row 4, and undo puts back the stored selection_before.
    EXPECT_EQ(wb.selection, (Selection{3, 2, 3, 2}));
    // Only the rectangle is recorded; an empty one records nothing.
    set_cell_value_undoable(wb, CellRange{1, 0, 0, 0}, std::nullopt, std::nullopt, "9", 0, 0);
    EXPECT_EQ(s.grid[0][0].number, 9);
    EXPECT_TRUE(wb.undo_stack.empty());
}

TEST(SetCellValueUndoable, TooLargeRectangleStillWritesTheCell) {
    Workbook wb = fresh_workbook();
    wb.perf_profile = PerfProfile::MinMemory;
    // Rows 0 to 100000 make 100001 cells, one over the MinMemory limit. The target C3 lies outside
    // that rectangle and is written all the same, since the rectangle decides only what gets
    // recorded.
    set_cell_value_undoable(wb, CellRange{0, 0, 100000, 0}, std::nullopt, std::nullopt, "x", 2, 2);
    EXPECT_EQ(wb.sheets[0].grid[2][2].text(), "x");
    EXPECT_EQ(wb.status_line, "Edit too large to undo — applied without history");
    EXPECT_TRUE(wb.undo_stack.empty());
}

}  // namespace
