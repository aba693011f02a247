// The program's fonts in an ImGui atlas built headless: one font per distinct
// chain, the faces fontconfig substitutes, symbols and pictograph stand-ins.
#include "grid/gui/fonts.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include "grid/cell_style_resolve.h"
#include "platform/gui/gui_glyphs.h"
#include "support/gui/gui_rig.h"

namespace {

float advance(ImFont* f, ImWchar c) {
    const ImFontGlyph* g = f->FindGlyphNoFallback(c);
    return g ? g->AdvanceX : -1;
}

}  // namespace

TEST(Fonts, RegisteredFamiliesAndGlyphs) {
    GuiRig rig([](GuiHost&) {});
    uint64_t before = font_registration_count();
    register_fonts(rig.host, {7, 5, 20});
    EXPECT_EQ(font_registration_count(), before + 1);
    EXPECT_TRUE(table_fonts_installed());
    EXPECT_FALSE(rig.host.host_font);
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    EXPECT_TRUE(atlas.IsBuilt());

    // Every table family resolves to a font of this atlas.
    for (uint16_t id = 0; id < 15; id++)
        for (bool bold : {false, true}) EXPECT_TRUE(atlas.Fonts.contains(table_font(table_font_family_name(true, id, bold))));
    ImFont* calibri = table_font("TessaroluneTableCalibri");
    ImFont* courier = table_font("TessaroluneTableCourier");
    ImFont* arial = table_font("TessaroluneTableArial");
    EXPECT_NE(calibri, courier);
    EXPECT_NE(calibri, table_font("TessaroluneTableCalibriBold")) << "bold is a face of its own";
    EXPECT_EQ(table_font("TessaroluneTableGeorgia"), arial) << "an unloaded face shares Arial's chain";
    EXPECT_EQ(table_font(table_font_family_name(true, 20, false)), calibri) << "id 20 is Calibri";
    // Courier New's substitute is monospaced, Calibri's is not.
    EXPECT_FLOAT_EQ(advance(courier, 'i'), advance(courier, 'W'));
    EXPECT_LT(advance(calibri, 'i'), advance(calibri, 'W'));

    // The interface font: symbols from the symbol font, pictographs as stand-ins.
    ImFont* ui = ImGui::GetIO().FontDefault;
    ASSERT_TRUE(ui);
    for (ImWchar c : {0x25C6, 0x25BE, 0x27F3, 0x26A1, 0x25CF, 0x26A0, 0x03A3, 0x2212, 0x2715, 0x2728, 0x23F9})
        EXPECT_GT(advance(ui, c), 0) << std::hex << c;
    // The subscript digits of labels such as "CO₂", in the interface and the cells.
    for (ImWchar c = 0x2080; c <= 0x2089; c++) {
        EXPECT_GT(advance(ui, c), 0) << std::hex << c;
        EXPECT_GT(advance(calibri, c), 0) << std::hex << c;
    }
    for (int i = 0; i < GUI_PICTOGRAPH_COUNT; i++) EXPECT_GT(advance(ui, GUI_PICTOGRAPHS[i].stand_in), 0) << i;
    EXPECT_GT(advance(monospace_font(), GUI_PICTOGRAPHS[0].stand_in), 0);
    EXPECT_GT(rig.host.text_gamma, 0.29f);

    // A change of the body size builds the fonts again, between frames.
    uint64_t gen = rig.host.font_generation;
    gui_scale_text_styles(rig.host, 1.5f);
    rig.frame();
    EXPECT_EQ(font_registration_count(), before + 2);
    EXPECT_GT(rig.host.font_generation, gen);
    EXPECT_TRUE(table_fonts_installed());
}
