// The arrows painted with the recording painter: line end short of the head, range
// box, coinciding centres, hidden rows, culling and the light colour.
#include <gtest/gtest.h>

#include "grid/grid_geometry.h"
#include "grid/gui/sheet_grid.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "support/gui/gui_rig.h"

namespace {

struct Painted {
    std::vector<GuiRecordedPaint> lines, rects;
};

Painted paint(const Sheet& sheet, const TraceArrowState& state, GuiRect clip, float min_row_pitch = 0) {
    Painted out;
    GuiRig rig([&](GuiHost& h) {
        gui_begin_central_panel(h, GuiPanelFrame{});
        paint_trace_arrows(h, sheet, state, ImVec2(100, 100), clip, min_row_pitch);
        gui_end_panel(h);
    });
    ImGui::StyleColorsLight();
    rig.frame();
    for (const GuiRecordedPaint& p : rig.recorder.paints) {
        if (p.kind == GuiPaintKind::Line) out.lines.push_back(p);
        if (p.kind == GuiPaintKind::Rect) out.rects.push_back(p);
    }
    return out;
}

TraceArrow arrow(CellKey from, CellKey to, std::optional<TraceRect> range = std::nullopt) {
    return TraceArrow{range, from, to, TraceDirection::Precedents};
}

}  // namespace

TEST(TraceArrowsPaint, LinesBoxesAndCulling) {
    Sheet sheet = new_sheet("S", 2000, 10);
    float w = chart_column_width(sheet, 0), h = chart_row_height(sheet, 0);
    TraceArrowState state;
    state.arrows.push_back(arrow({0, 0}, {0, 1}));                      // A1 -> B1
    state.arrows.push_back(arrow({0, 0}, {0, 0}, TraceRect{0, 0, 2, 0}));  // coinciding: the box only
    state.arrows.push_back(arrow({1500, 0}, {1600, 0}));                // far below the clip
    GuiRect clip{0, 0, 1280, 800};
    Painted p = paint(sheet, state, clip);
    ASSERT_EQ(p.lines.size(), 1u);
    const GuiRecordedPaint& line = p.lines[0];
    EXPECT_EQ(line.colour, IM_COL32(0x1F, 0x53, 0xC4, 255));
    EXPECT_FLOAT_EQ(line.width, 1.5f);
    EXPECT_NEAR(line.points[0].x, 100 + w / 2, 0.01);
    EXPECT_NEAR(line.points[0].y, 100 + h / 2, 0.01);
    EXPECT_NEAR(line.points[1].x, 100 + w * 1.5f - 0.6f * 7, 0.01) << "the line stops inside the head";
    ASSERT_EQ(p.rects.size(), 1u);
    EXPECT_NEAR(p.rects[0].rect.y1 - p.rects[0].rect.y0, 3 * h, 0.01);
    EXPECT_FLOAT_EQ(p.rects[0].width, 1.5f);

    // A hidden row: its edge, not its centre.
    sheet.hidden_rows.assign(3, 0);
    sheet.hidden_rows[2] = 1;
    TraceArrowState hidden;
    hidden.arrows.push_back(arrow({0, 0}, {2, 0}));
    Painted q = paint(sheet, hidden, clip);
    ASSERT_EQ(q.lines.size(), 1u);
    EXPECT_NEAR(q.lines[0].points[1].y, 100 + 2 * h - 0.6f * 7, 0.01);
}

// On rows the table draws 21 high, an arrow from A1 to A6 runs between those rows' centres.
TEST(TraceArrowsPaint, FollowTheRowsAsDrawn) {
    Sheet sheet = new_sheet("S", 20, 4);
    sheet.default_row_height = 18;
    TraceArrowState state;
    state.arrows.push_back(arrow({0, 0}, {5, 0}));
    Painted p = paint(sheet, state, GuiRect{0, 0, 1280, 800}, 21);
    ASSERT_EQ(p.lines.size(), 1u);
    EXPECT_NEAR(p.lines[0].points[0].y, 100 + 21 / 2.0f, 0.01);
    EXPECT_NEAR(p.lines[0].points[1].y, 100 + 5 * 21 + 21 / 2.0f - 0.6f * 7, 0.01);
}

// At the sheet's zoom the arrow runs between the centres of the rows as the grid draws them.
TEST(TraceArrowsPaint, FollowTheSheetsZoom) {
    Sheet sheet = new_sheet("S", 20, 4);
    sheet.default_row_height = 18;
    sheet.zoom = 200;
    TraceArrowState state;
    state.arrows.push_back(arrow({0, 0}, {5, 1}));
    Painted p = paint(sheet, state, GuiRect{0, 0, 1280, 800}, 21);
    ASSERT_EQ(p.lines.size(), 1u);
    const float w = grid_column_width(sheet, 0), h = table_row_height(sheet, 0);
    EXPECT_FLOAT_EQ(h, 42);
    EXPECT_NEAR(p.lines[0].points[0].x, 100 + w / 2, 0.01);
    EXPECT_NEAR(p.lines[0].points[0].y, 100 + h / 2, 0.01);
}
