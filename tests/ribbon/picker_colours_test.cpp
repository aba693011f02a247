// The keyboard colour popup's rules: where its cursor starts, how the arrows
// move it without wrapping, and what Escape, Delete and Enter do.
#include <gtest/gtest.h>

#include "model/format/cell_style.h"
#include "model/workbook.h"
#include "ribbon/colour_pick.h"
#include "ribbon/picker_colours.h"

namespace {

Rgba hex(uint32_t c) { return Rgba{(uint8_t)(c >> 16), (uint8_t)(c >> 8), (uint8_t)c, 255}; }

Workbook book() {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    wb.selection = Selection{0, 0, 0, 0};
    return wb;
}

}  // namespace

TEST(ColourPopup, TablesByIndex) {
    EXPECT_EQ(picker_colour_at(0), hex(0xFFFFFF));
    EXPECT_EQ(picker_colour_at(11), hex(0x7F7F7F));
    EXPECT_EQ(picker_colour_at(50), hex(0x7F7F7F));
    EXPECT_EQ(picker_colour_at(59), hex(0x265316));
    EXPECT_EQ(picker_colour_at(60), hex(0xC00000));
    EXPECT_EQ(picker_colour_at(63), hex(0xFFFF00));
    EXPECT_EQ(picker_colour_at(69), hex(0x7030A0));
    EXPECT_EQ(picker_colour_at(500), hex(0x7030A0)) << "above 69 as 69";
    EXPECT_EQ(picker_automatic_colour(ColourTarget::Fill), hex(0xFFFFFF));
    EXPECT_EQ(picker_automatic_colour(ColourTarget::Text), hex(0x000000));
}

TEST(ColourPopup, OpensOnTheCursorCellsColour) {
    Workbook wb = book();
    wb.colour_popup_cursor = 33;
    open_colour_popup(wb, ColourTarget::Fill);
    EXPECT_EQ(wb.colour_popup_cursor, 0u) << "no fill";
    EXPECT_EQ(wb.colour_popup_target, ColourTarget::Fill);
    set_selection_colour(wb, 0, 0, 0, 0, ColourTarget::Fill, hex(0xFFFF00));
    open_colour_popup(wb, ColourTarget::Fill);
    EXPECT_EQ(wb.colour_popup_cursor, 63u);
    set_selection_colour(wb, 0, 0, 0, 0, ColourTarget::Text, hex(0x7F7F7F));
    open_colour_popup(wb, ColourTarget::Text);
    EXPECT_EQ(wb.colour_popup_cursor, 11u) << "the first of two equal swatches";
    EXPECT_EQ(wb.armed_colour_target, ColourTarget::Text);
}

TEST(ColourPopup, ArrowsStopAtTheEdges) {
    struct Case {
        uint32_t from;
        ColourPopupKeys keys;
        uint32_t to;
    };
    ColourPopupKeys up, down, left, right, left_right;
    up.up = true;
    down.down = true;
    left.left = true;
    right.right = true;
    left_right.left = left_right.right = true;
    const Case cases[] = {{0, up, 0},     {0, left, 0},   {9, right, 9},       {55, down, 65}, {65, down, 65},
                          {62, up, 52},   {0, left_right, 1}, {75, up, 59},   {69, right, 69}, {60, left, 60}};
    Workbook wb = book();
    for (const Case& c : cases) {
        wb.colour_popup_cursor = c.from;
        ColourPopupAction a = colour_popup_keys(wb, c.keys);
        EXPECT_EQ(a.kind, ColourPopupAction::Kind::None);
        EXPECT_EQ(wb.colour_popup_cursor, c.to) << "from " << c.from;
    }
}

TEST(ColourPopup, EscapeFirstThenRemoveBeforeEnter) {
    Workbook wb = book();
    wb.colour_popup_cursor = 60;
    ColourPopupKeys k;
    k.enter = true;
    ColourPopupAction a = colour_popup_keys(wb, k);
    EXPECT_EQ(a.kind, ColourPopupAction::Kind::Apply);
    EXPECT_EQ(a.colour, hex(0xC00000));
    k.remove = true;
    EXPECT_EQ(colour_popup_keys(wb, k).kind, ColourPopupAction::Kind::Remove);
    k.escape = true;
    k.down = true;
    EXPECT_EQ(colour_popup_keys(wb, k).kind, ColourPopupAction::Kind::Close);
    EXPECT_EQ(wb.colour_popup_cursor, 60u) << "Escape stops everything else";
}
