// Undo and redo: equality, size estimates, pushing and trimming by steps
// and bytes, grouped undo and redo, the spill rule, snapshots and diffs,
// the commit of the open edit and entries following their sheet.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "formula/calc/recalc.h"
#include "formula/calc/recalc_edits.h"
#include "model/cell_budget.h"
#include "model/range_edit.h"
#include "model/undo.h"
#include "model/workbook.h"

namespace {

// Further sheets match the first in size and are named in sequence, so an index i holds "Sheet"
// followed by i + 1.
Workbook fresh_workbook(size_t sheets = 1) {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    for (size_t i = 1; i < sheets; ++i) wb.sheets.push_back(new_sheet("Sheet" + std::to_string(i + 1), 100, 26));
    return wb;
}

// Without a formula argument the state has none at all, which is not the same as an empty formula
// text.
CellState text_state(const char* text, const char* formula = nullptr) {
    CellState s;
    s.cell = Cell::make_text(text);
    if (formula) s.formula = make_shared_text(formula);
    return s;
}

CellState number_state(double v) {
    CellState s;
    s.cell = Cell::make_number(v);
    return s;
}

// One entry of `changes` plain number changes with a given group.
UndoEntry entry_on(uint64_t sheet, uint32_t group = 0, size_t changes = 1) {
    UndoEntry e;
    e.sheet = sheet;
    e.group = group;
    // A CellChange lists the state before, row, column and the state after. Change i is in row i
    // of column 0 and goes from 0 to 1. The entry is built by hand and writes nothing to a sheet.
    for (size_t i = 0; i < changes; ++i) e.changes.push_back(CellChange{number_state(0), i, 0, number_state(1)});
    return e;
}

// Whether recalculation evaluates a probe formula to the number yet (the
// engine and its function families fill it in).
bool engine_evaluates(const char* probe = "=1+1", double expected = 2) {
    // The probe can be a specific function, since arithmetic may work before SUM or SEQUENCE does.
    // Tests that need such a function skip themselves when the probe gives anything but the
    // expected number.
    Workbook wb = fresh_workbook();
    set_cell_from_input(wb.sheets[0], 0, 0, probe);
    recalc_edited_range(wb, 0, 0, 0, 0, 0);
    const Cell& c = wb.sheets[0].grid[0][0];
    return c.kind == CellKind::Number && c.number == expected;
}

// cell_states_equal looks at the value, the formula text and the style together. An optional part
// that is unset differs from one set to its default, so no style is unequal to an empty style and
// an unset number format is unequal to General. Unlike cells_equal, it treats 0 and -0 as the
// same.
TEST(CellStatesEqual, ValuesFormulasAndStyles) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    CellState empty_style;
    empty_style.style = CellStyle{};
    CellState bold = empty_style;
    bold.style->bold = true;
    CellState sized = empty_style;
    sized.style->font_size = 12.f;
    CellState fmt_general = empty_style, fmt_text = empty_style, fmt_2dp = empty_style, fmt_3dp = empty_style;
    fmt_general.style->number_format = NumberFormat::general();
    fmt_text.style->number_format = NumberFormat::text();
    fmt_2dp.style->number_format = NumberFormat::number(false, false, false, false, 2);
    fmt_3dp.style->number_format = NumberFormat::number(false, false, false, false, 3);
    CellState custom_a = empty_style, custom_b = empty_style;
    custom_a.style->number_format = NumberFormat::custom(1);
    custom_b.style->number_format = NumberFormat::custom(2);
    CellState date = empty_style, time = empty_style;
    date.style->number_format = NumberFormat::datetime(DATETIME_DATE);
    time.style->number_format = NumberFormat::datetime(DATETIME_TIME);
    CellState dt;
    dt.cell = Cell::make_datetime(45000);
    struct Case {
        const char* name;
        CellState a, b;
        bool equal;
    } cases[] = {
        {"NaN never equals itself", number_state(nan), number_state(nan), false},
        {"0 equals -0", number_state(0.0), number_state(-0.0), true},
        {"number vs date of the same value", number_state(45000), dt, false},
        {"text by bytes", text_state("abc"), text_state("abc"), true},
        {"text differs", text_state("abc"), text_state("abd"), false},
        {"empty text vs empty cell", text_state(""), CellState{}, false},
        {"same formula text", text_state("x", "=A1"), text_state("x", "=A1"), true},
        {"formula vs none", text_state("x", "=A1"), text_state("x"), false},
        {"no style vs empty style", CellState{}, empty_style, false},
        {"empty styles", empty_style, empty_style, true},
        {"bold differs", empty_style, bold, false},
        {"size differs", empty_style, sized, false},
        {"format unset vs General", empty_style, fmt_general, false},
        {"General vs Text", fmt_general, fmt_text, false},
        {"decimals differ", fmt_2dp, fmt_3dp, false},
        {"custom index differs", custom_a, custom_b, false},
        {"date vs time", date, time, false},
    };
    for (const Case& c : cases) {
        // Each pair is compared in both directions, so a check that looks at the optional parts of
        // just one side would show up.
        EXPECT_EQ(cell_states_equal(c.a, c.b), c.equal) << c.name;
        EXPECT_EQ(cell_states_equal(c.b, c.a), c.equal) << c.name;
    }
}

TEST(UndoEntrySize, ConstantPerChangePlusTextBytes) {
    UndoEntry e;
    e.changes.push_back(CellChange{text_state("abc"), 0, 0, text_state("de", "=A1")});
    // A change costs a fixed 176 bytes plus the text bytes of both states: "abc" is 3, "de" is 2
    // and "=A1" is 3, so 176 + 8 = 184. The number change that follows adds 176 and no text, for
    // 360 together.
    EXPECT_EQ(undo_entry_size(e), 184u);
    e.changes.push_back(CellChange{number_state(1), 1, 0, number_state(2)});
    EXPECT_EQ(undo_entry_size(e), 184u + 176u);
    Workbook wb = fresh_workbook();
    e.size_bytes = 1;  // recomputed on push
    push_undo_entry(wb, e);
    EXPECT_EQ(wb.undo_stack.back().size_bytes, 360u);
}

TEST(Undo, SetUndoRedoRestoresStateSheetAndCursor) {
    Workbook wb = fresh_workbook(2);
    // The reference stays valid because no sheet is added or removed in this test; growing
    // wb.sheets could move the sheets.
    Sheet& s = wb.sheets[1];
    CellState before = text_state("old", "=\"old\"");  // recalculation keeps its value
    before.style = CellStyle{};
    before.style->fill_colour = Rgba{1, 2, 3, 255};
    write_cell_state(s, 4, 2, before);
    wb.active_sheet = 1;
    wb.selection = Selection{4, 2, 4, 2};
    // Typing 17 replaces both the text and the formula, while the fill colour stays outside the
    // edit. The undo therefore has several parts of one state to restore together.
    set_cell_value_undoable(wb, CellRange{4, 2, 4, 2}, Selection{4, 2, 4, 2}, Selection{5, 2, 5, 2}, "17", 4, 2);
    ASSERT_EQ(wb.undo_stack.size(), 1u);
    CellState after = read_cell_state(s, 4, 2);
    EXPECT_EQ(after.cell.number, 17);
    EXPECT_FALSE(after.formula);

    // The user has moved to another sheet and started typing. Undo must return to the sheet of the
    // entry and must not let the open edit become a change of its own.
    wb.active_sheet = 0;
    wb.selection.reset();
    wb.open_edit = CellEdit{1, 1};
    wb.edit_text = "typing";
    undo_last_action(wb);
    EXPECT_TRUE(cell_states_equal(read_cell_state(s, 4, 2), before));
    EXPECT_EQ(wb.active_sheet, 1u);
    EXPECT_EQ(wb.selection, (Selection{4, 2, 4, 2}));
    EXPECT_FALSE(wb.open_edit);  // closed without committing
    EXPECT_TRUE(wb.edit_text.empty());
    EXPECT_TRUE(wb.request_scroll_to_cursor);
    EXPECT_TRUE(wb.undo_stack.empty());
    ASSERT_EQ(wb.redo_stack.size(), 1u);
    // The typed text was meant for B2 of the first sheet. It was discarded, so that cell is still
    // blank.
    EXPECT_TRUE(cell_states_equal(read_cell_state(wb.sheets[0], 1, 1), CellState{}));

    wb.active_sheet = 0;
    redo_last_action(wb);
    EXPECT_TRUE(cell_states_equal(read_cell_state(s, 4, 2), after));
    // Redo uses selection_after, one row below the edited cell, where undo used selection_before.
    EXPECT_EQ(wb.selection, (Selection{5, 2, 5, 2}));
    EXPECT_EQ(wb.active_sheet, 1u);

    // A new push after an undo empties redo.
    undo_last_action(wb);
    ASSERT_EQ(wb.redo_stack.size(), 1u);
    push_undo_entry(wb, entry_on(0));
    // A fresh action starts a new line of history, so the undone one can no longer be redone.
    EXPECT_TRUE(wb.redo_stack.empty());

    // Empty stacks do nothing.
    Workbook idle = fresh_workbook();
    idle.selection = Selection{1, 1, 1, 1};
    undo_last_action(idle);
    redo_last_action(idle);
    // With nothing to undo or redo, neither the cursor nor the scroll request is touched.
    EXPECT_EQ(idle.selection, (Selection{1, 1, 1, 1}));
    EXPECT_FALSE(idle.request_scroll_to_cursor);
}

TEST(Undo, GroupsMoveWholeAndRestoreTheirEndSheets) {
    Workbook wb = fresh_workbook(3);
    std::vector<UndoEntry> group;
    for (uint64_t i = 0; i < 3; ++i) {
        UndoEntry e;
        e.sheet = i;
        e.selection_before = e.selection_after = Selection{i, 0, i, 0};
        e.changes.push_back(CellChange{CellState{}, 0, 0, number_state(double(i + 1))});
        // The entries are made by hand, so the sheets are given the matching values directly.
        // Otherwise the undo would have nothing to take away.
        write_cell_state(wb.sheets[i], 0, 0, number_state(double(i + 1)));
        group.push_back(std::move(e));
    }
    push_undo_entry(wb, entry_on(0));  // an older single action stays put
    // Adding one to the largest 32-bit value wraps to 0, which marks an entry without a group. The
    // counter has to step past it to 1, or the three entries would be treated as single actions.
    wb.undo_group_counter = std::numeric_limits<uint32_t>::max();
    push_undo_group(wb, std::move(group));
    ASSERT_EQ(wb.undo_stack.size(), 4u);
    EXPECT_EQ(wb.undo_group_counter, 1u);  // 0 is never issued
    for (size_t i = 1; i < 4; ++i) EXPECT_EQ(wb.undo_stack[i].group, 1u);

    undo_last_action(wb);
    // One undo takes the three entries of the group and stops at the older one, whose group is 0.
    EXPECT_EQ(wb.undo_stack.size(), 1u);
    EXPECT_EQ(wb.redo_stack.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(wb.sheets[i].grid[0][0].is_empty()) << i;
    // The group covers three sheets but only one can be shown. Undo ends on sheet 2 with the
    // selection of that entry, redo on sheet 0, whatever sheet was active before.
    EXPECT_EQ(wb.active_sheet, 2u);  // the group's last entry
    EXPECT_EQ(wb.selection, (Selection{2, 0, 2, 0}));

    redo_last_action(wb);
    EXPECT_EQ(wb.undo_stack.size(), 4u);
    EXPECT_TRUE(wb.redo_stack.empty());
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(wb.sheets[i].grid[0][0].number, double(i + 1)) << i;
    EXPECT_EQ(wb.active_sheet, 0u);  // the group's first entry
    // Recorded order is kept after the round trip.
    for (uint64_t i = 0; i < 3; ++i) EXPECT_EQ(wb.undo_stack[1 + i].sheet, i);
}

TEST(PushUndoGroup, EmptyAndSingleLists) {
    Workbook wb = fresh_workbook();
    push_undo_entry(wb, entry_on(0));
    // The undone entry sits on redo so that the empty list can be seen to leave it alone. Pushing
    // a real entry later in the test empties it.
    undo_last_action(wb);
    push_undo_group(wb, {});
    EXPECT_EQ(wb.redo_stack.size(), 1u);  // nothing recorded, redo intact
    EXPECT_EQ(wb.undo_group_counter, 0u);
    std::vector<UndoEntry> one;
    one.push_back(entry_on(0));
    push_undo_group(wb, std::move(one));
    ASSERT_EQ(wb.undo_stack.size(), 1u);
    // A list of one is pushed as a plain action with group 0 and uses up no group number.
    EXPECT_EQ(wb.undo_stack[0].group, 0u);
    EXPECT_EQ(wb.undo_group_counter, 0u);
    EXPECT_TRUE(wb.redo_stack.empty());
}

TEST(UndoTrim, StepsUnderMinMemory) {
    Workbook wb = fresh_workbook();
    wb.perf_profile = PerfProfile::MinMemory;
    for (uint64_t i = 0; i < 26; ++i) {
        UndoEntry e = entry_on(0);
        e.changes[0].row = i;  // marks the action
        push_undo_entry(wb, std::move(e));
    }
    // MinMemory keeps 25 steps. The 26th push drops the entry marked row 0, so the one marked row
    // 1 is now at the front.
    ASSERT_EQ(wb.undo_stack.size(), 25u);
    EXPECT_EQ(wb.undo_stack.front().changes[0].row, 1u);  // the oldest went

    // An oldest group of two goes whole.
    Workbook g = fresh_workbook();
    g.perf_profile = PerfProfile::MinMemory;
    std::vector<UndoEntry> pair;
    pair.push_back(entry_on(0));
    pair.push_back(entry_on(0));
    push_undo_group(g, std::move(pair));
    for (int i = 0; i < 23; ++i) push_undo_entry(g, entry_on(0));
    // Steps count entries, not groups: the pair and 23 single entries make 25, which is just
    // allowed. One more makes 26, and since the pair cannot be split both of its entries go,
    // leaving 24.
    EXPECT_EQ(g.undo_stack.size(), 25u);
    push_undo_entry(g, entry_on(0));
    EXPECT_EQ(g.undo_stack.size(), 24u);
    for (const UndoEntry& e : g.undo_stack) EXPECT_EQ(e.group, 0u);
}

TEST(UndoTrim, BytesAndTheNewestActionAlone) {
    Workbook wb = fresh_workbook();
    wb.perf_profile = PerfProfile::MinMemory;  // 4 MiB
    push_undo_entry(wb, entry_on(0));
    UndoEntry big;
    // The text alone fills the 4 MiB budget of 4194304 bytes, and the fixed 176 bytes per change
    // put the entry over it. The older entry is dropped, but the newest action stays even when it
    // is too large by itself.
    std::string text(4u << 20, 'x');
    big.changes.push_back(CellChange{CellState{}, 0, 0, text_state(text.c_str())});
    push_undo_entry(wb, std::move(big));
    ASSERT_EQ(wb.undo_stack.size(), 1u);
    EXPECT_GT(wb.undo_stack[0].size_bytes, 4194304u);
    // The next small action drops it.
    push_undo_entry(wb, entry_on(0));
    ASSERT_EQ(wb.undo_stack.size(), 1u);
    // Now the large entry is no longer the newest, so it can go. The 176 bytes left are one number
    // change.
    EXPECT_EQ(wb.undo_stack[0].size_bytes, 176u);
}

TEST(UndoTrim, SharedByteBudgetTakesFromUndoFirst) {
    // The size is set by hand and the entry has no changes. trim_undo_stack works from size_bytes
    // and does not count again.
    auto sized = [](uint64_t bytes, uint32_t group = 0) {
        UndoEntry e;
        e.size_bytes = bytes;
        e.group = group;
        return e;
    };
    struct Case {
        const char* name;
        std::vector<UndoEntry> undo, redo;
        uint64_t steps, bytes;
        size_t undo_left, redo_left;
        uint64_t total_left;
    };
    std::vector<Case> cases;
    // The total is 400 against a limit of 250. Undo drops one entry, giving 300, and must keep its
    // newest. Redo then drops one as well, giving 200.
    cases.push_back({"bytes: undo keeps its newest, redo loses its bottom", {sized(100), sized(100)}, {sized(100), sized(100)}, 10, 250, 1, 1, 200});
    // Undo can drop two of its three entries, so 400 falls to 200 before redo is looked at, and
    // redo keeps its entry.
    cases.push_back({"bytes: undo alone covers it", {sized(100), sized(100), sized(100)}, {sized(100)}, 10, 250, 1, 1, 200});
    cases.push_back({"steps: each stack on its own", {sized(1), sized(1), sized(1)}, {sized(1), sized(1), sized(1)}, 2, 1000, 2, 2, 4});
    // Four entries are one over the limit of three, but the oldest two share group 7 and go
    // together, so two remain. In the next case the whole stack is one group, and it stays
    // although both limits are exceeded.
    cases.push_back({"a group is never split", {sized(1, 7), sized(1, 7), sized(1), sized(1)}, {}, 3, 1000, 2, 0, 2});
    cases.push_back({"the newest group stays over both limits", {sized(5, 9), sized(5, 9), sized(5, 9)}, {}, 1, 1, 3, 0, 15});
    cases.push_back({"within limits nothing goes", {sized(1), sized(1)}, {sized(1)}, 2, 3, 2, 1, 3});
    for (Case& c : cases) {
        // The byte total covers both stacks and is passed on from the first call to the second.
        // Undo is trimmed first, so redo pays only for what is still over the limit; the step
        // limit applies to each stack separately.
        uint64_t total = 0;
        for (auto& e : c.undo) total += e.size_bytes;
        for (auto& e : c.redo) total += e.size_bytes;
        trim_undo_stack(c.undo, c.steps, c.bytes, total);
        trim_undo_stack(c.redo, c.steps, c.bytes, total);
        EXPECT_EQ(c.undo.size(), c.undo_left) << c.name;
        EXPECT_EQ(c.redo.size(), c.redo_left) << c.name;
        EXPECT_EQ(total, c.total_left) << c.name;
    }
}

TEST(UndoTrim, ProfileChangeTrimsBothStacks) {
    Workbook wb = fresh_workbook();
    for (int i = 0; i < 40; ++i) push_undo_entry(wb, entry_on(0));
    // Each undo moves one entry, so 40 pushes and 30 undos leave 10 on undo and 30 on redo.
    for (int i = 0; i < 30; ++i) undo_last_action(wb);
    ASSERT_EQ(wb.undo_stack.size(), 10u);
    ASSERT_EQ(wb.redo_stack.size(), 30u);
    wb.perf_profile = PerfProfile::MinMemory;
    trim_undo_history(wb);
    // With the limit now at 25 steps, undo is below it and keeps its 10, while redo loses 5.
    // Changing the profile does not trim by itself here; the call to trim_undo_history does.
    EXPECT_EQ(wb.undo_stack.size(), 10u);
    EXPECT_EQ(wb.redo_stack.size(), 25u);
    // The redo stack loses its bottom: the actions that would be redone last.
    EXPECT_EQ(wb.redo_stack.capacity(), 25u);
}

TEST(Undo, MissingSheetWritesNothingButStillMoves) {
    Workbook wb = fresh_workbook(2);
    // The workbook has two sheets, so index 5 names none. Undo must skip the writes, leave the
    // active sheet alone and still move the entry to redo, so that the stacks stay in step.
    UndoEntry e = entry_on(5);
    e.selection_before = Selection{3, 3, 3, 3};
    push_undo_entry(wb, std::move(e));
    wb.active_sheet = 1;
    uint64_t gen0 = wb.sheets[0].generation, gen1 = wb.sheets[1].generation;
    undo_last_action(wb);
    EXPECT_EQ(wb.active_sheet, 1u);
    EXPECT_EQ(wb.selection, (Selection{3, 3, 3, 3}));
    EXPECT_EQ(wb.redo_stack.size(), 1u);
    EXPECT_EQ(wb.sheets[0].generation, gen0);
    EXPECT_EQ(wb.sheets[1].generation, gen1);
}

TEST(Undo, ManualCalculationOnlyMarksPending) {
    Workbook wb = fresh_workbook();
    wb.manual_calculation = true;
    set_cell_from_input(wb.sheets[0], 0, 0, "1");
    set_cell_from_input(wb.sheets[0], 0, 1, "=A1*2");
    // Typing the formula stored no value, so the result for A1 = 1 is put in by hand. It then
    // shows whether anything was evaluated.
    wb.sheets[0].grid[0][1] = Cell::make_number(2);  // its stored result
    set_cell_value_undoable(wb, CellRange{0, 0, 0, 0}, std::nullopt, std::nullopt, "5", 0, 0);
    EXPECT_TRUE(wb.recalculation_pending);
    // The flag is cleared before each step, so that undo and redo each have to set it themselves.
    wb.recalculation_pending = false;
    undo_last_action(wb);
    EXPECT_TRUE(wb.recalculation_pending);
    EXPECT_EQ(wb.sheets[0].grid[0][0].number, 1);
    // This 2 does not tell an evaluation after the undo from none, but the edit to 5 would have
    // made it 10 and the entry does not cover B1.
    EXPECT_EQ(wb.sheets[0].grid[0][1].number, 2);  // nothing evaluated
    wb.recalculation_pending = false;
    redo_last_action(wb);
    EXPECT_TRUE(wb.recalculation_pending);
}

TEST(Undo, RecalculatesDependentsAfterUndoAndRedo) {
    // The probe uses SUM because the second half of the test depends on it, not just on
    // arithmetic.
    if (!engine_evaluates("=SUM(1,1)")) GTEST_SKIP() << "SUM not built yet";
    Workbook wb = fresh_workbook();
    Sheet& s = wb.sheets[0];
    set_cell_from_input(s, 0, 0, "1");
    set_cell_from_input(s, 0, 1, "=A1*2");
    recalc_all_sheets(wb);
    set_cell_value_undoable(wb, CellRange{0, 0, 0, 0}, std::nullopt, std::nullopt, "5", 0, 0);
    // The entry covers A1 alone. B1 follows through recalculation after the edit, the undo and the
    // redo, from 10 to 2 and back to 10.
    EXPECT_EQ(s.grid[0][1].number, 10);
    undo_last_action(wb);
    EXPECT_EQ(s.grid[0][1].number, 2);
    redo_last_action(wb);
    EXPECT_EQ(s.grid[0][1].number, 10);
    // An entry of more than 10,000 changes takes the whole-sheet path and still lands.
    Workbook big = fresh_workbook();
    Sheet& b = big.sheets[0];
    set_cell_from_input(b, 0, 5, "=SUM(A1:A20000)");
    // The 20,000 cells are above the 10,000 changes that switch the recalculation path and still
    // small enough to be recorded under the default profile. The formula in F1 lies outside the
    // selection, so it stays and has to be recalculated.
    big.selection = Selection{0, 0, 19999, 0};
    while (b.grid.size() < 20000) append_row(b);
    // The cells are filled directly, which makes no undo entries. The recalculation after it
    // brings the sum in F1 up to date before the clear.
    for (uint64_t r = 0; r < 20000; ++r) b.grid[r][0] = Cell::make_number(1);
    recalc_all_sheets(big);
    EXPECT_EQ(b.grid[0][5].number, 20000);
    clear_selection_undoable(big);
    EXPECT_EQ(b.grid[0][5].number, 0);
    undo_last_action(big);
    EXPECT_EQ(b.grid[0][5].number, 20000);
}

// A1 anchors a 3 x 1 spill whose values sit in A2 and A3.
void put_spill(Sheet& s, double first = 1) {
    // The spill is put together by hand, so these tests run without an engine: a formula at the
    // anchor, three values counting up from `first`, and a SpillArea giving the row, column,
    // height and width.
    s.formulas[{0, 0}] = make_shared_text("=SEQUENCE(3)");
    s.formula_revision += 1;
    for (uint32_t r = 0; r < 3; ++r) s.grid[r][0] = Cell::make_number(first + r);
    s.spills[{0, 0}] = SpillArea{0, 0, 3, 1};
}

TEST(UndoSpills, SnapshotsRecordSpilledCellsAsEmpty) {
    Workbook wb = fresh_workbook();
    Sheet& s = wb.sheets[0];
    put_spill(s);
    s.styles[{1, 0}] = CellStyle{};
    s.styles[{1, 0}].bold = true;
    // The range runs one row past the spill, to A4. Spilled values belong to the anchor's formula,
    // so the snapshot stores A2 and A3 as Empty; otherwise an undo would write them back as if
    // they had been typed.
    RangeSnapshot snap = snapshot_range(s, 0, 0, 3, 0);
    ASSERT_EQ(snap.cells.size(), 4u);
    EXPECT_EQ(snap.cells[0].state.cell.number, 1);  // the anchor keeps its value
    EXPECT_TRUE(snap.cells[1].state.cell.is_empty());
    EXPECT_TRUE(snap.cells[1].state.style && snap.cells[1].state.style->bold);  // style kept
    EXPECT_TRUE(snap.cells[2].state.cell.is_empty());
    // A typed value that now blocks the spill is a change from Empty.
    s.grid[1][0] = Cell::make_number(99);
    // These lines build what a blocked spill looks like after recalculation: no spill area, the
    // anchor listed as blocked and showing #SPILL!, and A3 empty.
    s.spills.clear();
    s.blocked_spills.insert({0, 0});
    s.grid[0][0] = Cell::make_text("#SPILL!");
    s.grid[2][0] = Cell{};
    std::vector<CellChange> changes = diff_range_snapshot(std::move(snap), s);
    // A1 went from 1 to #SPILL! and A2 from Empty to 99. A3 is Empty on both sides, since the
    // snapshot had already left out its spilled 3.
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].row, 0u);
    EXPECT_EQ(changes[1].row, 1u);
    EXPECT_TRUE(changes[1].before.cell.is_empty());
    EXPECT_EQ(changes[1].after.cell.number, 99);

    // Whole-workbook snapshots follow the same rule, also for the after state.
    Workbook m = fresh_workbook();
    put_spill(m.sheets[0]);
    WorkbookSnapshot ws = snapshot_workbook_cells(m.sheets);
    // The states of a sheet are stored row by row. With 26 columns, A2 is at 1 * 26 + 0 = 26.
    EXPECT_TRUE(ws.sheets[0].states[26].cell.is_empty());  // A2
    put_spill(m.sheets[0], 10);                            // respilled with other values
    std::vector<UndoEntry> entries = diff_workbook_snapshot(m, ws, std::nullopt);
    ASSERT_EQ(entries.size(), 1u);
    // A1 goes from 1 to 10. A2 and A3 also hold new numbers, but they are spilled both before and
    // after, so they compare as Empty and are not recorded.
    ASSERT_EQ(entries[0].changes.size(), 1u);  // the anchor only
    EXPECT_EQ(entries[0].changes[0].row, 0u);
}

TEST(UndoSpills, TwoDimensionalSpillInsideALargerRectangle) {
    Workbook wb = fresh_workbook();
    Sheet& s = wb.sheets[0];
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t c = 0; c < 4; ++c) s.grid[r][c] = Cell::make_number(10 * r + c);
    // The anchor lies inside the rectangle and not at its corner, so the spill test has to compare
    // positions relative to the area, in both directions.
    s.spills[{1, 1}] = SpillArea{1, 1, 2, 2};  // B2:C3
    RangeSnapshot snap = snapshot_range(s, 0, 0, 3, 3);
    ASSERT_EQ(snap.cells.size(), 16u);
    for (const RangeSnapshotCell& rec : snap.cells) {
        // Of the four cells in B2:C3 the anchor B2 keeps its value, which leaves three that must
        // be Empty. The other 12 cells of the 16 keep theirs.
        bool spilled = rec.row >= 1 && rec.row <= 2 && rec.col >= 1 && rec.col <= 2 && !(rec.row == 1 && rec.col == 1);
        EXPECT_EQ(rec.state.cell.is_empty(), spilled) << rec.row << "," << rec.col;
    }
    // Nothing changed, so the diff must be empty. It would not be if the spilled cells were
    // blanked in the snapshot but read with their values afterwards.
    EXPECT_TRUE(diff_range_snapshot(std::move(snap), s).empty());
}

TEST(UndoSpills, UndoInsideASpillClearsItAndLeavesEmptyForRedo) {
    Workbook wb = fresh_workbook();
    wb.manual_calculation = true;  // the write-back alone, without re-spilling
    Sheet& s = wb.sheets[0];
    put_spill(s);
    // An entry recorded elsewhere holding a spilled value as its after state.
    UndoEntry e;
    // The after state holds 2, the value the spill shows in A2, though nobody typed it. The state
    // before is a typed 7, which blocks the spill when written back.
    e.changes.push_back(CellChange{number_state(7), 1, 0, number_state(2)});
    push_undo_entry(wb, std::move(e));
    undo_last_action(wb);
    // Writing into the area ends the spill as a whole: the area is removed and A3 is emptied, so
    // that no value is left behind without a formula that owns it.
    EXPECT_TRUE(s.spills.empty());
    EXPECT_EQ(s.grid[1][0].number, 7);
    EXPECT_TRUE(s.grid[2][0].is_empty());  // cleared with the spill
    EXPECT_EQ(s.grid[0][0].number, 1);     // the anchor keeps its value
    ASSERT_EQ(wb.redo_stack.size(), 1u);
    // Undo replaces the recorded 2 by Empty because the cell was part of a spill at that moment.
    // Redo then leaves A2 free, where a written 2 would stand in the way of the formula.
    EXPECT_TRUE(wb.redo_stack[0].changes[0].after.cell.is_empty());
    redo_last_action(wb);
    EXPECT_TRUE(s.grid[1][0].is_empty());  // not a typed 2
}

TEST(UndoSpills, RoundTripRespillsWithTheEngine) {
    // The hand-made spills above cannot show that the formula fills its cells again, so this test
    // needs a working SEQUENCE.
    if (!engine_evaluates("=SEQUENCE(1)", 1)) GTEST_SKIP() << "SEQUENCE not built yet";
    Workbook wb = fresh_workbook();
    Sheet& s = wb.sheets[0];
    set_cell_from_input(s, 0, 0, "=SEQUENCE(3)");
    recalc_all_sheets(wb);
    ASSERT_EQ(s.grid[2][0].number, 3);
    // Typing into A2 blocks the spill; undo brings it back, redo blocks again.
    set_cell_value_undoable(wb, CellRange{0, 0, 2, 0}, std::nullopt, std::nullopt, "99", 1, 0);
    EXPECT_EQ(s.grid[1][0].number, 99);
    // The typed 99 stays and the anchor gives way. The rectangle handed to the edit covers the
    // whole spill, so the change of the anchor is recorded as well.
    EXPECT_EQ(s.grid[0][0].text(), "#SPILL!");
    undo_last_action(wb);
    EXPECT_EQ(s.grid[1][0].number, 2);
    EXPECT_EQ(s.grid[0][0].number, 1);
    redo_last_action(wb);
    EXPECT_EQ(s.grid[1][0].number, 99);
    undo_last_action(wb);
    EXPECT_EQ(s.grid[2][0].number, 3);
}

TEST(WorkbookSnapshot, OneEntryPerChangedSheet) {
    Workbook wb = fresh_workbook(3);
    WorkbookSnapshot snap = snapshot_workbook_cells(wb.sheets);
    set_cell_from_input(wb.sheets[0], 0, 0, "a");
    // This grows the sheet well past what the snapshot saw. Cells that were outside it then count
    // as Empty before the edit.
    set_cell_from_input(wb.sheets[2], 150, 30, "far");  // grows the sheet
    wb.sheets.push_back(new_sheet("Added", 5, 5));
    set_cell_from_input(wb.sheets[3], 0, 0, "not examined");
    Selection sel{1, 1, 1, 1};
    std::vector<UndoEntry> entries = diff_workbook_snapshot(wb, snap, sel);
    // The snapshot knows three sheets. The second is unchanged and gives no entry, and the fourth
    // was added later and is not compared.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].sheet, 0u);
    EXPECT_EQ(entries[1].sheet, 2u);
    // Growing the grid created many blank cells, but Empty against Empty is no change, so just the
    // typed cell is recorded.
    ASSERT_EQ(entries[1].changes.size(), 1u);
    EXPECT_TRUE(entries[1].changes[0].before.cell.is_empty());
    EXPECT_EQ(entries[1].changes[0].row, 150u);
    EXPECT_EQ(entries[0].selection_before, sel);
    // Pushed as a group, the two sheets come back with one undo. The undo writes values and does
    // not shrink the grid, so the cell at (150, 30) can still be read.
    push_undo_group(wb, std::move(entries));
    undo_last_action(wb);
    EXPECT_TRUE(wb.sheets[0].grid[0][0].is_empty());
    EXPECT_TRUE(wb.sheets[2].grid[150][30].is_empty());
    EXPECT_EQ(wb.sheets[3].grid[0][0].text(), "not examined");
}

TEST(WorkbookSnapshot, ADeletedOrReorderedSheetListIsNotPaired) {
    Workbook wb = fresh_workbook(3);
    WorkbookSnapshot snap = snapshot_workbook_cells(wb.sheets);
    set_cell_from_input(wb.sheets[2], 0, 0, "x");
    // Both variants start from a copy, so wb keeps its order for the last check. A snapshot is
    // paired with sheets by position, and after a removal or a swap the cells of one sheet would
    // be compared with those of another.
    Workbook deleted = wb;
    deleted.sheets.erase(deleted.sheets.begin());
    EXPECT_FALSE(sheet_list_kept(deleted, snap));
    // The typed "x" is a real change, yet no entry is made: a diff against a changed list gives
    // nothing at all. Sheets added at the end are fine, as the test before this one shows.
    EXPECT_TRUE(diff_workbook_snapshot(deleted, snap, std::nullopt).empty());
    Workbook swapped = wb;
    std::swap(swapped.sheets[0], swapped.sheets[1]);
    EXPECT_FALSE(sheet_list_kept(swapped, snap));
    EXPECT_TRUE(sheet_list_kept(wb, snap));
}

TEST(CommitPendingRangeEdit, WritesTheEditWithUndo) {
    Workbook wb = fresh_workbook();
    commit_pending_range_edit(wb);  // no edit: nothing
    EXPECT_TRUE(wb.undo_stack.empty());
    wb.open_edit = CellEdit{2, 1};
    wb.edit_text = "42";
    wb.request_start_editor = true;
    wb.selection = Selection{0, 0, 5, 5};
    // The commit writes to the cell of the open edit, C3's neighbour B3, and not to the selection,
    // which covers A1:F6. Both selections stored in the entry are that one cell.
    commit_pending_range_edit(wb);
    EXPECT_FALSE(wb.open_edit);
    EXPECT_TRUE(wb.edit_text.empty());
    EXPECT_FALSE(wb.request_start_editor);
    EXPECT_EQ(wb.sheets[0].grid[2][1].number, 42);
    ASSERT_EQ(wb.undo_stack.size(), 1u);
    EXPECT_EQ(wb.undo_stack[0].selection_before, (Selection{2, 1, 2, 1}));
    EXPECT_EQ(wb.undo_stack[0].selection_after, (Selection{2, 1, 2, 1}));
    // The same text again changes nothing and records nothing.
    wb.open_edit = CellEdit{2, 1};
    wb.edit_text = "42";
    commit_pending_range_edit(wb);
    // The state after the write equals the one before, so no entry is pushed and undo does not
    // gain a step without effect.
    EXPECT_EQ(wb.undo_stack.size(), 1u);
}

// Typing into a far cell grows the grid to reach it: past the workbook's cell budget
// the text is refused with the budget's message and the sheet stays as it was.
TEST(CommitPendingRangeEdit, TypingPastTheCellBudgetChangesNothing) {
    Workbook wb = fresh_workbook();
    // The count and the row number are taken before any attempt, to show afterwards that a refused
    // edit did not grow the grid.
    const uint64_t held = workbook_grid_cells(wb.sheets);
    const uint64_t rows = wb.sheets[0].grid.size();
    // Five cells are left in the budget. A further row of 26 already needs more than that, and the
    // far corner, the last cell of an .xlsx sheet, needs billions more.
    wb.cell_limit = held + 5;
    struct Case { const char* how; uint64_t row, col; };
    for (Case c : {Case{"one row more", rows, 0}, Case{"far corner", 1048575, 16383}}) {
        SCOPED_TRACE(c.how);
        wb.status_line.reset();
        wb.open_edit = CellEdit{c.row, c.col};
        wb.edit_text = "7";
        commit_pending_range_edit(wb);
        ASSERT_TRUE(wb.status_line);
        // rfind with position 0 tests for a prefix. The message must also name the limit in force,
        // which is checked separately.
        EXPECT_EQ(wb.status_line->rfind("workbook too large: ", 0), 0u) << *wb.status_line;
        EXPECT_NE(wb.status_line->find("(limit " + std::to_string(held + 5) + ")"), std::string::npos);
        // The edit is closed although its text was refused, so the same text is not tried again by
        // the next commit.
        EXPECT_FALSE(wb.open_edit);
        EXPECT_EQ(workbook_grid_cells(wb.sheets), held);
        EXPECT_EQ(wb.sheets[0].grid.size(), rows);
        EXPECT_TRUE(wb.undo_stack.empty());

        wb.status_line.reset();
        // The direct call runs into the same budget as the commit, and again neither the grid nor
        // the history changes.
        set_cell_value_undoable(wb, CellRange{c.row, c.col, c.row, c.col}, std::nullopt, std::nullopt, "8", c.row, c.col);
        ASSERT_TRUE(wb.status_line);
        EXPECT_EQ(wb.status_line->rfind("workbook too large: ", 0), 0u);
        EXPECT_EQ(workbook_grid_cells(wb.sheets), held);
        EXPECT_TRUE(wb.undo_stack.empty());
    }
    // Inside the grid nothing grows and the budget does not stand in the way.
    wb.status_line.reset();
    wb.open_edit = CellEdit{1, 1};
    wb.edit_text = "9";
    commit_pending_range_edit(wb);
    // B2 already exists, so the edit needs no new cells and goes through with just five to spare.
    EXPECT_FALSE(wb.status_line);
    EXPECT_EQ(wb.sheets[0].grid[1][1].number, 9);
}

// Entries store their sheet as an index, so each insertion or deletion has to shift the indexes in
// both stacks. The sheet list itself is not changed in this test; the calls are merely told about
// a change.
TEST(UndoFollowsSheets, InsertAndDeleteRemapBothStacks) {
    Workbook wb = fresh_workbook(4);
    push_undo_entry(wb, entry_on(1));  // B
    std::vector<UndoEntry> group;
    group.push_back(entry_on(0));
    group.push_back(entry_on(2));
    push_undo_group(wb, std::move(group));  // A and C together
    push_undo_entry(wb, entry_on(3));        // D
    push_undo_entry(wb, entry_on(2));        // C
    undo_last_action(wb);                     // C's entry on redo
    ASSERT_EQ(wb.undo_stack.size(), 4u);

    // Deleting index 0 moves the later sheets down by one: B from 1 to 0, D from 3 to 2 and, on
    // redo, C from 2 to 1. The group has an entry for A, and half a group could not be undone
    // properly, so its entry for C goes as well.
    undo_follow_sheet_list_change(wb, SheetListChange::Deleted, 0);  // A goes
    ASSERT_EQ(wb.undo_stack.size(), 2u);  // the group that touched A went whole
    EXPECT_EQ(wb.undo_stack[0].sheet, 0u);  // B
    EXPECT_EQ(wb.undo_stack[1].sheet, 2u);  // D
    ASSERT_EQ(wb.redo_stack.size(), 1u);
    EXPECT_EQ(wb.redo_stack[0].sheet, 1u);  // C

    // An insertion at 1 moves the indexes from 1 upwards: D goes from 2 to 3 and C from 1 to 2,
    // while B at 0 stays.
    undo_follow_sheet_list_change(wb, SheetListChange::Inserted, 1);  // before C
    EXPECT_EQ(wb.undo_stack[0].sheet, 0u);
    EXPECT_EQ(wb.undo_stack[1].sheet, 3u);
    EXPECT_EQ(wb.redo_stack[0].sheet, 2u);
    undo_follow_sheet_list_change(wb, SheetListChange::Deleted, 3);  // D goes
    ASSERT_EQ(wb.undo_stack.size(), 1u);
    // The deleted sheet was at 3, above both B and C, so their indexes do not move. D's own entry
    // is dropped.
    EXPECT_EQ(wb.redo_stack[0].sheet, 2u);
}

TEST(UndoFollowsSheets, UndoAfterDeleteAndInsertWritesTheRightSheet) {
    Workbook wb = fresh_workbook(2);  // Sheet1, Sheet2
    wb.active_sheet = 1;
    set_cell_value_undoable(wb, CellRange{0, 0, 0, 0}, std::nullopt, std::nullopt, "5", 0, 0);
    wb.sheets.erase(wb.sheets.begin());
    wb.active_sheet = 0;
    // The list is changed first and the stacks are told right after, before any undo can run. The
    // entry for Sheet2 goes from 1 to 0 here and back to 1 with the insertion below.
    undo_follow_sheet_list_change(wb, SheetListChange::Deleted, 0);
    wb.sheets.insert(wb.sheets.begin(), new_sheet("New", 100, 26));
    undo_follow_sheet_list_change(wb, SheetListChange::Inserted, 0);
    set_cell_from_input(wb.sheets[0], 0, 0, "keep");
    undo_last_action(wb);
    EXPECT_TRUE(wb.sheets[1].grid[0][0].is_empty());
    EXPECT_EQ(wb.sheets[1].name, "Sheet2");
    // If the insertion had not been followed, the entry would still point at index 0, and the undo
    // would have emptied this cell in the new sheet.
    EXPECT_EQ(wb.sheets[0].grid[0][0].text(), "keep");
    EXPECT_EQ(wb.active_sheet, 1u);
}

}  // namespace
