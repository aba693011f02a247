// The Format Cells OK: the format of each category, and the undoable apply
// with its limit.
#include <gtest/gtest.h>

#include "model/cell_style.h"
#include "model/undo.h"
#include "model/workbook.h"
#include "ribbon/format_cells.h"

TEST(FormatCells, FormatOfEachCategory) {
    Sheet sheet = new_sheet("S", 2, 2);
    FormatCellsDialog d;
    d.category = FORMAT_CATEGORY_CUSTOM;
    for (const char* general : {"GENERAL", "general", "  General ", "", "   "}) {
        d.custom_code = general;
        EXPECT_EQ(format_cells_number_format(d, sheet).kind, NumberFormatKind::General) << general;
    }
    d.custom_code = "  0.000;(0.000) ";
    NumberFormat custom = format_cells_number_format(d, sheet);
    ASSERT_EQ(custom.kind, NumberFormatKind::Custom);
    EXPECT_EQ(sheet.custom_formats.at(custom.custom_index), "0.000;(0.000)") << "trimmed";
    d.custom_code = "0.000;(0.000)";
    EXPECT_EQ(format_cells_number_format(d, sheet).custom_index, custom.custom_index) << "interned once";

    d.category = FORMAT_CATEGORY_NUMBER;
    d.decimals = 3;
    d.thousands = true;
    d.negative_parens = false;
    NumberFormat n = format_cells_number_format(d, sheet);
    EXPECT_TRUE(number_formats_equal(n, NumberFormat::number(true, false, false, false, 3)));
    d.category = FORMAT_CATEGORY_PERCENTAGE;
    d.negative_parens = true;
    EXPECT_TRUE(number_formats_equal(format_cells_number_format(d, sheet), NumberFormat::number(true, true, true, false, 3)));
    d.category = FORMAT_CATEGORY_DATE;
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
    apply_format_cells(wb);
    EXPECT_TRUE(wb.undo_stack.empty()) << "no selection: nothing";
    wb.selection = Selection{2, 1, 0, 0};
    apply_format_cells(wb);
    ASSERT_EQ(wb.undo_stack.size(), 1u);
    EXPECT_EQ(wb.undo_stack[0].changes.size(), 6u) << "3 rows x 2 columns";
    EXPECT_EQ(wb.undo_stack[0].selection_before, wb.selection);
    EXPECT_EQ(wb.undo_stack[0].selection_after, wb.selection);
    apply_format_cells(wb);
    EXPECT_EQ(wb.undo_stack.size(), 1u) << "nothing changed: no entry";
}

// 1,000 x 1,000 under Low memory (150,000 cells per undoable edit).
TEST(FormatCells, TooLargeToUndo) {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    wb.perf_profile = PerfProfile::LowMemory;
    wb.redo_stack.push_back(UndoEntry{});
    wb.undo_stack.push_back(UndoEntry{});
    wb.selection = Selection{0, 0, 999, 999};
    wb.format_cells.category = FORMAT_CATEGORY_PERCENTAGE;
    apply_format_cells(wb);
    EXPECT_EQ(wb.status_line, std::string("Edit too large to undo \xE2\x80\x94 applied without history"));
    EXPECT_EQ(wb.undo_stack.size(), 1u) << "the undo stack stays";
    EXPECT_TRUE(wb.redo_stack.empty());
    const CellStyle* style = nullptr;
    auto it = wb.sheets[0].styles.find(CellKey{999, 999});
    if (it != wb.sheets[0].styles.end()) style = &it->second;
    ASSERT_NE(style, nullptr) << "applied all the same";
    ASSERT_TRUE(style->number_format);
    EXPECT_TRUE(style->number_format->percent);
}
