// The Formula Auditing group in the rig: enable rules, hover texts, a level per
// click and Remove Arrows.
#include <gtest/gtest.h>

#include "model/sheet.h"
#include "ribbon/gui/ribbon_frame.h"
#include "support/gui/gui_rig.h"

// Traces a one-formula sheet through the ribbon, B1 reading A1. The selection on the workbook
// decides which trace buttons the next frame enables, and a click fills wb.trace_arrows. Remove
// Arrows is enabled from the frame after that and empties it again.
TEST(FormulaAuditingGroup, TraceAndRemove) {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    wb.ribbon_tab = RIBBON_TAB_FORMULAS;
    set_cell_from_input(wb.sheets[0], 0, 1, "=A1*2");
    GuiRig rig([&](GuiHost& h) {
        gui_begin_top_panel(h, "##ribbon", GuiPanelFrame{});
        ribbon_host(wb, h);
        gui_end_panel(h);
    });
    rig.frame(3);
    ASSERT_TRUE(rig.find("Trace Precedents"));
    EXPECT_FALSE(rig.find("Trace Precedents")->enabled);
    EXPECT_FALSE(rig.find("Trace Dependents")->enabled);
    EXPECT_FALSE(rig.find("Remove Arrows")->enabled);
    // Both corners are row 0, column 1, so this selects B1 alone, the cell with the formula.
    wb.selection = Selection{0, 1, 0, 1};
    rig.frame();
    EXPECT_EQ(rig.find("Trace Precedents")->hover_text,
              "Draw arrows from the cells this formula reads.\nClick again for the next level. Same-sheet references "
              "only.");
    EXPECT_EQ(rig.find("Remove Arrows")->hover_text, "Clear all trace arrows");
    rig.click("Trace Precedents");
    ASSERT_TRUE(wb.trace_arrows);
    EXPECT_EQ(wb.trace_arrows->arrows.size(), 1u);
    rig.frame();
    EXPECT_TRUE(rig.find("Remove Arrows")->enabled);
    rig.click("Remove Arrows");
    EXPECT_FALSE(wb.trace_arrows);
    wb.selection = Selection{0, 0, 0, 0};
    rig.frame();
    rig.click("Trace Dependents");
    ASSERT_TRUE(wb.trace_arrows);
    // The arrow ends at B1 even when traced from A1: it runs from the source to its reader.
    EXPECT_EQ(wb.trace_arrows->arrows[0].to, (CellKey{0, 1}));
}
