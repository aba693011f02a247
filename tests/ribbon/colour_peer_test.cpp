// Colours picked with the colour tools, saved as .xlsx and read by openpyxl.
#include <gtest/gtest.h>

#include "files/save/save_workbook.h"
#include "model/workbook.h"
#include "ribbon/colour_pick.h"
#include "ribbon/colour_tables.h"
#include "support/test_support.h"

// Picks fills and a text colour for two cells, saves the book as .xlsx and lets openpyxl print the
// colours it finds, so that a reader independent of this program judges the file. A pick acts on
// the armed target and the selected cell, so both must be set before it.
TEST(ColourPeer, PickedFillsAndTextColoursReadByOpenpyxl) {
    if (!have_program("python3")) GTEST_SKIP() << "python3 missing";
    if (run_command("python3 -c 'import openpyxl' 2>/dev/null") != 0) GTEST_SKIP() << "openpyxl missing";
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    set_cell_from_input(wb.sheets[0], 0, 0, "a");
    set_cell_from_input(wb.sheets[0], 1, 0, "b");
    wb.selection = Selection{0, 0, 0, 0};
    // No target has been set yet: a new book starts with Fill armed.
    pick_colour(wb, STANDARD_COLOURS[7]);                 // fill #0070C0
    wb.armed_colour_target = ColourTarget::Text;
    pick_colour(wb, classic_palette_shade(4, 0));         // text #AB5A23
    wb.selection = Selection{1, 0, 1, 0};
    wb.armed_colour_target = ColourTarget::Fill;
    pick_colour(wb, PALETTE_THEMES[3].colours[2]);         // fill #00B4D8
    // The second fill of the same cell replaces the first, so only this one is looked for in the
    // output.
    pick_colour(wb, working_shade(DEFAULT_WORKING_COLOUR, 0));  // then #064C47

    TempDir dir;
    ASSERT_FALSE(save_workbook(wb, dir.path / "colours.xlsx"));
    std::string script = "import openpyxl\nws = openpyxl.load_workbook(" +
                         py_string((dir.path / "colours.xlsx").string()) +
                         ").active\nfor r in (1, 2):\n    c = ws.cell(row=r, column=1)\n"
                         "    print(c.fill.fgColor.rgb, c.font.color.rgb if c.font.color is not None else None)\n";
    write_file_text(dir.path / "read.py", script);
    std::string out;
    ASSERT_EQ(run_command("python3 " + (dir.path / "read.py").string() + " 2>&1", &out), 0) << out;
    // openpyxl gives colours with the alpha byte first, hence the leading FF.
    EXPECT_NE(out.find("FF0070C0 FFAB5A23"), std::string::npos) << out;
    EXPECT_NE(out.find("FF064C47"), std::string::npos) << out;
}
