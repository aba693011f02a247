// Files we write, read by programs we did not write: openpyxl (warnings as
// errors), LibreOffice (one conversion run) and gnumeric's ssconvert.
#include <gtest/gtest.h>

#include "files/load/open_file.h"
#include "files/save/save_workbook.h"
#include "files/xlsx_reader_fixture.h"
#include "model/format/cell_style.h"
#include "model/format/display_text.h"
#include "model/workbook.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

// A workbook touching every element the writer produces.
static Workbook peer_workbook() {
    Workbook wb;
    Sheet d = new_sheet("Data", 7, 3);
    auto& g = d.grid;
    g[0] = {Cell::make_text("Name"), Cell::make_text("Value"), Cell::make_text("Double")};
    g[1] = {Cell::make_text("alpha & <b>"), Cell::make_number(1.5), Cell::make_number(3)};
    g[2] = {Cell::make_text("beta"), Cell::make_number(-2), Cell::make_number(-4)};
    // The date is a day serial: 45352 is 1 March 2024, the value the openpyxl script expects.
    g[3] = {Cell::make_bool(true), Cell::make_datetime(45352), Cell::make_text("xy")};
    g[4] = {Cell::make_text("hidden row"), Cell(), Cell()};
    g[5] = {Cell::make_text("merged"), Cell(), Cell::make_number(0.1)};
    // Keys are row and column from zero, so {1, 2} is C2. The grid holds each formula's result,
    // which is saved as its cached value and read back separately in the openpyxl test.
    d.formulas[{1, 2}] = make_shared_text("=B2*2");
    d.formulas[{2, 2}] = make_shared_text("=B3*2");
    d.formulas[{3, 2}] = make_shared_text("=\"x\"&\"y\"");
    CellStyle bold;
    bold.bold = true;
    d.styles[{0, 0}] = bold;
    CellStyle thousands;
    thousands.number_format = NumberFormat::number(true, false, false, false, 2);
    d.styles[{1, 1}] = thousands;
    CellStyle centred;
    centred.align = ALIGN_CENTER;
    d.styles[{1, 0}] = centred;
    CellStyle coloured;
    coloured.fill_colour = rgb(255, 192, 0);
    coloured.text_colour = rgb(255, 0, 0);
    d.styles[{2, 1}] = coloured;
    CellStyle italic;
    italic.italic = true;
    d.styles[{2, 0}] = italic;
    CellStyle arial;
    arial.font_id = 1;
    // Font sizes are in pixels here and in points in the file: 14 points are 14 * 4/3 pixels and
    // must come back as exactly 14.
    arial.font_size = 14 * 1.3333334f;
    d.styles[{2, 2}] = arial;
    CellStyle left;
    left.align = ALIGN_LEFT;
    // Numbers are aligned to the right by default, so a left alignment on one has to be written
    // out to survive.
    d.styles[{5, 2}] = left;  // a number
    // The range runs from {5, 0} to {6, 1}, both included, which is A6:B7.
    d.merged.ranges[{5, 0}] = CellKey{6, 1};
    // 140 pixels are expected back as a width of 20, the file's unit being characters of 7 pixels.
    d.column_widths = {140};
    d.hidden_columns = {0, 0, 1};
    *d.row_heights = {0, 0, 30};
    d.hidden_rows = {0, 0, 0, 0, 1};
    d.frozen_rows = 1;
    d.frozen_cols = 1;
    // g refers into d, so it must not be used after this move.
    wb.sheets.push_back(std::move(d));

    Sheet o = new_sheet("Q1 & Q2", 2, 2);  // data starting at C3
    // Formulas and cells below are placed relative to this origin: {1, 1} becomes D4 in the file.
    o.origin_row = 2;
    o.origin_col = 2;
    o.grid[0][0] = Cell::make_text("offset");
    o.grid[1][1] = Cell::make_number(7);
    o.formulas[{1, 1}] = make_shared_text("=3+4");
    o.tab_colour = rgb(0, 0xB0, 0x50);
    o.zoom = 85;
    o.show_grid_lines = false;
    o.show_headings = false;
    Chart chart;
    // In the grid the corner lies 70 pixels into column 1 and 8 pixels into row 1, since 200 = 130
    // + 70 and 30 = 22 + 8. With the origin added, both indices become 3, and the offsets are
    // 666750 and 76200.
    chart.rect = {200, 30, 680, 330};
    chart.title = "Totals & <more>";
    chart.title_link = ChartRange{0, 0, 0, 0};
    o.charts.push_back(chart);
    wb.sheets.push_back(std::move(o));

    Sheet h = new_sheet("Hidden", 1, 1);
    h.grid[0][0] = Cell::make_number(1);
    h.hidden = true;
    wb.sheets.push_back(std::move(h));
    return wb;
}

// Checks the saved file from Python, where each assert covers one setting of the workbook above.
// The test is skipped, not failed, on a machine without openpyxl.
TEST(XlsxPeers, OpenpyxlReadsValuesFormulasAndStyles) {
    if (run_command("python3 -c 'import openpyxl' 2>/dev/null") != 0) GTEST_SKIP() << "openpyxl missing";
    TempDir dir;
    ASSERT_EQ(save_workbook(peer_workbook(), dir.path / "p.xlsx"), std::nullopt);
    // The script first reads the ZIP entries, which must be deflated and carry the fixed date of
    // 1980, the earliest a ZIP can hold, so that the time of saving leaves no trace. It then loads
    // the workbook twice, because openpyxl gives either the formulas or, with data_only, their
    // cached values.
    write_file_text(dir.path / "check.py", R"PY(
import sys, datetime, zipfile, openpyxl
path = sys.argv[1]
for info in zipfile.ZipFile(path).infolist():
    assert info.date_time == (1980, 1, 1, 0, 0, 0), (info.filename, info.date_time)
    assert info.compress_type == zipfile.ZIP_DEFLATED, info.filename
wb = openpyxl.load_workbook(path)
assert wb.sheetnames == ["Data", "Q1 & Q2", "Hidden"], wb.sheetnames
ws = wb["Data"]
assert ws["A2"].value == "alpha & <b>"
assert ws["B2"].value == 1.5 and ws["B3"].value == -2
assert ws["C2"].value == "=B2*2", ws["C2"].value
assert ws["C4"].value == '="x"&"y"', ws["C4"].value
assert ws["A4"].value is True
assert ws["B4"].value == datetime.datetime(2024, 3, 1), ws["B4"].value
assert ws["A1"].font.b and not ws["A2"].font.b
assert ws["B2"].number_format == "#,##0.00", ws["B2"].number_format
assert ws["B3"].fill.fill_type == "solid" and ws["B3"].fill.fgColor.rgb == "FFFFC000"
assert ws["B3"].font.color.rgb == "FFFF0000"
assert ws["A3"].font.i
assert ws["A2"].alignment.horizontal == "center"
assert ws["C6"].alignment.horizontal == "left", ws["C6"].alignment.horizontal
assert ws["B2"].alignment.horizontal is None
assert ws["C3"].font.name == "Arial" and ws["C3"].font.sz == 14
assert [str(r) for r in ws.merged_cells.ranges] == ["A6:B7"]
assert abs(ws.column_dimensions["A"].width - 20) < 1e-9, ws.column_dimensions["A"].width
assert ws.column_dimensions["C"].hidden
assert ws.row_dimensions[3].height == 22.5
assert ws.row_dimensions[5].hidden
assert ws.freeze_panes == "B2", ws.freeze_panes
o = wb["Q1 & Q2"]
assert o["C3"].value == "offset" and o["A1"].value is None
assert o["D4"].value == "=3+4"
assert o.sheet_properties.tabColor.rgb == "FF00B050"
assert o.sheet_view.zoomScale == 85
assert o.sheet_view.showGridLines is False and o.sheet_view.showRowColHeaders is False, o.sheet_view
assert ws.sheet_view.showGridLines is not False and ws.sheet_view.showRowColHeaders is not False
assert len(o._charts) == 1
a = o._charts[0].anchor
assert (a._from.col, a._from.colOff, a._from.row, a._from.rowOff) == (3, 666750, 3, 76200), a._from
assert (a.ext.width, a.ext.height) == (4572000, 2857500), a.ext
assert wb["Hidden"].sheet_state == "hidden" and ws.sheet_state == "visible"
cached = openpyxl.load_workbook(path, data_only=True)
assert cached["Data"]["C2"].value == 3 and cached["Data"]["C4"].value == "xy"
assert cached["Q1 & Q2"]["D4"].value == 7
)PY");
    std::string out;
    // With -W error a mere warning about the file ends the script with a failure. Its error output
    // is joined to the normal output so that the failed assert shows up in the message.
    EXPECT_EQ(run_command("python3 -W error " + (dir.path / "check.py").string() + " " + (dir.path / "p.xlsx").string() + " 2>&1", &out), 0)
        << out;
}

// All sheets of two workbooks converted in one LibreOffice run.
TEST(XlsxPeers, LibreOfficeConvertsToTheExpectedCells) {
    if (!have_program("soffice") || !have_program("python3")) GTEST_SKIP() << "soffice missing";
    TempDir dir;
    fs::create_directory(dir.path / "out");
    Workbook wb = peer_workbook();
    ASSERT_EQ(save_workbook(wb, dir.path / "p.xlsx"), std::nullopt);
    Workbook header;
    // The column labels are written as worksheet row 1 and the grid moves down by one, so
    // references have to move too: =A1*2 in the first grid row must point at A2 in the file, or it
    // would double the label.
    header.first_row_is_header = true;
    Sheet s = new_sheet("H", 2, 3);
    s.column_labels = {"Year", "Twice", "Other"};
    s.grid[0] = {Cell::make_number(2024), Cell::make_number(4048), Cell()};  // no cached value: LibreOffice computes it
    // This row is one cell shorter than the sheet is wide, and the missing cell is expected as an
    // empty field.
    s.grid[1] = {Cell::make_number(2025), Cell::make_number(4050)};
    s.formulas[{0, 1}] = make_shared_text("=A1*2");
    s.formulas[{1, 1}] = make_shared_text("=A2*2");
    // Sheet names that read as a cell or hold an apostrophe must be written quoted.
    s.formulas[{0, 2}] = make_shared_text("='Q1'!A1+'O''Brien'!A1");
    header.sheets.push_back(std::move(s));
    // These sheets have a header row as well, so their A1 also moves down to the number. The
    // formula then gives 10 + 5 = 15, which the script looks for in the third column.
    for (const auto& [name, value] : {std::pair<const char*, double>{"Q1", 10}, {"O'Brien", 5}}) {
        Sheet other = new_sheet(name, 1, 1);
        other.column_labels = {"n"};
        other.grid[0][0] = Cell::make_number(value);
        header.sheets.push_back(std::move(other));
    }
    ASSERT_EQ(save_workbook(header, dir.path / "h.xlsx"), std::nullopt);
    // The profile is kept in the temporary directory, so the run neither depends on the user's
    // settings nor collides with an open LibreOffice. The last filter option, -1, writes each
    // sheet to a file of its own, named like p-Data.csv.
    std::string cmd = "cd " + dir.path.string() + " && soffice -env:UserInstallation=file://" + dir.path.string() +
                      "/profile --headless --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,true,false,false,-1' "
                      "--outdir out p.xlsx h.xlsx >/dev/null 2>&1";
    ASSERT_EQ(run_command(cmd), 0);
    // The CSV holds the text as displayed, so the number format shows in 1.50. Rows and columns
    // before the data are exported too, which is why the cell at C3 is found at q[2][2].
    write_file_text(dir.path / "check.py", R"PY(
import csv, sys, os
d = sys.argv[1] + "/out/"
def rows(name):
    with open(d + name, newline="", encoding="utf-8") as f:
        return list(csv.reader(f))
data = rows("p-Data.csv")
assert data[0] == ["Name", "Value", "Double"], data
assert data[1] == ["alpha & <b>", "1.50", "3"], data[1]
assert data[2] == ["beta", "-2", "-4"], data[2]
assert data[3][0] == "TRUE" and data[3][2] == "xy", data[3]
assert data[5][0] == "merged" and data[5][2] == "0.1", data[5]
q = rows("p-Q1 & Q2.csv")
assert q[2][2] == "offset" and q[3][3] == "7", q
h = rows("h-H.csv")
# Formulas moved down with the rows under the header: LibreOffice recalculates them.
assert h == [["Year", "Twice", "Other"], ["2024", "4048", "15"], ["2025", "4050", ""]], h
)PY");
    std::string out;
    // The listing of what was converted is printed only when the check fails, and keeps its status.
    EXPECT_EQ(run_command("python3 " + (dir.path / "check.py").string() + " " + dir.path.string() + " 2>&1 || { ls " +
                              (dir.path / "out").string() + "; exit 1; }", &out), 0)
        << out;
}

// A clean exit is not enough here: anything that ssconvert prints as a warning fails the test too.
TEST(XlsxPeers, SsconvertReadsWithoutWarnings) {
    if (!have_program("ssconvert")) GTEST_SKIP() << "ssconvert missing";
    TempDir dir;
    ASSERT_EQ(save_workbook(peer_workbook(), dir.path / "p.xlsx"), std::nullopt);
    std::string err;
    // The order of the redirections matters. Errors are first sent to where the output goes, and
    // only then is the output discarded, so err receives the warnings alone.
    int rc = run_command("cd " + dir.path.string() + " && ssconvert p.xlsx p.csv 2>&1 >/dev/null", &err);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(err, "");
    std::string csv = read_file_text(dir.path / "p.csv");
    // Only the first four rows are compared, as a prefix. The date appears in ssconvert's own
    // style.
    EXPECT_EQ(csv.rfind("Name,Value,Double\n\"alpha & <b>\",1.5,3\nbeta,-2,-4\nTRUE,2024/03/01,xy\n", 0), 0u) << csv;
}

// A file's short date (built-in 14) is shown as LibreOffice shows it in en-US and saved
// as 14 again; the program's own dates are saved with their own code, so each comes
// back, here and in openpyxl and LibreOffice, as it was shown.
TEST(XlsxPeers, DatesKeepTheirFormatsThroughASave) {
    TempDir dir;
    FixtureBook b;
    b.styles = fixture_date_styles();  // xf 1 is built-in 14
    // The cell's style index of 1 picks the format with the built-in date.
    b.sheets.push_back({"Dates", "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>45356</v></c></row>"});
    Workbook wb;
    open_file(wb, write_fixture(dir, "in.xlsx", b));
    ASSERT_FALSE(wb.error_notice) << *wb.error_notice;
    Sheet& s = wb.sheets[0];
    // The file has a single cell, so the labels and the row are widened before the next two cells
    // are set.
    if (sheet_column_count(s) < 3) s.column_labels.resize(3);
    s.grid[0].resize(3);
    s.grid[0][1] = Cell::make_datetime(45356);  // typed: the program's own date
    s.grid[0][2] = Cell::make_datetime(45356);
    // The second cell has no style and the third names the program's date format outright. Both
    // must be saved with the same code.
    CellStyle own;
    own.number_format = NumberFormat::datetime(DATETIME_DATE);
    s.styles[{0, 2}] = own;
    // Builds the text from the cell, its effective number format and the sheet's custom formats,
    // so the comparison is about what a user sees and not about stored codes.
    auto shown = [](const Sheet& sh, uint64_t col) {
        return format_cell_display(sh.custom_formats, cell_at(sh, 0, col), effective_number_format(sh, 0, col));
    };
    // Checked before the save as well, so that a later mismatch can be put down to the round trip
    // and not to the first load.
    EXPECT_EQ(shown(s, 0), "3/5/2024");
    ASSERT_EQ(save_workbook(wb, dir.path / "out.xlsx"), std::nullopt);

    // A fresh workbook is used so that nothing from the first one can hide a loss in the file.
    Workbook back;
    open_file(back, dir.path / "out.xlsx");
    ASSERT_FALSE(back.error_notice) << *back.error_notice;
    EXPECT_EQ(shown(back.sheets[0], 0), "3/5/2024");
    EXPECT_EQ(shown(back.sheets[0], 1), "2024-03-05");
    EXPECT_EQ(shown(back.sheets[0], 2), "2024-03-05");

    // The other programs are optional here, with a plain condition in place of a skip, because the
    // round trip above has already been tested without them.
    if (run_command("python3 -c 'import openpyxl' 2>/dev/null") == 0) {
        write_file_text(dir.path / "check.py", R"PY(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
# openpyxl names built-in 14 "mm-dd-yy".
got = [ws[a].number_format for a in ("A1", "B1", "C1")]
assert got == ["mm-dd-yy", "yyyy-mm-dd", "yyyy-mm-dd"], got
)PY");
        std::string out;
        EXPECT_EQ(run_command("python3 -W error " + (dir.path / "check.py").string() + " " +
                                  (dir.path / "out.xlsx").string() + " 2>&1", &out), 0)
            << out;
    }
    if (have_program("soffice")) {
        // No output directory is given, so the result lands in the directory entered first, named
        // after the file and its sheet.
        std::string cmd = "cd " + dir.path.string() + " && soffice -env:UserInstallation=file://" + dir.path.string() +
                          "/profile --headless --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,true,false,false,-1' "
                          "out.xlsx >/dev/null 2>&1";
        ASSERT_EQ(run_command(cmd), 0);
        // The whole file is compared: one row in which the file's own date keeps its short form
        // and the two others keep theirs.
        EXPECT_EQ(read_file_text(dir.path / "out-Dates.csv"), "3/5/2024,2024-03-05,2024-03-05\n");
    }
}
