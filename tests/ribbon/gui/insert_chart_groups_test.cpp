// The Insert tab's "Recommended ▾" menu and chart gallery in the headless rig:
// enabled states, hover texts and previews, and the insertion after the groups.
#include <gtest/gtest.h>

#include "model/sheet.h"
#include "ribbon/gui/ribbon_frame.h"
#include "ribbon/ribbon_tabs.h"
#include "support/gui/gui_rig.h"

namespace {

// Covers inserting charts from the ribbon, with and without selected data. Each test builds the
// same small table, draws the ribbon over it and looks widgets up by label. A click adds a chart
// to the sheet and makes it the selected one, so the tests read both the chart list and the
// selection. Kind names can appear twice while the recommended list is open, which makes the draw
// order matter.
const char* const RECOMMENDED = "Recommended \xE2\x96\xBE";
const char* const KINDS[] = {"Column", "Bar", "Line", "Pie", "Area", "Scatter", "Doughnut", "Radar", "Bubble", "Stock", "Combo"};

void draw(Workbook& wb, GuiHost& host) {
    GuiPanelFrame frame;
    gui_begin_top_panel(host, "##ribbon", frame);
    ribbon_host(wb, host);
    gui_end_panel(host);
}

// Labels in A1:A5, two series of five numbers in B and C, A1:C5 selected.
Workbook insert_tab(bool with_selection) {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    wb.ribbon_tab = RIBBON_TAB_INSERT;
    for (uint64_t r = 0; r < 5; ++r) {
        // Row index 2, for example, holds q3, 3 and 8: one series rises while the other falls.
        set_cell_from_input(wb.sheets[0], r, 0, "q" + std::to_string(r + 1));
        set_cell_from_input(wb.sheets[0], r, 1, std::to_string(r + 1));
        set_cell_from_input(wb.sheets[0], r, 2, std::to_string(10 - r));
    }
    if (with_selection) wb.selection = Selection{0, 0, 4, 2};
    return wb;
}

}  // namespace

TEST(InsertChartGroups, DisabledWithoutASelection) {
    Workbook wb = insert_tab(false);
    GuiRig rig([&](GuiHost& h) { draw(wb, h); });
    rig.frame(3);
    const GuiRecordedWidget* rec = rig.find(RECOMMENDED);
    ASSERT_TRUE(rec);
    EXPECT_FALSE(rec->enabled);
    EXPECT_EQ(rec->hover_text, "Best-fit chart types for the selected data");
    for (const char* k : KINDS) {
        const GuiRecordedWidget* b = rig.find(k);
        ASSERT_TRUE(b) << k;
        EXPECT_FALSE(b->enabled) << k;
    }
    EXPECT_EQ(rig.find("Scatter")->hover_text, "Insert a Scatter chart from the selected range");
    // This passes whether the rig refuses a click on a disabled button or delivers it without
    // effect; only a click that adds a chart fails.
    EXPECT_FALSE(rig.click("Doughnut") && !wb.sheets[0].charts.empty());
    EXPECT_TRUE(wb.sheets[0].charts.empty());
}

TEST(InsertChartGroups, PreviewsAndInsertion) {
    Workbook wb = insert_tab(true);
    GuiRig rig([&](GuiHost& h) { draw(wb, h); });
    rig.frame(3);
    ASSERT_TRUE(rig.find(RECOMMENDED)->enabled);
    const GuiRecordedWidget* scatter = rig.find("Scatter");
    ASSERT_TRUE(scatter && scatter->enabled);
    EXPECT_EQ(scatter->hover_text, "") << "data detected: the popup instead";
    // The preview belongs to hovering, so the pointer rests on the button's centre and no click is
    // made.
    rig.mouse_move((scatter->rect.x0 + scatter->rect.x1) / 2, (scatter->rect.y0 + scatter->rect.y1) / 2);
    rig.frame(2);
    EXPECT_TRUE(rig.find("Insert a Scatter chart")) << "the popup's line above the preview";

    // The recommended list: two series of five → Column, Bar, Line, Area.
    ASSERT_TRUE(rig.click(RECOMMENDED));
    rig.frame();
    // One match is the gallery button, the other the item in the open list.
    for (const char* k : {"Column", "Bar", "Line", "Area"}) EXPECT_EQ(rig.count(k), 2) << k << ": in the list too";
    EXPECT_EQ(rig.count("Pie"), 1) << "not recommended";
    ASSERT_TRUE(rig.click("Bar", 0));  // the list is drawn before the gallery
    ASSERT_EQ(wb.sheets[0].charts.size(), 1u);
    EXPECT_EQ(wb.sheets[0].charts[0].kind, ChartKind::Bar);
    rig.frame();
    EXPECT_EQ(rig.count("Bar"), 1) << "the click closed the menu";

    ASSERT_TRUE(rig.click("Doughnut"));
    ASSERT_EQ(wb.sheets[0].charts.size(), 2u);
    // The reference is used only up to the next click, which adds a chart and could move the
    // stored ones.
    const Chart& d = wb.sheets[0].charts[1];
    EXPECT_EQ(d.kind, ChartKind::Doughnut);
    EXPECT_EQ(d.data_labels, ChartDataLabels::Percentage);
    EXPECT_EQ(wb.grid_ui.selected_chart, 1u) << "the new chart is selected";
    EXPECT_EQ(wb.selected_chart_part, CHART_PART_WHOLE);

    ASSERT_TRUE(rig.click("Combo"));
    ASSERT_EQ(wb.sheets[0].charts.size(), 3u);
    const Chart& c = wb.sheets[0].charts[2];
    // Column A supplies the labels, so only B and C become series.
    ASSERT_EQ(c.series.size(), 2u);
    EXPECT_FALSE(c.series[0].secondary_axis);
    EXPECT_EQ(c.series[0].combo_kind, ComboSeriesKind::Column);
    // The first series stays as columns on the main axis; the second becomes a line on its own
    // axis.
    EXPECT_TRUE(c.series[1].secondary_axis);
    EXPECT_EQ(c.series[1].combo_kind, ComboSeriesKind::Line);
    EXPECT_EQ(wb.grid_ui.selected_chart, 2u);
}
