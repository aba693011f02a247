// The status bar in the headless rig: the message with its colour, the items from
// the right edge, the statistics' labels, the zoom buttons and the AI switch.
#include <gtest/gtest.h>

#include "model/sheet.h"
#include "model/undo.h"
#include "ribbon/gui/ribbon_frame.h"
#include "ribbon/status_bar_text.h"
#include "support/gui/gui_rig.h"

namespace {

void draw(Workbook& wb, GuiHost& host) {
    gui_begin_bottom_panel(host, "##status_bar", GuiPanelFrame{});
    status_bar(wb, host);
    gui_end_panel(host);
}

Workbook with_sheet() {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    return wb;
}

ImU32 text_colour(const GuiRig& rig, const std::string& text) {
    for (const GuiRecordedPaint& p : rig.recorder.paints)
        if (p.kind == GuiPaintKind::Text && p.text == text) return p.colour;
    ADD_FAILURE() << "no text " << text;
    return 0;
}

const char* const STATS[] = {"Sum: 3", "Avg: 1.5", "Count: 2", "Min: 1", "Max: 2"};

}  // namespace

TEST(StatusBar, MessageChoiceAndColours) {
    Workbook none = new_workbook_record();
    GuiRig rig([&](GuiHost& h) { draw(none, h); });
    rig.frame();
    EXPECT_TRUE(rig.find("Ready"));
    Workbook wb = with_sheet();
    GuiRig rig2([&](GuiHost& h) { draw(wb, h); });
    rig2.frame();
    EXPECT_TRUE(rig2.find(k_status_key_hints));
    EXPECT_FALSE(rig2.find("Ready"));
    wb.status_line = k_edit_too_large_status;
    rig2.frame();
    std::string status = std::string("◆  ") + k_edit_too_large_status;
    ASSERT_TRUE(rig2.find(status));
    EXPECT_EQ(text_colour(rig2, status), IM_COL32(0x6E, 0x56, 0xCF, 255));
    wb.error_notice = "Save failed: disk full";
    rig2.frame();
    EXPECT_TRUE(rig2.find("⚠  Save failed: disk full"));
    EXPECT_EQ(text_colour(rig2, "⚠  Save failed: disk full"), IM_COL32(0xFF, 0x80, 0x80, 255));
    EXPECT_FALSE(rig2.find(status)) << "only the notice shows";
}

TEST(StatusBar, RightSideOrderAndStatistics) {
    Workbook wb = with_sheet();
    wb.sheets[0].grid[0][0] = Cell::make_number(1);
    wb.sheets[0].grid[1][0] = Cell::make_number(2);
    wb.sheets[0].grid[2][0] = Cell::make_text("x");
    wb.selection = Selection{0, 0, 2, 0};
    GuiRig rig([&](GuiHost& h) { draw(wb, h); });
    rig.frame(3);  // the panel takes its content's height from the frame before
    // Left to right: statistics, version tag, AI switch, minus, plus, zoom at the right edge.
    std::vector<std::string> order(std::begin(STATS), std::end(STATS));
    for (const char* s : {"◆ Tessarolune v0.1", "🤖 AI", "−", "+", "100%"}) order.push_back(s);
    float x = -1;
    for (const std::string& label : order) {
        const GuiRecordedWidget* w = rig.find(label);
        ASSERT_TRUE(w) << label;
        EXPECT_GT(w->rect.x0, x) << label;
        x = w->rect.x0;
    }
    EXPECT_NEAR(rig.find("100%")->rect.x1, 1280 - 8, 1.0);
    EXPECT_EQ(rig.find("🤖 AI")->hover_text, "Toggle the AI assistant panel");
    EXPECT_EQ(rig.find("+")->hover_text, "Zoom in");
    EXPECT_EQ(rig.find("−")->hover_text, "Zoom out");
    EXPECT_EQ(rig.find("100%")->hover_text, "Zoom (Ctrl+scroll) — click to reset to 100%");
    // Every item on one row, centred on the same line.
    float mid = (rig.find("100%")->rect.y0 + rig.find("100%")->rect.y1) / 2;
    for (const std::string& label : order) {
        const GuiRecordedWidget* w = rig.find(label);
        EXPECT_NEAR((w->rect.y0 + w->rect.y1) / 2, mid, 1.0) << label;
    }

    // Only texts: no statistics and no separator of theirs.
    auto lines = [&] {
        int n = 0;
        for (const GuiRecordedPaint& p : rig.recorder.paints) n += p.kind == GuiPaintKind::Line;
        return n;
    };
    EXPECT_EQ(lines(), 3);
    wb.selection = Selection{2, 0, 2, 3};
    rig.frame();
    for (const char* s : STATS) EXPECT_FALSE(rig.find(s)) << s;
    EXPECT_EQ(lines(), 2);
    wb.selection = Selection{0, 0, 0, 0};
    rig.frame();
    EXPECT_FALSE(rig.find("Sum: 1")) << "one cell";
}

TEST(StatusBar, ZoomButtonsAndTheAiSwitch) {
    Workbook wb = with_sheet();
    GuiRig rig([&](GuiHost& h) { draw(wb, h); });
    rig.frame(3);  // the panel takes its content's height from the frame before
    rig.click("+");
    EXPECT_FLOAT_EQ(rig.host.zoom, 1.1f);
    rig.frame();
    EXPECT_TRUE(rig.find("110%"));
    rig.click("110%");
    EXPECT_EQ(rig.host.zoom, 1.0f);
    rig.host.zoom = 0.5f;
    rig.frame();
    rig.click("−");
    EXPECT_EQ(rig.host.zoom, 0.5f);
    rig.host.zoom = 4.0f;
    rig.frame();
    rig.click("+");
    EXPECT_EQ(rig.host.zoom, 4.0f);
    rig.frame();
    rig.click("400%");
    EXPECT_EQ(rig.host.zoom, 1.0f);

    rig.click("🤖 AI");
    EXPECT_TRUE(wb.chat.panel_open);
    rig.frame();
    rig.click("🤖 AI");
    EXPECT_FALSE(wb.chat.panel_open);
}

// The zoom label keeps one width, so "+" and "−" stay under the pointer: clicking one
// again and again keeps zooming, the label in whole percents.
TEST(StatusBar, ZoomButtonsStayWhereTheyAre) {
    Workbook wb = with_sheet();
    GuiRig rig([&](GuiHost& h) { draw(wb, h); });
    rig.frame(3);
    ASSERT_TRUE(rig.find("+") && rig.find("−"));
    const GuiRect plus = rig.find("+")->rect, minus = rig.find("−")->rect;
    const char* const labels[] = {"110%", "120%", "130%", "140%", "150%"};
    for (const char* label : labels) {
        ASSERT_TRUE(rig.click("+"));
        rig.frame();
        ASSERT_TRUE(rig.find(label)) << label;
        EXPECT_EQ(rig.find("+")->rect.x0, plus.x0) << label;
        EXPECT_EQ(rig.find("−")->rect.x0, minus.x0) << label;
    }
    for (int i = 0; i < 10; i++) ASSERT_TRUE(rig.click("−"));
    rig.frame();
    EXPECT_TRUE(rig.find("50%")) << rig.host.zoom;
    EXPECT_EQ(rig.find("+")->rect.x0, plus.x0);
    EXPECT_EQ(rig.find("−")->rect.x0, minus.x0);
}
