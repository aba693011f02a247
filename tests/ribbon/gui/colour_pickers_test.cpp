// The Excel-style and classic colour dropdowns drawn inside a test window:
// marks on the cursor cell's colour, picks, removal and the switch.
#include <gtest/gtest.h>

#include "model/format/cell_style.h"
#include "model/sheet.h"
#include "platform/gui/ui_layout.h"
#include "ribbon/gui/colour_pickers.h"
#include "support/gui/gui_rig.h"

namespace {

// Takes 0xRRGGBB; the casts drop the higher bits. For 0xFFC000 the shifts give 0xFF, 0xFFC0 cut to
// 0xC0, and 0x00.
Rgba hex(uint32_t c) { return Rgba{(uint8_t)(c >> 16), (uint8_t)(c >> 8), (uint8_t)c, 255}; }
// The same colour in the form recorded paints use. IM_COL32 shifts its arguments without trimming
// them, so without the masks the red bits would spill into other channels.
ImU32 rgb(uint32_t c) { return IM_COL32((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, 255); }

// Holds a workbook and a rig whose callback draws one of the two dropdowns from it. Tests change
// wb or classic, run a frame, then read the recorder. The callback captures this, so a Picker has
// to stay where it was built; a copy's callback would still draw the first one's workbook.
struct Picker {
    Workbook wb = [] {
        Workbook w = new_workbook_record();
        new_workbook(w);
        return w;
    }();
    // Read inside the callback, so a test can set it after construction. Like wb it is declared
    // before rig, and so is initialised before the rig exists.
    bool classic = false;
    GuiRig rig{[this](GuiHost& h) {
        bool open = true;
        gui_begin_window("Picker", &open, ImVec2(420, 700));
        if (classic) classic_colour_picker(h, wb);
        else colour_picker_popup(h, wb);
        ImGui::End();
    }, 1280, 900};
    // Animations off means a changed state can be checked in its final colours after a frame.
    Picker() { gui_set_animation_time(rig.host, 0); }
};

// The 22-px swatches and whether each is drawn selected.
std::vector<std::pair<std::string, bool>> swatches(const GuiRig& rig) {
    // The labels are copied out, so a list taken before a click can still be compared after the
    // recorder has been redrawn.
    std::vector<std::pair<std::string, bool>> out;
    for (const GuiRecordedWidget& w : rig.recorder.widgets)
        if (w.kind == GuiWidgetKind::Button && w.label[0] == '#' && std::abs(w.rect.width() - 22) < 0.01f)
            out.push_back({w.label, w.selected});
    return out;
}

// Counts outlines whose top-left corner lies within about 1 px of the swatch's, so a frame drawn
// on the edge or one pixel outside it matches. Colour and line width must be equal; the right and
// bottom edges are not compared.
int strokes_around(const GuiRig& rig, const GuiRect& r, uint32_t colour, float width) {
    int n = 0;
    for (const GuiRecordedPaint& p : rig.recorder.paints)
        if (p.kind == GuiPaintKind::Rect && p.colour == rgb(colour) && p.width == width &&
            std::abs(p.rect.x0 - r.x0) <= 1.01f && std::abs(p.rect.y0 - r.y0) <= 1.01f)
            n++;
    return n;
}

}  // namespace

TEST(ColourPickers, ExcelStyleMarksTheCursorColour) {
    Picker p;
    p.wb.selection = Selection{0, 0, 0, 0};
    set_selection_colour(p.wb, 0, 0, 0, 0, ColourTarget::Fill, hex(0xFFC000));
    p.rig.frame(2);
    std::vector<std::pair<std::string, bool>> all = swatches(p.rig);
    // 70 is the sixty theme swatches and the ten standard ones. The 16-px "Automatic" swatch falls
    // out through the width filter.
    ASSERT_EQ(all.size(), 70u);
    // Comparing with the label's test checks both directions: #FFC000 has to be marked and the
    // other 69 must not be.
    for (auto& [label, selected] : all) EXPECT_EQ(selected, label == "#FFC000") << label;
    const GuiRecordedWidget* marked = p.rig.find("#FFC000");
    ASSERT_TRUE(marked);
    EXPECT_EQ(strokes_around(p.rig, marked->rect, 0x000000, 1.0f), 1) << "black inner frame";
    EXPECT_EQ(strokes_around(p.rig, marked->rect, 0xF27E1F, 2.0f), 1) << "orange outer frame";
    const GuiRecordedWidget* other = p.rig.find("#C00000");
    // An unmarked swatch serves as the counter-example: one thin grey outline and no orange one.
    EXPECT_EQ(strokes_around(p.rig, other->rect, 0xB0B0B0, 1.0f), 1);
    EXPECT_EQ(strokes_around(p.rig, other->rect, 0xF27E1F, 2.0f), 0);
    // Fill's "Automatic" with a white 16-px swatch.
    EXPECT_TRUE(p.rig.find("Automatic"));
    // Other swatches may carry the label #FFFFFF too, so finding the label proves nothing; the
    // width of 16 px tells the "Automatic" one apart.
    bool white16 = false;
    for (const GuiRecordedWidget& w : p.rig.recorder.widgets)
        white16 = white16 || (w.label == "#FFFFFF" && std::abs(w.rect.width() - 16) < 0.01f);
    EXPECT_TRUE(white16);
    EXPECT_TRUE(p.rig.find("High-contrast only"));
    EXPECT_TRUE(p.rig.find("Theme Colors"));
    EXPECT_TRUE(p.rig.find("Standard Colors"));
    EXPECT_TRUE(p.rig.find("🎨  More Colors…"));

    // Grey twice in the theme grid: both marked; a colour in neither table marks none.
    set_selection_colour(p.wb, 0, 0, 0, 0, ColourTarget::Fill, hex(0x7F7F7F));
    // The recorder still shows the old marks until the dropdown is drawn again with the new cell
    // colour.
    p.rig.frame();
    int marks = 0;
    // A bool adds as 0 or 1, so the sum is the number of marked swatches.
    for (auto& [label, selected] : swatches(p.rig)) marks += selected;
    EXPECT_EQ(marks, 2);
    set_selection_colour(p.wb, 0, 0, 0, 0, ColourTarget::Fill, hex(0x123456));
    p.rig.frame();
    for (auto& [label, selected] : swatches(p.rig)) EXPECT_FALSE(selected) << label;
}

TEST(ColourPickers, PicksWithoutSelectionArmAndRecordOnly) {
    Picker p;
    p.rig.frame(2);
    // No selection was set, so the pick has no cell to colour. It still has to reach the recent
    // list and the armed fill, and leave the sheet's styles empty.
    ASSERT_TRUE(p.rig.click("#156082"));
    EXPECT_EQ(p.wb.recent_colours.front(), hex(0x156082));
    EXPECT_EQ(p.wb.armed_fill_colour, hex(0x156082));
    EXPECT_TRUE(p.wb.sheets[0].styles.empty());
}

TEST(ColourPickers, AutomaticRemovesTheArmedTargetsColour) {
    Picker p;
    p.wb.selection = Selection{0, 0, 0, 0};
    set_selection_colour(p.wb, 0, 0, 0, 0, ColourTarget::Fill, hex(0x00B050));
    set_selection_colour(p.wb, 0, 0, 0, 0, ColourTarget::Text, hex(0xFF0000));
    // Text is armed directly in the workbook while the cell holds both colours, so the test can
    // tell which of the two the click removes.
    p.wb.armed_colour_target = ColourTarget::Text;
    p.rig.frame(2);
    ASSERT_TRUE(p.rig.click("Automatic"));
    // at() would throw if the cell's entry were gone. The entry has to remain, because the fill is
    // still stored in it.
    const CellStyle& s = p.wb.sheets[0].styles.at(CellKey{0, 0});
    EXPECT_FALSE(s.text_colour);
    EXPECT_EQ(s.fill_colour, hex(0x00B050));
}

TEST(ColourPickers, HighContrastSwitchChangesNoSwatch) {
    Picker p;
    p.rig.frame(2);
    std::vector<std::pair<std::string, bool>> before = swatches(p.rig);
    // Dear ImGui hides what follows "##", so this name identifies the switch without being shown.
    ASSERT_TRUE(p.rig.click("##high_contrast"));
    p.rig.frame();
    EXPECT_TRUE(p.wb.high_contrast_only);
    // The comparison covers labels, order and marks, so turning the switch on may not drop,
    // recolour or reorder a swatch.
    EXPECT_EQ(swatches(p.rig), before);
    // The track follows the switch: #F27E1F once on (animations are off in the rig).
    const GuiRecordedWidget* sw = p.rig.find("##high_contrast");
    ASSERT_TRUE(sw);
    EXPECT_FLOAT_EQ(sw->rect.width(), 32);
    EXPECT_FLOAT_EQ(sw->rect.height(), 18);
    bool on_track = false;
    // Looking at filled rectangles matters here: the orange frame of a marked swatch is a stroke
    // of the same colour and would otherwise count as the track.
    for (const GuiRecordedPaint& q : p.rig.recorder.paints)
        on_track = on_track || (q.kind == GuiPaintKind::FilledRect && q.colour == rgb(0xF27E1F));
    EXPECT_TRUE(on_track);
}

TEST(ColourPickers, ClassicOffersNoFillAndKeepsOpen) {
    Picker p;
    // Set before the first frame the test asks for, so the checks read the classic dropdown from
    // the start.
    p.classic = true;
    p.wb.selection = Selection{0, 0, 0, 0};
    p.rig.frame(2);
    EXPECT_TRUE(p.rig.find("No fill"));
    EXPECT_FALSE(p.rig.find("Automatic"));
    EXPECT_TRUE(p.rig.find("More Colors"));
    ASSERT_TRUE(p.rig.click("#FFC000"));
    EXPECT_EQ(p.wb.sheets[0].styles.at(CellKey{0, 0}).fill_colour, hex(0xFFC000));
    // The pick before this must have left the dropdown drawn, or "No fill" could not be found and
    // clicked.
    ASSERT_TRUE(p.rig.click("No fill"));
    // Either result is accepted: the cell's style entry is gone, or it remains without a fill. The
    // find has to come first, because at() throws on a missing key.
    EXPECT_TRUE(p.wb.sheets[0].styles.find(CellKey{0, 0}) == p.wb.sheets[0].styles.end() ||
                !p.wb.sheets[0].styles.at(CellKey{0, 0}).fill_colour);
}
