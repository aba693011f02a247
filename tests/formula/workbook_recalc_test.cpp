// Whole-workbook calculation: error results read back as errors, one dependency order over
// every sheet, and incremental results that equal a full evaluation.
#include <gtest/gtest.h>

#include <string>

#include "formula/recalc.h"
#include "formula/value.h"
#include "model/workbook.h"
#include "support/formula_harness.h"

namespace {

// What a cell shows: numbers with %.15g, texts as they are, "" for Empty.
std::string shown(const Sheet& s, uint64_t row, uint64_t col) {
    const Cell& c = cell_at(s, row, col);
    char buf[40];
    switch (c.kind) {
    case CellKind::Empty: return "";
    case CellKind::Number:
    case CellKind::DateTime: snprintf(buf, sizeof buf, "%.15g", c.number); return buf;
    case CellKind::Text: return std::string(c.text());
    case CellKind::Bool: return c.boolean ? "TRUE" : "FALSE";
    }
    return "?";
}

// The cell's display at "Sheet!A1" (or "A1" on the first sheet).
std::string shown_at(Workbook& wb, const char* ref) {
    ParsedRef p = harness_ref(wb, ref);
    const Sheet& s = wb.sheets[p.sheet];
    return shown(s, p.row - s.origin_row, p.col - s.origin_col);
}

// ---------------------------------------------------------------------------
// error results read back as errors

TEST(StoredErrors, ReadAsErrorsAcrossSheetsRangesAndLookups) {
    Workbook wb = new_workbook_record();
    type_cell(wb, "A1", "0");
    type_cell(wb, "S2!A1", "=1/0");
    type_cell(wb, "S2!A2", "#N/A");          // a typed text, not a result
    type_cell(wb, "S2!A3", "4");
    type_cell(wb, "S2!C1", "1");
    type_cell(wb, "S2!D1", "=NA()");
    type_cell(wb, "S2!C2", "2");
    type_cell(wb, "S2!D2", "#REF!");         // typed
    recalc_sheet(wb, 1, false);
    ASSERT_EQ(shown_at(wb, "S2!A1"), "#DIV/0!");
    struct { const char* formula; const char* want; } cases[] = {
        {"=ISERROR(S2!A1)", "TRUE"},
        {"=IFERROR(S2!A1,\"caught\")", "caught"},
        {"=S2!A1*2", "#DIV/0!"},
        {"=S2!A1", "#DIV/0!"},
        {"=ISTEXT(S2!A2)", "TRUE"},
        {"=ISERROR(S2!A2)", "FALSE"},
        {"=S2!A2&\"x\"", "#N/Ax"},
        {"=SUM(S2!A1:A3)", "#DIV/0!"},
        {"=SUM(S2!A2:A3)", "4"},
        {"=COUNTA(S2!A1:A3)", "3"},
        {"=ISNA(VLOOKUP(1,S2!C1:D2,2,FALSE))", "TRUE"},
        {"=ISTEXT(VLOOKUP(2,S2!C1:D2,2,FALSE))", "TRUE"},
        {"=IFERROR(INDEX(S2!D1:D2,1),\"none\")", "none"},
    };
    int row = 1;
    for (auto& c : cases) {
        std::string ref = "Z" + std::to_string(row++);
        type_cell(wb, ref, c.formula);
        EXPECT_EQ(eval_cell_text(wb, ref), c.want) << c.formula;
    }
    // The stack machine's road reads them the same way.
    type_cell(wb, "Y1", "=S2!A1*2+A1");
    EXPECT_EQ(eval_cell_text(wb, "Y1", true), "#DIV/0!");
}

TEST(StoredErrors, OutsideTheDirtySetOfAnEdit) {
    Workbook wb = new_workbook_record();
    type_cell(wb, "A1", "1");
    type_cell(wb, "C1", "=1/0");
    type_cell(wb, "C2", "=IFERROR(C1+A1,\"caught\")");
    recalc_all_sheets(wb);
    EXPECT_EQ(shown_at(wb, "C2"), "caught");
    // C1 does not read A1: the edit evaluates C2 alone and reads C1 as stored.
    type_cell(wb, "A1", "2");
    recalc_edited_range(wb, 0, 0, 0, 0, 0);
    EXPECT_EQ(shown_at(wb, "C2"), "caught");
}

}  // namespace

