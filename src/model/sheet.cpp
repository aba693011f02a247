#include "model/sheet.h"

#include <algorithm>

#include "formula/tokens.h"
#include "model/display_text.h"

bool cells_equal(const Cell& a, const Cell& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
    case CellKind::Number:
    case CellKind::DateTime: return std::memcmp(&a.number, &b.number, sizeof(double)) == 0;
    case CellKind::Text: return a.text() == b.text();
    case CellKind::Bool: return a.boolean == b.boolean;
    default: return true;
    }
}

std::string column_label(uint64_t n) {
    std::string s;
    for (;;) {
        s.insert(s.begin(), char('A' + n % 26));
        if (n < 26) break;
        n = n / 26 - 1;
    }
    return s;
}

std::vector<std::string> column_labels(uint64_t count) {
    std::vector<std::string> v;
    v.reserve(count);
    for (uint64_t i = 0; i < count; ++i) v.push_back(column_label(i));
    return v;
}

Sheet new_sheet(std::string name, uint64_t rows, uint64_t cols) {
    Sheet s;
    s.name = std::move(name);
    s.column_labels = column_labels(cols);
    s.grid.assign(rows, std::vector<Cell>(cols));
    return s;
}

static const Cell k_empty_cell;

const Cell& grid_cell_at(const Grid& grid, uint64_t row, uint64_t col) {
    if (row >= grid.size()) return k_empty_cell;
    const auto& r = grid[row];
    if (col >= r.size()) return k_empty_cell;
    return r[col];
}

const Cell& cell_at(const Sheet& sheet, uint64_t row, uint64_t col) { return grid_cell_at(sheet.grid, row, col); }

// Keys of the maps are u32 grid indexes; positions beyond them have no entry.
static bool key_for(uint64_t row, uint64_t col, CellKey& key) {
    if (row > UINT32_MAX || col > UINT32_MAX) return false;
    key = CellKey{(uint32_t)row, (uint32_t)col};
    return true;
}

CellState read_cell_state(const Sheet& sheet, uint64_t row, uint64_t col) {
    CellState st;
    st.cell = cell_at(sheet, row, col);
    CellKey key;
    if (key_for(row, col, key)) {
        if (auto it = sheet.formulas.find(key); it != sheet.formulas.end()) st.formula = it->second;
        if (auto it = sheet.styles.find(key); it != sheet.styles.end()) st.style = it->second;
    }
    return st;
}

static void grow_rows_to(Sheet& sheet, uint64_t row) {
    uint64_t cols = sheet_column_count(sheet);
    while (sheet.grid.size() <= row) sheet.grid.emplace_back(cols);
}

void write_cell_state(Sheet& sheet, uint64_t row, uint64_t col, const CellState& state) {
    sheet.generation += 1;
    grow_rows_to(sheet, row);
    auto& r = sheet.grid[row];
    if (r.size() < col + 1) r.resize(col + 1);
    r[col] = state.cell;
    CellKey key;
    if (!key_for(row, col, key)) return;
    if (state.formula) {
        auto it = sheet.formulas.find(key);
        if (it == sheet.formulas.end() || *it->second != *state.formula) {
            sheet.formulas[key] = state.formula;
            sheet.formula_revision += 1;
        }
    } else if (sheet.formulas.erase(key)) {
        sheet.formula_revision += 1;
    }
    if (state.style) sheet.styles[key] = *state.style;
    else sheet.styles.erase(key);
}

static bool is_unicode_space_at(std::string_view s, size_t i, size_t& len) {
    unsigned char c = (unsigned char)s[i];
    if (c == ' ' || (c >= 0x09 && c <= 0x0d)) { len = 1; return true; }
    // U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000
    if (c == 0xc2 && i + 1 < s.size() && ((unsigned char)s[i + 1] == 0x85 || (unsigned char)s[i + 1] == 0xa0)) { len = 2; return true; }
    if (i + 2 < s.size()) {
        unsigned char c1 = (unsigned char)s[i + 1], c2 = (unsigned char)s[i + 2];
        if (c == 0xe1 && c1 == 0x9a && c2 == 0x80) { len = 3; return true; }
        if (c == 0xe2 && c1 == 0x80 && ((c2 >= 0x80 && c2 <= 0x8a) || c2 == 0xa8 || c2 == 0xa9 || c2 == 0xaf)) { len = 3; return true; }
        if (c == 0xe2 && c1 == 0x81 && c2 == 0x9f) { len = 3; return true; }
        if (c == 0xe3 && c1 == 0x80 && c2 == 0x80) { len = 3; return true; }
    }
    return false;
}

static std::string_view trim_start_unicode(std::string_view s) {
    size_t i = 0, len = 0;
    while (i < s.size() && is_unicode_space_at(s, i, len)) i += len;
    return s.substr(i);
}

void set_cell_from_input(Sheet& sheet, uint64_t row, uint64_t col, std::string text) {
    grow_rows_to(sheet, row);
    while (sheet_column_count(sheet) <= col) append_column(sheet);
    auto& r = sheet.grid[row];
    if (r.size() < col + 1) r.resize(col + 1);
    sheet.generation += 1;
    CellKey key;
    bool has_key = key_for(row, col, key);
    std::string_view trimmed = trim_start_unicode(text);
    if (!trimmed.empty() && trimmed[0] == '=') {
        if (!has_key) return;
        std::string formula = strip_function_prefixes(trimmed);
        auto it = sheet.formulas.find(key);
        if (it != sheet.formulas.end() && *it->second == formula) return;
        sheet.formulas[key] = make_shared_text(std::move(formula));
        sheet.formula_revision += 1;
        return;
    }
    if (has_key && sheet.formulas.erase(key)) sheet.formula_revision += 1;
    r[col] = parse_cell_input(std::move(text));
}

void append_column(Sheet& sheet) {
    sheet.column_labels.push_back(column_label(sheet_column_count(sheet)));
    for (auto& r : sheet.grid) r.emplace_back();
}

void append_row(Sheet& sheet) { sheet.grid.emplace_back(sheet_column_count(sheet)); }

uint64_t nearest_visible_index(const std::vector<uint8_t>& hidden, uint64_t index, int64_t step, uint64_t limit) {
    auto is_hidden = [&](uint64_t i) { return i < hidden.size() && hidden[i] != 0; };
    if (!is_hidden(index)) return index;
    for (int dir : {1, -1}) {
        int64_t s = step * dir;
        int64_t p = (int64_t)index + s;
        while (p >= 0 && (uint64_t)p < limit) {
            if (!is_hidden((uint64_t)p)) return (uint64_t)p;
            p += s;
        }
    }
    return index;
}

uint64_t nearest_visible_column(const Sheet& sheet, uint64_t index, int64_t step, uint64_t limit) {
    return nearest_visible_index(sheet.hidden_columns, index, step, limit);
}

uint64_t nearest_visible_row(const Sheet& sheet, uint64_t index, int64_t step, uint64_t limit) {
    return nearest_visible_index(sheet.hidden_rows, index, step, limit);
}

uint32_t intern_custom_format(Sheet& sheet, std::string_view code) {
    for (size_t i = 0; i < sheet.custom_formats.size(); ++i)
        if (sheet.custom_formats[i] == code) return (uint32_t)i;
    sheet.custom_formats.emplace_back(code);
    return (uint32_t)(sheet.custom_formats.size() - 1);
}

uint64_t find_data_edge(const Sheet& sheet, uint64_t row, uint64_t col, bool horizontal) {
    uint64_t p = horizontal ? col : row;
    uint64_t end = horizontal ? sheet_column_count(sheet) : sheet_row_count(sheet);
    auto filled = [&](uint64_t q) {
        return horizontal ? !cell_at(sheet, row, q).is_empty() : !cell_at(sheet, q, col).is_empty();
    };
    if (end == 0) return 0;
    if (p + 1 >= end) return p;
    if (filled(p) && filled(p + 1)) {
        uint64_t q = p + 1;
        while (q + 1 < end && filled(q + 1)) ++q;
        return q;
    }
    for (uint64_t q = p + 1; q < end; ++q)
        if (filled(q)) return q;
    return end - 1;
}

std::optional<std::string> nonblank_cell_text(const Grid& grid, uint64_t row, uint64_t col) {
    if (row >= grid.size() || col >= grid[row].size()) return std::nullopt;
    std::string t = cell_display_text(grid[row][col]);
    std::string_view v = trim_start_unicode(t);
    // Trailing blanks: only ASCII white space and the Unicode blanks above matter.
    size_t e = v.size();
    while (e > 0) {
        size_t start = e - 1, len = 0;
        while (start > 0 && ((unsigned char)v[start] & 0xC0) == 0x80) --start;
        if (is_unicode_space_at(v, start, len) && start + len == e) e = start;
        else break;
    }
    if (e == 0) return std::nullopt;
    return t;
}
