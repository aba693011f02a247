// Spilled arrays through a save and a load: the anchor stored as a dynamic-array formula
// over the spilled range (as the Excel-authored corpus stores it), the spilled cells as
// its cached values, and a live spill again after reading.
#include <gtest/gtest.h>

#include "files/load/open_file.h"
#include "files/save/save_workbook.h"
#include "formula/calc/recalc.h"
#include "model/format/display_text.h"
#include "model/workbook.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

// The text of the cell at worksheet address (row, col), 0-based.
static std::string shown(const Sheet& s, uint64_t row, uint64_t col) {
    // Rows and columns are unsigned, so an address before the origin would wrap to a huge index
    // when subtracted. The "?" also keeps such an address apart from an empty cell, which shows as
    // "".
    if (row < s.origin_row || col < s.origin_col) return "?";
    const Cell& c = cell_at(s, row - s.origin_row, col - s.origin_col);
    // Numbers are turned into text from the raw value, so a cell's number format cannot change
    // what the tests compare.
    return c.kind == CellKind::Number ? general_number_text(c.number) : cell_display_text(c);
}

// Enters text at a 0-based worksheet address of the first sheet and recalculates with that single
// cell as the edited range. The address must not lie before the sheet's origin, since the
// subtraction here has no guard like the one in shown.
static void type_at(Workbook& wb, uint64_t row, uint64_t col, const std::string& text) {
    Sheet& s = wb.sheets[0];
    set_cell_from_input(s, row - s.origin_row, col - s.origin_col, text);
    recalc_edited_range(wb, 0, row - s.origin_row, col - s.origin_col, row - s.origin_row, col - s.origin_col);
}

// Reads one part of the saved zip through unzip. The book path is put in single quotes but the
// part name goes to the shell as given, so a name with special characters must bring its own
// quoting.
static std::string part_of(const fs::path& book, const char* part) {
    std::string out;
    run_command("unzip -p '" + book.string() + "' " + part, &out);
    return out;
}

TEST(SpillRoundTrip, AnchorWrittenAsDynamicArrayAndReadBackLive) {
    TempDir dir;
    Workbook wb;
    wb.sheets.push_back(new_sheet("S", 12, 4));
    // Row 6, column 2 is C7, so the three values fill C7:C9 and the cell checked next, (8, 2), is
    // the last of them.
    type_at(wb, 6, 2, "=SEQUENCE(3)");
    ASSERT_EQ(shown(wb.sheets[0], 8, 2), "3");
    const fs::path saved = dir.path / "s.xlsx";
    ASSERT_EQ(save_workbook(wb, saved), std::nullopt);
    const std::string sheet = part_of(saved, "xl/worksheets/sheet1.xml");
    // The cm attribute is a 1-based index into the cell metadata, which is why metadata.xml, its
    // content type and its relationship are checked below as well. Newer functions such as
    // SEQUENCE are stored with the _xlfn. prefix.
    EXPECT_NE(sheet.find("<c r=\"C7\" cm=\"1\"><f t=\"array\" ref=\"C7:C9\">_xlfn.SEQUENCE(3)</f><v>1</v></c>"),
              std::string::npos)
        << sheet;
    // A spilled cell carries only its value. An <f> here would make it a formula of its own
    // instead of a part of the anchor's array.
    EXPECT_NE(sheet.find("<c r=\"C8\"><v>2</v></c>"), std::string::npos) << sheet;
    EXPECT_NE(part_of(saved, "xl/metadata.xml").find("<xda:dynamicArrayProperties fDynamic=\"1\""), std::string::npos);
    // The single quotes protect the name from the shell, and the backslashes stop unzip from
    // reading the brackets as a character set.
    EXPECT_NE(part_of(saved, "'\\[Content_Types\\].xml'").find("/xl/metadata.xml"), std::string::npos);
    EXPECT_NE(part_of(saved, "xl/_rels/workbook.xml.rels").find("/sheetMetadata\" Target=\"metadata.xml\""),
              std::string::npos);

    // A machine without openpyxl passes over this block only; the read-back checks below still
    // run.
    if (run_command("python3 -c 'import openpyxl' 2>/dev/null") == 0) {
        std::string out;
        ASSERT_EQ(run_command("python3 -c \"import openpyxl,sys; ws=openpyxl.load_workbook(sys.argv[1])['S']; "
                              "f=ws['C7'].value; print(type(f).__name__, f.ref, f.text, ws['C8'].value, ws['C9'].value)\" '" +
                                  saved.string() + "'",
                              &out),
                  0)
            << out;
        EXPECT_EQ(out, "ArrayFormula C7:C9 =_xlfn.SEQUENCE(3) 2 3\n");
    }

    // Read back: the anchor's formula and a live spill that grows and shrinks.
    Workbook back;
    open_file(back, saved);
    ASSERT_FALSE(back.error_notice) << *back.error_notice;
    recalc_all_sheets(back);
    // The loaded sheet may have another origin than the one built above, so the position is worked
    // out from its own origin. The formula must come back without the _xlfn. prefix.
    EXPECT_EQ(cell_input_text(back.sheets[0], 6 - back.sheets[0].origin_row, 2 - back.sheets[0].origin_col),
              "=SEQUENCE(3)");
    EXPECT_EQ(shown(back.sheets[0], 8, 2), "3");
    // Four values reach C10, one row past the saved range C7:C9, so the range stored in the file
    // must not limit the spill.
    type_at(back, 6, 2, "=SEQUENCE(4)");
    EXPECT_EQ(shown(back.sheets[0], 6, 2), "1");
    EXPECT_EQ(shown(back.sheets[0], 9, 2), "4");
    // With two values left, C9 has to become empty again. A stale "3" there would mean that the
    // cached value was kept as ordinary cell content.
    type_at(back, 6, 2, "=SEQUENCE(2)");
    EXPECT_EQ(shown(back.sheets[0], 7, 2), "2");
    EXPECT_EQ(shown(back.sheets[0], 8, 2), "");
}

// Excel's own dynamic arrays: every anchor spills when read, and entering an anchor's
// formula again unchanged gives the same spill.
TEST(SpillRoundTrip, ExcelDynamicArraysSpillAndSurviveReentry) {
    const fs::path book = corpus_dir() / "MATH_AND_TRIGONOMETRY_SEQUENCE.xlsx";
    ASSERT_TRUE(fs::exists(book));
    Workbook wb;
    open_file(wb, book);
    ASSERT_FALSE(wb.error_notice) << *wb.error_notice;
    recalc_all_sheets(wb);
    // Both corners are inclusive: {5, 2, 7, 5} is C6:F8, three rows of four cells.
    struct Spill {
        uint64_t row, col;     // the anchor, 0-based worksheet address
        uint64_t last_row, last_col;
    } spills[] = {{0, 0, 9, 0}, {0, 2, 1, 2}, {5, 2, 7, 5}};
    for (const Spill& sp : spills) {
        SCOPED_TRACE(std::to_string(sp.row) + "," + std::to_string(sp.col));
        std::vector<std::string> before;
        // Reading row by row follows the order in which SEQUENCE fills its range. Counting from 1,
        // the last value then equals the number of cells, 12 for C6:F8.
        for (uint64_t r = sp.row; r <= sp.last_row; ++r)
            for (uint64_t c = sp.col; c <= sp.last_col; ++c) before.push_back(shown(wb.sheets[0], r, c));
        EXPECT_EQ(before.front(), "1");
        EXPECT_EQ(before.back(), std::to_string(before.size()));
        const Sheet& s = wb.sheets[0];
        const std::string formula = cell_input_text(s, sp.row - s.origin_row, sp.col - s.origin_col);
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test. It stops the test before anything other than a SEQUENCE formula is typed back in.
        ASSERT_EQ(formula.rfind("=SEQUENCE(", 0), 0u) << formula;
        type_at(wb, sp.row, sp.col, formula);
        std::vector<std::string> after;
        for (uint64_t r = sp.row; r <= sp.last_row; ++r)
            for (uint64_t c = sp.col; c <= sp.last_col; ++c) after.push_back(shown(wb.sheets[0], r, c));
        EXPECT_EQ(after, before);
    }
}
