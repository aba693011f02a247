// The View tab's groups in the headless rig: the theme drop-down and "Reset",
// the look installed only when the canvas style changed, the grid-line drop-down,
// the ribbon-tab switches and the memory/speed menu with its meters and effects.
#include <gtest/gtest.h>

#include "grid/grid_colours.h"
#include "platform/gui/ui_layout.h"
#include "ribbon/gui/perf_profile_gui.h"
#include "ribbon/gui/ribbon_groups.h"
#include "ribbon/gui/ribbon_frame.h"
#include "ribbon/gui/ribbon_host.h"
#include "ribbon/view_settings.h"
#include "ribbon/gui/view_groups.h"
#include "support/gui/gui_rig.h"

namespace {

void draw_ribbon(Workbook& wb, GuiHost& host) {
    gui_begin_top_panel(host, "##ribbon", GuiPanelFrame{});
    ribbon_host(wb, host);
    gui_end_panel(host);
}

Workbook on_view_tab() {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    wb.ribbon_tab = RIBBON_TAB_VIEW;
    return wb;
}

ImU32 u32(const Rgba& c) { return IM_COL32(c.r, c.g, c.b, c.a); }
ImU32 hex(uint32_t c) { return IM_COL32((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, 255); }

// The drop-down whose face shows `preview`: combos record no label of their own,
// so it is the Menu widget just before the first widget after it in the row.
const GuiRecordedWidget* combo_before(const GuiRig& rig, std::string_view next_label) {
    const GuiRecordedWidget* last_menu = nullptr;
    for (const GuiRecordedWidget& w : rig.recorder.widgets) {
        if (w.label == next_label) return last_menu;
        if (w.kind == GuiWidgetKind::Menu) last_menu = &w;
    }
    return nullptr;
}

bool click_rect(GuiRig& rig, GuiRect r) {
    rig.mouse_move((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
    rig.frame();
    ImGui::GetIO().MouseDown[0] = true;
    rig.frame();
    ImGui::GetIO().MouseDown[0] = false;
    rig.frame();
    rig.frame();  // a popup that just opened takes its place in the frame after
    return true;
}

}  // namespace

TEST(ViewGroups, ThemeDropDownAndReset) {
    Workbook wb = on_view_tab();
    GuiRig rig([&](GuiHost& h) { draw_ribbon(wb, h); });
    rig.frame(2);
    const GuiRecordedWidget* combo = combo_before(rig, "Reset");
    ASSERT_TRUE(combo);
    click_rect(rig, combo->rect);
    for (const char* name : {"Dark", "Light", "Midnight", "Sepia"}) EXPECT_TRUE(rig.find(name)) << name;
    EXPECT_TRUE(rig.find("Light")->selected);
    ASSERT_TRUE(rig.click("Dark"));
    rig.frame();
    EXPECT_EQ(wb.canvas_style.theme, UI_THEME_DARK);
    EXPECT_EQ(wb.canvas_style.background, rgb(0x1E, 0x1E, 0x1E));
    EXPECT_FALSE(rig.find("Midnight")) << "the drop-down closed";

    wb.canvas_style.background = rgb(10, 20, 30);
    wb.canvas_style.grid_line_style = GRID_LINES_DASHED;
    wb.canvas_style.striped_rows = false;
    ASSERT_TRUE(rig.click("Reset"));
    EXPECT_EQ(wb.canvas_style.background, rgb(0x1E, 0x1E, 0x1E));
    EXPECT_EQ(wb.canvas_style.grid_line_style, GRID_LINES_SOLID);
    EXPECT_TRUE(wb.canvas_style.striped_rows);
    EXPECT_EQ(wb.canvas_style.theme, UI_THEME_DARK);
}

TEST(ViewGroups, GridLinesAndStripes) {
    Workbook wb = on_view_tab();
    GuiRig rig([&](GuiHost& h) { draw_ribbon(wb, h); });
    rig.frame(2);
    EXPECT_TRUE(rig.find("Background"));
    EXPECT_TRUE(rig.find("Grid"));
    const GuiRecordedWidget* combo = combo_before(rig, "Striped");
    ASSERT_TRUE(combo);
    click_rect(rig, combo->rect);
    ASSERT_TRUE(rig.find("Solid"));
    EXPECT_TRUE(rig.find("Solid")->selected);
    ASSERT_TRUE(rig.click("None"));
    EXPECT_EQ(wb.canvas_style.grid_line_style, GRID_LINES_NONE);
    ASSERT_TRUE(rig.click("Striped"));
    EXPECT_FALSE(wb.canvas_style.striped_rows);
}

TEST(ViewGroups, LookInstalledOnlyWhenTheStyleChanged) {
    Workbook wb = on_view_tab();
    choose_ui_theme(wb.canvas_style, UI_THEME_DARK);
    GuiRig rig([&](GuiHost& h) { apply_canvas_style(h, wb); });
    rig.frame();
    ImGuiStyle& style = ImGui::GetStyle();
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_WindowBg]), hex(0x1E1E1E));
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_TableRowBgAlt]), hex(0x282828));
    EXPECT_GT(style.Colors[ImGuiCol_Text].x, 0.9f) << "the dark base's light text";
    ASSERT_TRUE(wb.applied_canvas_style);
    // Nothing changed: a colour set meanwhile stays.
    style.Colors[ImGuiCol_WindowBg] = ImVec4(1, 0, 0, 1);
    rig.frame();
    EXPECT_EQ(style.Colors[ImGuiCol_WindowBg].y, 0.0f);
    // Only "Striped" changed: installed again.
    wb.canvas_style.striped_rows = false;
    rig.frame();
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_WindowBg]), hex(0x1E1E1E));
    // Sepia is built on the light base.
    choose_ui_theme(wb.canvas_style, UI_THEME_SEPIA);
    wb.canvas_style.background.a = 128;
    rig.frame();
    EXPECT_LT(style.Colors[ImGuiCol_Text].x, 0.1f);
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_TableRowBgAlt]), IM_COL32(0xEC, 0xE4, 0xD0, 128));
}

TEST(ViewGroups, RibbonTabSwitches) {
    struct Case {
        const char* label;
        RibbonTab open;
        RibbonTab after;
    } cases[] = {{"Templates ribbon", RIBBON_TAB_TEMPLATES, RIBBON_TAB_HOME},
                 {"Templates ribbon", RIBBON_TAB_VIEW, RIBBON_TAB_VIEW},
                 {"Bloomberg ribbon", RIBBON_TAB_BLOOMBERG, RIBBON_TAB_HOME},
                 {"Bloomberg ribbon", RIBBON_TAB_FORMULAS, RIBBON_TAB_FORMULAS}};
    for (const Case& c : cases) {
        Workbook wb = on_view_tab();
        wb.ribbon_tab = c.open;
        RibbonFrameRequests requests;
        GuiRig rig([&](GuiHost& h) {
            gui_begin_central_panel(h, GuiPanelFrame{});
            templates_tab_toggle(h, wb, requests);
            bloomberg_tab_toggle(h, wb, requests);
            gui_end_panel(h);
        });
        rig.frame();
        const GuiRecordedWidget* box = rig.find(c.label);
        ASSERT_TRUE(box);
        EXPECT_TRUE(box->selected) << "ticked while shown";
        EXPECT_EQ(box->hover_text, std::string("Show or hide the ") + (c.label[0] == 'T' ? "Templates" : "Bloomberg") +
                                       " tab");
        ASSERT_TRUE(rig.click(c.label));
        EXPECT_EQ(wb.ribbon_tab, c.after) << c.label;
        EXPECT_TRUE(c.label[0] == 'T' ? wb.templates_tab_hidden : wb.bloomberg_tab_hidden);
        ASSERT_TRUE(rig.click(c.label));
        EXPECT_EQ(wb.ribbon_tab, c.after) << "ticking it again does not return";
        EXPECT_FALSE(c.label[0] == 'T' ? wb.templates_tab_hidden : wb.bloomberg_tab_hidden);
    }
}

TEST(ViewGroups, MeterToggle) {
    Workbook wb = on_view_tab();
    GuiRig rig([&](GuiHost& h) { draw_ribbon(wb, h); });
    rig.frame(2);
    const GuiRecordedWidget* meter = rig.find("Meter");
    ASSERT_TRUE(meter);
    EXPECT_EQ(meter->hover_text, "Show frame timing and force continuous repaint while visible.");
    ASSERT_TRUE(rig.click("Meter"));
    EXPECT_TRUE(wb.frame_timing.meter_on);
}

TEST(ViewGroups, MemoryMenu) {
    Workbook wb = on_view_tab();
    GuiRig rig([&](GuiHost& h) { draw_ribbon(wb, h); });
    rig.frame(2);
    const GuiRecordedWidget* button = rig.find("⚡ Balanced");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->hover_text, "Choose how Tessarolune trades memory for speed.");
    ASSERT_TRUE(rig.click("⚡ Balanced"));
    rig.frame();
    for (const char* name : {"Max speed", "Balanced", "Low memory", "Min memory"}) ASSERT_TRUE(rig.find(name)) << name;
    EXPECT_TRUE(rig.find("Balanced")->selected);
    EXPECT_GE(rig.find("Balanced")->rect.width(), 340);
    EXPECT_TRUE(rig.find("Open mode applies to the next file you open; cache trimming applies whenever a tab goes "
                         "to the background."));
    EXPECT_EQ(rig.count("Speed"), 4);
    EXPECT_EQ(rig.count("RAM saved"), 4);
    // The meters' 9 x 9 segments, block by block: Speed's five, then RAM saved's five.
    std::vector<const GuiRecordedPaint*> segments;
    for (const GuiRecordedPaint& p : rig.recorder.paints)
        if (p.kind == GuiPaintKind::FilledRect && p.rect.width() == 9 && p.rect.height() == 9) segments.push_back(&p);
    ASSERT_EQ(segments.size(), 40u);
    auto lit = [&](int block, int meter, uint32_t colour) {
        int n = 0;
        for (int i = 0; i < 5; i++) n += segments[block * 10 + meter * 5 + i]->colour == hex(colour);
        return n;
    };
    EXPECT_EQ(lit(1, 0, 0x0F766E), 4) << "Balanced: four Speed segments";
    EXPECT_EQ(lit(1, 1, 0x2E7DD1), 3) << "Balanced: three RAM saved segments";
    EXPECT_EQ(lit(0, 0, 0x0F766E), 5);
    EXPECT_EQ(lit(3, 1, 0x2E7DD1), 5);
    EXPECT_EQ(segments[1]->rect.x0 - segments[0]->rect.x0, 11);

    ASSERT_TRUE(rig.click("Min memory"));
    EXPECT_EQ(wb.perf_profile, PerfProfile::MinMemory);
    EXPECT_EQ(gui_animation_time(rig.host), 0.0f);
    EXPECT_FALSE(ImGui::GetStyle().AntiAliasedLines);
    EXPECT_FALSE(ImGui::GetStyle().AntiAliasedFill);
    EXPECT_TRUE(rig.host.drop_texture_data);
    rig.frame();
    EXPECT_FALSE(rig.find("Max speed")) << "the menu closed";
    ASSERT_TRUE(rig.click("⚡ Min memory"));
    rig.frame();
    ASSERT_TRUE(rig.click("Balanced"));
    EXPECT_EQ(wb.perf_profile, PerfProfile::Balanced);
    EXPECT_EQ(gui_animation_time(rig.host), GUI_STANDARD_ANIMATION_TIME);
    EXPECT_TRUE(ImGui::GetStyle().AntiAliasedLines);
    EXPECT_TRUE(ImGui::GetStyle().AntiAliasedFill);
    EXPECT_FALSE(rig.host.drop_texture_data);
    apply_perf_profile_to_gui(PerfProfile::LowMemory, rig.host);
    EXPECT_EQ(gui_animation_time(rig.host), 0.0f);
    EXPECT_TRUE(ImGui::GetStyle().AntiAliasedFill) << "Low memory keeps edge smoothing";
    EXPECT_TRUE(rig.host.drop_texture_data);
}
