// The "File colours" switch on a workbook made by openpyxl: the imported fills
// leave the grid, and saving keeps them in the file.
#include <gtest/gtest.h>

#include "files/load/open_file.h"
#include "files/save/save_workbook.h"
#include "grid/gui/sheet_grid.h"
#include "ribbon/gui/ribbon_frame.h"
#include "ribbon/gui/ribbon_host.h"
#include "support/gui/gui_rig.h"
#include "support/test_support.h"

namespace {

// Counts by adding the comparison as 0 or 1. Only filled rectangles whose packed colour, alpha
// included, matches exactly count, so text or lines in the same colour don't.
int fills_of(const GuiRig& rig, ImU32 colour) {
    int n = 0;
    for (const GuiRecordedPaint& p : rig.recorder.paints) n += p.kind == GuiPaintKind::FilledRect && p.colour == colour;
    return n;
}

// Reads the book back with openpyxl, so the check doesn't rest on the program's own loader.
// Because 2>&1 puts stderr into the returned text, a failure shows Python's message, but a mere
// warning would also break an exact comparison.
std::string read_fills(const std::filesystem::path& dir, const std::filesystem::path& book) {
    write_file_text(dir / "read.py", "import openpyxl\nws = openpyxl.load_workbook(" + py_string(book.string()) +
                                         ").active\nprint(ws['A1'].fill.fgColor.rgb, ws['B2'].fill.fgColor.rgb)\n");
    std::string out;
    EXPECT_EQ(run_command("python3 " + (dir / "read.py").string() + " 2>&1", &out), 0) << out;
    return out;
}

}  // namespace

TEST(FileColoursSwitch, HidesImportedFillsAndSavingKeepsThem) {
    if (!have_program("python3")) GTEST_SKIP() << "python3 missing";
    if (run_command("python3 -c 'import openpyxl' 2>/dev/null") != 0) GTEST_SKIP() << "openpyxl missing";
    TempDir dir;
    std::filesystem::path made = dir.path / "made.xlsx";
    write_file_text(dir.path / "make.py",
                    "import openpyxl\nfrom openpyxl.styles import PatternFill\nwb = openpyxl.Workbook()\n"
                    "ws = wb.active\nws['A1'] = 'pink'\nws['B2'] = 'blue'\n"
                    "ws['A1'].fill = PatternFill('solid', fgColor='FFC7CE')\n"
                    "ws['B2'].fill = PatternFill('solid', fgColor='BDD7EE')\nwb.save(" +
                        py_string(made.string()) + ")\n");
    std::string out;
    ASSERT_EQ(run_command("python3 " + (dir.path / "make.py").string() + " 2>&1", &out), 0) << out;

    Workbook wb = new_workbook_record();
    open_file(wb, made);
    ASSERT_FALSE(wb.sheets.empty()) << wb.error_notice.value_or("");
    wb.selection.reset();  // the ribbon would show the cursor cell's own fill

    // The ribbon must be on this tab before the first frame, since the click below finds the
    // switch by its drawn label.
    wb.ribbon_tab = RIBBON_TAB_COLOURS;
    GuiRig rig([&](GuiHost& h) {
        gui_begin_top_panel(h, "##ribbon", GuiPanelFrame{});
        ribbon_host(wb, h);
        gui_end_panel(h);
        GuiPanelFrame frame;
        frame.margin = ImVec2(0, 0);
        gui_begin_central_panel(h, frame);
        GridEditOutputs grid_out;
        draw_sheet_grid(h, wb, wb.sheets[wb.active_sheet], nullptr, grid_out);
        gui_end_panel(h);
    });
    rig.frame(2);
    // The same hex values as in make.py, made opaque: FFC7CE becomes 0xFF, 0xC7, 0xCE, 255.
    const ImU32 pink = IM_COL32(0xFF, 0xC7, 0xCE, 255), blue = IM_COL32(0xBD, 0xD7, 0xEE, 255);
    EXPECT_GE(fills_of(rig, pink), 1);
    EXPECT_GE(fills_of(rig, blue), 1);
    ASSERT_TRUE(rig.click("File colours"));
    EXPECT_FALSE(wb.canvas_style.file_colours);
    // Draws the grid again with the switch off; the zero counts below hold only if the recorder
    // has dropped the paints of earlier frames.
    rig.frame();
    EXPECT_EQ(fills_of(rig, pink), 0);
    EXPECT_EQ(fills_of(rig, blue), 0);
    // A false result means the save succeeded. The new file name keeps made.xlsx from being read
    // back in its place.
    ASSERT_FALSE(save_workbook(wb, dir.path / "saved.xlsx"));
    // Openpyxl prints alpha first, so FFC7CE comes back as FF followed by FFC7CE.
    EXPECT_EQ(read_fills(dir.path, dir.path / "saved.xlsx"), "FFFFC7CE FFBDD7EE\n");
}
