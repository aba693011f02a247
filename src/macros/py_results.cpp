// py_results.cpp: landing a Python macro's writes.json, stamp frames and
// charts.json in the workbook's sheets.
//
// Index:
//   write_cell_value, write_cell_text
//   reading the entries      value and stamp entries, positions, sheets
//   apply_python_results     checked against the worksheet limits and the
//                            cell budget before the first cell is written
//
// writes.json  := [ entry* ]            processed in order, later writes win
//   value entry  {"r": u>=1, "c": u>=1, "v": null|bool|number|string (others leave the cell), "sheet": u?}
//   stamp entry  {"stamp": string, "r", "c", "header": bool?, "dates": [u*]?, "sheet": u?}
//                "dates" lists the 0-based columns whose numbers are date serials (DateTime cells).
// A stamp whose frame was not handed over or cannot be read fails the whole landing:
// a table is never dropped without a word.
// charts.json  := [ {"kind": string, "range": string, "title": string?, "sheet": u?}* ]
// u is a JSON number without fraction or exponent that reads as an unsigned 64-bit integer.
#include <nlohmann/json.hpp>

#include <algorithm>

#include "arrow/arrow_ipc_reader.h"
#include "formula/calc/recalc.h"
#include "macros/py_macro.h"
#include "model/cell_budget.h"
#include "model/format/display_text.h"
#include "model/sheet.h"
#include "platform/json_read.h"

using nlohmann::json;

// ---- write_cell_value, write_cell_text ----

namespace {

// Rows of one cell per column, columns added to every row at once.
void grow_to_cover(Sheet& sheet, uint64_t row, uint64_t col) {
    uint64_t cols = sheet_column_count(sheet);
    while (sheet.grid.size() <= row) append_row(sheet);
    if (col >= cols) {
        for (uint64_t k = cols; k <= col; ++k) sheet.column_labels.push_back(column_label(k));
        for (std::vector<Cell>& r : sheet.grid) r.resize(r.size() + (col + 1 - cols));
    }
    std::vector<Cell>& cells = sheet.grid[row];
    if (cells.size() <= col) cells.resize(col + 1);
}

}  // namespace

void write_cell_value(Sheet& sheet, uint64_t row, uint64_t col, Cell cell) {
    grow_to_cover(sheet, row, col);
    if (sheet.formulas.erase(CellKey{uint32_t(row), uint32_t(col)})) sheet.formula_revision += 1;
    sheet.grid[row][col] = std::move(cell);
    sheet.generation += 1;
}

void write_cell_text(Sheet& sheet, uint64_t row, uint64_t col, std::string_view text) {
    std::string_view trimmed = trim_start_unicode_space(text);
    if (!trimmed.empty() && trimmed[0] == '=') {
        grow_to_cover(sheet, row, col);
        set_cell_from_input(sheet, row, col, std::string(text));
        return;
    }
    write_cell_value(sheet, row, col, text.empty() ? Cell() : Cell::make_text(text));
}

// ---- reading the entries ----

namespace {

std::optional<uint64_t> unsigned_member(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number_unsigned()) return std::nullopt;
    return it->get<uint64_t>();
}

// A cell given by 1-based r and c on the sheet, inside the worksheet (origin counted).
bool within_worksheet(const Sheet& sheet, uint64_t r, uint64_t c) {
    return r >= 1 && c >= 1 && r - 1 < WORKSHEET_ROWS - std::min<uint64_t>(sheet.origin_row, WORKSHEET_ROWS) &&
           c - 1 < WORKSHEET_COLUMNS - std::min<uint64_t>(sheet.origin_col, WORKSHEET_COLUMNS);
}

// One element of writes.json after checking, ready to land.
struct PlannedWrite {
    uint64_t sheet = 0, row = 0, col = 0;  // 0-based grid cell
    const json* value = nullptr;           // value entry; null for a stamp
    const ArrowTable* table = nullptr;     // stamp entry
    bool header = true;
    uint64_t rows = 0, cols = 0;           // the stamp's cells kept inside the worksheet
    std::vector<bool> date_columns;        // per stamp column: numbers land as dates
};

uint64_t stamp_data_rows(const PlannedWrite& w) { return w.rows - (w.header ? 1 : 0); }

Cell cell_of(const json& v) {
    if (v.is_boolean()) return Cell::make_bool(v.get<bool>());
    return Cell::make_number(v.get<double>());
}

void land_value(Sheet& sheet, const PlannedWrite& w) {
    const json& v = *w.value;
    if (v.is_string()) write_cell_text(sheet, w.row, w.col, v.get_ref<const std::string&>());
    else if (v.is_null()) write_cell_value(sheet, w.row, w.col, Cell());
    else if (v.is_boolean() || v.is_number()) write_cell_value(sheet, w.row, w.col, cell_of(v));
    else grow_to_cover(sheet, w.row, w.col);  // an array or object leaves the cell
}

void land_stamp(Sheet& sheet, const PlannedWrite& w, CellKeySet* spill_writes) {
    const ArrowTable& t = *w.table;
    uint64_t top = w.row + (w.header ? 1 : 0), data_rows = stamp_data_rows(w);
    grow_to_cover(sheet, w.row + w.rows - 1, w.col + w.cols - 1);
    auto note = [&](uint64_t r, uint64_t c) {
        if (spill_writes) spill_writes->insert(CellKey{uint32_t(r), uint32_t(c)});
    };
    for (uint64_t j = 0; j < w.cols; ++j) {
        uint64_t col = w.col + j;
        if (w.header) {
            const std::string& name = t.names[j];
            write_cell_value(sheet, w.row, col, name.empty() ? Cell() : Cell::make_text(name));
            note(w.row, col);
        }
        uint64_t i = 0;
        for (const ArrowBatch& batch : t.batches) {
            for (int64_t k = 0; k < batch.length && i < data_rows; ++k, ++i) {
                ArrowValue v = arrow_value(batch, batch.columns[j], k);
                uint64_t row = top + i;
                switch (v.kind) {
                case ArrowValueKind::Null: write_cell_value(sheet, row, col, Cell()); break;
                case ArrowValueKind::Bool: write_cell_value(sheet, row, col, Cell::make_bool(v.boolean)); break;
                case ArrowValueKind::Number:
                    write_cell_value(sheet, row, col,
                                     j < w.date_columns.size() && w.date_columns[j] ? Cell::make_datetime(v.number)
                                                                                    : Cell::make_number(v.number));
                    break;
                case ArrowValueKind::Text: write_cell_text(sheet, row, col, v.text); break;
                case ArrowValueKind::Display:
                    write_cell_value(sheet, row, col, v.text.empty() ? Cell() : Cell::make_text(v.text));
                    break;
                }
                note(row, col);
            }
        }
    }
}

bool has_non_blank(std::string_view s) { return !trim_start_unicode_space(s).empty(); }

std::vector<MacroChartRequest> chart_requests(const std::optional<std::string>& text, uint64_t default_sheet) {
    std::vector<MacroChartRequest> out;
    if (!text) return out;
    if (!json_nesting_within(*text)) return out;
    json doc = json::parse(*text, nullptr, false);
    if (!doc.is_array()) return out;  // also a parse failure (discarded)
    for (const json& e : doc) {
        if (!e.is_object()) continue;
        auto kind = e.find("kind"), range = e.find("range");
        if (kind == e.end() || range == e.end() || !kind->is_string() || !range->is_string()) continue;
        std::optional<ChartKind> k = parse_chart_kind(kind->get_ref<const std::string&>());
        std::optional<MacroChartRange> r = parse_macro_chart_range(range->get_ref<const std::string&>());
        if (!k || !r) continue;
        MacroChartRequest req;
        req.kind = *k;
        req.first_row = r->first_row;
        req.first_col = r->first_col;
        req.last_row = r->last_row;
        req.last_col = r->last_col;
        auto title = e.find("title");
        if (title != e.end() && title->is_string() && has_non_blank(title->get_ref<const std::string&>()))
            req.title = title->get<std::string>();
        uint64_t sheet = unsigned_member(e, "sheet").value_or(default_sheet);
        req.sheet = sheet == UINT64_MAX ? sheet : sheet + 1;  // no wrap onto the first sheet
        out.push_back(std::move(req));
    }
    return out;
}

}  // namespace

// ---- apply_python_results ----

std::optional<std::string> apply_python_results(PythonMacroResults results, std::vector<Sheet>& sheets,
                                                PythonApplyResult& applied, std::optional<uint64_t> cell_budget) {
    applied = PythonApplyResult{};
    json writes = json::array();
    if (results.writes) {
        if (!json_nesting_within(*results.writes))
            return "parsing writes.json: nesting deeper than " + std::to_string(JSON_READ_MAX_DEPTH);
        try {
            writes = json::parse(*results.writes);
        } catch (const json::exception& e) {
            return "parsing writes.json: " + json_exception_text(e.what());
        }
        if (!writes.is_array()) return "writes.json: expected a JSON array";
    }

    // Every element checked and every stamp read before the first write.
    std::map<std::string, std::optional<ArrowTable>> tables;
    std::vector<PlannedWrite> plan;
    for (const json& e : writes) {
        if (!e.is_object() || e.empty()) continue;
        std::optional<uint64_t> r = unsigned_member(e, "r"), c = unsigned_member(e, "c");
        if (!r || !c || *r < 1 || *c < 1) continue;
        uint64_t sheet = unsigned_member(e, "sheet").value_or(results.default_sheet);
        if (sheet >= sheets.size()) continue;
        if (!within_worksheet(sheets[sheet], *r, *c)) continue;
        PlannedWrite w;
        w.sheet = sheet;
        w.row = *r - 1;
        w.col = *c - 1;
        auto stamp = e.find("stamp");
        if (stamp == e.end() || !stamp->is_string()) {
            auto v = e.find("v");
            static const json null_value;
            w.value = v == e.end() ? &null_value : &*v;
            plan.push_back(w);
            continue;
        }
        const std::string& name = stamp->get_ref<const std::string&>();
        auto found = tables.find(name);
        if (found == tables.end()) {
            auto bytes = results.stamp_frames.find(name);
            std::optional<ArrowTable> t;
            if (bytes != results.stamp_frames.end()) {
                ArrowReadLimits limits;
                limits.max_rows = WORKSHEET_ROWS;
                t = read_arrow_ipc_file(bytes->second, limits);
            }
            found = tables.emplace(name, std::move(t)).first;
        }
        if (!found->second) return "qx.write: the table " + name + " could not be read, so nothing was written";
        const Sheet& s = sheets[sheet];
        auto header = e.find("header");
        w.header = !(header != e.end() && header->is_boolean() && !header->get<bool>());
        w.table = &*found->second;
        if (auto dates = e.find("dates"); dates != e.end() && dates->is_array()) {
            w.date_columns.assign(w.table->names.size(), false);
            for (const json& d : *dates)
                if (d.is_number_unsigned() && d.get<uint64_t>() < w.date_columns.size()) w.date_columns[d.get<uint64_t>()] = true;
        }
        // Cut at the worksheet's edge.
        uint64_t rows_left = WORKSHEET_ROWS - std::min<uint64_t>(s.origin_row, WORKSHEET_ROWS) - w.row;
        uint64_t cols_left = WORKSHEET_COLUMNS - std::min<uint64_t>(s.origin_col, WORKSHEET_COLUMNS) - w.col;
        w.rows = std::min<uint64_t>(w.table->rows + (w.header ? 1 : 0), rows_left);
        w.cols = std::min<uint64_t>(w.table->names.size(), cols_left);
        if (w.rows == 0 || w.cols == 0) {
            continue;  // an empty table writes nothing and counts nothing
        }
        plan.push_back(w);
    }

    // The grids after every write, against the budget.
    std::vector<uint64_t> rows(sheets.size()), cols(sheets.size());
    for (size_t i = 0; i < sheets.size(); ++i) {
        rows[i] = sheet_row_count(sheets[i]);
        cols[i] = sheet_column_count(sheets[i]);
    }
    for (const PlannedWrite& w : plan) {
        uint64_t last_row = w.table ? w.row + w.rows - 1 : w.row, last_col = w.table ? w.col + w.cols - 1 : w.col;
        rows[w.sheet] = std::max(rows[w.sheet], last_row + 1);
        cols[w.sheet] = std::max(cols[w.sheet], last_col + 1);
    }
    uint64_t total = 0;
    for (size_t i = 0; i < sheets.size(); ++i) total += rows[i] * cols[i];  // each factor within the worksheet
    if (std::optional<std::string> refusal = cell_budget_refusal(total, cell_budget.value_or(workbook_cell_limit())))
        return refusal;

    applied.spill_writes.resize(sheets.size());
    for (const PlannedWrite& w : plan) {
        Sheet& s = sheets[w.sheet];
        CellKeySet* spills = s.spills.empty() ? nullptr : &applied.spill_writes[w.sheet];
        if (!w.table) {
            land_value(s, w);
            if (spills) spills->insert(CellKey{uint32_t(w.row), uint32_t(w.col)});
            applied.cells_written += 1;
            continue;
        }
        land_stamp(s, w, spills);
        applied.cells_written += w.cols * w.rows;
    }
    applied.chart_requests = chart_requests(results.charts, results.default_sheet);
    applied.output_lines = std::move(results.output_lines);
    return std::nullopt;
}
