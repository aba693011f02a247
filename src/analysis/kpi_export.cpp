// kpi_export.cpp: workbook-wide detection and the record texts (see kpi_export.h).
//
// Index:
//   iterators, detect_workbook_kpis
//   kpi_record_json, kpi_records_json, kpi_records_ndjson
//   csv_quote_field, append_plain_decimal, kpi_records_csv
#include "analysis/kpi_export.h"

#include <cmath>

#include "files/delimited/delimited_writer.h"
#include "files/xlsx/write/xlsx_sheet_writer.h"
#include "platform/utf8.h"

// Walks a workbook's sheets one at a time, pulling KPI records through an iterator, and writes
// records as JSON, line-separated JSON or CSV. Detection is lazy: a sheet is examined only when
// the previous sheet's batch is used up, so one batch is held at a time. The iterator keeps a
// pointer to the sheets, which must outlive it and stay unchanged while it runs. Both JSON forms
// build on the same record object, while CSV writes its fields directly in a fixed column order.
SheetKpiIter iter_visible_sheet_kpis(const std::vector<Sheet>& sheets) { return SheetKpiIter{&sheets, false, 0, {}, 0}; }
SheetKpiIter iter_all_sheet_kpis(const std::vector<Sheet>& sheets) { return SheetKpiIter{&sheets, true, 0, {}, 0}; }

bool sheet_kpi_next(SheetKpiIter& it, KpiRecord& out) {
    // A loop rather than a single test, because hidden sheets and sheets without KPIs give an
    // empty batch and the next sheet must be tried at once.
    while (it.position >= it.batch.size()) {
        // Leaves out untouched at the end. The position does not move any further, so later calls
        // return false again.
        if (!it.sheets || it.next_sheet >= it.sheets->size()) return false;
        const Sheet& s = (*it.sheets)[it.next_sheet++];
        it.batch = it.include_hidden || !s.hidden ? detect_sheet_kpis(s) : std::vector<KpiRecord>{};
        it.position = 0;
    }
    // The record is moved out of the batch, which is not read at that position again.
    out = std::move(it.batch[it.position++]);
    return true;
}

// Gathers the records of the visible sheets in sheet order; hidden sheets are left out. Reusing r
// after the move is fine because the next successful call assigns it anew.
std::vector<KpiRecord> detect_workbook_kpis(const std::vector<Sheet>& sheets) {
    std::vector<KpiRecord> out;
    SheetKpiIter it = iter_visible_sheet_kpis(sheets);
    KpiRecord r;
    while (sheet_kpi_next(it, r)) out.push_back(std::move(r));
    return out;
}

// ---------------------------------------------------------------------------
// JSON

static JsonValue optional_string(const std::optional<std::string>& s) { return s ? json_string(*s) : json_null(); }

// Every record gets the same set of names, with null for an absent optional, so readers need not
// test whether a member exists. Names are set in ascending order, matching the order json_set
// keeps.
JsonValue kpi_record_json(const KpiRecord& r) {
    JsonValue o = json_object();
    json_set(o, "cell", json_string(r.cell));
    json_set(o, "confidence", json_number(r.confidence));
    json_set(o, "date", json_string(r.date));
    json_set(o, "entity", optional_string(r.entity));
    json_set(o, "formula", optional_string(r.formula));
    json_set(o, "granularity", json_string(r.granularity));
    json_set(o, "header_cell", optional_string(r.header_cell));
    json_set(o, "kpi", json_string(r.kpi));
    json_set(o, "label_cell", json_string(r.label_cell));
    json_set(o, "period", json_string(r.period));
    // The marker is a single char, so it is wrapped in a one-character string before json_string
    // can take it.
    json_set(o, "period_marker", r.period_marker ? json_string(std::string(1, *r.period_marker)) : json_null());
    json_set(o, "period_type", json_string(r.period_type));
    json_set(o, "section", optional_string(r.section));
    json_set(o, "sheet", json_string(r.sheet));
    JsonValue tags = json_array();
    for (const std::string& t : r.tags) json_push(tags, json_string(t));
    json_set(o, "tags", std::move(tags));
    json_set(o, "value", json_number(r.value));
    return o;
}

// Record by record, the same text as the pretty array of all objects, without holding them all.
std::string kpi_records_json(const std::vector<KpiRecord>& records) {
    // The pretty form of an empty array is "[]" on one line, which the bracket and newline pieces
    // below would not produce.
    if (records.empty()) return "[]";
    std::string out = "[";
    out.reserve(records.size() * 420);
    for (size_t i = 0; i < records.size(); ++i) {
        // Separator and indent are written here because append_json is given level 1 only for the
        // lines inside the value, whose opening brace must already stand two blanks in.
        out += i ? ",\n  " : "\n  ";
        append_json(out, kpi_record_json(records[i]), 1);
    }
    out += "\n]";
    return out;
}

std::string kpi_records_ndjson(const std::vector<KpiRecord>& records) {
    std::string out;
    out.reserve(records.size() * 300);
    for (const KpiRecord& r : records) {
        // Level -1 selects the compact form. Line breaks inside strings are escaped by the JSON
        // writer, so each record takes exactly one line.
        append_json(out, kpi_record_json(r), -1);
        out.push_back('\n');
    }
    return out;
}

// ---------------------------------------------------------------------------
// CSV

static void append_csv_field(std::string& out, std::string_view text) {
    // Valid text is passed on without a copy; only invalid text is first rewritten by utf8_lossy,
    // which keeps the output valid UTF-8.
    if (utf8_is_valid(text)) append_delimited_field(out, text, ',');
    else append_delimited_field(out, utf8_lossy(text), ',');
}

std::string csv_quote_field(std::string_view text) {
    std::string out;
    append_csv_field(out, text);
    return out;
}

// Spells out non-finite values before the XML number writer is reached. CSV thus keeps NaN and
// infinities apart, where the JSON texts write null for them.
void append_plain_decimal(std::string& out, double v) {
    if (std::isnan(v)) out += "NaN";
    else if (std::isinf(v)) out += v > 0 ? "inf" : "-inf";
    else append_xml_number(out, v);
}

std::string kpi_records_csv(const std::vector<KpiRecord>& records) {
    // The fields below must follow the column order of KPI_CSV_HEADER; a new column has to be
    // added in both places.
    std::string out(KPI_CSV_HEADER);
    for (const KpiRecord& r : records) {
        append_csv_field(out, r.sheet);
        out.push_back(',');
        append_csv_field(out, r.cell);
        out.push_back(',');
        append_csv_field(out, r.kpi);
        out.push_back(',');
        // An absent optional leaves nothing between its commas, so the later columns keep their
        // places.
        if (r.entity) append_csv_field(out, *r.entity);
        out.push_back(',');
        if (r.section) append_csv_field(out, *r.section);
        out.push_back(',');
        // Written without quoting, as a date text holds only digits and hyphens; the period type
        // two fields on is one of two fixed words.
        out += r.date;
        out.push_back(',');
        append_csv_field(out, r.period);
        out.push_back(',');
        out += r.period_type;
        out.push_back(',');
        out += r.granularity;
        out.push_back(',');
        if (r.period_marker) out.push_back(*r.period_marker);
        out.push_back(',');
        append_plain_decimal(out, r.value);
        out.push_back(',');
        if (r.formula) append_csv_field(out, *r.formula);
        out.push_back(',');
        append_csv_field(out, r.label_cell);
        out.push_back(',');
        if (r.header_cell) append_csv_field(out, *r.header_cell);
        out.push_back(',');
        // Tags share one column: two tags a and b become "a; b", and the joined text is then
        // quoted as a single field if needed.
        std::string tags;
        for (size_t i = 0; i < r.tags.size(); ++i) {
            if (i) tags += "; ";
            tags += r.tags[i];
        }
        append_csv_field(out, tags);
        out.push_back(',');
        append_plain_decimal(out, r.confidence);
        out.push_back('\n');
    }
    return out;
}
