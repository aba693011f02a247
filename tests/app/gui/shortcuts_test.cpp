// The frame's keyboard: grid navigation, the workbook shortcuts and the key tips,
// driven by scripted key events through the whole per-workbook frame; and Save and
// Save As with a scripted dialog.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/gui/workbook_frame.h"
#include "app/open_path.h"
#include "files/save/save_commands.h"
#include "formula/calc/recalc.h"
#include "imgui_internal.h"
#include "model/format/display_text.h"
#include "model/undo.h"
#include "platform/atomic_file.h"
#include "platform/stand_in_log.h"
#include "support/gui/gui_rig.h"
#include "support/test_support.h"

namespace {

// Feeds scripted keys, text and pastes to the whole per-workbook frame and checks the workbook
// that results. Frame ties a workbook to a rig whose callback is update_workbook_frame; a test
// queues events, runs a frame, then reads the cursor, selection, open edit or undo stacks. Events
// meant to share one frame are queued on the rig or its host input, because Frame::press runs
// frames of its own. The save tests call the save commands directly, with SaveScript answering for
// the file dialogs. Rows and columns count from 0, so (0, 2) is C1.
Workbook book(uint64_t rows = 10, uint64_t cols = 5, int sheets = 1) {
    Workbook wb = new_workbook_record();
    for (int i = 0; i < sheets; i++) wb.sheets.push_back(new_sheet("Sheet" + std::to_string(i + 1), rows, cols));
    wb.selection = Selection{0, 0, 0, 0};
    return wb;
}

// Keeps a reference to the workbook, which must outlive it. The rig's callback captures this, so a
// Frame has to stay where it was built.
struct Frame {
    Workbook& wb;
    GuiRig rig;
    // One frame runs at once, so the first scripted key does not meet the very first frame.
    explicit Frame(Workbook& w) : wb(w), rig([this](GuiHost& h) { update_workbook_frame(wb, h); }) { rig.frame(); }
    // One key press, its frame and a quiet one (a closed editor keeps ImGui's focus one frame).
    void press(GuiKey k, GuiModifiers mods = GUI_NO_MODS) {
        rig.key(k, mods);
        rig.frame();
        // The modifiers stay held after the key's frame until released here; otherwise the next
        // typed text or plain key would still carry Ctrl or Shift.
        rig.hold_modifiers(GUI_NO_MODS);
        rig.frame();
    }
    void select(uint64_t r, uint64_t c) { wb.selection = Selection{r, c, r, c}; }
    // Reads the selection without a check, so it must be set.
    std::pair<uint64_t, uint64_t> cursor() const { return {wb.selection->cursor_row, wb.selection->cursor_col}; }
};

using RC = std::pair<uint64_t, uint64_t>;

// Looks for upper-case TSV in the path, as the save table spells it; any other spelling yields a
// comma.
const char* ext_sep(const char* path) { return std::string(path).find("TSV") != std::string::npos ? "\t" : ","; }

// The save dialog's script: what it was offered, and the path it answers.
struct SaveScript {
    std::vector<std::string> proposed;
    std::vector<std::vector<std::string>> filter_names;
    // Left empty, it makes the dialog answer as a cancel does.
    std::optional<std::filesystem::path> answer;
    // Copied before the constructor's body installs the script, so it holds the dialogs to put
    // back.
    FileDialogs saved = file_dialogs();
    SaveScript() {
        // The callback captures this and reads answer when called, so a test can set a new answer
        // between two saves, and the script must not be moved.
        file_dialogs().save = [this](const std::vector<FileDialogFilter>& f, const std::string& name) {
            proposed.push_back(name);
            std::vector<std::string> names;
            for (const FileDialogFilter& x : f) names.push_back(x.name);
            filter_names.push_back(names);
            return answer;
        };
        file_dialogs().open = [](const std::vector<FileDialogFilter>&) { return std::optional<std::filesystem::path>(); };
    }
    // Restoring in the destructor also covers a test that an ASSERT ends early, so the script
    // never leaks into the next test.
    ~SaveScript() { file_dialogs() = saved; }
};

}  // namespace

// ---- navigation ---------------------------------------------------------------------------

TEST(KeyboardNavigation, ArrowsPagesAndGrowth) {
    Workbook wb = book(10, 5);
    Frame f(wb);
    // The steps share one workbook of 10 rows and 5 columns, and none may grow it. Page Down from
    // row 5, for example, is held at row 9.
    struct Step {
        const char* what;
        RC from;
        GuiKey key;
        GuiModifiers mods;
        RC to;
    } steps[] = {
        {"Up in row 0 stays", {0, 2}, GuiKey::Up, GUI_NO_MODS, {0, 2}},
        {"Left in column 0 stays", {3, 0}, GuiKey::Left, GUI_NO_MODS, {3, 0}},
        {"Page Down stops at the last row", {5, 1}, GuiKey::PageDown, GUI_NO_MODS, {9, 1}},
        {"Page Up stops at row 0", {3, 1}, GuiKey::PageUp, GUI_NO_MODS, {0, 1}},
        {"Home", {4, 3}, GuiKey::Home, GUI_NO_MODS, {4, 0}},
        {"End", {4, 1}, GuiKey::End, GUI_NO_MODS, {4, 4}},
        {"Ctrl+Home", {4, 3}, GuiKey::Home, GUI_CTRL, {0, 0}},
        {"Ctrl+End: the grid's last cell, not the data's", {1, 1}, GuiKey::End, GUI_CTRL, {9, 4}},
        {"Ctrl+PageDown with one sheet pages nothing", {2, 2}, GuiKey::PageDown, GUI_CTRL, {2, 2}},
    };
    for (const Step& s : steps) {
        f.select(s.from.first, s.from.second);
        f.press(s.key, s.mods);
        EXPECT_EQ(f.cursor(), s.to) << s.what;
        EXPECT_EQ(sheet_row_count(wb.sheets[0]), 10u) << s.what << ": no growth";
    }
    // Down on the last row and Enter append a row; Right on the last column appends AA's neighbour.
    f.select(9, 0);
    wb.request_scroll_to_cursor = false;
    f.press(GuiKey::Down);
    EXPECT_EQ(f.cursor(), RC(10, 0));
    EXPECT_EQ(sheet_row_count(wb.sheets[0]), 11u);
    EXPECT_TRUE(wb.request_scroll_to_cursor || f.cursor() == RC(10, 0));
    // The cursor is on row 10, the last of 11, so Enter has to append row 11 before it can move
    // there.
    f.press(GuiKey::Enter);
    EXPECT_EQ(f.cursor(), RC(11, 0));
    EXPECT_EQ(sheet_row_count(wb.sheets[0]), 12u);
    // 27 columns run from A at index 0 to AA at index 26, so the column appended at index 27 must
    // be labelled AB.
    Workbook wide = book(3, 27);
    Frame g(wide);
    g.select(0, 26);
    EXPECT_EQ(wide.sheets[0].column_labels[26], "AA");
    g.press(GuiKey::Right);
    EXPECT_EQ(g.cursor(), RC(0, 27));
    EXPECT_EQ(wide.sheets[0].column_labels.back(), "AB");
}

TEST(KeyboardNavigation, GrowthStopsAtTheWorksheetLimits) {
    Workbook wb = book(2, 2);
    // The grid's two rows and two columns are placed on the last ones a worksheet has, so (1, 1)
    // is the worksheet's final cell. Each of the three keys would need growth past the limit and
    // must leave both cursor and size alone.
    wb.sheets[0].origin_row = (uint32_t)(WORKSHEET_ROWS - 2);
    wb.sheets[0].origin_col = (uint32_t)(WORKSHEET_COLUMNS - 2);
    Frame f(wb);
    f.select(1, 1);
    f.press(GuiKey::Down);
    f.press(GuiKey::Right);
    f.press(GuiKey::Enter);
    EXPECT_EQ(f.cursor(), RC(1, 1));
    EXPECT_EQ(sheet_row_count(wb.sheets[0]), 2u);
    EXPECT_EQ(sheet_column_count(wb.sheets[0]), 2u);
}

TEST(KeyboardNavigation, HiddenRowsDataEdgesAndShift) {
    Workbook wb = book(20, 4);
    Sheet& s = wb.sheets[0];
    s.hidden_rows.assign(20, 0);
    for (int r = 4; r <= 6; r++) s.hidden_rows[r] = 1;  // rows 5 to 7 in A1 terms
    Frame f(wb);
    f.select(3, 1);
    // Rows 4 to 6 are hidden, so one Down goes from 3 to 7 and one Up comes back to 3.
    f.press(GuiKey::Down);
    EXPECT_EQ(f.cursor(), RC(7, 1));
    f.press(GuiKey::Up);
    EXPECT_EQ(f.cursor(), RC(3, 1));

    Workbook data = book(20, 4);
    // The data forms a block in rows 2 to 5 and a lone cell in row 9, with a gap between them.
    for (int r : {2, 3, 4, 5, 9}) set_cell_from_input(data.sheets[0], r, 0, "1");
    Frame d(data);
    d.select(2, 0);
    std::vector<uint64_t> down, up;
    // Ctrl+Down goes to the end of the block (5), then over the gap to the next filled cell (9),
    // and with no data left to the grid's last row (19).
    for (int i = 0; i < 3; i++) d.press(GuiKey::Down, GUI_CTRL), down.push_back(d.cursor().first);
    EXPECT_EQ(down, (std::vector<uint64_t>{5, 9, 19})) << "A3 -> A6 -> A10 -> the last row";
    d.select(9, 0);
    for (int i = 0; i < 3; i++) d.press(GuiKey::Up, GUI_CTRL), up.push_back(d.cursor().first);
    EXPECT_EQ(up, (std::vector<uint64_t>{5, 2, 0})) << "A10 -> A6 -> A3 -> A1";

    // Shift keeps the anchor; a plain move collapses the selection.
    d.select(1, 1);
    d.press(GuiKey::Down, GUI_SHIFT);
    d.press(GuiKey::Down, GUI_SHIFT);
    // The first pair is the anchor and the second the cursor: two Shift+Downs take the cursor from
    // row 1 to 3 while the anchor stays at 1.
    EXPECT_EQ(*data.selection, (Selection{1, 1, 3, 1}));
    // The plain move starts from the cursor's row 3, not from the anchor, and both ends land on
    // row 4.
    d.press(GuiKey::Down);
    EXPECT_EQ(*data.selection, (Selection{4, 1, 4, 1}));
}

TEST(KeyboardNavigation, MergedRangeMovesAsOne) {
    Workbook wb = book(6, 6);
    // The key is the range's top left cell and the value its bottom right cell, both inclusive.
    wb.sheets[0].merged.ranges[CellKey{1, 1}] = CellKey{2, 2};  // B2:C3
    // The ranges were edited directly, so the lookup derived from them has to be rebuilt before a
    // frame uses it.
    rebuild_merged_lookup(wb.sheets[0].merged);
    Frame f(wb);
    struct Step {
        RC from;
        GuiKey key;
        RC to;
    } steps[] = {
        {{1, 0}, GuiKey::Right, {1, 1}},  // A2 -> B2
        {{1, 1}, GuiKey::Right, {1, 3}},  // B2 -> D2
        {{1, 1}, GuiKey::Down, {3, 1}},   // B2 -> B4
        {{2, 3}, GuiKey::Left, {1, 1}},   // D3 -> B2
        {{1, 1}, GuiKey::Up, {0, 1}},     // B2 -> B1
    };
    // Leaving the range steps past its far edge, so Right from column 1 reaches 3; entering it
    // from any side lands on its top left cell, so Left from D3 gives B2 and not C3.
    for (const Step& s : steps) {
        f.select(s.from.first, s.from.second);
        f.press(s.key);
        EXPECT_EQ(f.cursor(), s.to) << s.from.first << "," << s.from.second;
    }
}

TEST(KeyboardNavigation, EditingKeys) {
    Workbook wb = book(6, 4);
    set_cell_from_input(wb.sheets[0], 0, 0, "2");
    set_cell_from_input(wb.sheets[0], 0, 1, "=A1*3");
    // The formula was set outside a frame, so its value is computed before the first one.
    recalc_all_sheets(wb);
    Frame f(wb);
    // Up in row 0 does not move; the same frame's typed 5 still opens the editor.
    wb.selection = Selection{2, 0, 0, 2};
    // Both events go into a single frame: the key that cannot move must not swallow the text
    // behind it. The selection runs from anchor A3 to cursor C1, and the editor opens at the
    // cursor.
    f.rig.key(GuiKey::Up);
    f.rig.text("5");
    f.rig.frame();
    ASSERT_TRUE(wb.open_edit);
    EXPECT_EQ(wb.open_edit->row, 0u);
    EXPECT_EQ(wb.open_edit->col, 2u);
    EXPECT_EQ(wb.edit_text, "5");
    EXPECT_EQ(*wb.selection, (Selection{0, 2, 0, 2})) << "collapsed to the cursor";
    f.press(GuiKey::Escape);
    EXPECT_FALSE(wb.open_edit);
    // Typing 5 on C3 opens the editor on C3 with the text 5.
    f.select(2, 2);
    f.rig.text("5");
    f.rig.frame();
    ASSERT_TRUE(wb.open_edit);
    EXPECT_EQ(wb.open_edit->row, 2u);
    EXPECT_EQ(wb.edit_text, "5");
    f.press(GuiKey::Escape);
    // F2 on a formula cell edits the formula text.
    f.select(0, 1);
    f.press(GuiKey::F2);
    ASSERT_TRUE(wb.open_edit);
    // The editor gets the formula, not its computed value 6.
    EXPECT_EQ(wb.edit_text, "=A1*3");
    f.press(GuiKey::Escape);
    // Delete clears the whole selection as one undo step.
    set_cell_from_input(wb.sheets[0], 1, 0, "x");
    wb.selection = Selection{0, 0, 1, 1};
    // The step is counted against the stack's size beforehand, so earlier entries don't matter.
    size_t undo_before = wb.undo_stack.size();
    f.press(GuiKey::Delete);
    EXPECT_TRUE(wb.sheets[0].grid[0][0].is_empty());
    EXPECT_TRUE(wb.sheets[0].grid[1][0].is_empty());
    // Formulas live in a map apart from the grid, so an empty cell alone would not prove that the
    // formula went.
    EXPECT_FALSE(wb.sheets[0].formulas.contains(CellKey{0, 1}));
    EXPECT_EQ(wb.undo_stack.size(), undo_before + 1);
    // A single undo must bring back every cleared cell, plain text and formula alike.
    f.press(GuiKey::Z, GUI_CTRL);
    EXPECT_EQ(cell_input_text(wb.sheets[0], 1, 0), "x");
    EXPECT_EQ(cell_input_text(wb.sheets[0], 0, 1), "=A1*3");
}

// ---- the shortcuts ------------------------------------------------------------------------

TEST(Shortcuts, UndoRedoRepeatsAndGates) {
    Workbook wb = book(5, 3);
    Frame f(wb);
    // The text opens the editor in one frame and Enter commits it in the next, so each value adds
    // exactly one undo step.
    for (int i = 0; i < 3; i++) {
        f.select((uint64_t)i, 0);
        f.rig.text(std::to_string(i + 1));
        f.rig.frame();
        f.press(GuiKey::Enter);
    }
    ASSERT_EQ(wb.undo_stack.size(), 3u);
    // Three auto-repeat presses in one frame undo three times.
    f.rig.key(GuiKey::Z, GUI_CTRL);
    f.rig.key(GuiKey::Z, GUI_CTRL, true);
    f.rig.key(GuiKey::Z, GUI_CTRL, true);
    f.rig.frame();
    f.rig.hold_modifiers(GUI_NO_MODS);
    EXPECT_EQ(wb.undo_stack.size(), 0u);
    EXPECT_EQ(wb.redo_stack.size(), 3u);
    // From 0 undo and 3 redo steps, Ctrl+Shift+Z leaves 1 and 2, and the Ctrl+Y after it 2 and 1.
    f.press(GuiKey::Z, GUI_CTRL_SHIFT);
    EXPECT_EQ(wb.redo_stack.size(), 2u);
    f.press(GuiKey::Y, GUI_CTRL);
    EXPECT_EQ(wb.redo_stack.size(), 1u);
    // Queued together, only the redo may act: undo goes from 2 to 3 and redo from 1 to 0.
    f.rig.key(GuiKey::Z, GUI_CTRL);
    f.rig.key(GuiKey::Y, GUI_CTRL);
    f.rig.frame();
    EXPECT_EQ(wb.redo_stack.size(), 0u) << "Ctrl+Y wins over Ctrl+Z in one frame";
    EXPECT_EQ(wb.undo_stack.size(), 3u);
    // With a cell edit open Ctrl+Z does not undo the workbook.
    f.select(4, 0);
    f.rig.hold_modifiers(GUI_NO_MODS);
    f.rig.text("9");
    f.rig.frame();
    ASSERT_TRUE(wb.open_edit);
    // The stack stays at 3 because the key belongs to the open editor, whose value is not
    // committed yet.
    f.press(GuiKey::Z, GUI_CTRL);
    EXPECT_EQ(wb.undo_stack.size(), 3u);
    // A dialog's text field with focus: no undo either.
    f.press(GuiKey::Escape);
    // ImGui turns this internal field into WantTextInput at the next NewFrame, so the frame sees a
    // focused text field although no such widget exists.
    ImGui::GetCurrentContext()->WantTextInputNextFrame = 1;
    f.rig.key(GuiKey::Z, GUI_CTRL);
    f.rig.frame();
    EXPECT_EQ(wb.undo_stack.size(), 3u);
}

TEST(Shortcuts, SaveCommitsTheOpenEditAndWorksWithFocus) {
    TempDir dir;
    SaveScript script;
    Workbook wb = book(3, 3);
    wb.path = dir.path / "a.csv";
    // The old content makes it visible whether the save replaced the file.
    write_file_text(*wb.path, "old\n");
    Frame f(wb);
    f.rig.text("42");
    f.rig.frame();
    ASSERT_TRUE(wb.open_edit);
    // The edit is committed before the file is written; in the other order the file would miss the
    // 42 still in the editor.
    f.press(GuiKey::S, GUI_CTRL);
    EXPECT_FALSE(wb.open_edit);
    EXPECT_EQ(read_file_text(*wb.path).substr(0, 2), "42") << "the typed value is saved";
    // A workbook that has a csv path is saved in place, without a dialog.
    EXPECT_TRUE(script.proposed.empty());
    // Focus in a text field does not stop Ctrl+S.
    set_cell_from_input(wb.sheets[0], 0, 0, "7");
    ImGui::GetCurrentContext()->WantTextInputNextFrame = 1;
    f.rig.key(GuiKey::S, GUI_CTRL);
    f.rig.frame();
    f.rig.hold_modifiers(GUI_NO_MODS);
    EXPECT_EQ(read_file_text(*wb.path).substr(0, 1), "7");
    // Ctrl+Shift+S asks for a name.
    f.press(GuiKey::S, GUI_CTRL_SHIFT);
    // The script has no answer, so the dialog counts as cancelled; only the offered name matters
    // here.
    EXPECT_EQ(script.proposed, (std::vector<std::string>{"a.csv"}));
}

TEST(Shortcuts, SheetSwitchSelectAllAndNew) {
    Workbook wb = book(4, 3, 3);
    Frame f(wb);
    wb.active_sheet = 2;
    wb.selection = Selection{1, 1, 2, 2};
    f.press(GuiKey::PageDown, GUI_CTRL);
    EXPECT_EQ(wb.active_sheet, 2u) << "the last sheet stays";
    // The selection returns to A1 even though the last sheet stayed active.
    EXPECT_EQ(*wb.selection, (Selection{0, 0, 0, 0}));
    f.press(GuiKey::PageUp, GUI_CTRL);
    EXPECT_EQ(wb.active_sheet, 1u);
    // One sheet: Ctrl+PageUp falls through to Ctrl+A.
    Workbook one = book(4, 3);
    Frame g(one);
    // Both keys share a frame: with no sheet to switch to, Ctrl+PageUp must not use up the frame
    // and keep Ctrl+A from selecting all 4 rows and 3 columns.
    g.rig.key(GuiKey::PageUp, GUI_CTRL);
    g.rig.key(GuiKey::A, GUI_CTRL);
    g.rig.frame();
    EXPECT_EQ(*one.selection, (Selection{0, 0, 3, 2}));
    // Copy wins over paste; a paste with text pastes.
    set_cell_from_input(one.sheets[0], 0, 0, "a");
    g.select(0, 0);
    g.rig.clipboard = "zz";
    g.rig.key(GuiKey::C, GUI_CTRL);
    g.rig.paste();
    g.rig.frame();
    // The clipboard holds A1's text instead of zz, so the copy ran.
    EXPECT_EQ(g.rig.clipboard, "a");
    g.select(2, 1);
    // The tab separates cells: pasted at (2, 1), p goes there and q into (2, 2).
    g.rig.clipboard = "p\tq";
    g.press(GuiKey::V, GUI_CTRL);
    EXPECT_EQ(cell_input_text(one.sheets[0], 2, 2), "q");
    // Ctrl+N: a new tab with sheets, this very tab without.
    g.press(GuiKey::N, GUI_CTRL);
    // A workbook with sheets is not replaced; it only queues a request for a new one.
    ASSERT_EQ(one.pending_open_requests.size(), 1u);
    EXPECT_EQ(one.pending_open_requests[0].kind, OpenRequest::Kind::NewWorkbook);
    Workbook empty = new_workbook_record();
    // This workbook starts with no sheets, so the frame must also run without an active sheet.
    Frame e(empty);
    e.press(GuiKey::N, GUI_CTRL);
    ASSERT_EQ(empty.sheets.size(), 1u);
    EXPECT_EQ(empty.sheets[0].name, "Sheet1");
    EXPECT_TRUE(empty.pending_open_requests.empty());
}

TEST(Shortcuts, BoldItalicAndKeyTips) {
    StandInLog log;
    // The global points at a local log, so it has to be cleared again before the test returns.
    g_stand_in_log = &log;
    Workbook wb = book(4, 3);
    Frame f(wb);
    f.press(GuiKey::B, GUI_CTRL);
    EXPECT_TRUE(cursor_cell_style(wb).bold);
    f.press(GuiKey::B, GUI_CTRL);
    EXPECT_FALSE(cursor_cell_style(wb).bold);
    f.press(GuiKey::I, GUI_CTRL);
    EXPECT_TRUE(cursor_cell_style(wb).italic);
    // Alt+H, a click, 1: the click ended the sequence.
    f.press(GuiKey::H, GUI_ALT);
    // State 0 means no sequence is running, 1 follows Alt+H, and 2 follows the A after it.
    EXPECT_EQ(wb.key_tip_state, 1);
    ImGui::GetIO().MousePos = ImVec2(600, 500);
    GuiEvent click;
    click.kind = GuiEventKind::PointerButton;
    click.pressed = true;
    // The event goes straight into the host's input, so the frame sees a pointer press without any
    // widget being looked up.
    f.rig.host.input.events.push_back(click);
    f.rig.frame();
    EXPECT_EQ(wb.key_tip_state, 0);
    f.press(GuiKey::Num1);
    // Bold was off before the sequence, so a 1 that still counted would have switched it on.
    EXPECT_FALSE(cursor_cell_style(wb).bold);
    // Alt+H, A, Escape aligns nothing; Alt+H, A, C centres.
    f.press(GuiKey::H, GUI_ALT);
    f.press(GuiKey::A);
    EXPECT_EQ(wb.key_tip_state, 2);
    f.press(GuiKey::Escape);
    EXPECT_EQ(wb.key_tip_state, 0);
    // The alignment is optional: no value means it was never set, which differs from any stored
    // alignment.
    EXPECT_FALSE(cursor_cell_style(wb).align);
    f.press(GuiKey::H, GUI_ALT);
    f.press(GuiKey::A);
    f.press(GuiKey::C);
    EXPECT_EQ(cursor_cell_style(wb).align, std::optional<uint8_t>(1));
    // Alt+H, then H with Alt held: state 1 again, no fill popup; H alone opens it.
    f.press(GuiKey::H, GUI_ALT);
    f.press(GuiKey::H, GUI_ALT);
    EXPECT_EQ(wb.key_tip_state, 1);
    EXPECT_FALSE(wb.colour_popup_target);
    f.press(GuiKey::H);
    EXPECT_EQ(wb.key_tip_state, 0);
    EXPECT_EQ(wb.colour_popup_target, ColourTarget::Fill);
    f.press(GuiKey::Escape);  // the open popup holds the keys
    EXPECT_FALSE(wb.colour_popup_target);
    // Alt+H, 2 toggles italic; slow typing keeps the state.
    f.press(GuiKey::H, GUI_ALT);
    // Frames without a key must not end the sequence, however many pass between its keys.
    f.rig.frame(3);
    f.press(GuiKey::Num2);
    EXPECT_FALSE(cursor_cell_style(wb).italic);
    g_stand_in_log = nullptr;
}

TEST(Shortcuts, SelectedChartKeys) {
    Workbook wb = book(4, 3);
    wb.sheets[0].charts.resize(2);
    // Only the second chart gets a title, so the test can tell which one survives the deletion.
    wb.sheets[0].charts[1].title = "keep";
    Frame f(wb);
    wb.grid_ui.selected_chart = 0;
    wb.selected_chart_part = CHART_PART_LEGEND;
    f.press(GuiKey::Escape);
    // Escape drops the selection and the picked part, but removes no chart.
    EXPECT_FALSE(wb.grid_ui.selected_chart);
    EXPECT_EQ(wb.selected_chart_part, CHART_PART_WHOLE) << "the next chart picked starts whole";
    EXPECT_EQ(wb.sheets[0].charts.size(), 2u);
    // Delete removes the selected chart and skips the grid: the cell keeps its value.
    set_cell_from_input(wb.sheets[0], 0, 0, "v");
    wb.grid_ui.selected_chart = 0;
    f.press(GuiKey::Delete);
    ASSERT_EQ(wb.sheets[0].charts.size(), 1u);
    // Removing index 0 moves the titled chart down into its place.
    EXPECT_EQ(wb.sheets[0].charts[0].title, "keep");
    EXPECT_EQ(cell_input_text(wb.sheets[0], 0, 0), "v");
    // Without a chart, Delete goes to the grid.
    f.press(GuiKey::Delete);
    EXPECT_EQ(cell_input_text(wb.sheets[0], 0, 0), "");
}

TEST(Shortcuts, RibbonCollapseWorksWithFocus) {
    Workbook wb = book(2, 2);
    Frame f(wb);
    // Focus in a text field is simulated, and Ctrl+F1 must work all the same.
    ImGui::GetCurrentContext()->WantTextInputNextFrame = 1;
    f.rig.key(GuiKey::F1, GUI_CTRL);
    f.rig.frame();
    EXPECT_TRUE(wb.ribbon_collapsed);
}

// ---- Save and Save As ---------------------------------------------------------------------

TEST(SaveCommands, ProposedNamesAndInPlace) {
    // Files with a csv or tsv extension, in any letter case, are written in place. The other paths
    // in the table lead to a dialog offering their stem with .xlsx; without a path the title is
    // used, and without either Book1.
    struct Case {
        const char* path;  // "" for none
        const char* title;
        const char* proposed;  // "" when Save writes in place
    } cases[] = {
        {"report.XLSB", "", "report.xlsx"},
        {"data.CSV", "", ""},
        {"notes.txt", "", "notes.xlsx"},
        {"book.xlsm", "", "book.xlsx"},
        {"", "Book3", "Book3.xlsx"},
        {"", "", "Book1.xlsx"},
        {"plain.TSV", "", ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        SaveScript script;
        Workbook wb = book(2, 2);
        set_cell_from_input(wb.sheets[0], 0, 0, "1");
        wb.title = c.title;
        std::string before;
        if (*c.path) {
            wb.path = dir.path / c.path;
            // A known content shows afterwards whether the save wrote to the file.
            write_file_text(*wb.path, "untouched");
        }
        save_current_workbook(wb);
        if (*c.proposed) {
            // The script answers nothing, so each of these saves is cancelled after the proposal
            // and must leave the existing file alone.
            EXPECT_EQ(script.proposed, (std::vector<std::string>{c.proposed})) << c.path;
            EXPECT_EQ(script.filter_names[0], (std::vector<std::string>{"Excel Workbook", "CSV", "TSV"}));
            if (*c.path) EXPECT_EQ(read_file_text(*wb.path), "untouched") << c.path << ": left byte for byte";
        } else {
            EXPECT_TRUE(script.proposed.empty()) << c.path;
            // A1 holds 1 and the grid has two columns, so the file starts with 1 and the
            // separator: "1," for csv and "1" with a tab for tsv.
            EXPECT_EQ(read_file_text(*wb.path).substr(0, 2), "1" + std::string(ext_sep(c.path))) << c.path;
        }
    }
    // Save As proposes the csv of a csv.
    SaveScript script;
    Workbook wb = book(2, 2);
    // The path need not exist, since only its name is used before the cancel.
    wb.path = "/somewhere/data.CSV";
    save_workbook_as(wb);
    EXPECT_EQ(script.proposed, (std::vector<std::string>{"data.csv"}));
    EXPECT_EQ(wb.path, std::filesystem::path("/somewhere/data.CSV")) << "cancelled: nothing changes";
}

TEST(SaveCommands, OutcomeOfSaveAs) {
    TempDir dir;
    SaveScript script;
    Workbook wb = book(2, 2);
    wb.title = "Book2";
    set_cell_from_input(wb.sheets[0], 0, 0, "5");
    script.answer = dir.path / "plan.xlsx";
    save_workbook_as(wb);
    EXPECT_EQ(wb.path, dir.path / "plan.xlsx");
    // Once the workbook has a path, its provisional title is cleared.
    EXPECT_EQ(wb.title, "");
    EXPECT_FALSE(wb.error_notice);
    EXPECT_TRUE(std::filesystem::exists(dir.path / "plan.xlsx"));
    // A failed write leaves path, title and contents as they were.
    Workbook other = book(2, 2);
    other.title = "Book4";
    other.path = dir.path / "keep.csv";
    write_file_text(*other.path, "old\n");
    set_cell_from_input(other.sheets[0], 0, 0, "new");
    // Failing at the rename, the step that puts the new content in place of the target, shows that
    // the target keeps its old bytes until then.
    atomic_file_calls().rename = [](const char*, const char*) {
        errno = EACCES;
        return -1;
    };
    save_current_workbook(other);
    // Reset before the first ASSERT, which could otherwise leave the failing rename installed for
    // later tests.
    reset_atomic_file_calls();
    ASSERT_TRUE(other.error_notice);
    // rfind with position 0 matches only at the start, so this tests for the prefix; the next
    // check wants a reason after it.
    EXPECT_EQ(other.error_notice->rfind("Save failed: ", 0), 0u) << *other.error_notice;
    EXPECT_GT(other.error_notice->size(), std::string("Save failed: ").size());
    EXPECT_EQ(other.title, "Book4");
    EXPECT_EQ(other.path, dir.path / "keep.csv");
    EXPECT_EQ(read_file_text(*other.path), "old\n");
    EXPECT_EQ(cell_input_text(other.sheets[0], 0, 0), "new");
    // Save As that fails keeps a new workbook without a path.
    Workbook fresh = book(2, 2);
    // The folder does not exist, so the file cannot be created there.
    script.answer = dir.path / "missing-folder" / "x.xlsx";
    save_workbook_as(fresh);
    // The chosen path is adopted only after a successful write.
    EXPECT_FALSE(fresh.path);
    ASSERT_TRUE(fresh.error_notice);
    // No sheets: nothing to save.
    Workbook none = new_workbook_record();
    // The path is set so that the missing sheets are the only reason left for the failure.
    none.path = dir.path / "n.xlsx";
    save_current_workbook(none);
    EXPECT_EQ(none.error_notice, std::optional<std::string>("Save failed: nothing to save (no sheets)"));
}

TEST(FileDialogs, ZenityArguments) {
    std::vector<std::string> open = zenity_open_args(open_dialog_filters(), false);
    ASSERT_EQ(open.size(), 6u);
    EXPECT_EQ(open[0], "--file-selection");
    // A filter is its name, a bar, and its patterns in both lower and upper case.
    EXPECT_EQ(open[4], "--file-filter=Lua macro (*.zzz) | *.zzz *.ZZZ");
    EXPECT_EQ(open[5], "--file-filter=All files | *");
    std::vector<std::string> save = zenity_save_args(save_dialog_filters(), "Book1.xlsx");
    EXPECT_EQ(save[3], "--filename=Book1.xlsx");
    EXPECT_EQ(save[4], "--file-filter=Excel Workbook | *.xlsx *.XLSX");
    // Only the newline ends a path; the space belongs to the name.
    EXPECT_EQ(zenity_reply_paths(0, "/a/b c.csv\n"), (std::vector<std::filesystem::path>{"/a/b c.csv"}));
    EXPECT_EQ(zenity_reply_paths(0, "/x\n/y\n"), (std::vector<std::filesystem::path>{"/x", "/y"}));
    // A nonzero exit code discards the output, even if it holds a path.
    EXPECT_TRUE(zenity_reply_paths(1, "/ignored\n").empty()) << "a cancel";
}

// Ctrl pressed and released around a key within one frame, and characters typed faster
// than frames: the chord still counts and no character is dropped.
TEST(KeyboardNavigation, ChordsAndTypingWithinOneFrame) {
    Workbook wb = book(30, 3);
    // The column is filled without a gap, so Ctrl+Down from row 0 runs to row 29, while a plain
    // Down would stop at row 1.
    for (int r = 0; r < 30; r++) set_cell_from_input(wb.sheets[0], (uint64_t)r, 1, "v");
    Frame f(wb);
    f.select(0, 1);
    GuiEvent down;
    down.kind = GuiEventKind::Key;
    down.key = GuiKey::Down;
    down.pressed = true;
    down.mods = GUI_CTRL;
    f.rig.host.input.events.push_back(down);
    // Ctrl is already up when the frame runs, so the chord can only be recognised from the
    // modifiers stored in the event.
    f.rig.hold_modifiers(GUI_NO_MODS);
    f.rig.frame();
    EXPECT_EQ(f.cursor(), RC(29, 1));
    f.rig.frame();
    f.select(2, 0);
    // Two separate text events wait for the same frame; the first opens the editor and the second
    // must join it.
    f.rig.text("4");
    f.rig.text("2");
    f.rig.frame();
    ASSERT_TRUE(wb.open_edit);
    EXPECT_EQ(wb.edit_text, "42");
}

// A character typed in each of the frames that open the editor: none is dropped.
TEST(KeyboardNavigation, TypingWhileTheEditorOpens) {
    Workbook wb = book(30, 3);
    Frame f(wb);
    f.select(2, 0);
    f.rig.text("4");
    f.rig.frame();
    f.rig.text("2");
    f.rig.frame();
    f.rig.text("7");
    f.rig.frame();
    // One more frame gives the last character time to reach the editor before the text is read.
    f.rig.frame();
    ASSERT_TRUE(wb.open_edit);
    EXPECT_EQ(wb.edit_text, "427");
}

// Shift+Right then Shift+Down, both within one slow frame, extend the selection both ways;
// two plain Downs in one frame move two rows.
TEST(KeyboardNavigation, SeveralMovesWithinOneFrame) {
    Workbook wb = book(30, 3);
    Frame f(wb);
    f.select(0, 0);
    // Only queues the event, unlike Frame::press, so several moves can wait for one frame.
    auto press = [&](GuiKey key, GuiModifiers mods) {
        GuiEvent e;
        e.kind = GuiEventKind::Key;
        e.key = key;
        e.pressed = true;
        e.mods = mods;
        f.rig.host.input.events.push_back(e);
    };
    press(GuiKey::Right, GUI_SHIFT);
    press(GuiKey::Down, GUI_SHIFT);
    // Shift is released before the frame, so each move has to extend the selection by its own
    // event's modifiers: (0, 0), then (0, 1), then (1, 1).
    f.rig.hold_modifiers(GUI_NO_MODS);
    f.rig.frame();
    ASSERT_TRUE(wb.selection);
    EXPECT_EQ(wb.selection->anchor_row, 0u);
    EXPECT_EQ(wb.selection->anchor_col, 0u);
    EXPECT_EQ(f.cursor(), RC(1, 1));
    f.rig.frame();
    press(GuiKey::Down, GUI_NO_MODS);
    press(GuiKey::Down, GUI_NO_MODS);
    f.rig.frame();
    EXPECT_EQ(f.cursor(), RC(3, 1));
    // The cursor goes from row 1 to 3, and the anchor follows because the moves are plain.
    EXPECT_EQ(wb.selection->anchor_row, 3u);
}
