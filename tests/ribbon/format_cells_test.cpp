// The Format Cells dialog's rules: the format of each category, the undoable
// apply with its limit, and the sample it shows.
#include <gtest/gtest.h>

#include <algorithm>

#include "model/format/cell_style.h"
#include "model/undo.h"
#include "model/workbook.h"
#include "ribbon/format_cells.h"

// Exercises the dialog's state directly on workbook records, with no window drawn. The tests set
// the category and its options, then either ask for the resulting number format, read the sample
// text, or apply the format to the selection and inspect styles, undo and redo stacks and the
// status line. Custom and date codes are held in the sheet's list of custom formats, and a cell's
// format refers to them by index, so several tests look the code up there. The dialog's fields
// live in the workbook and carry over from one step to the next.
TEST(FormatCells, FormatOfEachCategory) {
    Sheet sheet = new_sheet("S", 2, 2);
    FormatCellsDialog d;
    d.category = FORMAT_CATEGORY_CUSTOM;
    // Blank codes and the word General, in either letter case and with spaces around it, mean the
    // General format and not a custom code.
    for (const char* general : {"GENERAL", "general", "  General ", "", "   "}) {
        d.custom_code = general;
        EXPECT_EQ(format_cells_number_format(d, sheet).kind, NumberFormatKind::General) << general;
    }
    d.custom_code = "  0.000;(0.000) ";
    NumberFormat custom = format_cells_number_format(d, sheet);
    ASSERT_EQ(custom.kind, NumberFormatKind::Custom);
    EXPECT_EQ(sheet.custom_formats.at(custom.custom_index), "0.000;(0.000)") << "trimmed";
    // The same code without the outer spaces must give the same index, which shows that trimming
    // happens before the lookup in the list.
    d.custom_code = "0.000;(0.000)";
    EXPECT_EQ(format_cells_number_format(d, sheet).custom_index, custom.custom_index) << "interned once";

    d.category = FORMAT_CATEGORY_NUMBER;
    d.decimals = 3;
    d.thousands = true;
    d.negative_parens = false;
    NumberFormat n = format_cells_number_format(d, sheet);
    EXPECT_TRUE(number_formats_equal(n, NumberFormat::number(true, false, false, false, 3)));
    // Decimals and the thousands flag are still set from the Number step, so the expected
    // percentage format has the separator and 3 decimals as well.
    d.category = FORMAT_CATEGORY_PERCENTAGE;
    d.negative_parens = true;
    EXPECT_TRUE(number_formats_equal(format_cells_number_format(d, sheet), NumberFormat::number(true, true, true, false, 3)));
    d.category = FORMAT_CATEGORY_DATE;
    // A date pattern becomes a custom format too, and its leading space is dropped just like that
    // of a custom code.
    d.date_pattern = " dd/mm/yyyy";
    NumberFormat date = format_cells_number_format(d, sheet);
    ASSERT_EQ(date.kind, NumberFormatKind::Custom);
    EXPECT_EQ(sheet.custom_formats.at(date.custom_index), "dd/mm/yyyy");
    d.category = FORMAT_CATEGORY_TEXT;
    EXPECT_EQ(format_cells_number_format(d, sheet).kind, NumberFormatKind::Text);
    d.category = FORMAT_CATEGORY_GENERAL;
    EXPECT_EQ(format_cells_number_format(d, sheet).kind, NumberFormatKind::General);
}

TEST(FormatCells, ApplyWithUndoWithinTheLimit) {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    wb.format_cells.category = FORMAT_CATEGORY_NUMBER;
    wb.format_cells.decimals = 1;
    // The workbook has no selection yet, so this call must return without an undo entry.
    apply_format_cells(wb);
    EXPECT_TRUE(wb.undo_stack.empty()) << "no selection: nothing";
    // The corners are given in reverse order. The apply has to sort them into rows 0 to 2 and
    // columns 0 to 1, which makes 6 changes.
    wb.selection = Selection{2, 1, 0, 0};
    apply_format_cells(wb);
    ASSERT_EQ(wb.undo_stack.size(), 1u);
    EXPECT_EQ(wb.undo_stack[0].changes.size(), 6u) << "3 rows x 2 columns";
    EXPECT_EQ(wb.undo_stack[0].selection_before, wb.selection);
    EXPECT_EQ(wb.undo_stack[0].selection_after, wb.selection);
    // The cells already have this format, so a second apply finds no difference and must not add
    // an empty step to the history.
    apply_format_cells(wb);
    EXPECT_EQ(wb.undo_stack.size(), 1u) << "nothing changed: no entry";
}

// 1,000 x 1,000 under Low memory (150,000 cells per undoable edit).
TEST(FormatCells, TooLargeToUndo) {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    wb.perf_profile = PerfProfile::LowMemory;
    // Both stacks get a dummy entry, so that clearing redo and leaving undo alone can each be seen
    // afterwards.
    wb.redo_stack.push_back(UndoEntry{});
    wb.undo_stack.push_back(UndoEntry{});
    // Both ends count: 1,000 rows by 1,000 columns are 1,000,000 cells, well over the limit of
    // 150,000.
    wb.selection = Selection{0, 0, 999, 999};
    wb.format_cells.category = FORMAT_CATEGORY_PERCENTAGE;
    apply_format_cells(wb);
    EXPECT_EQ(wb.status_line, std::string("Edit too large to undo \xE2\x80\x94 applied without history"));
    EXPECT_EQ(wb.undo_stack.size(), 1u) << "the undo stack stays";
    EXPECT_TRUE(wb.redo_stack.empty());
    const CellStyle* style = nullptr;
    // The far corner is looked up because it shows that the format reached the end of the range
    // and did not stop at the limit.
    auto it = wb.sheets[0].styles.find(CellKey{999, 999});
    if (it != wb.sheets[0].styles.end()) style = &it->second;
    ASSERT_NE(style, nullptr) << "applied all the same";
    ASSERT_TRUE(style->number_format);
    EXPECT_TRUE(style->number_format->percent);
}

namespace {

Workbook sample_book() {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    return wb;
}

// The category stays set in the workbook after the call, while the other dialog fields are left as
// the caller set them.
std::string sample(Workbook& wb, uint8_t category) {
    wb.format_cells.category = category;
    return format_cells_sample_text(wb);
}

}  // namespace

// Without a numeric cursor cell the sample uses 1234.567 and 45658.640972.
TEST(FormatCellsSample, DefaultValuesByCategory) {
    Workbook wb = sample_book();
    // Pass 0 has no selection, pass 1 selects an empty cell and pass 2 puts text in it. The three
    // must show the same samples, since none offers a number.
    for (int pass = 0; pass < 3; pass++) {
        if (pass == 1) wb.selection = Selection{0, 0, 0, 0};  // an Empty cell
        if (pass == 2) set_cell_from_input(wb.sheets[0], 0, 0, "words");
        load_format_cells_dialog(wb);
        EXPECT_EQ(sample(wb, FORMAT_CATEGORY_GENERAL), "1234.567") << pass;
        EXPECT_EQ(sample(wb, FORMAT_CATEGORY_DATE), "2025-01-01") << pass;
        // The fraction 0.640972 of a day is about 15.383 hours, or 15:22:59.98, which shows as
        // 3:23 PM once rounded to the minute.
        EXPECT_EQ(sample(wb, FORMAT_CATEGORY_TIME), "3:23 PM") << pass;
        EXPECT_EQ(sample(wb, FORMAT_CATEGORY_TEXT), "Text shown as typed") << pass;
        EXPECT_EQ(sample(wb, FORMAT_CATEGORY_NUMBER), "1234.57") << pass;
        // A percentage multiplies the value by 100: 1234.567 becomes 123456.70 with two decimals.
        EXPECT_EQ(sample(wb, FORMAT_CATEGORY_PERCENTAGE), "123456.70%") << pass;
    }
}

TEST(FormatCellsSample, CursorValueAndCustomCodes) {
    Workbook wb = sample_book();
    wb.selection = Selection{0, 0, 0, 0};
    set_cell_from_input(wb.sheets[0], 0, 0, "-5");
    // For a negative number the date sample falls back to the default date, while General below
    // still shows the cell's own value.
    EXPECT_EQ(sample(wb, FORMAT_CATEGORY_DATE), "2025-01-01") << "only positive values are dates";
    EXPECT_EQ(sample(wb, FORMAT_CATEGORY_GENERAL), "-5");
    wb.format_cells.negative_parens = true;
    wb.format_cells.decimals = 1;
    EXPECT_EQ(sample(wb, FORMAT_CATEGORY_NUMBER), "(5.0)");

    // Serial 45292 is 1 January 2024, 366 days before the default sample date, so a fallback to
    // the default would be noticed.
    set_cell_from_input(wb.sheets[0], 0, 0, "45292");
    wb.format_cells.date_pattern = " d-mmm-yyyy ";
    EXPECT_EQ(sample(wb, FORMAT_CATEGORY_DATE), "1-Jan-2024") << "trimmed, the cell's date";

    struct Case {
        const char* code;
        const char* shown;
    } cases[] = {{"", "45292"}, {"   ", "45292"}, {"0.0%", "4529200.0%"}, {" yyyy ", "2024"}, {"#,##0", "45,292"}};
    for (const Case& c : cases) {
        wb.format_cells.custom_code = c.code;
        EXPECT_EQ(sample(wb, FORMAT_CATEGORY_CUSTOM), c.shown) << "'" << c.code << "'";
    }
}

// A cell formatted Number, 0 decimals, with the separator: the dialog opens on it.
TEST(FormatCellsSample, OpensOnTheCursorsNumberFormat) {
    Workbook wb = sample_book();
    wb.selection = Selection{1, 1, 1, 1};
    // The format is set on the cell directly, not through the dialog, so the values checked below
    // can only come from loading it.
    set_selection_number_format(wb, 1, 1, 1, 1, NumberFormat::number(true, false, false, false, 0));
    load_format_cells_dialog(wb);
    EXPECT_TRUE(wb.format_cells.open);
    EXPECT_EQ(wb.format_cells.category, FORMAT_CATEGORY_NUMBER);
    EXPECT_EQ(wb.format_cells.decimals, 0);
    EXPECT_TRUE(wb.format_cells.thousands);
    EXPECT_FALSE(wb.format_cells.negative_parens);
    // The cell has a format but no value, so the default 1234.567 is shown, rounded to 1,235
    // without decimals.
    EXPECT_EQ(format_cells_sample_text(wb), "1,235");
}

TEST(FormatCells, DateAppliedTwiceInternsOnce) {
    Workbook wb = sample_book();
    wb.selection = Selection{0, 0, 1, 0};
    wb.format_cells.category = FORMAT_CATEGORY_DATE;
    wb.format_cells.date_pattern = "mmm-yy";
    apply_format_cells(wb);
    // Applying again must find the code already in the sheet's list and reuse it.
    apply_format_cells(wb);
    const Sheet& s = wb.sheets[0];
    EXPECT_EQ(std::count(s.custom_formats.begin(), s.custom_formats.end(), "mmm-yy"), 1);
    // The second row of the range is checked, as a sign that the format went beyond the first
    // cell.
    auto it = s.styles.find(CellKey{1, 0});
    ASSERT_NE(it, s.styles.end());
    ASSERT_EQ(it->second.number_format->kind, NumberFormatKind::Custom);
    EXPECT_EQ(s.custom_formats.at(it->second.number_format->custom_index), "mmm-yy");
}

// Balanced: 500,000 cells keep history, one more goes without.
TEST(FormatCells, BalancedLimitEdge) {
    // No profile is set here, so the limit tested is the one a fresh workbook starts with.
    Workbook wb = sample_book();
    wb.format_cells.category = FORMAT_CATEGORY_TEXT;
    // Rows 0 to 499999 are exactly 500,000 cells, the largest edit that still gets an undo entry.
    wb.selection = Selection{0, 0, 499999, 0};
    apply_format_cells(wb);
    ASSERT_EQ(wb.undo_stack.size(), 1u);
    EXPECT_FALSE(wb.status_line);
    wb.redo_stack.push_back(UndoEntry{});
    uint64_t counter = wb.edit_counter;
    // The category changes from Text to Number so that the second apply really alters the cells;
    // repeating Text would leave nearly all of them as they were.
    wb.format_cells.category = FORMAT_CATEGORY_NUMBER;
    // The last row index is included, so this is 500,001 cells.
    wb.selection = Selection{0, 0, 500000, 0};
    apply_format_cells(wb);
    EXPECT_EQ(wb.undo_stack.size(), 1u);
    EXPECT_TRUE(wb.redo_stack.empty());
    // The edit counter goes up even without an undo entry, because the contents of the workbook
    // did change.
    EXPECT_EQ(wb.edit_counter, counter + 1);
    EXPECT_EQ(wb.status_line, std::string("Edit too large to undo \xE2\x80\x94 applied without history"));
}
