// kpi.h: KPI time series found in a sheet.
//
// Index:
//   KpiRecord           one detected value with its label, period and confidence
//   PERIOD_ACTUAL, PERIOD_ESTIMATE
//   RowHeaderProfile    how much one row looks like a row of period headers
//   row_header_profile  the header scan of one row of cells
//   a1_cell_text        "B7" at the worksheet address (grid index plus the origin)
//   detect_sheet_kpis   every number laid out under period headers and named by a row label
//
// Two layouts are found. The main one: rows of period headers (FY2024, Q3 23, 2021 2022
// 2023 ...) with rows of numbers under them, each row named by a label to its left; every
// number becomes a record dated by the nearest header row above it (a block belongs to the
// header over it, however strong a farther row scores), with the section heading
// of its block. When a sheet has none of those but its name is a period ("Q3 2024"), a
// table of entity rows by KPI columns is read instead, every value dated by the name.
//
// detect_sheet_kpis reads the sheet only, keeps nothing between calls and reads today's
// date (today_serial of formula/functions/fn_date.h) once per call to type undated-marker periods.
// Records come in row-major order of their value cells.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/period_header.h"
#include "model/sheet.h"

inline constexpr std::string_view PERIOD_ACTUAL = "actual";
inline constexpr std::string_view PERIOD_ESTIMATE = "estimate";

struct KpiRecord {
    std::string sheet;                       // the sheet's name as stored
    std::string cell;                        // "B7"
    std::string kpi;                         // row label, or column caption (sheet-period layout)
    std::optional<std::string> entity;       // row label of the sheet-period layout
    std::string label_cell;
    std::optional<std::string> section;      // heading of the row's block (main layout)
    std::string date;                        // YYYY-MM-DD, the period's last day
    std::string period;                      // the header's text
    std::string_view period_type;            // PERIOD_ACTUAL or PERIOD_ESTIMATE
    std::string_view granularity;            // GRANULARITY_* of period_header.h
    std::optional<char> period_marker;       // 'A', 'E', 'F', 'P'
    std::optional<std::string> header_cell;  // absent for a header from the column labels
    double value = 0;
    std::optional<std::string> formula;      // as stored, with its "="
    std::vector<std::string> tags;           // filled by attach_kpi_tags (tags.h)
    double confidence = 0;                   // 0.35-0.98 in thousandths; 0.7 for sheet-period records
};

struct RowHeaderProfile {
    std::vector<std::pair<uint64_t, PeriodHeader>> headers;  // by ascending column
    double score = 0;
    bool is_header_row = false;
};

// Text cells through parse_period_header, DateTime cells of the years 1950-2120 as
// days, whole Numbers 1980-2100 as years; then the row's score and header-row flag.
RowHeaderProfile row_header_profile(const std::vector<Cell>& row);

std::string a1_cell_text(const Sheet& sheet, uint64_t row, uint64_t col);

std::vector<KpiRecord> detect_sheet_kpis(const Sheet& sheet);

// "YYYY-MM-DD" of a serial's whole part (60 is 1900-02-29); serials below 1 give "".
std::string serial_date_text(double serial);
