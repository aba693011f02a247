// The keyboard colour popup through the whole per-workbook frame: the key tips
// that open it, its keys, its window and what reaches the cells.
#include <gtest/gtest.h>

#include "app/gui/workbook_frame.h"
#include "imgui_internal.h"
#include "model/format/cell_style.h"
#include "model/sheet.h"
#include "support/gui/gui_rig.h"

namespace {

// Splits 0xRRGGBB into channels: 0xC00000 gives red 192, green 0, blue 0. Alpha is fixed at 255,
// so comparing with a stored colour also requires that colour to be opaque.
Rgba hex(uint32_t c) { return Rgba{(uint8_t)(c >> 16), (uint8_t)(c >> 8), (uint8_t)c, 255}; }

// Holds the workbook by reference, so the workbook must outlive it and tests can read the state a
// key left behind. The rig's callback captures this, so a copied Frame would still draw through
// the original object.
struct Frame {
    Workbook& wb;
    GuiRig rig;
    explicit Frame(Workbook& w) : wb(w), rig([this](GuiHost& h) { update_workbook_frame(wb, h); }) { rig.frame(2); }
    // The key is queued first and then two frames run, so the asserts see both the key's effect
    // and widgets recorded after it.
    void press(GuiKey k, GuiModifiers mods = GUI_NO_MODS) {
        rig.key(k, mods);
        rig.frame(2);
    }
    // Several keys in one frame.
    void chord(std::initializer_list<GuiKey> keys) {
        // No frame runs between the keys, so they arrive together; calling press for each would
        // deliver them separately.
        for (GuiKey k : keys) rig.key(k);
        rig.frame(2);
    }
};

Workbook book() {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    // Indices count from 0, so this is the single cell B2, not A1.
    wb.selection = Selection{1, 1, 1, 1};
    return wb;
}

// Gives nullopt both for a cell with no style entry and for a style without a fill.
std::optional<Rgba> fill_at(const Workbook& wb, uint32_t r, uint32_t c) {
    auto it = wb.sheets[0].styles.find(CellKey{r, c});
    return it == wb.sheets[0].styles.end() ? std::nullopt : it->second.fill_colour;
}

}  // namespace

TEST(ColourPopupFrame, KeyTipsOpenItForEachTarget) {
    Workbook wb = book();
    Frame f(wb);
    f.press(GuiKey::H, GUI_ALT);
    f.press(GuiKey::H);
    ASSERT_EQ(wb.colour_popup_target, ColourTarget::Fill);
    EXPECT_TRUE(f.rig.find("Arrows move · Enter applies · Esc closes"));
    EXPECT_TRUE(f.rig.find("No Fill"));
    EXPECT_TRUE(f.rig.find("More Colors:"));
    EXPECT_TRUE(f.rig.find("#FFFFFF")->selected) << "the cursor on swatch 0";
    f.press(GuiKey::Escape);
    EXPECT_FALSE(wb.colour_popup_target);
    f.press(GuiKey::H, GUI_ALT);
    f.press(GuiKey::F);
    f.press(GuiKey::C);
    ASSERT_EQ(wb.colour_popup_target, ColourTarget::Text);
    EXPECT_EQ(wb.armed_colour_target, ColourTarget::Text);
    EXPECT_TRUE(f.rig.find("Automatic"));
}

TEST(ColourPopupFrame, StartsOnTheCellsColourAndEnterApplies) {
    Workbook wb = book();
    // Set before the frame exists, so the popup finds the colour when it opens.
    set_selection_colour(wb, 1, 1, 1, 1, ColourTarget::Fill, hex(0xFFFF00));
    Frame f(wb);
    f.press(GuiKey::H, GUI_ALT);
    f.press(GuiKey::H);
    // The cursor is a swatch index: yellow sits at 63, and three Left presses step it down to 60,
    // the swatch of 0xC00000.
    EXPECT_EQ(wb.colour_popup_cursor, 63u);
    // The arrows move the popup's cursor, not the grid's.
    f.press(GuiKey::Left);
    f.press(GuiKey::Left);
    f.press(GuiKey::Left);
    EXPECT_EQ(wb.colour_popup_cursor, 60u);
    EXPECT_EQ(wb.selection, (Selection{1, 1, 1, 1}));
    f.press(GuiKey::Enter);
    EXPECT_FALSE(wb.colour_popup_target);
    EXPECT_EQ(fill_at(wb, 1, 1), hex(0xC00000));
    EXPECT_EQ(wb.recent_colours.front(), hex(0xC00000));
    EXPECT_EQ(wb.armed_fill_colour, hex(0xC00000));
}

TEST(ColourPopupFrame, DeleteRemovesOnlyTheTargetsColour) {
    Workbook wb = book();
    set_selection_colour(wb, 1, 1, 1, 1, ColourTarget::Fill, hex(0x00B050));
    // Both colours sit on one cell, so removing one can be told apart from clearing the whole
    // style.
    set_selection_colour(wb, 1, 1, 1, 1, ColourTarget::Text, hex(0xFF0000));
    Frame f(wb);
    f.press(GuiKey::H, GUI_ALT);
    f.press(GuiKey::F);
    f.press(GuiKey::C);
    ASSERT_EQ(wb.colour_popup_target, ColourTarget::Text);
    f.press(GuiKey::Delete);
    EXPECT_FALSE(wb.colour_popup_target);
    EXPECT_EQ(fill_at(wb, 1, 1), hex(0x00B050));
    // The surviving fill keeps the style entry in the map; at would throw if the entry had been
    // erased.
    EXPECT_FALSE(wb.sheets[0].styles.at(CellKey{1, 1}).text_colour);
    EXPECT_EQ(wb.armed_colour_target, ColourTarget::Text);
}

TEST(ColourPopupFrame, EscapeWithEnterAndTheCloseButtonChangeNothing) {
    Workbook wb = book();
    Frame f(wb);
    f.press(GuiKey::H, GUI_ALT);
    f.press(GuiKey::H);
    // Escape must win within the frame. If Enter were applied too, the cell would get a fill and
    // the recent colours an entry.
    f.chord({GuiKey::Escape, GuiKey::Enter});
    EXPECT_FALSE(wb.colour_popup_target);
    EXPECT_TRUE(wb.sheets[0].styles.empty());
    EXPECT_TRUE(wb.recent_colours.empty());

    f.press(GuiKey::H, GUI_ALT);
    f.press(GuiKey::H);
    ASSERT_TRUE(wb.colour_popup_target);
    // The window's close button: ImGui's own, found by the window's title.
    ImGui::SetCurrentContext(f.rig.host.imgui);
    ImGuiWindow* w = ImGui::FindWindowByName("Fill Color");
    ASSERT_TRUE(w);
    ImRect title = w->TitleBarRect();
    // The button's centre lies one frame padding plus half a font size left of the title bar's
    // right edge: with padding 4 and font size 13, that is 10.5 in.
    float bx = title.Max.x - ImGui::GetStyle().FramePadding.x - ImGui::GetFontSize() * 0.5f;
    float by = (title.Min.y + title.Max.y) * 0.5f;
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(bx, by);
    // Move, press and release each get their own frame, because ImGui needs the button hovered
    // before the press and reports the click on release.
    f.rig.frame();
    io.MouseDown[0] = true;
    f.rig.frame();
    io.MouseDown[0] = false;
    f.rig.frame(2);
    EXPECT_FALSE(wb.colour_popup_target);
    EXPECT_TRUE(wb.sheets[0].styles.empty());
}

TEST(ColourPopupFrame, ClickingASwatchApplies) {
    Workbook wb = book();
    Frame f(wb);
    f.press(GuiKey::H, GUI_ALT);
    f.press(GuiKey::H);
    ASSERT_TRUE(f.rig.click("#0070C0"));
    f.rig.frame();
    EXPECT_FALSE(wb.colour_popup_target);
    EXPECT_EQ(fill_at(wb, 1, 1), hex(0x0070C0));
}
