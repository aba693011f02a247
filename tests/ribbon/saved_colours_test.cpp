// The saved colours' rules and what the Colours tab's target buttons show.
#include <gtest/gtest.h>

#include <memory>

#include "model/format/cell_format.h"
#include "model/format/cell_style.h"
#include "model/workbook.h"
#include "ribbon/colour_target_button.h"
#include "ribbon/saved_colours.h"

namespace {

// Takes 0xRRGGBB and keeps the low byte of each shift, so 0x0070C0 gives 0x00, 0x70, 0xC0. Alpha
// is fixed at 255, which the equality checks below rely on, since saved colours are held opaque.
Rgba hex(uint32_t c) { return Rgba{(uint8_t)(c >> 16), (uint8_t)(c >> 8), (uint8_t)c, 255}; }

Workbook book() {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    return wb;
}

// An imported format 0 (every cell outside the runs) with these colours.
void import_colours(Workbook& wb, std::optional<Rgba> text, std::optional<Rgba> fill) {
    CellFormat zero;
    zero.text_colour = text;
    zero.fill_colour = fill;
    // The format list is const behind a shared pointer, so it is replaced whole rather than
    // edited. The single entry sits at index 0, which is the format number that cells without
    // their own format resolve to.
    wb.sheets[0].cell_formats = std::make_shared<const std::vector<CellFormat>>(std::vector<CellFormat>{zero});
}

}  // namespace

TEST(SavedColours, MostRecentFirstAtMostSixteenNoTwoEqual) {
    std::vector<Rgba> list;
    // Pushing 1 to 16 leaves the list as 16, 15, ... 1, exactly full, so the next steps can tell a
    // move from an insertion.
    for (uint32_t i = 1; i <= 16; i++) push_saved_colour(list, hex(i));
    ASSERT_EQ(list.size(), 16u);
    EXPECT_EQ(list.front(), hex(16));
    EXPECT_EQ(list.back(), hex(1));
    // Saving one already there moves it to the front, no duplicate, nothing dropped.
    push_saved_colour(list, hex(5));
    // The list is now 5, 16, 15, ... 6, 4, ... 1: a repeat at full length must not push out the
    // last entry.
    ASSERT_EQ(list.size(), 16u);
    EXPECT_EQ(list.front(), hex(5));
    EXPECT_EQ(std::count(list.begin(), list.end(), hex(5)), 1);
    EXPECT_EQ(list.back(), hex(1));
    // A seventeenth distinct colour drops the oldest.
    push_saved_colour(list, hex(0xABCDEF));
    ASSERT_EQ(list.size(), 16u);
    EXPECT_EQ(list.front(), hex(0xABCDEF));
    EXPECT_EQ(std::count(list.begin(), list.end(), hex(1)), 0);
    EXPECT_EQ(list.back(), hex(2));
    // Stored opaque, so a translucent twin is the same colour.
    push_saved_colour(list, Rgba{0x00, 0x00, 0x02, 7});
    // Colour 2 was last, so this push moves it to the front. Were alpha 7 kept, the front would
    // differ from hex(2) and another entry would have been dropped.
    EXPECT_EQ(list.front(), hex(2));
    EXPECT_EQ(list.size(), 16u);
}

TEST(SavedColours, WhatSaveStores) {
    struct Case {
        const char* what;
        ColourTarget target;
        // own_text is written into cell (0, 0) itself; the other two only set the workbook's armed
        // colours. A colour belonging to the target that is not armed must be ignored, as in the
        // "nothing to save" row.
        std::optional<Rgba> own_text, armed_text, armed_fill;
        bool selection;
        std::optional<Rgba> saved;  // none: "Save" is disabled and stores nothing
    } cases[] = {
        {"the cursor's text colour before the armed one", ColourTarget::Text, hex(0x0070C0), hex(0xFF0000), {}, true,
         hex(0x0070C0)},
        {"the armed colour when the cursor has none", ColourTarget::Fill, hex(0x0070C0), {}, hex(0x92D050), true,
         hex(0x92D050)},
        {"nothing to save", ColourTarget::Fill, hex(0x0070C0), hex(0xFF0000), {}, true, {}},
        {"no selection, even with an armed colour", ColourTarget::Text, {}, hex(0xFF0000), {}, false, {}},
    };
    for (const Case& c : cases) {
        Workbook wb = book();
        if (c.own_text) {
            wb.selection = Selection{0, 0, 0, 0};
            set_selection_colour(wb, 0, 0, 0, 0, ColourTarget::Text, *c.own_text);
        }
        // Colouring the cell needed a selection for setup only; clearing it lets the case's own
        // flag decide whether there is a cursor.
        wb.selection.reset();
        if (c.selection) wb.selection = Selection{0, 0, 0, 0};
        // Set after the cell is coloured, so the case's values stand whatever that call left in
        // these fields.
        wb.armed_colour_target = c.target;
        wb.armed_text_colour = c.armed_text;
        wb.armed_fill_colour = c.armed_fill;
        // Asked before saving, so the button's enabled state and what save_colour then does are
        // checked against the same expectation.
        EXPECT_EQ(can_save_colour(wb), c.saved.has_value()) << c.what;
        save_colour(wb);
        if (c.saved) EXPECT_EQ(wb.saved_colours, (std::vector<Rgba>{*c.saved})) << c.what;
        else EXPECT_TRUE(wb.saved_colours.empty()) << c.what;
    }
    // An imported colour of the cursor counts as the cursor's.
    Workbook wb = book();
    import_colours(wb, {}, Rgba{0x11, 0x22, 0x33, 40});
    wb.selection = Selection{2, 2, 2, 2};
    save_colour(wb);
    // The second save of the same colour must leave one entry; alpha 40 has become 255 in it.
    save_colour(wb);
    EXPECT_EQ(wb.saved_colours, (std::vector<Rgba>{hex(0x112233)}));
    clear_saved_colours(wb);
    EXPECT_TRUE(wb.saved_colours.empty());
}

// The precedence here is the reverse of saving: the armed colour wins, then the cursor's, then a
// fixed fallback per target.
TEST(TargetButton, ShownColourAndHover) {
    struct Case {
        const char* what;
        ColourTarget target;
        std::optional<Rgba> armed, imported;
        bool selection;
        uint32_t shown;
    } cases[] = {
        {"fill fallback", ColourTarget::Fill, {}, {}, true, 0xFFFF00},
        {"text fallback", ColourTarget::Text, {}, {}, true, 0xC00000},
        {"imported text colour of the cursor", ColourTarget::Text, {}, hex(0xFF0000), true, 0xFF0000},
        {"imported fill of the cursor", ColourTarget::Fill, {}, hex(0x00B050), true, 0x00B050},
        {"armed before the cursor's", ColourTarget::Text, hex(0x7030A0), hex(0xFF0000), true, 0x7030A0},
        {"no selection: no cursor colour", ColourTarget::Fill, {}, hex(0x00B050), false, 0xFFFF00},
    };
    for (const Case& c : cases) {
        Workbook wb = book();
        if (c.target == ColourTarget::Text) import_colours(wb, c.imported, {});
        else import_colours(wb, {}, c.imported);
        if (c.selection) wb.selection = Selection{0, 0, 1, 1};
        (c.target == ColourTarget::Text ? wb.armed_text_colour : wb.armed_fill_colour) = c.armed;
        // The other target is armed: the button shows its own target's colour.
        wb.armed_colour_target = c.target == ColourTarget::Text ? ColourTarget::Fill : ColourTarget::Text;
        // Without a selection the imported 0x00B050 is passed over and the fill fallback 0xFFFF00
        // shows.
        EXPECT_EQ(target_button_colour(wb, c.target), hex(c.shown)) << c.what;
    }
    char hover[160];
    target_button_hover(ColourTarget::Fill, hex(0xFFFF00), hover, sizeof hover);
    EXPECT_STREQ(hover, "Apply fill to the selection (#FFFF00) — chips and palettes land on the armed target");
    // Small digits check the formatting: each channel is padded to two uppercase digits, so
    // 0x0a0b0c reads #0A0B0C and not #ABC.
    target_button_hover(ColourTarget::Text, hex(0x0a0b0c), hover, sizeof hover);
    EXPECT_STREQ(hover, "Apply text colour to the selection (#0A0B0C) — chips and palettes land on the armed target");
}
