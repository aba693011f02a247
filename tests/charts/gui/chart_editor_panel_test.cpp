// The chart editor's text fields in the headless rig: texts longer than any fixed
// buffer are shown and stored whole, never cut inside a character.
#include <gtest/gtest.h>
#include <imgui.h>

#include "charts/chart_ops.h"
#include "charts/gui/chart_editor_panel.h"
#include "model/sheet.h"
#include "support/gui/gui_rig.h"

namespace {

struct TitleRig {
    Sheet sheet = new_sheet("Data", 10, 4);
    Chart chart = new_chart(ChartKind::Column);
    ChartEditorRequests requests;
    std::string categories;
    GuiRig rig;

    TitleRig()
        : rig([this](GuiHost& h) {
              ImGui::SetNextWindowPos(ImVec2(0, 0));
              ImGui::SetNextWindowSize(ImVec2(800, 600));
              ImGui::Begin("editor", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
              ChartEditorContext ctx;
              ctx.sheet = &sheet;
              ctx.chart = &chart;
              ctx.category_range_text = &categories;
              ctx.requests = &requests;
              cell_linked_text_row(h, ctx, "Title", 0);
              ImGui::End();
          }) {}
};

}  // namespace

// A title of 320 bytes with a two-byte character across byte 255, then one character
// typed at its end: the whole title and the new character are stored.
TEST(ChartEditorPanel, LongTextsAreKeptWhole) {
    const std::string title = std::string(254, 'a') + "\xC3\xA9" + std::string(64, 'b');
    for (const std::string& typed : {std::string("!"), std::string(300, 'c')}) {
        TitleRig t;
        t.chart.title = title;
        t.rig.frame(2);
        ASSERT_TRUE(t.rig.click("##text"));
        t.rig.key(GuiKey::End);
        t.rig.frame();
        t.rig.text(typed);
        t.rig.frame(2);
        ASSERT_TRUE(t.chart.title);
        EXPECT_EQ(t.chart.title->size(), title.size() + typed.size());
        EXPECT_EQ(*t.chart.title, title + typed);
    }
}
