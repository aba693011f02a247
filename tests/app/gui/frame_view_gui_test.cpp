// The frame's view steps in the headless rig: Ctrl and the wheel zoom the GUI and
// the sheet, every tab switch installs that tab's look, and QX_FPS keeps the meter.
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/frame_meter.h"
#include "app/gui/app_frame.h"
#include "app/gui/workbook_frame.h"
#include "ribbon/view_settings.h"
#include "support/gui/gui_rig.h"

namespace {

std::unique_ptr<Workbook> sheet_workbook(UiTheme theme) {
    auto wb = std::make_unique<Workbook>(new_workbook_record());
    new_workbook(*wb);
    choose_ui_theme(wb->canvas_style, theme);
    return wb;
}

ImU32 window_fill() { return ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[ImGuiCol_WindowBg]); }

}  // namespace

TEST(FrameView, CtrlWheelZoomsTheGuiAndTheSheet) {
    auto wb = sheet_workbook(UI_THEME_LIGHT);
    GuiRig rig([&](GuiHost& h) { update_workbook_frame(*wb, h); });
    rig.frame();
    EXPECT_FLOAT_EQ(gui_zoom_factor(rig.host), 1.0f);
    rig.scroll(0, 3);  // no Ctrl: a scroll, not a zoom
    rig.frame();
    EXPECT_FLOAT_EQ(gui_zoom_factor(rig.host), 1.0f);
    rig.hold_modifiers(GUI_CTRL);
    for (int i = 0; i < 4; i++) rig.scroll(0, 5);  // one frame, far beyond 400 %
    rig.frame();
    rig.hold_modifiers(GUI_NO_MODS);
    EXPECT_FLOAT_EQ(gui_zoom_factor(rig.host), 4.0f);
    EXPECT_EQ(wb->sheets[0].zoom, 400);
    // Once the zoom stood still, the base font is baked at it and drawn in points.
    rig.frame(2);
    EXPECT_FLOAT_EQ(rig.host.font_raster_scale, 4.0f);
    EXPECT_FLOAT_EQ(ImGui::GetIO().FontGlobalScale, 0.25f);
    EXPECT_FLOAT_EQ(ImGui::GetFontSize(), gui_text_size(rig.host, GuiTextStyle::Body));
}

TEST(FrameView, EveryTabSwitchInstallsThatTabsLook) {
    App app;
    app.workbooks.push_back(sheet_workbook(UI_THEME_DARK));
    app.workbooks.push_back(sheet_workbook(UI_THEME_SEPIA));
    GuiRig rig([&](GuiHost& h) { update_app_frame(app, h); });
    rig.frame();
    EXPECT_EQ(window_fill(), IM_COL32(0x1E, 0x1E, 0x1E, 255));
    for (int round = 0; round < 2; round++) {
        activate_tab(app, 1);
        rig.frame();
        EXPECT_EQ(window_fill(), IM_COL32(0xF4, 0xEC, 0xD8, 255)) << round;
        activate_tab(app, 0);
        rig.frame();
        EXPECT_EQ(window_fill(), IM_COL32(0x1E, 0x1E, 0x1E, 255)) << round;
    }
}

TEST(FrameViewFps, UntickingTheMeterDoesNotLast) {
    if (!env_fps_overlay()) GTEST_SKIP() << "runs with QX_FPS set (the app_gui_fps test)";
    auto wb = sheet_workbook(UI_THEME_LIGHT);
    wb->ribbon_tab = RIBBON_TAB_VIEW;
    GuiRig rig([&](GuiHost& h) { update_workbook_frame(*wb, h); });
    rig.frame(2);
    const GuiRecordedWidget* meter = rig.find("Meter");
    ASSERT_TRUE(meter);
    EXPECT_TRUE(meter->selected);
    ASSERT_TRUE(rig.click("Meter"));
    rig.frame();
    EXPECT_TRUE(wb->frame_timing.meter_on);
    EXPECT_TRUE(rig.find("Meter")->selected);
}
