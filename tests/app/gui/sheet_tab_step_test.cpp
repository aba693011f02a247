// The sheet tab bar in the headless rig: tabs per visible sheet, clicks, "+", the
// right-click menu's entries and rules, the tab colour fill, and the rename window.
#include <gtest/gtest.h>

#include "app/gui/frame_steps.h"
#include "grid/grid_colours.h"
#include "model/sheet.h"
#include "ribbon/sheet_commands.h"
#include "support/gui/gui_rig.h"

namespace {

// Draws the sheet tab step alone in a bottom panel and checks both the widgets and paints it
// records and the workbook it changes. Each test binds its workbook by reference into the rig's
// draw callback, so a click alters that same workbook and a test can edit it between frames. A
// change made directly needs another frame before it shows among the recorded widgets, which is
// why frames run between steps and widgets are looked up again afterwards.
void draw(Workbook& wb, GuiHost& host) {
    gui_begin_bottom_panel(host, "##sheet_tabs", GuiPanelFrame{});
    sheet_tab_step(wb, host);
    gui_end_panel(host);
}

Workbook book(std::initializer_list<const char*> names) {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    // Drops whatever sheets new_workbook made, so indexes and names follow the list alone.
    wb.sheets.clear();
    for (const char* n : names) wb.sheets.push_back(new_sheet(n, 10, 4));
    return wb;
}

// A secondary click on the widget (two frames).
void right_click(GuiRig& rig, const char* label) {
    const GuiRecordedWidget* w = rig.find(label);
    ASSERT_TRUE(w) << label;
    // GetIO works on the current ImGui context, so the rig's own must be selected first.
    ImGui::SetCurrentContext(rig.host.imgui);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2((w->rect.x0 + w->rect.x1) / 2, (w->rect.y0 + w->rect.y1) / 2);
    // Press and release get a frame each, since ImGui detects a click from the change between
    // frames.
    io.MouseDown[1] = true;
    rig.frame();
    io.MouseDown[1] = false;
    rig.frame();
}

// Matches on the top left corner only; the first such fill in paint order wins, and null means
// none was painted.
const GuiRecordedPaint* fill_of(const GuiRig& rig, const GuiRecordedWidget* w) {
    for (const GuiRecordedPaint& p : rig.recorder.paints)
        if (p.kind == GuiPaintKind::FilledRect && p.rect.x0 == w->rect.x0 && p.rect.y0 == w->rect.y0) return &p;
    return nullptr;
}

}  // namespace

TEST(SheetTabBar, TabsClicksAndPlus) {
    Workbook wb = book({"One", "Two", "Hidden"});
    wb.sheets[2].hidden = true;
    GuiRig rig([&](GuiHost& h) { draw(wb, h); });
    ImGui::StyleColorsLight();
    rig.frame(3);
    ASSERT_TRUE(rig.find("One"));
    ASSERT_TRUE(rig.find("Two"));
    EXPECT_FALSE(rig.find("Hidden"));
    const GuiRecordedWidget* one = rig.find("One");
    EXPECT_FLOAT_EQ(one->rect.height(), 26);
    // The width is the label's text at 13.5 plus 28, but at least 34, so short names keep a usable
    // tab.
    EXPECT_NEAR(one->rect.width(), std::max(ui_text_extent("One", 13.5f).x + 28, 34.0f), 0.01);
    EXPECT_NEAR(rig.find("Two")->rect.x0, one->rect.x1 + 3, 0.01);
    rig.click("Two");
    EXPECT_EQ(wb.active_sheet, 1u);
    rig.click("+");
    EXPECT_EQ(wb.sheets.size(), 4u);
    // None of One, Two and Hidden takes the name Sheet1, so the new sheet gets it; it lands at
    // index 3, after the hidden one.
    EXPECT_EQ(wb.sheets[3].name, "Sheet1");
    EXPECT_EQ(wb.active_sheet, 3u);
    rig.frame();
    EXPECT_TRUE(rig.find("Sheet1"));

    // An inactive tab's colour mixed into the theme's tab fill.
    wb.sheets[0].tab_colour = Rgba{0xFF, 0, 0, 255};
    // Takes the pointer off the "+" just clicked, so the fill is compared without a hover.
    rig.mouse_move(0, 0);
    rig.frame(2);
    const GuiRecordedPaint* fill = fill_of(rig, rig.find("One"));
    ASSERT_TRUE(fill);
    // The expected colour comes from the shared mixing function, so this checks that the tab uses
    // it, not the mix's own arithmetic.
    const Rgba mixed = mix_tab_colour(Rgba{0xFF, 0, 0, 255}, ui_theme_info(wb.canvas_style.theme).tab);
    EXPECT_EQ(fill->colour, IM_COL32(mixed.r, mixed.g, mixed.b, 255));
    EXPECT_NE(fill->colour, IM_COL32(0xFF, 0, 0, 255));
    // The active one keeps its fill and shows the colour as a 3-px bar.
    wb.active_sheet = 0;
    rig.frame();
    const GuiRecordedWidget* active = rig.find("One");
    bool bar = false;
    for (const GuiRecordedPaint& p : rig.recorder.paints)
        bar |= p.kind == GuiPaintKind::FilledRect && p.rect.height() == 3 && p.rect.y1 == active->rect.y1 &&
               p.colour == IM_COL32(0xFF, 0, 0, 255);
    EXPECT_TRUE(bar);
}

TEST(SheetTabBar, ContextMenuEntriesAndRules) {
    Workbook wb = book({"Only"});
    GuiRig rig([&](GuiHost& h) { draw(wb, h); });
    rig.frame(3);
    right_click(rig, "Only");
    rig.frame();
    for (const char* e : {"Insert…", "Delete", "Rename", "Move or Copy…", "Tab Color", "Hide", "Unhide…"})
        ASSERT_TRUE(rig.find(e)) << e;
    // With one visible sheet neither Delete nor Hide may leave the book without a tab, and Unhide
    // has nothing to show.
    EXPECT_FALSE(rig.find("Delete")->enabled) << "one visible sheet";
    EXPECT_FALSE(rig.find("Hide")->enabled);
    EXPECT_FALSE(rig.find("Unhide…")->enabled);
    EXPECT_TRUE(rig.find("Insert…")->enabled);
    // The entry copies the sheet at once, with no window: the copy follows its source and gets a
    // numbered name.
    rig.click("Move or Copy…");
    EXPECT_EQ(wb.sheets.size(), 2u);
    EXPECT_EQ(wb.sheets[1].name, "Only (2)");
    rig.frame();
    EXPECT_FALSE(rig.find("Insert…")) << "the entry closed the menu";
}

TEST(SheetTabBar, RenameWindow) {
    Workbook wb = book({"Sheet1", "Sheet2"});
    GuiRig rig([&](GuiHost& h) { draw(wb, h); });
    rig.frame(3);
    right_click(rig, "Sheet2");
    rig.frame();
    rig.click("Rename");
    rig.frame(2);
    ASSERT_TRUE(wb.rename_sheet_state);
    ASSERT_TRUE(rig.find("Sheet name"));
    EXPECT_EQ(wb.rename_sheet_state->name, "Sheet2");
    // The field owns its text while it is active: each name opens the window afresh.
    auto show = [&](const char* name) {
        // The frame without the state closes the window, so the field lets go of its old text.
        wb.rename_sheet_state.reset();
        rig.frame();
        wb.rename_sheet_state = RenameSheetState{1, name};
        rig.frame(2);
    };
    // Surrounding spaces and letter case are ignored in the comparison, so this clashes with
    // Sheet1 at index 0.
    show(" sheet1 ");
    EXPECT_TRUE(rig.find("A sheet with that name already exists."));
    EXPECT_FALSE(rig.find("OK")->enabled);
    show("a:b");
    EXPECT_TRUE(rig.find("Sheet names can't contain : \\ / ? * [ ] or be longer than 31 characters."));
    EXPECT_FALSE(rig.find("OK")->enabled);
    // The spaces are trimmed on OK, so the stored name is Q1.
    show("  Q1  ");
    ASSERT_TRUE(rig.find("OK")->enabled);
    rig.click("OK");
    EXPECT_EQ(wb.sheets[1].name, "Q1");
    EXPECT_FALSE(wb.rename_sheet_state);
    // Cancel keeps the name.
    show("Other");
    rig.click("Cancel");
    EXPECT_EQ(wb.sheets[1].name, "Q1");
    EXPECT_FALSE(wb.rename_sheet_state);
}
