// delimited_text.cpp: the CSV record reader and the delimited path of open_file.
//
// Index:
//   record reader (a byte state machine over an 8 KiB buffer)
//   decode_text_fallback
//   read_delimited_into_workbook
//
// Record grammar (quote '"', delimiter d, no escape or comment character):
//   file    := bom? (record | blank-line)*
//   record  := field (d field)* (CR | LF | CR LF | end)
//   field   := quoted | raw
//   quoted  := '"' (any but '"' | '""')* '"' raw      (text after the closing quote is kept)
//   raw     := (any but d, CR, LF)*
// A record keeps its first max_fields fields (the worksheet's columns on the workbook path).
#include "files/delimited/delimited_text.h"

#include <algorithm>
#include <cstring>

#include "files/load/open_file.h"
#include "model/format/display_text.h"
#include "model/workbook.h"
#include "model/worksheet_limits.h"
#include "platform/utf8.h"

// ---- record reader ----

void csv_reader_init(CsvReader& r, ByteSource src, char delimiter) {
    r.src = src;
    r.delimiter = delimiter;
    r.pos = r.len = 0;
    r.at_start = true;
    r.done = false;
}

namespace {

// Refills the buffer; false at the end. At the very start, a byte-order mark is dropped.
int refill(CsvReader& r, std::string* error) {
    if (r.done) return 0;
    r.pos = 0;
    r.len = 0;
    for (;;) {
        int64_t n = r.src.read(r.src.ctx, r.buf + r.len, sizeof r.buf - r.len, error);
        if (n < 0) return -1;
        if (n == 0) { r.done = true; break; }
        r.len += size_t(n);
        // Gather three bytes at the start so the mark is seen even on short reads.
        if (!r.at_start || r.len >= 3) break;
    }
    if (r.at_start) {
        r.at_start = false;
        if (r.len >= 3 && std::memcmp(r.buf, "\xEF\xBB\xBF", 3) == 0) r.pos = 3;
        if (r.pos == r.len) return refill(r, error);  // the mark was all this read gave
    }
    return r.pos < r.len ? 1 : 0;
}

enum State : uint8_t { FIELD_START, RAW, QUOTED, QUOTE_IN_QUOTED };

}  // namespace

int csv_next_record(CsvReader& r, std::vector<std::string>& fields, std::string* error) {
    fields.clear();
    r.record_cut = false;
    State st = FIELD_START;
    bool started = false;
    const char d = r.delimiter;
    // The field being read, or null past max_fields (its bytes are dropped).
    std::string* field = nullptr;
    auto next_field = [&] {
        if (fields.size() < r.max_fields) {
            fields.emplace_back();
            field = &fields.back();
        } else {
            r.record_cut = true;
            field = nullptr;
        }
    };
    auto keep = [&](char c) {
        if (field) field->push_back(c);
    };
    for (;;) {
        if (r.pos == r.len) {
            int k = refill(r, error);
            if (k < 0) return -1;
            if (k == 0) break;
        }
        char c = r.buf[r.pos++];
        bool line_end = c == '\n' || c == '\r';
        switch (st) {
        case FIELD_START:
            if (line_end) {
                if (started) return 1;
                continue;  // blank line
            }
            if (!started) { started = true; next_field(); }
            if (c == '"') st = QUOTED;
            else if (c == d) next_field();
            else { keep(c); st = RAW; }
            break;
        case RAW: {
            if (line_end) return 1;
            if (c == d) { next_field(); st = FIELD_START; break; }
            // Copy the rest of the raw field in one go.
            keep(c);
            size_t i = r.pos;
            while (i < r.len && r.buf[i] != d && r.buf[i] != '\n' && r.buf[i] != '\r') ++i;
            if (field) field->append(r.buf + r.pos, i - r.pos);
            r.pos = i;
            break;
        }
        case QUOTED:
            if (c == '"') st = QUOTE_IN_QUOTED;
            else keep(c);
            break;
        case QUOTE_IN_QUOTED:
            if (c == '"') { keep('"'); st = QUOTED; }
            else if (c == d) { next_field(); st = FIELD_START; }
            else if (line_end) return 1;
            else { keep(c); st = RAW; }
            break;
        }
    }
    return started ? 1 : 0;
}

// ---- decoding ----

std::string decode_text_fallback(std::string_view bytes) {
    if (utf8_is_valid(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char ch : bytes) {
        unsigned char b = static_cast<unsigned char>(ch);
        if (b < 0x80) {
            out.push_back(ch);
        } else {
            out.push_back(char(0xC0 | (b >> 6)));
            out.push_back(char(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

// ---- the delimited path ----

void read_delimited_into_workbook(Workbook& wb, const std::filesystem::path& path, char delimiter, ByteSource src) {
    CsvReader r;
    csv_reader_init(r, src, delimiter);
    r.max_fields = WORKSHEET_COLUMNS;
    uint64_t first_cut_row = 0;  // 1-based row of the first record cut at the last column
    std::vector<std::string> labels;
    std::vector<std::string> record;
    Grid rows;
    uint64_t width = 0;
    std::string err;
    if (wb.first_row_is_header) {
        int k = csv_next_record(r, record, &err);
        if (k < 0) {
            wb.error_notice = "Header parse error: " + err;
            return;
        }
        for (const std::string& f : record) labels.push_back(decode_text_fallback(f));
        width = labels.size();
        if (r.record_cut) first_cut_row = 1;
    }
    for (;;) {
        int k = csv_next_record(r, record, &err);
        if (k < 0) {
            // The rows read so far still become the sheet.
            wb.error_notice = "Parse error: " + err;
            break;
        }
        if (k == 0) break;
        if (r.record_cut && first_cut_row == 0) first_cut_row = rows.size() + 1 + (wb.first_row_is_header ? 1 : 0);
        // Every row is padded to the widest record: the grid is rows times that width.
        uint64_t cells = 0;
        if (__builtin_mul_overflow((uint64_t)rows.size() + 1, std::max<uint64_t>(width, record.size()), &cells))
            cells = UINT64_MAX;
        if (std::optional<std::string> refusal = cell_budget_refusal(cells, wb.cell_limit)) {
            wb.error_notice = "Failed to open file: " + *refusal;
            return;
        }
        std::vector<Cell> row;
        row.reserve(std::max<uint64_t>(width, record.size()));
        for (std::string& f : record) row.push_back(parse_cell_input(decode_text_fallback(f)));
        width = std::max<uint64_t>(width, row.size());
        rows.push_back(std::move(row));
    }
    if (labels.empty()) {
        labels = column_labels(width);
    } else {
        for (uint64_t n = labels.size(); n < width; ++n) labels.push_back(column_label(n));
    }
    for (std::vector<Cell>& row : rows)
        if (row.size() < width) row.resize(width);

    Sheet sheet;
    std::optional<std::string> name = path_file_name(path);
    sheet.name = name && utf8_is_valid(*name) ? *name : "Sheet1";
    sheet.column_labels = std::move(labels);
    sheet.grid = std::move(rows);
    wb.sheets.clear();
    wb.sheets.push_back(std::move(sheet));
    wb.active_sheet = 0;
    wb.path = path;
    reset_selection_and_editing(wb);
    if (first_cut_row && !wb.error_notice)
        wb.error_notice = "Fields past the worksheet's " + std::to_string(WORKSHEET_COLUMNS) +
                          " columns were left out (first in row " + std::to_string(first_cut_row) + ")";
}
