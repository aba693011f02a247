// The Font and Alignment groups and the Format Cells dialog in the headless
// rig: what they show of the cursor cell, and clicks through to the cells.
#include <gtest/gtest.h>

#include <algorithm>

#include "model/format/cell_format.h"
#include "model/format/cell_style.h"
#include "model/sheet.h"
#include "ribbon/format_cells.h"
#include "ribbon/gui/ribbon_frame.h"
#include "ribbon/gui/ribbon_host.h"
#include "support/gui/gui_rig.h"

namespace {

// Exercises cell formatting from the ribbon and from the Format Cells window. The ribbon tests
// style the sheet, draw, click, and read the result back from the sheet's style map as well as
// from the next frame's widgets. The dialog test draws its window without the ribbon, and there
// the choices collect in wb.format_cells while the sheet stays untouched up to Cancel. Painted
// glyphs are checked through the lines the rig recorded.
void draw(Workbook& wb, GuiHost& host) {
    gui_begin_top_panel(host, "##ribbon", GuiPanelFrame{});
    ribbon_host(wb, host);
    gui_end_panel(host);
}

// new_workbook fills the bare record, which gives the tests the sheets[0] they style and read.
Workbook with_sheet() {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    return wb;
}

// Null means the cell has no entry of its own in the style map. The pointer looks into the
// workbook, so the tests fetch it afresh after each click instead of keeping it.
const CellStyle* style_at(const Workbook& wb, uint32_t r, uint32_t c) {
    auto it = wb.sheets[0].styles.find(CellKey{r, c});
    return it == wb.sheets[0].styles.end() ? nullptr : &it->second;
}

// Takes 0xRRGGBB and adds full alpha: 0x115E59 becomes red 0x11, green 0x5E, blue 0x59. IM_COL32
// does the packing, so the result compares directly with a recorded colour.
ImU32 rgb(uint32_t c) { return IM_COL32((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, 255); }

// The 1.4-px line segments the frame painted inside a rectangle.
std::vector<GuiRecordedPaint> glyph_lines(const GuiRig& rig, const GuiRect& r) {
    std::vector<GuiRecordedPaint> out;
    // The width is matched exactly to leave out other strokes. Only the first point's height is
    // tested, which is enough for level lines, and points[0] is taken as the left end.
    for (const GuiRecordedPaint& p : rig.recorder.paints)
        if (p.kind == GuiPaintKind::Line && p.width == 1.4f && p.points[0].x >= r.x0 && p.points[1].x <= r.x1 &&
            p.points[0].y >= r.y0 && p.points[0].y <= r.y1)
            out.push_back(p);
    return out;
}

}  // namespace

TEST(HomeFontGroup, ShowsTheDefaults) {
    Workbook wb = with_sheet();
    GuiRig rig([&](GuiHost& h) { draw(wb, h); });
    rig.frame();
    for (const char* label : {"Calibri", "11", "B", "I", "123▾"}) EXPECT_TRUE(rig.find(label)) << label;
    EXPECT_FALSE(rig.find("B")->selected);
    EXPECT_EQ(rig.find("B")->hover_text, "Bold");
    EXPECT_EQ(rig.find("I")->hover_text, "Italic");
    EXPECT_EQ(rig.find("123▾")->hover_text, "Format Cells — number, date & custom formats (Ctrl+1)");
    const char* aligns[] = {"Align left", "Center", "Align right"};
    for (int i = 0; i < 3; i++) {
        const GuiRecordedWidget* b = rig.find(aligns[i]);
        ASSERT_TRUE(b) << aligns[i];
        // With no alignment set on the cell, left is the one shown as selected.
        EXPECT_EQ(b->selected, i == 0) << aligns[i];
        EXPECT_FLOAT_EQ(b->rect.width(), 26);
        EXPECT_FLOAT_EQ(b->rect.height(), 24);
        std::vector<GuiRecordedPaint> lines = glyph_lines(rig, b->rect);
        ASSERT_EQ(lines.size(), 4u) << aligns[i];
        float cx = (b->rect.x0 + b->rect.x1) / 2;
        EXPECT_FLOAT_EQ(lines[0].points[0].x, cx - 7);
        EXPECT_FLOAT_EQ(lines[0].points[1].x, cx + 7);
        // The full line is 14 wide and the short one 9, so the short one starts at -7, -4.5 or -2
        // from the centre. With the centre at 113, the right-aligned short line runs from 111 to
        // 120, the same right end as the full line.
        float short_x0[] = {cx - 7, cx - 4.5f, cx - 2};
        EXPECT_FLOAT_EQ(lines[1].points[0].x, short_x0[i]);
        EXPECT_FLOAT_EQ(lines[1].points[1].x, short_x0[i] + 9);
        EXPECT_EQ(lines[1].colour, rgb(i == 0 ? 0x115E59 : 0x1F2937));
    }
}

TEST(HomeFontGroup, FamilyListAndClicks) {
    Workbook wb = with_sheet();
    CellStyle odd;
    odd.font_id = 20;
    wb.sheets[0].styles[CellKey{0, 0}] = odd;
    // The range is A1:B1. A1 carries the odd font and B1 has no style yet, so the later checks can
    // tell whether a click reached both cells.
    wb.selection = Selection{0, 1, 0, 0};  // the cursor on A1
    GuiRig rig([&](GuiHost& h) { draw(wb, h); });
    rig.frame(2);  // the panel takes its measured height in the second frame
    EXPECT_TRUE(rig.find("Calibri")) << "ids above 14 are named Calibri";
    // Open the family list: nothing is selected for id 20; the list's order.
    ASSERT_TRUE(rig.click("Calibri"));
    rig.frame();
    std::vector<std::string> families;
    // The popup's rows are told from the ribbon's own selectable buttons by label and by lying
    // below y = 80.
    for (const GuiRecordedWidget& w : rig.recorder.widgets)
        // (the Assistant group's toggle may wrap onto the body's second row)
        if (w.kind == GuiWidgetKind::Selectable && w.label != "B" && w.label != "I" && w.label != "🤖  AI Chat" &&
            w.rect.y0 > 80) {
            families.push_back(w.label);
            EXPECT_FALSE(w.selected) << w.label;
        }
    EXPECT_EQ(families, (std::vector<std::string>{"Calibri", "Arial", "Segoe UI", "Aptos", "Aptos Narrow",
                                                  "Times New Roman", "Tahoma", "Verdana", "Courier New", "Georgia",
                                                  "Consolas", "Trebuchet MS", "Palatino Linotype", "Corbel",
                                                  "Constantia"}));
    ASSERT_TRUE(rig.click("Georgia"));
    rig.frame();
    // Read from B1, the cell away from the cursor. Georgia is at index 9 in the list but its id is
    // 8, so list position and font id must not be mixed up.
    EXPECT_EQ(*style_at(wb, 0, 1)->font_id, 8);
    // Two cells took the font, yet its id is listed once.
    EXPECT_EQ(std::count(wb.used_font_ids.begin(), wb.used_font_ids.end(), 8), 1);
    EXPECT_TRUE(rig.find("Georgia"));

    // Bold, then "Align right", then "123▾".
    ASSERT_TRUE(rig.click("B"));
    rig.frame();
    EXPECT_TRUE(style_at(wb, 0, 1)->bold);
    EXPECT_TRUE(rig.find("B")->selected);
    ASSERT_TRUE(rig.click("Align right"));
    rig.frame();
    // Alignment is stored as a number, and 2 is right.
    EXPECT_EQ(style_at(wb, 0, 0)->align, 2);
    EXPECT_TRUE(rig.find("Align right")->selected);
    EXPECT_FALSE(rig.find("Align left")->selected);
    ASSERT_TRUE(rig.click("123▾"));
    EXPECT_TRUE(wb.format_cells.open);
}

namespace {

// The dialog as the frame hosts it.
void dialog(Workbook& wb, GuiHost& host, DialogReport& last) {
    bool open = true;
    // The report is stored on each frame that draws the body, so a later frame replaces it. End
    // stands outside the if because ImGui wants it whatever Begin returned.
    if (gui_begin_window("Format Cells", &open, ImVec2(440, 420))) last = format_cells_dialog(wb, host);
    ImGui::End();
}

}  // namespace

TEST(FormatCellsWindow, CategoriesDetailsAndButtons) {
    Workbook wb = with_sheet();
    wb.selection = Selection{0, 0, 0, 0};
    // The ribbon button that opens the dialog is not drawn here, so its state is loaded by hand
    // before the first frame.
    load_format_cells_dialog(wb);
    DialogReport report = DialogReport::None;
    GuiRig rig([&](GuiHost& h) { dialog(wb, h, report); });
    rig.frame();
    for (const char* c : {"Category", "General", "Number", "Percentage", "Date", "Time", "Text", "Custom"})
        EXPECT_TRUE(rig.find(c)) << c;
    EXPECT_TRUE(rig.find("General")->selected);
    EXPECT_TRUE(rig.find("General format — no specific number formatting."));
    EXPECT_TRUE(rig.find("Sample:"));
    EXPECT_TRUE(rig.find("1234.567"));

    ASSERT_TRUE(rig.click("Number"));
    rig.frame();
    EXPECT_EQ(wb.format_cells.category, FORMAT_CATEGORY_NUMBER);
    EXPECT_TRUE(rig.find("Decimal places"));
    ASSERT_TRUE(rig.click("Use 1000 separator (,)"));
    rig.frame();
    EXPECT_TRUE(wb.format_cells.thousands);
    // The sample 1234.567 rounded to two decimals and grouped.
    EXPECT_TRUE(rig.find("1,234.57"));
    EXPECT_TRUE(rig.find("Negatives in (parentheses)"));

    ASSERT_TRUE(rig.click("Date"));
    rig.frame();
    ASSERT_TRUE(rig.click("d-mmm-yyyy"));
    rig.frame();
    EXPECT_EQ(wb.format_cells.date_pattern, "d-mmm-yyyy");
    EXPECT_TRUE(rig.find("d-mmm-yyyy")->selected);
    EXPECT_TRUE(rig.find("1-Jan-2025"));
    ASSERT_TRUE(rig.click("Custom"));
    rig.frame();
    EXPECT_TRUE(rig.find("Type an Excel format code:"));
    EXPECT_TRUE(rig.find("e.g.  0.00  ·  #,##0  ·  0.0%  ·  dd/mm/yyyy  ·  h:mm:ss"));

    // Cancel touches neither the cells nor the code list.
    ASSERT_TRUE(rig.click("Cancel"));
    // Read right after the click, since another frame would overwrite the report.
    EXPECT_EQ(report, DialogReport::Cancel);
    EXPECT_TRUE(wb.sheets[0].styles.empty());
    EXPECT_TRUE(wb.sheets[0].custom_formats.empty());
    // The dialog only reports the button; closing is up to its host. This host ignores the report
    // and goes on drawing, so OK can still be clicked after Cancel.
    ASSERT_TRUE(rig.click("OK"));
    EXPECT_EQ(report, DialogReport::Ok);
}
