// The outline strips drawn headless through the rig: the column strip's buttons and
// brackets, the row strip placed by the geometry rule, collapsing and expanding with
// the cursor moved out, no strip without a drawn row, and a workbook grouped by
// openpyxl collapsed, saved and read back by openpyxl.
#include <gtest/gtest.h>

#include <algorithm>

#include "files/load/open_file.h"
#include "files/save/save_workbook.h"
#include "grid/gui/sheet_grid.h"
#include "support/gui/gui_rig.h"
#include "support/test_support.h"

namespace {

const char* const MINUS = "\xE2\x88\x92";

struct StripRig {
    Workbook wb = new_workbook_record();
    GuiRig rig;
    explicit StripRig(float w = 1280, float h = 800) : rig([this](GuiHost& host) { body(host); }, w, h) {
        new_workbook(wb);
    }
    void body(GuiHost& host) {
        GuiPanelFrame frame;
        frame.margin = ImVec2(0, 0);
        gui_begin_central_panel(host, frame);
        GridEditOutputs out;
        draw_sheet_grid(host, wb, wb.sheets[wb.active_sheet], nullptr, out);
        gui_end_panel(host);
    }
    Sheet& sheet() { return wb.sheets[wb.active_sheet]; }
    // The buttons labelled `label`, in drawing order, with their rectangles.
    std::vector<GuiRect> buttons(std::string_view label) const {
        std::vector<GuiRect> out;
        for (const GuiRecordedWidget& w : rig.recorder.widgets)
            if (w.label == label) out.push_back(w.rect);
        return out;
    }
    // Clicks the button labelled `label` whose rectangle passes `pick`.
    template <class Pick>
    bool click(std::string_view label, Pick pick) {
        std::vector<GuiRect> b = buttons(label);
        for (size_t i = 0; i < b.size(); ++i)
            if (pick(b[i])) return rig.click(label, int(i));
        return false;
    }
};

bool in_column_strip(const GuiRect& r) { return r.y1 <= 18; }
bool in_row_strip(const GuiRect& r) { return r.y0 >= 18; }

// Columns 2 to 4 at level 1, the cursor in column 3: "−" right of column 4;
// a click hides them, the "+" sits right of column 1 and the cursor is on column 5.
TEST(OutlineStrips, ColumnGroupCollapsesAndExpands) {
    StripRig g;
    g.sheet().column_outline_levels = {0, 1, 1, 1};
    g.wb.selection = Selection{0, 1, 4, 2};  // anchor B1, cursor C5
    g.rig.frame(2);
    std::vector<GuiRect> minus = g.buttons(MINUS);
    ASSERT_EQ(minus.size(), 1u);
    EXPECT_EQ(minus[0].x0, 56 + 2 + 4 * 130);
    EXPECT_EQ(minus[0].y0, 2);
    EXPECT_EQ(minus[0].width(), 13);
    EXPECT_EQ(minus[0].height(), 13);
    // The bracket: a tick down at 2 px into column 2 and a line across to the button.
    Rgba text = grid_colours(g.sheet(), g.wb.canvas_style).header_text;
    ImU32 tc = IM_COL32(text.r, text.g, text.b, text.a);
    bool tick = false, across = false;
    for (const GuiRecordedPaint& p : g.rig.recorder.paints) {
        if (p.kind != GuiPaintKind::Line || p.colour != tc || p.width != 1.2f) continue;
        float x = 56 + 2 + 130 - 0.5f;
        tick |= p.points[0].x == x && p.points[1].x == x && p.points[0].y == 8 && p.points[1].y == 18 - 2.5f;
        across |= p.points[0].x == x && p.points[1].x == minus[0].x0 - 0.5f && p.points[0].y == 8;
    }
    EXPECT_TRUE(tick && across) << "the bracket";
    // White at rest, #DED7F7 under the pointer.
    auto filled = [&](ImU32 colour) {
        for (const GuiRecordedPaint& p : g.rig.recorder.paints)
            if (p.kind == GuiPaintKind::FilledRect && p.colour == colour && p.rect.x0 == minus[0].x0 && p.rect.y0 == 2)
                return true;
        return false;
    };
    EXPECT_TRUE(filled(IM_COL32_WHITE));
    g.rig.mouse_move(minus[0].x0 + 6, 8);
    g.rig.frame(2);
    EXPECT_TRUE(filled(IM_COL32(0xDE, 0xD7, 0xF7, 0xFF)));
    ASSERT_TRUE(g.rig.click(MINUS));
    EXPECT_EQ(g.sheet().hidden_columns, (std::vector<uint8_t>{0, 1, 1, 1}));
    EXPECT_EQ(g.wb.selection, (Selection{4, 4, 4, 4})) << "on column 5, the selection one cell";
    g.rig.frame();
    std::vector<GuiRect> plus = g.buttons("+");
    ASSERT_EQ(plus.size(), 1u) << "no header reveal button beside the strip's";
    EXPECT_EQ(plus[0].x0, 56 + 2 + 130);
    EXPECT_EQ(g.buttons(MINUS).size(), 0u);
    ASSERT_TRUE(g.rig.click("+"));
    EXPECT_EQ(g.sheet().hidden_columns, (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(g.sheet().column_outline_levels, (std::vector<uint8_t>{0, 1, 1, 1})) << "levels never change";
    EXPECT_EQ(g.wb.selection, (Selection{4, 4, 4, 4})) << "expanding leaves the cursor";
}

TEST(OutlineStrips, TouchingLevelsAndTheLastStoredColumn) {
    StripRig g;
    g.sheet() = new_sheet("Sheet1", 10, 4);
    g.sheet().column_outline_levels = {0, 0, 1, 2};  // C at level 1, D (the last stored) at 2
    g.wb.selection = Selection{2, 3, 2, 3};
    g.rig.frame(2);
    ASSERT_EQ(g.buttons(MINUS).size(), 1u) << "one run, one button";
    ASSERT_TRUE(g.rig.click(MINUS));
    EXPECT_EQ(g.sheet().hidden_columns, (std::vector<uint8_t>{0, 0, 1, 1})) << "the flag list grown";
    EXPECT_EQ(g.wb.selection, (Selection{2, 4, 2, 4})) << "past the stored columns";
}

// Rows stored 10 px high: the table draws them 21 px, and the strip follows the drawn rows.
TEST(OutlineStrips, RowStripOnTheDrawnRows) {
    StripRig g;
    g.sheet() = new_sheet("Sheet1", 20, 3);
    g.sheet().row_heights = std::make_shared<std::vector<float>>(20, 10.0f);
    g.sheet().row_outline_levels = {0, 0, 1, 1, 1};
    g.wb.selection = Selection{3, 1, 3, 1};
    g.rig.frame(2);
    std::vector<GuiRect> minus = g.buttons(MINUS);
    ASSERT_EQ(minus.size(), 1u);
    EXPECT_EQ(minus[0].x0, 1);
    EXPECT_EQ(minus[0].y0, 24 + 5 * 21 + 2) << "below the drawn row 5";
    bool line = false;
    for (const GuiRecordedPaint& p : g.rig.recorder.paints)
        if (p.kind == GuiPaintKind::Line && p.width == 1.2f && p.points[0].x == 7 && p.points[1].x == 7)
            line |= p.points[0].y == 24 + 2 * 21 + 2 - 0.5f && p.points[1].y == minus[0].y0 - 0.5f;
    EXPECT_TRUE(line) << "the bracket from row 3 down to the button";
    ASSERT_TRUE(g.rig.click(MINUS));
    EXPECT_EQ(g.sheet().hidden_rows, (std::vector<uint8_t>{0, 0, 1, 1, 1}));
    EXPECT_EQ(g.wb.selection, (Selection{5, 1, 5, 1}));
    g.rig.frame();
    std::vector<GuiRect> plus = g.buttons("+");
    ASSERT_EQ(plus.size(), 1u);
    EXPECT_EQ(plus[0].y0, 24 + 2 * 21 + 2) << "where the group's successor starts";
}

TEST(OutlineStrips, NoDrawnRowNoStrip) {
    StripRig g(1280, 300);
    g.sheet() = new_sheet("Sheet1", 20, 3);
    g.sheet().column_outline_levels = {0, 1, 1};
    g.sheet().row_outline_levels = {1, 1};
    g.sheet().hidden_rows.assign(100, 1);  // every row laid out is hidden: nothing drawn
    g.rig.frame(2);
    EXPECT_EQ(g.buttons(MINUS).size(), 0u);
    EXPECT_EQ(g.buttons("+").size(), 0u);
    EXPECT_TRUE(g.sheet().hidden_columns.empty());
    g.sheet().hidden_rows.assign(2, 1);  // rows drawn again: both strips back
    g.rig.frame();
    EXPECT_EQ(g.buttons(MINUS).size(), 1u) << "the column group's";
    std::vector<GuiRect> plus = g.buttons("+");
    ASSERT_EQ(plus.size(), 1u) << "the collapsed row group's";
    EXPECT_EQ(plus[0].y0, 18 + 24 + 2) << "at the top of row 3, the first drawn";
}

// Columns C:E and rows 3-5 grouped by openpyxl: collapsed through the strips, saved,
// read back by openpyxl with the groups hidden and their levels kept; then expanded.
TEST(OutlineStrips, OpenpyxlGroupsCollapsedAndSaved) {
    if (run_command("python3 -c 'import openpyxl'") != 0) GTEST_SKIP() << "openpyxl missing";
    TempDir dir;
    std::filesystem::path book = dir.path / "grouped.xlsx";
    write_file_text(dir.path / "make.py",
                    "import openpyxl\nwb = openpyxl.Workbook()\nws = wb.active\n"
                    "for r in range(1, 9):\n    for c in range(1, 8):\n        ws.cell(r, c, r * 10 + c)\n"
                    "ws.column_dimensions.group('C', 'E', outline_level=1)\n"
                    "ws.row_dimensions.group(3, 5, outline_level=1)\n"
                    "wb.save(" + py_string(book.string()) + ")\n");
    ASSERT_EQ(run_command("python3 '" + (dir.path / "make.py").string() + "'"), 0);
    StripRig g;
    open_file(g.wb, book);
    ASSERT_FALSE(g.wb.error_notice) << *g.wb.error_notice;
    EXPECT_EQ(g.sheet().column_outline_levels, (std::vector<uint8_t>{0, 0, 1, 1, 1}));
    EXPECT_EQ(g.sheet().row_outline_levels, (std::vector<uint8_t>{0, 0, 1, 1, 1}));
    // openpyxl keeps a column range under its first letter: spread it over every column.
    write_file_text(dir.path / "read.py",
                    "import sys, openpyxl\nfrom openpyxl.utils import get_column_letter\n"
                    "ws = openpyxl.load_workbook(sys.argv[1]).active\nhidden, levels = {}, {}\n"
                    "for d in ws.column_dimensions.values():\n"
                    "    for c in range(d.min, d.max + 1):\n"
                    "        hidden[c] = d.hidden\n        levels[c] = d.outline_level\n"
                    "print(''.join(get_column_letter(c) for c in sorted(hidden) if hidden[c]),"
                    " ''.join(get_column_letter(c) for c in sorted(levels) if levels[c] == 1),"
                    " ','.join(str(r) for r in range(1, 9) if ws.row_dimensions[r].hidden),"
                    " ','.join(str(r) for r in range(1, 9) if ws.row_dimensions[r].outline_level == 1))\n");
    auto saved = [&](const std::string& name) {
        std::filesystem::path p = dir.path / name;
        EXPECT_FALSE(save_workbook(g.wb, p));
        std::string out;
        EXPECT_EQ(run_command("python3 '" + (dir.path / "read.py").string() + "' '" + p.string() + "'", &out), 0) << out;
        out.erase(std::remove(out.begin(), out.end(), '\n'), out.end());
        return out;
    };
    g.wb.selection = Selection{3, 3, 3, 3};  // D4: inside both groups
    g.rig.frame(2);
    ASSERT_TRUE(g.click(MINUS, in_column_strip));
    EXPECT_EQ(g.wb.selection, (Selection{3, 5, 3, 5})) << "F4";
    g.rig.frame();
    ASSERT_TRUE(g.click(MINUS, in_row_strip));
    EXPECT_EQ(g.wb.selection, (Selection{5, 5, 5, 5})) << "F6";
    EXPECT_EQ(saved("collapsed.xlsx"), "CDE CDE 3,4,5 3,4,5");
    g.rig.frame();
    ASSERT_EQ(g.buttons("+").size(), 2u);
    ASSERT_TRUE(g.click("+", in_column_strip));
    g.rig.frame();
    ASSERT_TRUE(g.click("+", in_row_strip));
    EXPECT_EQ(saved("expanded.xlsx"), " CDE  3,4,5");
}

}  // namespace
