// kpi_export.h: KPI records of a whole workbook, and their JSON, JSON-lines and CSV texts.
//
// Index:
//   SheetKpiIter, iter_visible_sheet_kpis, iter_all_sheet_kpis, sheet_kpi_next
//   detect_workbook_kpis        records of the visible sheets, sheet after sheet
//   kpi_record_json             the 16 members of one record
//   kpi_records_json            pretty array, no line break after the final "]"; "[]" for none
//   kpi_records_ndjson          one compact object and a line feed per record; "" for none
//   kpi_records_csv, KPI_CSV_HEADER
//   csv_quote_field, append_plain_decimal
//
// The texts are file formats (see json_writer.h for numbers and strings). CSV lines end
// with a bare line feed; value and confidence are plain decimals (shortest digits, no
// exponent, no ".0": 1234, 0.0000015; NaN, inf, -inf); tags are joined by "; ".
// Nothing here reports an error: invalid UTF-8 in a text is written as U+FFFD.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "analysis/json_writer.h"
#include "analysis/kpi.h"

// A lazy walk over the sheets: the next sheet is detected only when the records of the
// previous one are used up.
struct SheetKpiIter {
    const std::vector<Sheet>* sheets = nullptr;
    bool include_hidden = false;
    size_t next_sheet = 0;
    std::vector<KpiRecord> batch;
    size_t position = 0;
};

SheetKpiIter iter_visible_sheet_kpis(const std::vector<Sheet>& sheets);
// Hidden sheets too (the Python run metadata lists every sheet's records).
SheetKpiIter iter_all_sheet_kpis(const std::vector<Sheet>& sheets);
// Moves the next record into `out`; false at the end.
bool sheet_kpi_next(SheetKpiIter& it, KpiRecord& out);

std::vector<KpiRecord> detect_workbook_kpis(const std::vector<Sheet>& sheets);

JsonValue kpi_record_json(const KpiRecord& record);
std::string kpi_records_json(const std::vector<KpiRecord>& records);
std::string kpi_records_ndjson(const std::vector<KpiRecord>& records);

inline constexpr std::string_view KPI_CSV_HEADER =
    "sheet,cell,kpi,entity,section,date,period,period_type,granularity,period_marker,value,formula,label_cell,"
    "header_cell,tags,confidence\n";
std::string kpi_records_csv(const std::vector<KpiRecord>& records);

// Quoted (inner quotes doubled) when it holds a comma, a quote, a line feed or a carriage return.
std::string csv_quote_field(std::string_view text);
void append_plain_decimal(std::string& out, double v);
