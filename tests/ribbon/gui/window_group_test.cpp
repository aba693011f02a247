// The "Window" group's Freeze Panes menu in the rig: its entries' states and hover
// texts, and clicks that freeze and close the menu.
#include <gtest/gtest.h>

#include "model/undo.h"
#include "ribbon/gui/ribbon_groups.h"
#include "support/gui/gui_rig.h"

namespace {

struct MenuRig {
    Workbook wb = new_workbook_record();
    RibbonFrameRequests requests;
    GuiRig rig{[this](GuiHost& h) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::Begin("##view");
        window_group(h, wb, requests);
        ImGui::End();
    }};
    MenuRig() { new_workbook(wb); }
    void open() {
        rig.frame();
        const GuiRecordedWidget* w = rig.find("Freeze Panes \xE2\x96\xBE");
        ASSERT_TRUE(w);
        ImVec2 c((w->rect.x0 + w->rect.x1) / 2, (w->rect.y0 + w->rect.y1) / 2);
        rig.mouse_move(c.x, c.y);  // ImGui finds the hovered window a frame ahead
        rig.frame();
        ASSERT_TRUE(rig.click("Freeze Panes \xE2\x96\xBE"));
        rig.frame();
    }
};

}  // namespace

TEST(WindowGroup, FreezePanesMenu) {
    MenuRig m;
    m.wb.selection = Selection{3, 0, 3, 0};
    m.open();
    ASSERT_TRUE(m.rig.find("Nothing frozen"));
    const GuiRecordedWidget* at = m.rig.find("Freeze at selection");
    ASSERT_TRUE(at);
    EXPECT_TRUE(at->enabled);
    EXPECT_EQ(at->hover_text, "Pin 3 rows and 0 columns (above and left of the active cell)");
    ASSERT_TRUE(m.rig.find("Unfreeze panes"));
    EXPECT_FALSE(m.rig.find("Unfreeze panes")->enabled);
    EXPECT_EQ(m.rig.find("Freeze top row")->hover_text, "Keep row 1 in view while the rest scrolls");
    size_t undo = m.wb.undo_stack.size();
    ASSERT_TRUE(m.rig.click("Freeze at selection"));
    EXPECT_EQ(m.wb.sheets[0].frozen_rows, 3u);
    EXPECT_EQ(m.wb.sheets[0].frozen_cols, 0u);
    m.rig.frame();
    EXPECT_FALSE(m.rig.find("Freeze at selection")) << "the click closed the menu";
    m.open();
    ASSERT_TRUE(m.rig.find("Frozen: 3 rows \xC3\x97 0 cols"));
    ASSERT_TRUE(m.rig.click("Freeze top row"));
    EXPECT_EQ(m.wb.sheets[0].frozen_rows, 1u);
    m.open();
    EXPECT_TRUE(m.rig.find("Freeze top row")->selected);
    ASSERT_TRUE(m.rig.click("Unfreeze panes"));
    EXPECT_EQ(m.wb.sheets[0].frozen_rows, 0u);
    EXPECT_EQ(m.wb.undo_stack.size(), undo) << "no undo entry";
    EXPECT_FALSE(m.wb.status_line) << "no status text";
    // No sheet: every entry disabled.
    MenuRig empty;
    empty.wb.sheets.clear();
    empty.open();
    ASSERT_TRUE(empty.rig.find("Nothing frozen"));
    for (const char* e : {"Freeze at selection", "Freeze top row", "Freeze first column", "Unfreeze panes"})
        EXPECT_FALSE(empty.rig.find(e)->enabled) << e;
}
