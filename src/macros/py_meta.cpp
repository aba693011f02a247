// py_meta.cpp: meta.json, the workbook description the bridge reads once.
//
// One compact object whose keys, at every level, come in ascending byte
// order: active, date_cells, dims, font_colors, formula_cells, hidden, names,
// native_kpis, number_formats, origins, typed_cells, very_hidden. Every per-sheet list has one element
// per sheet. Rows and columns are 0-based grid indexes. The text is written
// piece by piece through the JSON writer's number and string helpers, so a
// large sheet costs no tree of values.
#include <algorithm>

#include "analysis/json_writer.h"
#include "analysis/kpi_export.h"
#include "macros/py_macro.h"
#include "model/sheet.h"

// ---- candidates, colours and number formats ----

CellKeySet collect_range_cell_keys(const CellFormatRuns& runs) {
    CellKeySet keys;
    // Both ends of a run are included: first_col 2 and last_col 5 give four keys. The counter is
    // 64 bits wide so that the loop still ends if last_col holds the largest 32-bit value.
    for (const FormatRun& run : runs.runs)
        for (uint64_t c = run.first_col; c <= run.last_col; ++c) keys.insert(CellKey{run.row, uint32_t(c)});
    return keys;
}

namespace {

// Candidates in (row, column) order, so the lists come out the same every run.
std::vector<CellKey> sorted_keys(const CellKeySet& cells) {
    std::vector<CellKey> keys(cells.begin(), cells.end());
    std::sort(keys.begin(), keys.end(), [](CellKey a, CellKey b) { return a.row != b.row ? a.row < b.row : a.col < b.col; });
    return keys;
}

// The imported format of a cell that a run covers; none for cells outside every run.
const CellFormat* run_format(const Sheet& sheet, CellKey k) {
    std::optional<uint16_t> id = cell_format_id_at(sheet.format_runs, k.row, k.col);
    // A cell outside the runs, a sheet without a format table and an id past the table's end all
    // come back as null, which callers treat as no imported format. The pointer reaches into the
    // sheet's own table, so it must not outlive a change to it.
    if (!id || !sheet.cell_formats || *id >= sheet.cell_formats->size()) return nullptr;
    return &(*sheet.cell_formats)[*id];
}

std::string hex_colour(Rgba c) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s = "#";
    // Each channel gives two digits, high half first, so 255, 128, 10 becomes "#FF800A".
    for (uint8_t v : {c.r, c.g, c.b}) {
        s += digits[v >> 4];
        s += digits[v & 15];
    }
    return s;
}

CellKeySet candidate_cells(const Sheet& sheet) {
    // Styles can sit on cells that no run covers, so both sources are joined; a cell found in both
    // is listed once.
    CellKeySet cells = collect_range_cell_keys(sheet.format_runs);
    for (const auto& [key, style] : sheet.styles) cells.insert(key);
    return cells;
}

}  // namespace

std::vector<BridgeFontColor> bridge_font_colors(const Sheet& sheet, const CellKeySet& cells) {
    std::vector<BridgeFontColor> out;
    for (CellKey k : sorted_keys(cells)) {
        std::optional<Rgba> colour;
        // The imported colour goes in first and may itself be absent. The style replaces it only
        // when it has a colour of its own, so a style that sets just a number format leaves the
        // imported colour in place.
        if (const CellFormat* f = run_format(sheet, k)) colour = f->text_colour;
        auto style = sheet.styles.find(k);
        if (style != sheet.styles.end() && style->second.text_colour) colour = style->second.text_colour;
        if (colour) out.push_back({k.row, k.col, hex_colour(*colour)});
    }
    return out;
}

std::vector<BridgeNumberFormat> bridge_number_formats(const Sheet& sheet, const CellKeySet& cells) {
    std::vector<BridgeNumberFormat> out;
    for (CellKey k : sorted_keys(cells)) {
        NumberFormat nf;
        auto style = sheet.styles.find(k);
        // The style's format wins as a whole, with no mixing of fields. A style set to General
        // therefore hides an imported percentage, and the cell drops out of the list below.
        if (style != sheet.styles.end() && style->second.number_format) nf = *style->second.number_format;
        else if (const CellFormat* f = run_format(sheet, k)) nf = f->number_format;
        BridgeNumberFormat e{k.row, k.col, "", ""};
        switch (nf.kind) {
        // This `continue` belongs to the for loop, so the push_back is skipped; the other cases
        // break and reach it.
        case NumberFormatKind::General: continue;
        case NumberFormatKind::Number:
            e.kind = nf.percent ? "percentage" : "number";
            e.code = number_format_code(nf);
            break;
        case NumberFormatKind::DateTime:
            if (nf.datetime_variant == DATETIME_DATE_TIME) {
                e.kind = "datetime";
                e.code = "yyyy-mm-dd hh:mm:ss";
            } else if (nf.datetime_variant == DATETIME_TIME) {
                e.kind = "time";
                e.code = "hh:mm:ss";
            } else {
                // Any variant other than the two tested above is reported as a plain date.
                e.kind = "date";
                e.code = "yyyy-mm-dd";
            }
            break;
        case NumberFormatKind::Text:
            e.kind = "text";
            e.code = "@";
            break;
        case NumberFormatKind::Custom:
            e.kind = "custom";
            // An index past the sheet's custom formats leaves the code empty, but the cell is
            // still listed as "custom".
            if (nf.custom_index < sheet.custom_formats.size()) e.code = sheet.custom_formats[nf.custom_index];
            break;
        }
        out.push_back(std::move(e));
    }
    return out;
}

// ---- write_python_meta ----

namespace {

void append_int(std::string& out, uint64_t v) { out += std::to_string(v); }

// "[a,b,...]" with one element per sheet, each written by `each`.
template <class F>
void per_sheet(std::string& out, const std::vector<Sheet>& sheets, F each) {
    // The position in the list is the sheet's index, so `each` must append exactly one JSON value
    // even for a sheet with nothing to report, usually "[]". The commas between sheets are written
    // here, not by `each`.
    out += '[';
    for (size_t i = 0; i < sheets.size(); ++i) {
        if (i) out += ',';
        each(sheets[i]);
    }
    out += ']';
}

// An absent text becomes null, while a present but empty one stays "".
JsonValue optional_text(const std::optional<std::string>& s) { return s ? json_string(*s) : json_null(); }

JsonValue native_kpi_json(const KpiRecord& r) {
    // Every key is set for every record, absent values as null, so all objects have the same
    // shape. The calls run in ascending byte order, and a new key belongs at its place in that
    // order.
    JsonValue o = json_object();
    json_set(o, "cell", json_string(r.cell));
    json_set(o, "confidence", json_number(r.confidence));  // non-finite numbers are written null
    json_set(o, "date", json_string(r.date));
    json_set(o, "entity", optional_text(r.entity));
    json_set(o, "granularity", json_string(r.granularity));
    json_set(o, "header_cell", optional_text(r.header_cell));
    json_set(o, "kpi", json_string(r.kpi));
    json_set(o, "label_cell", json_string(r.label_cell));
    json_set(o, "period", json_string(r.period));
    json_set(o, "period_marker", r.period_marker ? json_string(std::string(1, *r.period_marker)) : json_null());
    json_set(o, "section", optional_text(r.section));
    json_set(o, "sheet", json_string(r.sheet));
    json_set(o, "value", json_number(r.value));
    return o;
}

}  // namespace

// Goes through the same builder and writer call as the native_kpis list in write_python_meta, so
// one record reads the same in both.
std::string python_meta_kpi_json(const KpiRecord& record) {
    std::string out;
    append_json(out, native_kpi_json(record), -1);
    return out;
}

std::string write_python_meta(const std::vector<Sheet>& sheets, uint64_t active_sheet) {
    // The sections are appended in key order by hand and nothing sorts them afterwards, so a new
    // section has to be inserted at its alphabetical place. Each lambda below appends to this one
    // string.
    std::string out = "{\"active\":";
    append_int(out, active_sheet);

    out += ",\"date_cells\":";
    // A float column of the input frame carries a date as its bare serial, so this list is what
    // tells dates from numbers. Dates at row 0, column 2 and row 3, column 0 give [[0,2],[3,0]].
    per_sheet(out, sheets, [&](const Sheet& s) {
        out += '[';
        bool first = true;
        for (size_t r = 0; r < s.grid.size(); ++r)
            for (size_t c = 0; c < s.grid[r].size(); ++c) {
                if (s.grid[r][c].kind != CellKind::DateTime) continue;
                // Most cells are skipped, so the loop index cannot tell whether a comma is due;
                // the flag can, and it starts afresh for each sheet.
                out += first ? "[" : ",[";
                first = false;
                append_int(out, r);
                out += ',';
                append_int(out, c);
                out += ']';
            }
        out += ']';
    });

    out += ",\"dims\":";
    per_sheet(out, sheets, [&](const Sheet& s) {
        out += "{\"cols\":";
        // Labels and grid rows are counted, as for the Arrow frame, so short rows do not shrink
        // the width.
        append_int(out, s.column_labels.size());
        out += ",\"rows\":";
        append_int(out, s.grid.size());
        out += '}';
    });

    out += ",\"font_colors\":";
    per_sheet(out, sheets, [&](const Sheet& s) {
        out += '[';
        bool first = true;
        for (const BridgeFontColor& f : bridge_font_colors(s, candidate_cells(s))) {
            out += first ? "[" : ",[";
            first = false;
            append_int(out, f.row);
            out += ',';
            append_int(out, f.col);
            out += ',';
            append_json_string(out, f.colour);
            out += ']';
        }
        out += ']';
    });

    out += ",\"formula_cells\":";
    per_sheet(out, sheets, [&](const Sheet& s) {
        // Only pointers to the texts are gathered, which keeps the sort cheap; they hold because
        // the sheets are const and unchanged during the call. Sorting makes the list independent
        // of the container's own order.
        std::vector<std::pair<CellKey, const SharedText*>> formulas;
        for (const auto& [key, text] : s.formulas) formulas.emplace_back(key, &text);
        std::sort(formulas.begin(), formulas.end(), [](const auto& a, const auto& b) {
            return a.first.row != b.first.row ? a.first.row < b.first.row : a.first.col < b.first.col;
        });
        out += '[';
        for (size_t i = 0; i < formulas.size(); ++i) {
            out += i ? ",[" : "[";
            append_int(out, formulas[i].first.row);
            out += ',';
            append_int(out, formulas[i].first.col);
            out += ',';
            // A null shared text is written as "", so each element keeps its three items.
            append_json_string(out, *formulas[i].second ? **formulas[i].second : std::string());
            out += ']';
        }
        out += ']';
    });

    out += ",\"hidden\":";
    per_sheet(out, sheets, [&](const Sheet& s) { out += s.hidden ? "true" : "false"; });

    out += ",\"names\":";
    per_sheet(out, sheets, [&](const Sheet& s) { append_json_string(out, s.name); });

    out += ",\"native_kpis\":[";
    // Unlike the per-sheet lists, this is one flat list across the workbook; each object names its
    // sheet under "sheet".
    SheetKpiIter it = iter_all_sheet_kpis(sheets);
    KpiRecord record;
    // The flag is cleared in the loop's step, after the first record has been written, so only
    // later records get a comma before them.
    for (bool first = true; sheet_kpi_next(it, record); first = false) {
        if (!first) out += ',';
        append_json(out, native_kpi_json(record), -1);
    }
    out += ']';

    out += ",\"number_formats\":";
    per_sheet(out, sheets, [&](const Sheet& s) {
        out += '[';
        bool first = true;
        for (const BridgeNumberFormat& f : bridge_number_formats(s, candidate_cells(s))) {
            out += first ? "[" : ",[";
            first = false;
            append_int(out, f.row);
            out += ',';
            append_int(out, f.col);
            out += ',';
            append_json_string(out, f.kind);
            out += ',';
            append_json_string(out, f.code);
            out += ']';
        }
        out += ']';
    });

    out += ",\"origins\":";
    per_sheet(out, sheets, [&](const Sheet& s) {
        out += '[';
        // Written separately because the positions in the other lists are grid indexes with no
        // origin added.
        append_int(out, s.origin_row);
        out += ',';
        append_int(out, s.origin_col);
        out += ']';
    });

    // The frame of a column holding any text carries its numbers, dates and booleans as
    // texts; these are their stored values, [row, column, number or boolean], so that a
    // macro's get answers what the cell holds (a date as its serial).
    out += ",\"typed_cells\":";
    per_sheet(out, sheets, [&](const Sheet& s) {
        // Must follow the same rule as text_columns in py_input_frame.cpp, including ignoring
        // cells past the last label. If the two differed, some numbers would reach the macro as
        // texts with no stored value listed here.
        std::vector<uint8_t> text_column(s.column_labels.size(), 0);
        for (const std::vector<Cell>& row : s.grid)
            for (size_t c = 0; c < row.size() && c < text_column.size(); ++c) text_column[c] |= row[c].kind == CellKind::Text;
        out += '[';
        bool first = true;
        // A second pass is needed because a text in the last row makes the whole column a string
        // column, including the rows above it.
        for (size_t r = 0; r < s.grid.size(); ++r)
            for (size_t c = 0; c < s.grid[r].size() && c < text_column.size(); ++c) {
                const Cell& cell = s.grid[r][c];
                bool number = cell.kind == CellKind::Number || cell.kind == CellKind::DateTime;
                // With "n/a", 12.5 and TRUE down column 0, the list is [[1,0,12.5],[2,0,true]]:
                // the text itself is already right in the frame. A column without any text adds
                // nothing.
                if (!text_column[c] || (!number && cell.kind != CellKind::Bool)) continue;
                out += first ? "[" : ",[";
                first = false;
                append_int(out, r);
                out += ',';
                append_int(out, c);
                out += ',';
                if (number) append_json_number(out, cell.number);
                else out += cell.boolean ? "true" : "false";
                out += ']';
            }
        out += ']';
    });

    // Sheets users cannot unhide (the cell-tag sheet): not listed to the macro.
    out += ",\"very_hidden\":";
    // Such a sheet keeps its element here and in the other per-sheet lists, so that indexes stay
    // aligned.
    per_sheet(out, sheets, [&](const Sheet& s) { out += s.very_hidden ? "true" : "false"; });
    out += '}';
    return out;
}
