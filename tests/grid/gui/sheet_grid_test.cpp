// The grid frame drawn headless through the rig: headers, rows, the reveal and
// re-hide buttons (with openpyxl reading the saved result), scroll requests and
// the frame's outputs.
#include <gtest/gtest.h>

#include <algorithm>

#include "files/save/save_workbook.h"
#include "grid/gui/sheet_grid.h"
#include "support/gui/gui_rig.h"
#include "support/test_support.h"

namespace {

// Draws the sheet grid without a window and checks what was painted, clicked and stored. Each rig
// frame runs body, which draws the active sheet from the workbook, and the recorder keeps the
// texts, fills and buttons that the tests then query. The tests change the workbook directly, run
// a frame, and compare pixel positions or workbook fields; clicks go through the recorded buttons.
// Positions follow from a 56 px row header, a 24 px column header, and cells of 130 by 22 px.
struct GridRig {
    // Declared before the rig so that it is built first and destroyed last, since the rig's
    // callback draws from it.
    Workbook wb = new_workbook_record();
    GuiRig rig;
    // The callback captures this, so a copied or moved GridRig would still draw the old object's
    // workbook.
    explicit GridRig(float w = 1280, float h = 800)
        : rig([this](GuiHost& host) { body(host); }, w, h) {
        new_workbook(wb);
    }
    void body(GuiHost& host) {
        GuiPanelFrame frame;
        // With no margin the grid starts at the window's corner, which the fixed coordinates in
        // the tests count from.
        frame.margin = ImVec2(0, 0);
        gui_begin_central_panel(host, frame);
        GridEditOutputs out;
        draw_sheet_grid(host, wb, wb.sheets[wb.active_sheet], nullptr, out);
        gui_end_panel(host);
    }
    // This is the drawn sheet only while active_sheet is 0, because body follows active_sheet.
    Sheet& sheet() { return wb.sheets[0]; }
    // Matches the whole text, in paint order. The pointers lead into the recorder's own list, so
    // fetch them again after another frame.
    std::vector<const GuiRecordedPaint*> texts(std::string_view t) const {
        std::vector<const GuiRecordedPaint*> out;
        for (const GuiRecordedPaint& p : rig.recorder.paints)
            if (p.kind == GuiPaintKind::Text && p.text == t) out.push_back(&p);
        return out;
    }
    // Finds the first fill of exactly this colour, alpha included, that covers the point. Left and
    // top edges count as inside, right and bottom edges do not, so a point on a shared border
    // belongs to one cell. Something painted over the fill later goes unnoticed.
    const GuiRecordedPaint* fill_at(float x, float y, ImU32 colour) const {
        for (const GuiRecordedPaint& p : rig.recorder.paints)
            if (p.kind == GuiPaintKind::FilledRect && p.colour == colour && p.rect.x0 <= x && x < p.rect.x1 &&
                p.rect.y0 <= y && y < p.rect.y1)
                return &p;
        return nullptr;
    }
};

TEST(SheetGrid, HeadersRowsAndCellText) {
    GridRig g;
    set_cell_from_input(g.sheet(), 0, 0, "Revenue");
    set_cell_from_input(g.sheet(), 2, 1, "42");
    g.wb.selection = Selection{3, 2, 1, 1};  // anchor below and right of the cursor
    g.rig.frame(2);
    ASSERT_EQ(g.texts("Revenue").size(), 1u);
    ASSERT_EQ(g.texts("42").size(), 1u);
    const GuiRecordedPaint* a = g.texts("A")[0];
    const GuiRecordedPaint* one = g.texts("1")[0];
    const GuiRecordedPaint* rev = g.texts("Revenue")[0];
    EXPECT_GT(rev->rect.x0, a->rect.x0 - 60) << "A1's text under the A header";
    EXPECT_NEAR(rev->rect.y0 + rev->rect.height() / 2, one->rect.y0 + one->rect.height() / 2, 1.5f);
    // Column A at x 56..186, header row 0..24, row 1 at 24..46.
    EXPECT_NEAR(a->rect.x0 + a->rect.width() / 2, 56 + 65, 1);
    EXPECT_NEAR(one->rect.y0 + one->rect.height() / 2, 24 + 11, 1);
    // Selected headers B, C and rows 2..4 in #6E56CF; A and row 1 in the header fill.
    ImU32 sel = IM_COL32(0x6E, 0x56, 0xCF, 255), head = IM_COL32(0xF6, 0xF7, 0xF9, 255);
    EXPECT_TRUE(g.fill_at(56 + 130 + 5, 5, sel)) << "B";
    EXPECT_TRUE(g.fill_at(56 + 260 + 5, 5, sel)) << "C";
    EXPECT_TRUE(g.fill_at(56 + 5, 5, head)) << "A";
    EXPECT_TRUE(g.fill_at(5, 24 + 22 + 5, sel)) << "row 2";
    EXPECT_TRUE(g.fill_at(5, 24 + 5, head)) << "row 1";
    // Striped rows: the first body row and every other one.
    ImU32 stripe = IM_COL32(0xF7, 0xF7, 0xF7, 255);
    // x 600 falls in column E (576..706), outside the selected columns B and C, so the selection
    // doesn't affect the stripe check.
    EXPECT_TRUE(g.fill_at(600, 24 + 5, stripe));
    EXPECT_FALSE(g.fill_at(600, 24 + 22 + 5, stripe));
    EXPECT_TRUE(g.fill_at(600, 24 + 44 + 5, stripe));
    // About 35 rows fit, (800 - 24) / 22, so 30 leaves some slack.
    EXPECT_GE(g.wb.rows_per_page, 30u);
}

TEST(SheetGrid, OriginShowsWorksheetCoordinates) {
    GridRig g;
    g.sheet().origin_row = 2;
    g.sheet().origin_col = 1;
    g.rig.frame();
    const GuiRecordedPaint* three = g.texts("3").empty() ? nullptr : g.texts("3")[0];
    ASSERT_TRUE(three);
    EXPECT_NEAR(three->rect.y0 + three->rect.height() / 2, 24 + 11, 1) << "the first row header reads 3";
    ASSERT_FALSE(g.texts("B").empty());
    EXPECT_NEAR(g.texts("B")[0]->rect.x0 + g.texts("B")[0]->rect.width() / 2, 56 + 65, 1)
        << "the first column header reads B";
    // A missing "A" shows that the labels moved rather than gained an extra column.
    EXPECT_TRUE(g.texts("A").empty());
}

// Rows 6-8 (indexes 5-7) hidden: "+" on row 9's header reveals them, "−" hides them
// again; openpyxl reads the saved file each time.
TEST(SheetGrid, RevealAndRehideRowsSaved) {
    if (!have_program("python3")) GTEST_SKIP() << "python3 missing";
    TempDir dir;
    GridRig g;
    g.sheet() = new_sheet("Sheet1", 20, 3);
    for (int r = 0; r < 20; ++r) set_cell_from_input(g.sheet(), r, 0, std::to_string(r + 1));
    // The flag list covers indexes 0..7 only; the rows after it count as shown.
    g.sheet().hidden_rows.assign(8, 0);
    for (int r = 5; r <= 7; ++r) g.sheet().hidden_rows[r] = 1;
    // Saves under a new name and returns the hidden rows as openpyxl sees them, numbered from 1
    // and joined by commas, or an empty string when none is hidden. The trailing newline is
    // removed so the result compares directly.
    auto hidden_in_file = [&](const std::string& name) {
        std::filesystem::path p = dir.path / name;
        EXPECT_FALSE(save_workbook(g.wb, p));
        std::string script = "import openpyxl\nws = openpyxl.load_workbook(" + py_string(p.string()) +
                             ").active\nprint(','.join(str(r) for r in range(1, 21) if ws.row_dimensions[r].hidden))\n";
        write_file_text(dir.path / "read.py", script);
        std::string out;
        EXPECT_EQ(run_command("python3 '" + (dir.path / "read.py").string() + "'", &out), 0) << out;
        out.erase(std::remove(out.begin(), out.end(), '\n'), out.end());
        return out;
    };
    g.rig.frame();
    EXPECT_EQ(g.rig.count("+"), 1);
    const GuiRecordedWidget* plus = g.rig.find("+");
    ASSERT_TRUE(plus);
    // Row 9 (index 8) sits right under row 5 (index 4): 24 + 5 * 22.
    EXPECT_NEAR((plus->rect.y0 + plus->rect.y1) / 2, 24 + 5 * 22 + 11, 1);
    EXPECT_NEAR((plus->rect.x0 + plus->rect.x1) / 2, 8, 0.6);
    EXPECT_FLOAT_EQ(plus->rect.width(), 13);
    EXPECT_EQ(hidden_in_file("before.xlsx"), "6,7,8");
    ASSERT_TRUE(g.rig.click("+"));
    // Runs hold zero-based indexes with both ends included, so {5, 7} is rows 6 to 8.
    EXPECT_EQ(g.sheet().revealed_row_runs, (std::vector<IndexRun>{{5, 7}}));
    EXPECT_EQ(hidden_in_file("revealed.xlsx"), "");
    g.rig.frame();
    // The label is the UTF-8 minus sign U+2212, not the ASCII hyphen.
    ASSERT_TRUE(g.rig.click("\xE2\x88\x92"));
    EXPECT_EQ(hidden_in_file("hidden.xlsx"), "6,7,8");
    g.rig.frame();
    EXPECT_EQ(g.rig.count("+"), 1) << "the + returns";
}

TEST(SheetGrid, RevealAndRehideColumns) {
    GridRig g;
    g.sheet().hidden_columns = {0, 0, 1, 1, 1};
    g.rig.frame();
    const GuiRecordedWidget* plus = g.rig.find("+");
    ASSERT_TRUE(plus);
    EXPECT_NEAR((plus->rect.x0 + plus->rect.x1) / 2, 56 + 2 * 130 + 8, 0.6) << "on F, right after B";
    ASSERT_TRUE(g.rig.click("+"));
    // Revealing clears the hidden flags, so this run is what remembers that C to E can be hidden
    // again.
    EXPECT_EQ(g.sheet().revealed_column_runs, (std::vector<IndexRun>{{2, 4}}));
    EXPECT_EQ(g.sheet().hidden_columns, (std::vector<uint8_t>{0, 0, 0, 0, 0}));
    g.rig.frame();
    ASSERT_TRUE(g.rig.click("\xE2\x88\x92"));
    EXPECT_EQ(g.sheet().hidden_columns, (std::vector<uint8_t>{0, 0, 1, 1, 1}));
}

TEST(SheetGrid, ScrollRequests) {
    GridRig g(800, 600);
    // Consumed even without a selection.
    g.wb.request_scroll_to_cursor = true;
    g.rig.frame();
    EXPECT_FALSE(g.wb.request_scroll_to_cursor);
    // A cursor far right and down: the next frames show it whole.
    g.wb.selection = Selection{90, 20, 90, 20};
    g.wb.request_scroll_to_cursor = true;
    g.rig.frame(3);
    // Column 20's left edge on screen. The two bounds below hold for a scroll offset from 1986 to
    // 2600.
    float left = 56 + 20 * 130 - g.wb.horizontal_scroll_offset;
    EXPECT_GE(left, 56);
    EXPECT_LE(left + 130, 800);
    HeaderLabel row = row_header_label(g.sheet(), 90);
    ASSERT_EQ(g.texts(row.view()).size(), 1u);
    const GuiRecordedPaint* p = g.texts(row.view())[0];
    EXPECT_GT(p->rect.y0, 24);
    EXPECT_LT(p->rect.y1, 600);
    ASSERT_FALSE(g.texts("U").empty()) << "column 20's header is drawn";
}

TEST(SheetGrid, MergeSnapAtTheEndOfTheFrame) {
    GridRig g;
    g.sheet().merged.ranges[CellKey{1, 1}] = CellKey{2, 3};
    // The ranges were edited directly, so the lookup has to be rebuilt before the frame uses it.
    rebuild_merged_lookup(g.sheet().merged);
    // The cursor starts on D3, the last cell of the merged range B2:D3, and must end on its
    // top-left cell B2.
    g.wb.selection = Selection{2, 3, 2, 3};
    g.rig.frame();
    EXPECT_EQ(*g.wb.selection, (Selection{1, 1, 1, 1}));
}

TEST(SheetGrid, ResetClearsTheGridState) {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    // Fields get values other than their cleared state, so that a reset which skips one is
    // noticed. No frame is drawn here.
    wb.selection = Selection{1, 1, 1, 1};
    wb.open_edit = CellEdit{1, 1};
    wb.edit_text = "=A1+";
    wb.formula_bar_text = "x";
    wb.formula_bar_dirty = true;
    wb.horizontal_scroll_offset = 300;
    wb.point_mode = PointModeState{};
    wb.editor_cursor_request = 3;
    wb.grid_ui.dragging = true;
    wb.grid_ui.selected_chart = 0;
    wb.selected_chart_part = CHART_PART_LEGEND;
    wb.request_scroll_to_cursor = wb.request_start_editor = true;
    reset_selection_and_editing(wb);
    EXPECT_FALSE(wb.selection || wb.open_edit || wb.point_mode || wb.editor_cursor_request ||
                 wb.grid_ui.selected_chart);
    EXPECT_TRUE(wb.edit_text.empty() && wb.formula_bar_text.empty());
    EXPECT_FALSE(wb.formula_bar_dirty || wb.grid_ui.dragging || wb.request_scroll_to_cursor ||
                 wb.request_start_editor);
    EXPECT_EQ(wb.horizontal_scroll_offset, 0);
    EXPECT_EQ(wb.selected_chart_part, CHART_PART_WHOLE);
}

}  // namespace
