// The Colours tab's "Palettes", "Theme Colours" and "Standard & Shades" groups
// in the headless rig: marks, outlines, hover texts and picks.
#include <gtest/gtest.h>

#include <cmath>

#include "model/format/cell_style.h"
#include "model/sheet.h"
#include "ribbon/gui/ribbon_frame.h"
#include "ribbon/gui/ribbon_host.h"
#include "support/gui/gui_rig.h"

namespace {

// Draws the Colours tab in the recording rig and checks the swatches by label, size, position,
// mark and outline, then clicks some of them. A click is followed into three places: the style of
// the selected cell, the list of recent colours and the armed colour for fill or text. The working
// colour comes from the cursor's cell or, with no selection, from the armed colour. One colour can
// appear in several groups under the same label, so the tests tell widgets apart by hover text,
// width, kind or order.
void draw(Workbook& wb, GuiHost& host) {
    gui_begin_top_panel(host, "##ribbon", GuiPanelFrame{});
    ribbon_host(wb, host);
    gui_end_panel(host);
}

Workbook colours_tab() {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    wb.ribbon_tab = RIBBON_TAB_COLOURS;
    return wb;
}

// Both helpers start from 0xRRGGBB: this one packs it as a recorded paint colour, the next as the
// model's colour. 0x92D050 becomes 146, 208, 80, fully opaque.
ImU32 rgb(uint32_t c) { return IM_COL32((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, 255); }
Rgba hex(uint32_t c) { return Rgba{(uint8_t)(c >> 16), (uint8_t)(c >> 8), (uint8_t)c, 255}; }

// The pointers lead into the recorder's list, so they are only good while that list stays
// unchanged; collect them again after drawing a frame.
std::vector<const GuiRecordedWidget*> all(const GuiRig& rig, const std::string& label) {
    std::vector<const GuiRecordedWidget*> out;
    for (const GuiRecordedWidget& w : rig.recorder.widgets)
        if (w.label == label) out.push_back(&w);
    return out;
}

// The stroke width of the outline painted just inside a swatch.
float outline_of(const GuiRig& rig, const GuiRect& r, ImU32* colour = nullptr) {
    // The outline is recognised by its corner, exactly one pixel in from the swatch's. The first
    // match counts, and a width of 0 means that none was painted.
    for (const GuiRecordedPaint& p : rig.recorder.paints)
        if (p.kind == GuiPaintKind::Rect && p.rect.x0 == r.x0 + 1 && p.rect.y0 == r.y0 + 1) {
            if (colour) *colour = p.colour;
            return p.width;
        }
    return 0;
}

}  // namespace

TEST(ColourGroups, StandardRowShadesAndMixer) {
    Workbook wb = colours_tab();
    wb.selection = Selection{0, 0, 0, 0};
    // The cell gets a fill from the standard row, so one of the ten swatches must be marked and
    // the working colour is known.
    set_selection_colour(wb, 0, 0, 0, 0, ColourTarget::Fill, hex(0x92D050));
    GuiRig rig([&](GuiHost& h) { draw(wb, h); });
    rig.frame(2);
    const char* standard[] = {"#FF0000", "#C00000", "#FFC000", "#FFFF00", "#92D050",
                              "#00B050", "#00B0F0", "#0070C0", "#002060", "#7030A0"};
    for (const char* c : standard) {
        const GuiRecordedWidget* w = rig.find(c);
        ASSERT_TRUE(w) << c;
        EXPECT_EQ(w->hover_text, c);
        EXPECT_FLOAT_EQ(w->rect.width(), 16);
        ImU32 stroke = 0;
        // The mark shows in the paint as well as in the flag: 2 px in the accent colour when
        // selected, 1 px in grey otherwise.
        float width = outline_of(rig, w->rect, &stroke);
        if (std::string(c) == "#92D050") {
            EXPECT_TRUE(w->selected);
            EXPECT_EQ(width, 2.0f);
            EXPECT_EQ(stroke, rgb(0x115E59));
        } else {
            EXPECT_FALSE(w->selected) << c;
            EXPECT_EQ(width, 1.0f) << c;
            EXPECT_EQ(stroke, rgb(0xD9DEE7)) << c;
        }
    }
    // The shades of the working colour (the cursor's fill), never marked.
    std::vector<const GuiRecordedWidget*> shades;
    // The shades are picked out by hover text because the unchanged one has the same label as the
    // standard swatch.
    for (const GuiRecordedWidget& w : rig.recorder.widgets)
        if (w.hover_text.find("Tint / shade of the working colour") != std::string::npos) shades.push_back(&w);
    ASSERT_EQ(shades.size(), 10u);
    // The fifth of the ten is the working colour itself, with tints and shades on either side.
    EXPECT_EQ(shades[4]->label, "#92D050");
    for (const GuiRecordedWidget* s : shades) EXPECT_FALSE(s->selected);
    EXPECT_TRUE(rig.find("#92D050", 1)) << "the mixer's label shows the working colour";
    const GuiRecordedWidget* apply = nullptr;
    // The group title and the button share the label "Apply", and only the button has the hover
    // text and reacts to a click.
    for (const GuiRecordedWidget* w : all(rig, "Apply"))
        if (w->kind == GuiWidgetKind::Button) apply = w;
    ASSERT_TRUE(apply) << "the button, not the group title";
    EXPECT_EQ(apply->hover_text, "Apply the mixed colour to the selection");

    // A click on a standard swatch: the fill, the recent colours, the armed colour.
    ASSERT_TRUE(rig.click("#0070C0"));
    EXPECT_EQ(wb.sheets[0].styles.at(CellKey{0, 0}).fill_colour, hex(0x0070C0));
    EXPECT_EQ(wb.recent_colours.front(), hex(0x0070C0));
    EXPECT_EQ(wb.armed_fill_colour, hex(0x0070C0));
    // "Apply" picks the armed colour.
    wb.armed_fill_colour = hex(0x123456);
    wb.selection = Selection{1, 1, 1, 1};
    rig.frame();
    // A click takes the position among widgets of the same label, so the ones before the button
    // are counted. If the title comes first, the button is number 1.
    int apply_nth = 0;
    for (const GuiRecordedWidget* w : all(rig, "Apply")) {
        if (w->kind == GuiWidgetKind::Button) break;
        apply_nth++;
    }
    ASSERT_TRUE(rig.click("Apply", apply_nth));
    EXPECT_EQ(wb.sheets[0].styles.at(CellKey{1, 1}).fill_colour, hex(0x123456));
    EXPECT_EQ(wb.recent_colours.front(), hex(0x123456));
}

TEST(ColourGroups, ThemeGridMarksTheCursorColour) {
    Workbook wb = colours_tab();
    wb.selection = Selection{0, 0, 0, 0};
    // This colour is in the theme grid but not in the standard row, so exactly one swatch may be
    // marked.
    set_selection_colour(wb, 0, 0, 0, 0, ColourTarget::Fill, hex(0xF9D0B5));
    GuiRig rig([&](GuiHost& h) { draw(wb, h); });
    rig.frame(2);
    // Sixty swatches of 16 px in ten columns and six rows.
    int grid = 0, marked = 0;
    const GuiRecordedWidget* mark = nullptr;
    // The filter keeps labels of the form #RRGGBB whose hover text repeats the label. That leaves
    // out the shades, whose hover text says more, and the 18 px palette swatches.
    for (const GuiRecordedWidget& w : rig.recorder.widgets)
        if (w.kind == GuiWidgetKind::Button && w.label.size() == 7 && w.label[0] == '#' && w.hover_text == w.label &&
            std::abs(w.rect.width() - 16) < 0.01f) {
            grid++;
            if (w.selected) marked++, mark = &w;
        }
    EXPECT_EQ(grid, 60 + 10) << "the grid and the standard row";
    ASSERT_EQ(marked, 1);
    EXPECT_EQ(mark->label, "#F9D0B5");
    // Row 2, column 0: two rows of 16 + 3 below the grid's first swatch (#ED7D31).
    const GuiRecordedWidget* first = rig.find("#ED7D31");
    ASSERT_TRUE(first);
    EXPECT_NEAR(mark->rect.x0, first->rect.x0, 1);
    // One row step is 16 px plus a 3 px gap, so two steps are 38 px.
    EXPECT_NEAR(mark->rect.y0, first->rect.y0 + 2 * 19, 1);
    EXPECT_EQ(outline_of(rig, mark->rect), 2.0f);
    // With Text armed nothing is marked (the cell has no text colour in the grid).
    wb.armed_colour_target = ColourTarget::Text;
    rig.frame();
    for (const GuiRecordedWidget& w : rig.recorder.widgets) EXPECT_FALSE(w.selected && w.label == "#F9D0B5");
    // A click picks for the armed target.
    ASSERT_TRUE(rig.click("#ED7D31"));
    // The same kind of click that set the fill before now writes the text colour, both in the cell
    // and in the armed state.
    EXPECT_EQ(wb.sheets[0].styles.at(CellKey{0, 0}).text_colour, hex(0xED7D31));
    EXPECT_EQ(wb.armed_text_colour, hex(0xED7D31));
}

TEST(ColourGroups, PaletteStrips) {
    Workbook wb = colours_tab();
    wb.selection = Selection{0, 0, 0, 0};
    set_selection_colour(wb, 0, 0, 0, 0, ColourTarget::Fill, hex(0x52B788));
    GuiRig rig([&](GuiHost& h) { draw(wb, h); });
    rig.frame(2);
    // Palette swatches carry the palette's name in the label, so a colour found in other groups
    // too can be clicked here without counting.
    const GuiRecordedWidget* office = rig.find("Office · #4472C4");
    ASSERT_TRUE(office);
    EXPECT_FLOAT_EQ(office->rect.width(), 18);
    EXPECT_FALSE(office->selected);
    const GuiRecordedWidget* forest = rig.find("Forest · #52B788");
    ASSERT_TRUE(forest);
    EXPECT_TRUE(forest->selected) << "marked without hover";
    // Office, Vivid, Pastel on the left, Ocean, Forest, Berry on the right.
    const GuiRecordedWidget* pastel = rig.find("Pastel · #FFADAD");
    const GuiRecordedWidget* ocean = rig.find("Ocean · #03045E");
    ASSERT_TRUE(pastel && ocean);
    EXPECT_NEAR(pastel->rect.x0, office->rect.x0, 1);
    EXPECT_GT(pastel->rect.y0, office->rect.y0);
    EXPECT_NEAR(ocean->rect.y0, office->rect.y0, 1);
    // The left strip is six swatches of 18 px, then comes a gap of 8 px, so the right column
    // starts 116 px further on.
    EXPECT_NEAR(ocean->rect.x0, office->rect.x0 + 6 * 18 + 8, 1);
    // Picking the same palette colour twice keeps it once, at the front.
    ASSERT_TRUE(rig.click("Office · #ED7D31"));
    ASSERT_TRUE(rig.click("Office · #ED7D31"));
    // The list is compared as a whole. The fill set directly at the start of the test is not in
    // it, so only picks are remembered.
    EXPECT_EQ(wb.recent_colours, (std::vector<Rgba>{hex(0xED7D31)}));
    EXPECT_EQ(wb.sheets[0].styles.at(CellKey{0, 0}).fill_colour, hex(0xED7D31));
}

TEST(ColourGroups, WithoutSelectionNothingIsMarkedAndPicksArmOnly) {
    Workbook wb = colours_tab();
    // The tab starts without a selection, so there is no cell colour to compare the swatches with.
    GuiRig rig([&](GuiHost& h) { draw(wb, h); });
    rig.frame(2);
    for (const GuiRecordedWidget& w : rig.recorder.widgets) EXPECT_FALSE(w.selected && w.label[0] == '#') << w.label;
    // With no cell to read, the working colour is the armed default, and it appears only in these
    // two places.
    EXPECT_EQ(all(rig, "#0F766E").size(), 2u) << "the shade in the middle and the mixer's label";
    ASSERT_TRUE(rig.click("#FFC000"));
    // The pick must not touch the sheet, as there is no cell to colour; it only changes the armed
    // colour.
    EXPECT_TRUE(wb.sheets[0].styles.empty());
    EXPECT_EQ(wb.armed_fill_colour, hex(0xFFC000));
    rig.frame();
    // The armed colour has become the working colour, so the middle shade and the mixer's label
    // follow it, and the pick has joined the recent row.
    EXPECT_EQ(all(rig, "#FFC000").size(), 5u)
        << "standard, theme grid, the middle shade, the mixer's label and the recent row";
}
