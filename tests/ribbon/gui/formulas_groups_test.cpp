// The Formulas tab's AutoSum, AutoComplete and Calculation groups in the headless rig.
#include <gtest/gtest.h>

#include "formula/calc/recalc.h"
#include "model/format/display_text.h"
#include "model/sheet.h"
#include "ribbon/gui/ribbon_frame.h"
#include "ribbon/gui/ribbon_host.h"
#include "support/gui/gui_rig.h"

namespace {

// Checks the Formulas tab by drawing the ribbon over a workbook that the test owns. A frame lays
// the widgets out, a click acts on the workbook through them, and the test then reads the sheet
// and its flags directly. State set by hand between clicks shows in the widgets only after another
// frame.
void draw(Workbook& wb, GuiHost& host) {
    gui_begin_top_panel(host, "##ribbon", GuiPanelFrame{});
    ribbon_host(wb, host);
    gui_end_panel(host);
}

// The fresh record has no sheet, so one of 6 rows and 5 columns is added; AutoSum's target in row
// index 4 needs that room.
Workbook formulas_tab() {
    Workbook wb = new_workbook_record();
    wb.sheets.push_back(new_sheet("Sheet1", 6, 5));
    wb.ribbon_tab = RIBBON_TAB_FORMULAS;
    return wb;
}

}  // namespace

TEST(FormulasGroups, AutosumButtons) {
    Workbook wb = formulas_tab();
    GuiRig rig([&](GuiHost& h) { draw(wb, h); });
    rig.frame(3);  // the groups settle at their widths
    const char* labels[] = {"\xCE\xA3  Sum", "Average", "Count", "Min", "Max"};
    for (const char* l : labels) {
        const GuiRecordedWidget* w = rig.find(l);
        ASSERT_TRUE(w) << l;
        EXPECT_FALSE(w->enabled) << l << ": no selection";
    }
    EXPECT_EQ(rig.find("Average")->hover_text, "Insert =AVERAGE(selection) below the range");
    // Columns B, C and D get 1 2 3, 2 4 6 and 3 6 9, which add up to 36.
    for (int r = 1; r <= 3; r++)
        for (int c = 1; c <= 3; c++) set_cell_from_input(wb.sheets[0], r, c, std::to_string(r * c));
    // The bottom right corner comes first here, yet the formula must still read B2:D4.
    wb.selection = Selection{3, 3, 1, 1};
    rig.frame();
    EXPECT_TRUE(rig.find("Average")->enabled);
    ASSERT_TRUE(rig.click("Average"));
    EXPECT_EQ(cell_input_text(wb.sheets[0], 4, 1), "=AVERAGE(B2:D4)");
    // Three columns are selected, but only one formula is written, below the first of them.
    EXPECT_EQ(wb.sheets[0].formulas.size(), 1u);
    EXPECT_EQ(*wb.selection, (Selection{4, 1, 4, 1}));
    // 36 over 9 cells gives 4.
    EXPECT_EQ(wb.sheets[0].grid[4][1].number, 4);
}

TEST(FormulasGroups, AutoCompleteBoxes) {
    Workbook wb = formulas_tab();
    GuiRig rig([&](GuiHost& h) { draw(wb, h); });
    rig.frame(3);  // the groups settle at their widths
    const GuiRecordedWidget* suggest = rig.find("Suggest functions");
    ASSERT_TRUE(suggest);
    EXPECT_TRUE(suggest->selected);
    EXPECT_EQ(suggest->hover_text.substr(0, 24), "Pop up matching function");
    ASSERT_TRUE(rig.click("Suggest functions"));
    EXPECT_FALSE(wb.suggest_functions);
    ASSERT_TRUE(rig.click("Click cells to insert refs"));
    EXPECT_FALSE(wb.click_cells_insert_refs);
    // A second click turns the box on again, so both directions of the toggle are covered.
    ASSERT_TRUE(rig.click("Suggest functions"));
    EXPECT_TRUE(wb.suggest_functions);
}

TEST(FormulasGroups, CalculationModes) {
    Workbook wb = formulas_tab();
    set_cell_from_input(wb.sheets[0], 0, 0, "2");
    set_cell_from_input(wb.sheets[0], 1, 0, "=A1*10");
    // A2 is worked out as 20 while the workbook is still in Automatic.
    recalc_all_sheets(wb);
    GuiRig rig([&](GuiHost& h) { draw(wb, h); });
    rig.frame(3);  // the groups settle at their widths
    EXPECT_TRUE(rig.find("Automatic")->selected);
    ASSERT_TRUE(rig.click("Manual"));
    EXPECT_TRUE(wb.manual_calculation);
    // Under Manual AutoSum's target stays empty and the button shows the pending mark.
    wb.selection = Selection{0, 0, 1, 0};
    rig.frame();
    ASSERT_TRUE(rig.click("\xCE\xA3  Sum"));
    EXPECT_TRUE(wb.sheets[0].grid[2][0].is_empty());
    rig.frame();
    EXPECT_TRUE(rig.find("Calculate \xE2\x97\x8F"));
    ASSERT_TRUE(rig.click("Calculate \xE2\x97\x8F"));
    // A1 holds 2 and A2 holds 2 * 10 = 20, so the sum in A3 is 22 once Calculate has run.
    EXPECT_EQ(wb.sheets[0].grid[2][0].number, 22);
    EXPECT_FALSE(wb.recalculation_pending);
    rig.frame();
    EXPECT_TRUE(rig.find("Calculate"));
    // Back to Automatic with an edit pending: recalculated at once, "Calculate" in the same frame.
    set_cell_from_input(wb.sheets[0], 0, 0, "3");
    // The cell was written straight into the sheet, not through the window, so the test marks the
    // recalculation as pending itself.
    wb.recalculation_pending = true;
    ASSERT_TRUE(rig.click("Automatic"));
    EXPECT_FALSE(wb.manual_calculation);
    EXPECT_EQ(wb.sheets[0].grid[1][0].number, 30);
    EXPECT_TRUE(rig.find("Calculate"));
}

// A record without sheets is a valid input for the ribbon: the tab shows a message in place of its
// groups, so drawing code can't count on sheets[0].
TEST(FormulasGroups, PlaceholderWithoutSheets) {
    Workbook wb = new_workbook_record();
    wb.ribbon_tab = RIBBON_TAB_FORMULAS;
    GuiRig rig([&](GuiHost& h) { draw(wb, h); });
    rig.frame(3);  // the groups settle at their widths
    EXPECT_TRUE(rig.find("Open a file to use these tools."));
    EXPECT_FALSE(rig.find("Average"));
}
