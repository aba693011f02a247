// The cells of the scrolling table painted headless through the rig: fills and
// grid lines, merged ranges, the selection tint and the cursor outline, culling.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <imgui_internal.h>

#include "grid/gui/sheet_grid.h"
#include "support/gui/gui_rig.h"

namespace {

struct CellRig {
    Workbook wb = new_workbook_record();
    GuiRig rig;
    CellRig() : rig([this](GuiHost& host) { body(host); }) { new_workbook(wb); }
    void body(GuiHost& host) {
        GuiPanelFrame frame;
        frame.margin = ImVec2(0, 0);
        gui_begin_central_panel(host, frame);
        GridEditOutputs out;
        draw_sheet_grid(host, wb, wb.sheets[0], nullptr, out);
        gui_end_panel(host);
    }
    Sheet& sheet() { return wb.sheets[0]; }
    // Column c's cell rectangle in row r on a fresh sheet (130 x 22, no scroll).
    static GuiRect cell(uint64_t r, uint64_t c) {
        float x = 56 + 130.0f * float(c), y = 24 + 22.0f * float(r);
        return GuiRect{x, y, x + 130, y + 22};
    }
    int fills_inside(const GuiRect& r, ImU32 colour) const {
        int n = 0;
        for (const GuiRecordedPaint& p : rig.recorder.paints)
            n += p.kind == GuiPaintKind::FilledRect && p.colour == colour && p.rect.x0 >= r.x0 - 0.01f &&
                 p.rect.x1 <= r.x1 + 0.01f && p.rect.y0 >= r.y0 - 0.01f && p.rect.y1 <= r.y1 + 0.01f;
        return n;
    }
    // Lines lying along a horizontal (y) or vertical (x) coordinate of the grid.
    int lines_at_y(float y, float x0, float x1, ImU32 colour) const {
        int n = 0;
        for (const GuiRecordedPaint& p : rig.recorder.paints)
            n += p.kind == GuiPaintKind::Line && p.colour == colour && std::fabs(p.points[0].y - (y - 0.5f)) < 0.01f &&
                 std::fabs(p.points[1].y - (y - 0.5f)) < 0.01f && p.points[0].x >= x0 - 0.6f && p.points[1].x <= x1;
        return n;
    }
    int lines_at_x(float x, float y0, float y1, ImU32 colour) const {
        int n = 0;
        for (const GuiRecordedPaint& p : rig.recorder.paints)
            n += p.kind == GuiPaintKind::Line && p.colour == colour && std::fabs(p.points[0].x - (x - 0.5f)) < 0.01f &&
                 p.points[0].y >= y0 - 0.6f && p.points[1].y <= y1;
        return n;
    }
};

constexpr ImU32 TINT = IM_COL32(0x6E, 0x56, 0xCF, 55);
constexpr ImU32 OUTLINE = IM_COL32(0x6E, 0x56, 0xCF, 255);
constexpr ImU32 GRID = IM_COL32(0xD8, 0xDE, 0xE8, 255);

TEST(TableCell, SelectionTintAndCursorOutline) {
    for (bool reversed : {false, true}) {
        CellRig g;
        g.sheet().hidden_rows.clear();
        g.wb.canvas_style.striped_rows = false;
        g.wb.selection = reversed ? Selection{3, 3, 1, 1} : Selection{1, 1, 3, 3};
        g.rig.frame();
        uint64_t cr = reversed ? 1 : 3, cc = reversed ? 1 : 3;
        int tinted = 0;
        for (uint64_t r = 0; r < 5; ++r)
            for (uint64_t c = 0; c < 5; ++c) {
                bool in = r >= 1 && r <= 3 && c >= 1 && c <= 3 && !(r == cr && c == cc);
                EXPECT_EQ(g.fills_inside(CellRig::cell(r, c), TINT), in ? 1 : 0) << r << "," << c;
                tinted += in;
            }
        EXPECT_EQ(tinted, 8);
        // One 2-px outline, inside the cursor cell.
        int outlines = 0;
        for (const GuiRecordedPaint& p : g.rig.recorder.paints)
            if (p.kind == GuiPaintKind::Rect && p.colour == OUTLINE) {
                ++outlines;
                GuiRect c = CellRig::cell(cr, cc);
                EXPECT_FLOAT_EQ(p.width, 2);
                EXPECT_FLOAT_EQ(p.rect.x0, c.x0 + 0.5f);
                EXPECT_FLOAT_EQ(p.rect.x1, c.x1 - 0.5f);
            }
        EXPECT_EQ(outlines, 1);
    }
}

TEST(TableCell, FillsBackgroundsAndGridLines) {
    CellRig g;
    g.wb.canvas_style.striped_rows = false;
    g.sheet().styles[CellKey{1, 1}].fill_colour = Rgba{255, 192, 0, 255};
    g.rig.frame();
    GuiRect b2 = CellRig::cell(1, 1), c2 = CellRig::cell(1, 2);
    EXPECT_EQ(g.fills_inside(b2, IM_COL32(255, 192, 0, 255)), 1);
    EXPECT_EQ(g.lines_at_y(b2.y1 - 0.5f, b2.x0, b2.x1, GRID), 0) << "a filled cell draws no grid lines";
    EXPECT_EQ(g.lines_at_x(b2.x1 - 0.5f, b2.y0, b2.y1, GRID), 0);
    EXPECT_EQ(g.lines_at_y(c2.y1 - 0.5f, c2.x0, c2.x1, GRID), 1) << "its neighbour's are drawn";
    EXPECT_EQ(g.fills_inside(c2, IM_COL32_WHITE), 0) << "outside file mode no background of its own";
    // File mode: an unfilled cell is white, also with file colours off, and keeps its lines.
    std::vector<CellFormat> table(2);
    table[1].fill_colour = Rgba{0, 0, 255, 255};
    g.sheet().cell_formats = std::make_shared<const std::vector<CellFormat>>(table);
    g.sheet().format_runs.runs = {FormatRun{2, 0, 0, 1}};
    g.sheet().format_runs.row_index = {FormatRowIndex{2, 0}};
    for (bool colours : {true, false}) {
        g.wb.canvas_style.file_colours = colours;
        g.rig.frame();
        GuiRect a3 = CellRig::cell(2, 0), a4 = CellRig::cell(3, 0);
        EXPECT_EQ(g.fills_inside(a3, IM_COL32(0, 0, 255, 255)), colours ? 1 : 0);
        EXPECT_EQ(g.fills_inside(a3, IM_COL32_WHITE), colours ? 0 : 1) << "the imported fill gone, white stays";
        EXPECT_EQ(g.fills_inside(a4, IM_COL32_WHITE), 1);
        EXPECT_EQ(g.lines_at_y(a4.y1 - 0.5f, a4.x0, a4.x1, IM_COL32(0xE2, 0xE2, 0xE2, 255)), 1);
    }
}

TEST(TableCell, MergedRangesUnderDashedLines) {
    CellRig g;
    g.wb.canvas_style.striped_rows = false;
    g.wb.canvas_style.grid_line_style = GRID_LINES_DASHED;
    g.sheet().merged.ranges[CellKey{1, 1}] = CellKey{2, 3};  // B2:D3
    rebuild_merged_lookup(g.sheet().merged);
    set_cell_from_input(g.sheet(), 1, 1, "Merged");
    g.wb.selection = Selection{1, 1, 1, 1};
    g.rig.frame();
    GuiRect b2 = CellRig::cell(1, 1), d3 = CellRig::cell(2, 3), c2 = CellRig::cell(1, 2);
    // Inside: no lines between the members; the outer bottom and right edges solid (one segment each).
    EXPECT_EQ(g.lines_at_y(b2.y1 - 0.5f, b2.x0, d3.x1, GRID), 0);
    EXPECT_EQ(g.lines_at_x(c2.x1 - 0.5f, b2.y0, d3.y1, GRID), 0);
    EXPECT_EQ(g.lines_at_y(d3.y1 - 0.5f, b2.x0, d3.x1, GRID), 3) << "one solid line per bottom cell";
    EXPECT_EQ(g.lines_at_x(d3.x1 - 0.5f, b2.y0, d3.y1, GRID), 2);
    // Outside the range the lines are dashed: many short segments.
    GuiRect a1 = CellRig::cell(0, 0);
    EXPECT_GT(g.lines_at_y(a1.y1 - 0.5f, a1.x0, a1.x1, GRID), 10);
    // The text sits centred vertically in the whole range; one outline around it.
    const GuiRecordedPaint* text = nullptr;
    int outlines = 0;
    for (const GuiRecordedPaint& p : g.rig.recorder.paints) {
        if (p.kind == GuiPaintKind::Text && p.text == "Merged") text = &p;
        if (p.kind == GuiPaintKind::Rect && p.colour == OUTLINE) {
            ++outlines;
            EXPECT_NEAR(p.rect.x1, d3.x1 - 0.5f, 0.01f);
            EXPECT_NEAR(p.rect.y1, d3.y1 - 0.5f, 0.01f);
        }
    }
    ASSERT_TRUE(text);
    EXPECT_NEAR((text->rect.y0 + text->rect.y1) / 2, (b2.y0 + d3.y1) / 2, 1);
    EXPECT_EQ(outlines, 1);
}

TEST(TableCell, CellsOutsideTheViewPaintNothing) {
    CellRig g;
    // Column K (10) lies right of a 1280-px view but inside the laid-out window (+4).
    set_cell_from_input(g.sheet(), 0, 10, "far");
    set_cell_from_input(g.sheet(), 0, 8, "near");
    g.rig.frame();
    int far = 0, near = 0;
    for (const GuiRecordedPaint& p : g.rig.recorder.paints) {
        far += p.kind == GuiPaintKind::Text && p.text == "far";
        near += p.kind == GuiPaintKind::Text && p.text == "near";
    }
    EXPECT_EQ(near, 1);
    EXPECT_EQ(far, 0);
}

// A long text in A1 over empty B1 and C1, cut at D1 which holds a number: B1 and C1
// draw no right grid line, A1's stays under the text; right-aligned it stays home.
TEST(TableCell, LongTextSpillsOverEmptyNeighbours) {
    CellRig g;
    g.wb.canvas_style.striped_rows = false;
    std::string text(120, 'x');
    set_cell_from_input(g.sheet(), 0, 0, text);
    set_cell_from_input(g.sheet(), 0, 3, "5");
    g.rig.frame();
    GuiRect a1 = CellRig::cell(0, 0), b1 = CellRig::cell(0, 1), c1 = CellRig::cell(0, 2), d1 = CellRig::cell(0, 3);
    EXPECT_EQ(g.lines_at_x(a1.x1 - 0.5f, a1.y0, a1.y1, GRID), 1) << "A1's own right line stays";
    EXPECT_EQ(g.lines_at_x(b1.x1 - 0.5f, b1.y0, b1.y1, GRID), 0);
    EXPECT_EQ(g.lines_at_x(c1.x1 - 0.5f, c1.y0, c1.y1, GRID), 0);
    EXPECT_EQ(g.lines_at_x(d1.x1 - 0.5f, d1.y0, d1.y1, GRID), 1);
    EXPECT_EQ(g.lines_at_y(b1.y1 - 0.5f, b1.x0, b1.x1, GRID), 1) << "covered cells keep their bottom line";
    const GuiRecordedPaint* t = nullptr;
    for (const GuiRecordedPaint& p : g.rig.recorder.paints)
        if (p.kind == GuiPaintKind::Text && p.text == text) t = &p;
    ASSERT_TRUE(t);
    EXPECT_FLOAT_EQ(t->rect.x0, a1.x0 + 6);
    EXPECT_GT(t->rect.x1, d1.x0) << "wider than the span: cut at D1, not shortened";
    // The second row spills as far as its text needs; row 2's neighbours keep their lines.
    set_cell_from_input(g.sheet(), 1, 0, std::string(25, 'y'));
    g.rig.frame();
    GuiRect b2 = CellRig::cell(1, 1), c2 = CellRig::cell(1, 2);
    EXPECT_EQ(g.lines_at_x(b2.x1 - 0.5f, b2.y0, b2.y1, GRID), 0);
    EXPECT_EQ(g.lines_at_x(c2.x1 - 0.5f, c2.y0, c2.y1, GRID), 1);
    // Right-aligned in the first column: nothing on its left to spill over, every line
    // drawn. Centred: half the excess to the right, over B1 and C1 up to D1.
    for (uint8_t align : {ALIGN_RIGHT, ALIGN_CENTER}) {
        g.sheet().styles[CellKey{0, 0}].align = align;
        g.rig.frame();
        int drawn = align == ALIGN_RIGHT ? 1 : 0;
        EXPECT_EQ(g.lines_at_x(b1.x1 - 0.5f, b1.y0, b1.y1, GRID), drawn) << int(align);
        EXPECT_EQ(g.lines_at_x(c1.x1 - 0.5f, c1.y0, c1.y1, GRID), drawn) << int(align);
    }
    // An empty text draws nothing and spills nowhere.
    g.sheet().styles.erase(CellKey{0, 0});
    g.sheet().grid[0][0] = Cell::make_text("");
    g.sheet().generation++;
    g.rig.frame();
    EXPECT_EQ(g.lines_at_x(b1.x1 - 0.5f, b1.y0, b1.y1, GRID), 1);
}

// A cell scrolled wholly out of view is skipped: its text spills nowhere and the
// visible neighbours keep their grid lines.
TEST(TableCell, ScrolledOutCellDoesNotSpill) {
    CellRig g;
    g.wb.canvas_style.striped_rows = false;
    set_cell_from_input(g.sheet(), 0, 0, std::string(200, 'x'));
    for (uint64_t c = 1; c < 30; c++) set_cell_from_input(g.sheet(), 5, c, "1");  // columns to scroll over
    g.rig.frame();
    ImGuiWindow* w = nullptr;
    for (ImGuiWindow* win : ImGui::GetCurrentContext()->Windows)
        if (std::strstr(win->Name, "##sheet_grid")) w = win;
    ASSERT_TRUE(w);
    ImGui::SetScrollX(w, 140);  // column A leaves the view
    g.rig.frame(2);
    int xs = 0;
    for (const GuiRecordedPaint& p : g.rig.recorder.paints) xs += p.kind == GuiPaintKind::Text && p.text[0] == 'x';
    EXPECT_EQ(xs, 0);
}

}  // namespace
