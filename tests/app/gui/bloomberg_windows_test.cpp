// The market-data windows as frame steps in the headless rig: shown only while open,
// their titles and sizes, no stand-in left, the close button, and the texts
// surviving a close.
#include <gtest/gtest.h>

#include "app/gui/frame_steps.h"
#include "bloomberg/bloomberg_windows.h"
#include "imgui_internal.h"
#include "platform/repaint.h"
#include "platform/stand_in_log.h"
#include "support/gui/gui_rig.h"

namespace {

struct LogScope {
    StandInLog log;
    LogScope() { g_stand_in_log = &log; }
    ~LogScope() { g_stand_in_log = nullptr; }
};

// ImGui finds a window by its whole name, so the double spaces and the dot have to match exactly.
const char* const SEARCH_TITLE = "Find Fields  ·  FLDS";
const char* const BUILDER_TITLE = "Function Builder  ·  BDP / BDH";

void windows(Workbook& wb, GuiHost& host) {
    field_search_window(wb, host);
    function_builder_window(wb, host);
}

// Presses and releases the window's close button, as a user's click would.
void click_close(GuiRig& rig, const char* title) {
    ImGuiWindow* w = ImGui::FindWindowByName(title);
    // A failure here returns from this helper only; the calling test goes on.
    ASSERT_TRUE(w) << title;
    const ImGuiStyle& style = ImGui::GetStyle();
    // Aims at the button's centre: with x 100, width 580, padding 4 and a title bar 20 high, that
    // is 100 + 580 - 4 - 10 = 666.
    ImVec2 at(w->Pos.x + w->Size.x - style.FramePadding.x - w->TitleBarHeight() * 0.5f,
              w->Pos.y + w->TitleBarHeight() * 0.5f);
    ImGuiIO& io = ImGui::GetIO();
    rig.mouse_move(at.x, at.y);
    rig.frame();
    // Press and release each get a frame, because ImGui detects them by comparing the button with
    // the frame before.
    io.MouseDown[0] = true;
    rig.frame();
    io.MouseDown[0] = false;
    rig.frame();
}

}  // namespace

TEST(BloombergWindows, ShownWhileOpenWithTheirTitlesAndSizes) {
    LogScope scope;
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    GuiRig rig([&](GuiHost& h) { windows(wb, h); });
    rig.frame();
    EXPECT_TRUE(scope.log.calls.empty()) << "both closed";
    // Proves something only before the first opening, since ImGui keeps a window once it has been
    // created.
    EXPECT_FALSE(ImGui::FindWindowByName(SEARCH_TITLE));
    wb.field_search.open = true;
    wb.builder.open = true;
    rig.frame();
    EXPECT_TRUE(scope.log.calls.empty()) << "both contents are real";
    ImGuiWindow* search = ImGui::FindWindowByName(SEARCH_TITLE);
    ImGuiWindow* builder = ImGui::FindWindowByName(BUILDER_TITLE);
    ASSERT_TRUE(search && builder);
    EXPECT_EQ(search->Size.x, 580);
    EXPECT_EQ(search->Size.y, 460);
    EXPECT_EQ(builder->Size.x, 560);
    EXPECT_EQ(builder->Size.y, 420);
}

TEST(BloombergWindows, CloseButtonClearsOpenAndTheTextsStay) {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    wb.field_search.open = true;
    wb.field_search.security = "IBM US Equity";
    wb.field_search.search_text = "price";
    GuiRig rig([&](GuiHost& h) { windows(wb, h); });
    rig.frame();
    click_close(rig, SEARCH_TITLE);
    EXPECT_FALSE(wb.field_search.open);
    EXPECT_EQ(wb.field_search.security, "IBM US Equity");
    // Reopens through the command instead of the flag, to show that it leaves the security and
    // search text alone.
    bbg_open_field_search(wb);  // "Find Fields" again
    rig.frame();
    EXPECT_TRUE(wb.field_search.open);
    EXPECT_EQ(wb.field_search.security, "IBM US Equity");
    EXPECT_EQ(wb.field_search.search_text, "price");

    wb.builder.open = true;
    wb.builder.field = "PX_LAST";
    rig.frame();
    click_close(rig, BUILDER_TITLE);
    EXPECT_FALSE(wb.builder.open);
    EXPECT_TRUE(wb.field_search.open) << "only the one clicked closes";
    EXPECT_EQ(wb.builder.field, "PX_LAST");
}

TEST(BloombergWindows, ATypedSecurityAsksForAnotherFrame) {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    wb.field_search.open = true;
    GuiRig rig([&](GuiHost& h) { windows(wb, h); });
    rig.frame();
    wb.field_search.security = "IBM";
    // Clears any deadline left by the first frame, so the one found below must come from the frame
    // that sees the new security.
    rig.host.repaint->deadline_ns = REPAINT_NONE;
    rig.frame();
    EXPECT_EQ(wb.field_search.last_security, "IBM");
    EXPECT_NE(rig.host.repaint->deadline_ns.load(), REPAINT_NONE);
}
