// The formula bar in the whole per-workbook frame: the name box, the buffer that follows
// the cursor cell, commit on Enter with undo, discard on every other loss of focus, and
// the function suggestions.
#include <gtest/gtest.h>

#include "app/gui/workbook_frame.h"
#include "formula/calc/recalc.h"
#include "formula/calc/recalc_edits.h"
#include "imgui_internal.h"
#include "model/format/display_text.h"
#include "support/gui/gui_rig.h"

namespace {

// Drives the whole workbook frame headless and checks the bar through workbook state and recorded
// labels. Each test builds a small sheet, sets a selection, moves the workbook into a Bar, then
// feeds clicks, text and keys, each followed by drawn frames that let the frame function react.
// Selections give anchor row and column, then cursor row and column, counted from zero. The frame
// callback captures this Bar, so a Bar must stay where it was built.
struct Bar {
    // Declared before the rig, so it is built first and destroyed last: the rig's callback draws
    // from it.
    Workbook wb;
    GuiRig rig;
    explicit Bar(Workbook w) : wb(std::move(w)), rig([this](GuiHost& h) { update_workbook_frame(wb, h); }) {
        rig.frame(3);  // the ribbon's wrapped rows settle in the third frame
    }
    GuiRect panel() const { return gui_panel_rect(rig.host, "##formula_bar"); }
    // A press and release at a point, then a quiet frame.
    void click_at(float x, float y) {
        // A test may hold two rigs, so this rig's context must be current before its IO is
        // touched.
        ImGui::SetCurrentContext(rig.host.imgui);
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(x, y);
        // The press goes both into ImGui's own IO and into the host's event queue, and the release
        // below does the same. A frame runs between them because ImGui finds clicks by comparing
        // button state from frame to frame.
        io.MouseDown[0] = true;
        GuiEvent e;
        e.kind = GuiEventKind::PointerButton;
        e.pressed = true;
        e.x = x, e.y = y;
        rig.host.input.events.push_back(e);
        rig.frame();
        io.MouseDown[0] = false;
        e.pressed = false;
        rig.host.input.events.push_back(e);
        rig.frame();
    }
    void click_field() {
        GuiRect p = panel();
        click_at(p.x0 + 400, (p.y0 + p.y1) / 2);
    }
    void type(const char* text) {
        rig.text(text);
        rig.frame();
    }
    void press(GuiKey k) {
        rig.key(k);
        rig.frame();
        rig.frame();
    }
    // An empty name box gives "", while "(none)" means no label was found, so the two cases stay
    // distinct.
    std::string name_box() const {
        // The first label of the bar: its rectangle lies inside the panel.
        GuiRect p = panel();
        for (const GuiRecordedWidget& w : rig.recorder.widgets)
            if (w.kind == GuiWidgetKind::Label && w.rect.y0 >= p.y0 && w.rect.y1 <= p.y1 && w.label != "fx")
                return w.label;
        return "(none)";
    }
};

// Six rows by four columns with A1 = 1, A2 = 2 and B3 = SUM(A1:A2), which is 3 after the
// recalculation. No selection is set here.
Workbook sheet_with_sum() {
    Workbook wb = new_workbook_record();
    wb.sheets.push_back(new_sheet("Sheet1", 6, 4));
    set_cell_from_input(wb.sheets[0], 0, 0, "1");
    set_cell_from_input(wb.sheets[0], 1, 0, "2");
    set_cell_from_input(wb.sheets[0], 2, 1, "=SUM(A1:A2)");
    recalc_all_sheets(wb);
    return wb;
}

}  // namespace

TEST(FormulaBar, WithoutSelection) {
    Bar b(sheet_with_sum());
    EXPECT_EQ(b.name_box(), "");
    EXPECT_EQ(b.rig.count("fx"), 1);
    b.click_field();
    EXPECT_FALSE(b.wb.formula_bar_editing) << "the field is disabled";
    EXPECT_EQ(b.wb.formula_bar_text, "");
}

TEST(FormulaBar, ShowsTheAddressAndTheFormula) {
    Workbook wb = sheet_with_sum();
    wb.selection = Selection{2, 1, 2, 1};
    Bar b(std::move(wb));
    EXPECT_EQ(b.name_box(), "B3");
    EXPECT_EQ(b.wb.formula_bar_text, "=SUM(A1:A2)");
    // With an origin the name box shows the worksheet address.
    Workbook shifted = sheet_with_sum();
    // Grid cell (0, 0) plus an origin of (2, 2) is column index 2, C, and row index 2, shown as 3.
    shifted.sheets[0].origin_row = 2;
    shifted.sheets[0].origin_col = 2;
    shifted.selection = Selection{0, 0, 0, 0};
    Bar s(std::move(shifted));
    EXPECT_EQ(s.name_box(), "C3");
}

TEST(FormulaBar, EnterCommitsWithOneUndoStep) {
    Workbook wb = sheet_with_sum();
    wb.selection = Selection{2, 1, 2, 1};
    Bar b(std::move(wb));
    b.click_field();
    ASSERT_TRUE(b.wb.formula_bar_editing);
    b.rig.key(GuiKey::A, GUI_CTRL);  // the field's own select-all, then type over it
    b.rig.frame();
    // Ctrl must be up before typing, since ImGui's text field ignores characters entered while it
    // is held.
    b.rig.hold_modifiers(GUI_NO_MODS);
    b.type("=1+1");
    EXPECT_EQ(b.wb.formula_bar_text, "=1+1");
    b.wb.request_scroll_to_cursor = false;
    b.rig.key(GuiKey::Enter);
    b.rig.frame();
    EXPECT_EQ(cell_input_text(b.wb.sheets[0], 2, 1), "=1+1");
    // The value 2 shows that the commit also evaluates the formula, not just stores its text.
    EXPECT_EQ(b.wb.sheets[0].grid[2][1].number, 2);
    EXPECT_EQ(*b.wb.selection, (Selection{3, 1, 3, 1}));
    EXPECT_FALSE(b.wb.formula_bar_editing);
    b.rig.frame();
    EXPECT_EQ(b.name_box(), "B4");
    ASSERT_EQ(b.wb.undo_stack.size(), 1u);
    // One undo brings back both the old formula and the selection on B3.
    undo_last_action(b.wb);
    EXPECT_EQ(cell_input_text(b.wb.sheets[0], 2, 1), "=SUM(A1:A2)");
    EXPECT_EQ(*b.wb.selection, (Selection{2, 1, 2, 1}));
}

TEST(FormulaBar, EnterOnTheLastRowStays) {
    Workbook wb = sheet_with_sum();
    // Row index 5 is the last of the six, so Enter has no row below to move to.
    wb.selection = Selection{5, 0, 5, 0};
    Bar b(std::move(wb));
    b.click_field();
    b.type("7");
    b.rig.key(GuiKey::Enter);
    b.rig.frame();
    EXPECT_EQ(cell_input_text(b.wb.sheets[0], 5, 0), "7");
    EXPECT_EQ(*b.wb.selection, (Selection{5, 0, 5, 0}));
    EXPECT_EQ(sheet_row_count(b.wb.sheets[0]), 6u) << "the bar never adds a row";
}

TEST(FormulaBar, EscapeOrAClickElsewhereDiscards) {
    for (bool escape : {true, false}) {
        Workbook wb = sheet_with_sum();
        wb.selection = Selection{0, 0, 0, 0};
        Bar b(std::move(wb));
        b.click_field();
        b.type("99");
        ASSERT_TRUE(b.wb.formula_bar_editing);
        if (escape) {
            b.press(GuiKey::Escape);
        } else {
            GuiRect central = gui_panel_rect(b.rig.host, "##central_panel");
            b.click_at(central.x0 + 300, central.y0 + 100);
        }
        EXPECT_FALSE(b.wb.formula_bar_editing) << escape;
        EXPECT_EQ(cell_input_text(b.wb.sheets[0], 0, 0), "1") << escape << ": the cell is unchanged";
        b.rig.frame();
        // The outside click may select another cell, so the expected text comes from wherever the
        // cursor is now.
        uint64_t r = b.wb.selection->cursor_row, c = b.wb.selection->cursor_col;
        EXPECT_EQ(b.wb.formula_bar_text, cell_input_text(b.wb.sheets[0], r, c)) << escape;
        EXPECT_TRUE(b.wb.undo_stack.empty()) << escape;
    }
}

TEST(FormulaBar, SuggestionKeysKeepEditing) {
    Workbook wb = sheet_with_sum();
    wb.selection = Selection{4, 2, 4, 2};
    Bar b(std::move(wb));
    b.click_field();
    b.type("=SU");
    b.rig.frame();
    b.press(GuiKey::Down);
    // With the suggestion list open, Enter takes the highlighted name instead of committing.
    b.rig.key(GuiKey::Enter);
    b.rig.frame();
    b.rig.frame();
    EXPECT_EQ(b.wb.formula_bar_text, "=SUM(");
    EXPECT_TRUE(b.wb.formula_bar_editing);
    // The one formula is still B3's; C5 has none until the second Enter.
    EXPECT_TRUE(b.wb.sheets[0].formulas.size() == 1u) << "nothing committed yet";
    b.type("A1:A2)");
    b.rig.key(GuiKey::Enter);
    b.rig.frame();
    EXPECT_EQ(cell_input_text(b.wb.sheets[0], 4, 2), "=SUM(A1:A2)");
    EXPECT_EQ(b.wb.sheets[0].grid[4][2].number, 3);
}
