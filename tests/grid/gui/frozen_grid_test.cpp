// The frozen-pane road headless: its geometry and, in the rig, the split lines,
// headers, clicks and edits on frozen cells, labels, charts at the unfrozen
// origin cut at the scrolling region, a freeze far down the sheet, and long text
// spilling only in the scrolling region.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <cmath>

#include "charts/chart_ops.h"
#include "grid/frozen_geometry.h"
#include "grid/grid_geometry.h"
#include "grid/gui/sheet_grid.h"
#include "support/gui/gui_rig.h"

namespace {

struct FrozenRig {
    Workbook wb = new_workbook_record();
    GuiRig rig;
    FrozenRig() : rig([this](GuiHost& host) { body(host); }) { new_workbook(wb); }
    void body(GuiHost& host) {
        GuiPanelFrame frame;
        frame.margin = ImVec2(0, 0);
        gui_begin_central_panel(host, frame);
        GridEditOutputs out;
        draw_sheet_grid(host, wb, wb.sheets[0], nullptr, out);
        gui_end_panel(host);
    }
    Sheet& sheet() { return wb.sheets[0]; }
    int grey_lines(bool vertical, float at) const {
        int n = 0;
        for (const GuiRecordedPaint& p : rig.recorder.paints)
            if (p.kind == GuiPaintKind::Line && p.colour == IM_COL32(0x80, 0x80, 0x80, 255) && p.width == 1.5f &&
                (vertical ? p.points[0].x == at && p.points[1].x == at : p.points[0].y == at && p.points[1].y == at))
                n++;
        return n;
    }
    // Vertical grid lines along x (a cell's right edge) within [y0, y1].
    int lines_at_x(float x, float y0, float y1) const {
        int n = 0;
        for (const GuiRecordedPaint& p : rig.recorder.paints)
            n += p.kind == GuiPaintKind::Line && p.colour == IM_COL32(0xD8, 0xDE, 0xE8, 255) &&
                 std::fabs(p.points[0].x - (x - 1)) < 0.01f && p.points[0].y >= y0 - 0.6f && p.points[1].y <= y1;
        return n;
    }
    const GuiRecordedPaint* text(std::string_view t) const {
        for (const GuiRecordedPaint& p : rig.recorder.paints)
            if (p.kind == GuiPaintKind::Text && p.text == t) return &p;
        return nullptr;
    }
};

}  // namespace

TEST(FrozenGeometry, CapsAndPageSize) {
    Sheet s = new_sheet("S", 10, 5);
    s.frozen_rows = 1;
    FrozenLayout fl;
    frozen_layout(s, 800, 600, fl);
    EXPECT_EQ(fl.f, 1u);
    EXPECT_EQ(fl.g, 0u);
    EXPECT_FLOAT_EQ(fl.fh, 22);
    EXPECT_FLOAT_EQ(fl.fw, 0);
    EXPECT_FLOAT_EQ(fl.region_y0, 24 + 22);
    EXPECT_EQ(fl.rows_per_page, uint64_t((600 - 46) / 22));
    EXPECT_GE(fl.display_cols, 5u);
    // A hidden row 0 takes the table's pitch: the page stays positive.
    s.hidden_rows.assign(10, 0);
    s.hidden_rows[0] = 1;
    frozen_layout(s, 800, 600, fl);
    EXPECT_GE(fl.rows_per_page, 1u);
    EXPECT_EQ(fl.rows_per_page, uint64_t((600 - 24) / 22));
    // A freeze at row 1,000,000 lays out only the rows that fit.
    Sheet big = new_sheet("B", 10, 3);
    big.frozen_rows = 1000000;
    big.frozen_cols = 1;
    frozen_layout(big, 800, 600, fl);
    EXPECT_LE(fl.f, 600u / 18 + 1);
    EXPECT_FLOAT_EQ(fl.fh, 600 - 24);
    EXPECT_FLOAT_EQ(fl.visible_h, 1);
    EXPECT_DOUBLE_EQ(fl.full_fh, 22.0 * 1000000) << "charts count every frozen row";
    EXPECT_EQ(big.frozen_rows, 1000000u) << "the stored count stays";
}

TEST(FrozenGrid, OneFrozenRowKeepsTheTopRowAndSplitLines) {
    FrozenRig g;
    g.sheet().frozen_rows = 1;
    g.rig.frame(2);
    EXPECT_EQ(g.grey_lines(false, 24 + 22), 1) << "below the frozen row";
    EXPECT_EQ(g.grey_lines(true, 56), 1) << "right of the row headers";
    ASSERT_TRUE(g.text("A"));
    ASSERT_TRUE(g.text("1"));
    // Scrolled down, row 1 stays in place.
    for (int i = 0; i < 5; i++) g.rig.scroll(0, -5);
    g.rig.mouse_move(400, 300);
    g.rig.frame(3);
    const GuiRecordedPaint* one = g.text("1");
    ASSERT_TRUE(one);
    EXPECT_NEAR((one->rect.y0 + one->rect.y1) / 2, 24 + 11, 1);
}

TEST(FrozenGrid, LabelsPastTheStoredOnes) {
    FrozenRig g;
    g.sheet().frozen_cols = 1;
    g.sheet().column_labels[0] = "";
    g.rig.frame(2);
    EXPECT_FALSE(g.text("A")) << "a stored empty label shows nothing";
    // Column index 26 shows "AA" once the sheet has space for it.
    Sheet& s = g.sheet();
    s.column_widths.assign(30, 40);
    g.rig.frame(2);
    EXPECT_TRUE(g.text("AA"));
}

TEST(FrozenGrid, ClickSelectsAndDoubleClickEditsAFrozenCell) {
    FrozenRig g;
    g.sheet().frozen_rows = 2;
    g.sheet().frozen_cols = 1;
    g.rig.frame(2);
    ImVec2 b1(56 + 130 + 60, 24 + 11);  // B1: frozen row, scrolling column
    g.rig.mouse_move(b1.x, b1.y);
    g.rig.frame();
    ImGuiIO& io = ImGui::GetIO();
    io.MouseDown[0] = true;
    g.rig.frame();
    io.MouseDown[0] = false;
    g.rig.frame();
    ASSERT_TRUE(g.wb.selection);
    EXPECT_EQ(g.wb.selection->cursor_row, 0u);
    EXPECT_EQ(g.wb.selection->cursor_col, 1u);
    // A second click soon after: the edit opens in place.
    io.MouseDown[0] = true;
    g.rig.frame();
    io.MouseDown[0] = false;
    g.rig.frame(2);
    ASSERT_TRUE(g.wb.open_edit);
    EXPECT_EQ(g.wb.open_edit->row, 0u);
    EXPECT_EQ(g.wb.open_edit->col, 1u);
}

TEST(FrozenGrid, ChartAtTheUnfrozenOriginCutAtTheRegion) {
    FrozenRig g;
    Sheet& s = g.sheet();
    s.frozen_rows = 1;
    s.frozen_cols = 1;
    Chart ch = new_chart(ChartKind::Column);
    ch.rect = ChartRect{0, 0, 300, 200};  // anchored at A1
    s.charts.push_back(ch);
    g.rig.frame(3);
    // The chart's layer starts at the sheet origin, as if nothing were frozen; its
    // draw commands are cut at the scrolling region's top-left.
    ImGuiWindow* layer = nullptr;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (std::string_view(w->Name).find("chart_overlay") != std::string_view::npos) layer = w;
    ASSERT_TRUE(layer);
    EXPECT_NEAR(layer->Pos.x, 56 + 130, 1) << "the layer starts at the scrolling region";
    EXPECT_NEAR(layer->Pos.y, 24 + 22, 1);
    float min_x = 1e9f, min_y = 1e9f;
    for (const ImDrawVert& v : layer->DrawList->VtxBuffer) min_x = std::min(min_x, v.pos.x), min_y = std::min(min_y, v.pos.y);
    EXPECT_NEAR(min_x, 56, 2) << "the chart itself at A1's place";
    EXPECT_NEAR(min_y, 24, 2);
    for (const ImDrawCmd& cmd : layer->DrawList->CmdBuffer) {
        if (cmd.ElemCount == 0) continue;
        EXPECT_GE(cmd.ClipRect.x, 56 + 130 - 0.5f);
        EXPECT_GE(cmd.ClipRect.y, 24 + 22 - 0.5f);
    }
}

// Long text spills over empty neighbours in the scrolling region only: a frozen cell
// keeps its text to itself, so its empty neighbours keep their right grid lines.
TEST(FrozenGrid, OnlyScrollingCellsSpill) {
    FrozenRig g;
    g.wb.canvas_style.striped_rows = false;
    Sheet& s = g.sheet();
    s.frozen_rows = 1;
    s.frozen_cols = 2;
    std::string text(120, 'x');
    auto right = [](uint64_t c) { return 56 + 130.0f * float(c + 1); };
    auto top = [](uint64_t r) { return 24 + 22.0f * float(r); };
    struct Case {
        uint64_t row, col;  // the long text
        uint64_t neighbour; // the column whose right line is looked at
        int lines;          // 1: drawn (no spill), 0: covered
        const char* region;
    } cases[] = {
        {0, 0, 1, 1, "the corner"},
        {0, 3, 4, 1, "frozen row over scrolling columns"},
        {2, 0, 1, 1, "frozen column over scrolling rows"},
        {3, 2, 3, 0, "scrolling region"},
        {3, 2, 4, 0, "scrolling region, second column"},
    };
    for (const Case& c : cases) set_cell_from_input(s, c.row, c.col, text);
    set_cell_from_input(s, 3, 5, "7");  // the scrolling spill stops at F4
    g.rig.frame(2);
    for (const Case& c : cases)
        EXPECT_EQ(g.lines_at_x(right(c.neighbour), top(c.row), top(c.row) + 22), c.lines) << c.region;
    EXPECT_EQ(g.lines_at_x(right(5), top(3), top(3) + 22), 1) << "the number's own line";
    ASSERT_TRUE(g.text(text));
}
