// statements.h: the income statement and balance sheet of a workbook, mapped onto
// canonical line items from its KPI series, and their JSON and text reports.
//
// Index:
//   StatementPoint, StatementLine, FinancialStatements
//   StatementItemDef, INCOME_ITEMS (12), BALANCE_ITEMS (18), *_SHEET_HINTS
//   KpiSeries, group_kpi_series           records sharing sheet, label cell and label
//   StatementMatch, match_statement_table  one table against every series
//   extract_statements                    both statements from the visible sheets
//   statements_to_json, statement_lines_to_json
//   statements_to_text                    the period table report
//
// Matching: the label is Unicode lower-cased with U+2019 read as an apostrophe; an item's
// exclusion words are substrings that rule a label out; its include phrases, tried in
// priority order, match as substrings, except phrases shorter than 7 bytes made only of
// ASCII letters and digits ("ebit", "eps", "cash"), which match whole words. The best
// candidate wins on, in order: phrase rank (lower), a sheet-or-section hint, a non-zero
// value, coverage (yearly records, or records / 4), confidence in whole thousandths; full
// ties go to the series detected first. The workbook is only read.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/json_writer.h"
#include "analysis/kpi.h"

struct StatementPoint {
    std::string period;            // the header text
    std::string date;              // YYYY-MM-DD
    double value = 0;
    std::string_view period_type;  // "actual" or "estimate"
};

struct StatementLine {
    std::string label;  // the matched row's label, case kept
    std::string sheet;
    std::string label_cell;
    std::vector<StatementPoint> series;  // one per date, dates ascending
    std::string_view key;                // the canonical item
};

struct FinancialStatements {
    std::vector<StatementLine> income_statement;  // in table order
    std::vector<StatementLine> balance_sheet;
    std::vector<std::string_view> missing_income_statement;
    std::vector<std::string_view> missing_balance_sheet;
};

struct StatementItemDef {
    std::string_view key;
    std::vector<std::string_view> include;  // priority order
    std::vector<std::string_view> exclude;
};

extern const std::vector<StatementItemDef> INCOME_ITEMS;
extern const std::vector<StatementItemDef> BALANCE_ITEMS;
extern const std::vector<std::string_view> INCOME_SHEET_HINTS;
extern const std::vector<std::string_view> BALANCE_SHEET_HINTS;

// The records of one row, in detection order; never empty.
struct KpiSeries {
    std::vector<const KpiRecord*> records;
};
// Series in the order of their first record.
std::vector<KpiSeries> group_kpi_series(const std::vector<KpiRecord>& records);

struct StatementMatch {
    std::vector<StatementLine> lines;        // table order
    std::vector<std::string_view> missing;   // table order
};
StatementMatch match_statement_table(const std::vector<KpiSeries>& series, const std::vector<StatementItemDef>& table,
                                     bool balance_hints);

FinancialStatements extract_statements(const std::vector<Sheet>& sheets);

// {"balance_sheet": [...], "income_statement": [...], "missing": {...}, "model": name}
JsonValue statements_to_json(const FinancialStatements& statements, std::string_view model_name);
JsonValue statement_lines_to_json(const std::vector<StatementLine>& lines);
// "== INCOME STATEMENT ==" and "== BALANCE SHEET ==": the latest 8 dates as columns.
std::string statements_to_text(const FinancialStatements& statements);
