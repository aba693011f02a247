// Colours applied from the Colours tab's target buttons, the Home tab's standard
// row and a saved colour, saved as .xlsx and read back by openpyxl.
#include <gtest/gtest.h>

#include "files/save/save_workbook.h"
#include "model/sheet.h"
#include "ribbon/gui/ribbon_frame.h"
#include "ribbon/gui/ribbon_host.h"
#include "support/gui/gui_rig.h"
#include "support/test_support.h"

// Each of five rows gets its colour by a different route through the ribbon. The workbook is then
// saved, and a Python script prints what openpyxl finds in each row, so the expected text compares
// the file with an independent reader. The clicks depend on their order, since the armed target
// carries over from one row to the next.
TEST(ColoursTabPeer, AppliedColoursReadByOpenpyxl) {
    if (!have_program("python3")) GTEST_SKIP() << "python3 missing";
    // A failed import gives a non-zero exit status, and the test is skipped instead of failing.
    if (run_command("python3 -c 'import openpyxl' 2>/dev/null") != 0) GTEST_SKIP() << "openpyxl missing";
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    // The cells A1 to A5 hold 1 to 5, so each printed line starts with the number of its row.
    for (int r = 0; r < 5; r++) set_cell_from_input(wb.sheets[0], r, 0, std::to_string(r + 1));
    GuiRig rig([&](GuiHost& h) {
        gui_begin_top_panel(h, "##ribbon", GuiPanelFrame{});
        ribbon_host(wb, h);
        gui_end_panel(h);
    });
    // Moves the cursor to one cell in column A and redraws, so the next click works on widgets
    // drawn for that cell.
    auto select = [&](uint64_t row) {
        wb.selection = Selection{row, 0, row, 0};
        rig.frame(2);  // a tab's first frame lays its groups out afresh
    };
    // rig.click counts widgets by label alone, whatever their kind. This turns "the first one of
    // this kind" into that count: if a label "Fill" came before the button "Fill", the result
    // would be 1. It gives -1 when there is no match.
    auto nth_of = [&](const char* label, GuiWidgetKind kind) {
        int nth = 0;
        for (const GuiRecordedWidget& w : rig.recorder.widgets) {
            if (w.label == label && w.kind == kind) return nth;
            if (w.label == label) nth++;
        }
        return -1;
    };
    wb.ribbon_tab = RIBBON_TAB_COLOURS;
    select(0);
    ASSERT_TRUE(rig.click("Fill", nth_of("Fill", GuiWidgetKind::Button)));  // A1 fill #FFFF00
    select(1);
    ASSERT_TRUE(rig.click("Text", nth_of("Text", GuiWidgetKind::Button)));  // A2 text #C00000
    // The tab is switched before select, whose two frames then draw the Home tab.
    wb.ribbon_tab = RIBBON_TAB_HOME;
    select(2);
    // On the Home tab "Cell" arms the fill, so the swatch clicked next colours A3's background.
    ASSERT_TRUE(rig.click("Cell", nth_of("Cell", GuiWidgetKind::Selectable)));
    ASSERT_TRUE(rig.click("#00B050"));  // A3 fill
    ASSERT_TRUE(rig.click("Save"));     // the cursor's #00B050
    // Armed while A3 is still selected; arming alone leaves its colours as they are.
    ASSERT_TRUE(rig.click("Text", nth_of("Text", GuiWidgetKind::Selectable)));
    select(3);
    ASSERT_TRUE(rig.click("#7030A0"));  // A4 text
    // Back to the fill, so that the saved colour becomes A5's background and not its text colour.
    ASSERT_TRUE(rig.click("Cell", nth_of("Cell", GuiWidgetKind::Selectable)));
    select(4);
    // The saved swatch is the 18-px one.
    int saved = -1, nth = 0;
    // The standard row has a swatch with the same label. nth counts them all, as rig.click does,
    // while the width picks the saved one; saved stays -1 if there is none.
    for (const GuiRecordedWidget& w : rig.recorder.widgets) {
        if (w.label != "#00B050") continue;
        if (w.rect.width() == 18) saved = nth;
        nth++;
    }
    ASSERT_GE(saved, 0);
    ASSERT_TRUE(rig.click("#00B050", saved));  // A5 fill

    TempDir dir;
    // An empty result means the save succeeded, hence ASSERT_FALSE.
    ASSERT_FALSE(save_workbook(wb, dir.path / "colours.xlsx"));
    // For each row the script prints the value, the fill type, the fill colour and the font
    // colour. The font's rgb is read only when its colour is of type "rgb"; a theme colour prints
    // None.
    std::string script = "import openpyxl\nws = openpyxl.load_workbook(" +
                         py_string((dir.path / "colours.xlsx").string()) +
                         ").active\nfor r in range(1, 6):\n    c = ws.cell(row=r, column=1)\n"
                         "    print(c.value, c.fill.fill_type, c.fill.fgColor.rgb if c.fill.fill_type else None,\n"
                         "          c.font.color.rgb if c.font.color is not None and c.font.color.type == 'rgb' else None)\n";
    write_file_text(dir.path / "read.py", script);
    std::string out;
    // Standard error is merged into out, so a Python traceback appears in the failure message.
    ASSERT_EQ(run_command("python3 " + (dir.path / "read.py").string() + " 2>&1", &out), 0) << out;
    // openpyxl gives colours with the alpha byte first: yellow FFFF00 reads as FFFFFF00. Rows
    // coloured on one target must show None for the other.
    EXPECT_EQ(out,
              "1 solid FFFFFF00 None\n"
              "2 None None FFC00000\n"
              "3 solid FF00B050 None\n"
              "4 None None FF7030A0\n"
              "5 solid FF00B050 None\n");
}
