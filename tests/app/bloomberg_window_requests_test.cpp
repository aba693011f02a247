// What the frame does with the market-data windows' reports: the field search's
// submit, insert and copy, and the builder's insert, fill, scan and jump.
#include <gtest/gtest.h>

#include "app/bloomberg_window_requests.h"
#include "formula/calc/recalc_edits.h"
#include "formula/parse/ast.h"
#include "model/workbook.h"

namespace {

// new_workbook_record alone has no sheets; new_workbook adds the first one, which formula_at and
// most of the tests rely on.
Workbook one_sheet() {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    return wb;
}

// Looks only at the first sheet, with row and column counted from 0, and returns null for a cell
// without a formula. The pointer refers into the workbook, so fetch it again after each edit or
// undo instead of keeping it.
const std::string* formula_at(const Workbook& wb, uint32_t row, uint32_t col) {
    auto it = wb.sheets[0].formulas.find(CellKey{row, col});
    return it == wb.sheets[0].formulas.end() ? nullptr : it->second.get();
}

}  // namespace

TEST(FieldSearchRequests, SubmitTrimsAndABlankKeywordClearsTheSearch) {
    Workbook wb = one_sheet();
    wb.field_search.search_text = "  last price ";
    // The arguments after the workbook are the submit flag, the mnemonic to insert and the
    // mnemonic to copy.
    carry_out_field_search(wb, true, std::nullopt, std::nullopt);
    EXPECT_EQ(wb.field_search.search_query, std::optional<std::string>("last price"));
    wb.field_search.search_text = " \t ";
    carry_out_field_search(wb, true, std::nullopt, std::nullopt);
    EXPECT_FALSE(wb.field_search.search_query);
    // A copy only comes back as the return value, for the caller to put on the clipboard.
    EXPECT_EQ(carry_out_field_search(wb, false, std::nullopt, std::string("PX_LAST")),
              std::optional<std::string>("PX_LAST"));
}

TEST(FieldSearchRequests, InsertWritesBdpIntoTheCursorCellUndoably) {
    Workbook wb = one_sheet();
    // Without a selection and a security, the insert falls back to A1 and the placeholder TICKER.
    carry_out_field_search(wb, false, std::string("PX_LAST"), std::nullopt);
    ASSERT_TRUE(formula_at(wb, 0, 0)) << "A1 without a selection";
    EXPECT_EQ(*formula_at(wb, 0, 0), "=BDP(\"TICKER\",\"PX_LAST\")");
    EXPECT_EQ(wb.selection, (std::optional<Selection>(Selection{0, 0, 0, 0})));
    EXPECT_TRUE(wb.request_scroll_to_cursor);
    EXPECT_EQ(wb.undo_stack.size(), 1u);
    undo_last_action(wb);
    EXPECT_FALSE(formula_at(wb, 0, 0));

    // A quote in the security and a security that reads as an address stay texts.
    wb.selection = Selection{4, 2, 4, 2};
    wb.field_search.security = "A\"B";
    carry_out_field_search(wb, false, std::string("PX_LAST"), std::nullopt);
    ASSERT_TRUE(formula_at(wb, 4, 2));
    // The quote is doubled, as formula text requires; a single one would end the string after A.
    EXPECT_EQ(*formula_at(wb, 4, 2), "=BDP(\"A\"\"B\",\"PX_LAST\")");
    wb.field_search.security = "A1";
    carry_out_field_search(wb, false, std::string("PX_LAST"), std::nullopt);
    EXPECT_EQ(*formula_at(wb, 4, 2), "=BDP(\"A1\",\"PX_LAST\")");
    // Parsing the formula back proves that A1 is a text argument and not a cell reference.
    std::optional<SharedAst> ast = parse_formula(*formula_at(wb, 4, 2));
    ASSERT_TRUE(ast);
    EXPECT_EQ((*ast)->args[0].expr->kind, AstKind::Text);

    Workbook empty = new_workbook_record();
    carry_out_field_search(empty, false, std::string("PX_LAST"), std::nullopt);
    EXPECT_TRUE(empty.sheets.empty() && empty.undo_stack.empty()) << "nothing without sheets";
}

TEST(BuilderRequests, InsertFillScanThenJump) {
    Workbook wb = one_sheet();
    wb.selection = Selection{1, 1, 1, 1};
    // All four reports arrive in one call, so their order shows: the formula lands in B2, fill and
    // scan already see it, and the jump to row 7, column 3 comes last. If the jump came first, the
    // formula would end up in the wrong cell.
    carry_out_function_builder(wb, std::string("=BDP(\"IBM US Equity\",\"PX_LAST\")"), true, true,
                               std::make_pair<uint64_t, uint64_t>(7, 3));
    ASSERT_TRUE(formula_at(wb, 1, 1));
    EXPECT_EQ(wb.undo_stack.size(), 1u);
    EXPECT_EQ(wb.builder.security, "IBM US Equity") << "filled from the cell just written";
    ASSERT_TRUE(wb.builder.scan);
    EXPECT_EQ(wb.builder.scan->formula_count, 1u);
    EXPECT_EQ(wb.selection, (std::optional<Selection>(Selection{7, 3, 7, 3})));
    EXPECT_TRUE(wb.request_scroll_to_cursor);
}
