// The "Chart" window in the headless rig: its place, the rows per kind, the
// check boxes' starting values, the category buttons, linking, combo series
// and deleting.
#include <gtest/gtest.h>

#include <cmath>

#include "app/gui/frame_steps.h"
#include "charts/chart_ops.h"
#include "imgui_internal.h"
#include "model/sheet.h"
#include "support/gui/gui_rig.h"

namespace {

ChartSeries series(std::vector<double> values) {
    ChartSeries s;
    s.values = std::move(values);
    return s;
}

Workbook with_chart(ChartKind kind, std::vector<std::vector<double>> values = {{-3, -1, -2}}) {
    Workbook wb = new_workbook_record();
    wb.sheets = {new_sheet("Sheet1", 10, 5)};
    set_cell_from_input(wb.sheets[0], 0, 0, "Revenue");
    Chart chart = new_chart(kind);
    for (auto& v : values) chart.series.push_back(series(v));
    chart.rect = ChartRect{10, 10, 410, 310};
    wb.sheets[0].charts.push_back(chart);
    wb.grid_ui.selected_chart = 0;
    return wb;
}

// The window as drawn, then made tall enough that every row is on screen.
void draw_tall(Workbook& wb, GuiHost& h) {
    chart_editor_window(wb, h);
    ImGui::SetWindowSize("Chart", ImVec2(290, 1250));
}

struct Window {
    ImVec2 pos, size;
};

// The nth widget after the label `after` that has this kind.
int index_after(const GuiRig& rig, const std::string& after, GuiWidgetKind kind) {
    const auto& w = rig.recorder.widgets;
    for (size_t i = 0; i < w.size(); ++i)
        if (w[i].label == after)
            for (size_t j = i + 1; j < w.size(); ++j)
                if (w[j].kind == kind) return (int)j;
    return -1;
}

// Clicks the widget at a recorder index through its label and rank among equal labels.
bool click_index(GuiRig& rig, int index) {
    if (index < 0) return false;
    const std::string label = rig.recorder.widgets[index].label;
    int nth = 0;
    for (int i = 0; i < index; ++i) nth += rig.recorder.widgets[i].label == label;
    return rig.click(label, nth);
}

}  // namespace

TEST(ChartEditorWindow, FirstPlaceAndRowsPerKind) {
    Workbook wb = with_chart(ChartKind::Pie);
    Window win;
    GuiRig rig([&](GuiHost& h) {
        chart_editor_window(wb, h);
        if (ImGuiWindow* w = ImGui::FindWindowByName("Chart")) win = Window{w->Pos, w->Size};
    });
    rig.frame(2);
    EXPECT_EQ(win.pos.x, 1280 - 300);
    EXPECT_EQ(win.pos.y, 110);
    EXPECT_EQ(win.size.x, 290);
    EXPECT_EQ(win.size.y, 560);
    EXPECT_TRUE(rig.find("Type") && rig.find("Pie"));
    EXPECT_TRUE(rig.find("Delete chart"));
    EXPECT_TRUE(rig.find("Click a part on the chart to edit it here."));
    EXPECT_TRUE(rig.find("Drag to move \xC2\xB7 drag any edge or corner to resize"));
    EXPECT_TRUE(rig.find("1 series \xC2\xB7 3 points"));
    for (const char* absent : {"Series colours", "Y min", "Y max", "X title", "Value-axis gridlines", "Hole", "Filled"})
        EXPECT_FALSE(rig.find(absent)) << absent;
    wb.sheets[0].charts[0].kind = ChartKind::Doughnut;
    rig.frame();
    EXPECT_TRUE(rig.find("Hole"));
    EXPECT_FALSE(rig.find("Series colours"));
    wb.sheets[0].charts[0].kind = ChartKind::Radar;
    rig.frame();
    EXPECT_TRUE(rig.find("Filled") && rig.find("Series colours"));
    EXPECT_FALSE(rig.find("Y max"));
    EXPECT_TRUE(rig.find("Series 1")) << "an unnamed series by its number";
}

// A zoom makes the main window smaller in points: the "Chart" window moves back inside
// it, and is made smaller when it does not fit; a window inside stays where it is.
TEST(ChartEditorWindow, KeptInsideTheMainWindowAfterAZoom) {
    Workbook wb = with_chart(ChartKind::Column);
    Window win;
    GuiRig rig([&](GuiHost& h) {
        chart_editor_window(wb, h);
        if (ImGuiWindow* w = ImGui::FindWindowByName("Chart")) win = Window{w->Pos, w->Size};
    });
    rig.frame(2);
    ASSERT_EQ(win.pos.x, 980);
    ImGui::SetCurrentContext(rig.host.imgui);
    ImGui::GetIO().DisplaySize = ImVec2(1280 / 1.5f, 800 / 1.5f);  // what a zoom to 150 % leaves
    rig.frame(2);
    EXPECT_GE(win.pos.x, 0);
    EXPECT_GE(win.pos.y, 0);
    EXPECT_LE(win.pos.x + win.size.x, 1280 / 1.5f + 0.5f);
    EXPECT_LE(win.pos.y + win.size.y, 800 / 1.5f + 0.5f);
    EXPECT_EQ(win.size.x, 290) << "wide enough still";
    ImGui::GetIO().DisplaySize = ImVec2(1280, 800);  // back to 100 %: it stays where it was put
    Window before = win;
    rig.frame(2);
    EXPECT_EQ(win.pos.x, before.pos.x);
    EXPECT_EQ(win.pos.y, before.pos.y);
}

TEST(ChartEditorWindow, AxisBoundsAndLayout) {
    Workbook wb = with_chart(ChartKind::Column);
    wb.selected_chart_part = CHART_PART_LEGEND;
    Chart& chart = wb.sheets[0].charts[0];
    chart.legend_offset = ChartPoint{0.2f, 0.3f};
    chart.legend_scale = 2;
    chart.title_offset = ChartPoint{0.5f, 0.5f};
    GuiRig rig([&](GuiHost& h) { draw_tall(wb, h); }, 1280, 1400);
    rig.frame(2);
    EXPECT_TRUE(rig.find("Legend"));
    ASSERT_TRUE(click_index(rig, index_after(rig, "Y max", GuiWidgetKind::Checkbox)));
    EXPECT_EQ(chart.value_axis_max, 1.0) << "all negative";
    ASSERT_TRUE(click_index(rig, index_after(rig, "Y min", GuiWidgetKind::Checkbox)));
    EXPECT_EQ(chart.value_axis_min, 0.0);
    ASSERT_TRUE(rig.click("Reset layout"));
    EXPECT_FALSE(chart.legend_offset);
    EXPECT_EQ(chart.legend_scale, 1);
    EXPECT_TRUE(chart.title_offset) << "only the legend's";
}

TEST(ChartEditorWindow, CategoriesLinksComboAndDelete) {
    Workbook wb = with_chart(ChartKind::Combo, {{1, 2}, {3, 4}});
    Chart* chart = &wb.sheets[0].charts[0];
    EXPECT_EQ(chart->series[0].combo_kind, ComboSeriesKind::Chart);
    GuiRig rig([&](GuiHost& h) { draw_tall(wb, h); }, 1280, 1400);
    rig.frame(2);
    EXPECT_EQ(chart->series[0].combo_kind, ComboSeriesKind::Column) << "3 is held as 0 once shown";
    EXPECT_TRUE(rig.find("Combo series"));
    EXPECT_TRUE(rig.find("Current: 1, 2, 3\xE2\x80\xA6 (auto)"));
    EXPECT_FALSE(rig.find("Reset"));
    const GuiRecordedWidget* use = rig.find("Use selection");
    ASSERT_TRUE(use);
    EXPECT_FALSE(use->enabled);
    EXPECT_EQ(use->hover_text, "Fill from the cells selected on the sheet, and apply");

    // "2nd axis" brings the "Y2 title" row.
    EXPECT_FALSE(rig.find("Y2 title"));
    ASSERT_TRUE(rig.click("2nd axis", 1));
    EXPECT_TRUE(chart->series[1].secondary_axis);
    rig.frame();
    EXPECT_TRUE(rig.find("Y2 title"));

    // Use selection fills the field and applies.
    wb.last_selection = Selection{0, 0, 1, 0};
    rig.frame();
    ASSERT_TRUE(rig.click("Use selection"));
    EXPECT_EQ(wb.category_range_text, "A1:A2");
    EXPECT_EQ(chart->category_labels, (std::vector<std::string>{"Revenue", ""}));
    rig.frame();
    EXPECT_TRUE(rig.find("Current: A1:A2"));
    ASSERT_TRUE(rig.click("Reset"));
    EXPECT_EQ(chart->category_labels, (std::vector<std::string>{"1", "2"}));

    // The link button links the title to the selection's top-left cell.
    const char* link = "\xF0\x9F\x94\x97";
    EXPECT_FALSE(rig.find(link)->enabled) << "no selection";
    wb.selection = Selection{0, 0, 2, 2};
    rig.frame();
    EXPECT_EQ(rig.find(link)->hover_text, "Link to the selected cell (updates live)");
    ASSERT_TRUE(rig.click(link));
    EXPECT_EQ(chart->title, "Revenue");
    rig.frame();
    EXPECT_TRUE(rig.find("= A1"));
    EXPECT_EQ(rig.find("Unlink")->hover_text, "Stop tracking the cell");
    ASSERT_TRUE(rig.click("Unlink"));
    EXPECT_FALSE(chart->title_link);
    EXPECT_EQ(chart->title, "Revenue");

    ASSERT_TRUE(rig.click("Delete chart"));
    EXPECT_TRUE(wb.sheets[0].charts.empty());
    EXPECT_FALSE(wb.grid_ui.selected_chart);
    rig.frame();
    EXPECT_FALSE(rig.find("Delete chart")) << "the window is gone";
}
