/*
 * Reads and changes a sheet whose values lie in a grid of rows, with formulas and styles in maps
 * keyed by row and column. Reads outside the grid yield a shared empty cell; cell writes grow the
 * grid first, then update the maps, raising generation each time and formula_revision when a
 * formula is changed or removed. The chart part applies one size rule to columns and rows, sums
 * the sizes into prefix tables and uses these to turn an index into a position and back. The last
 * functions convert heights between that rule and rows drawn with a minimum pitch.
 */
#include "model/sheet.h"

#include <algorithm>
#include <cmath>

#include "model/format/display_text.h"
#include "model/function_prefixes.h"
#include "model/intern_string.h"
#include "platform/unicode_space.h"

bool cells_equal(const Cell& a, const Cell& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
    case CellKind::Number:
    // Compares the bits, not the values: a NaN equals a NaN with the same bits, while 0.0 and -0.0
    // differ.
    case CellKind::DateTime: return std::memcmp(&a.number, &b.number, sizeof(double)) == 0;
    case CellKind::Text: return a.text() == b.text();
    case CellKind::Bool: return a.boolean == b.boolean;
    default: return true;
    }
}

void append_column_label(std::string& out, uint64_t n) {
    // Even the largest 64-bit index needs only 14 letters, so 16 bytes are enough.
    char buf[16];
    int k = 0;
    for (;;) {
        buf[k++] = char('A' + n % 26);
        if (n < 26) break;
        // The minus one is there because the labels have no zero digit. For n = 701, 701 % 26
        // gives Z and 701 / 26 - 1 = 25 gives Z again, so "ZZ"; 702 gives "AAA". Letters come out
        // last first and are reversed below.
        n = n / 26 - 1;
    }
    while (k) out.push_back(buf[--k]);
}

std::string column_label(uint64_t n) {
    std::string s;
    append_column_label(s, n);
    return s;
}

std::vector<std::string> column_labels(uint64_t count) {
    std::vector<std::string> v;
    v.reserve(count);
    for (uint64_t i = 0; i < count; ++i) v.push_back(column_label(i));
    return v;
}

// The order follows the numeric values of SheetPane, because both functions below convert between
// index and enum value.
static constexpr std::string_view PANE_NAMES[] = {"bottomRight", "topRight", "bottomLeft", "topLeft"};

std::string_view sheet_pane_name(SheetPane pane) { return PANE_NAMES[size_t(pane) & 3]; }

std::optional<SheetPane> sheet_pane_of(std::string_view name) {
    for (size_t i = 0; i < std::size(PANE_NAMES); ++i)
        if (name == PANE_NAMES[i]) return SheetPane(i);
    return std::nullopt;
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
    // Rows can differ in length, so the column is checked against this row and not against the
    // sheet's column count.
    const auto& r = grid[row];
    if (col >= r.size()) return k_empty_cell;
    return r[col];
}

const Cell& cell_at(const Sheet& sheet, uint64_t row, uint64_t col) { return grid_cell_at(sheet.grid, row, col); }

// Keys of the maps are u32 grid indexes; positions beyond them have no entry.
static bool key_for(uint64_t row, uint64_t col, CellKey& key) {
    // Without this test the casts would wrap, and row 4294967296 would share the key of row 0.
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
    // Widens only the written row; the other rows keep their length, which grid_cell_at allows
    // for.
    if (r.size() < col + 1) r.resize(col + 1);
    r[col] = state.cell;
    CellKey key;
    if (!key_for(row, col, key)) return;
    if (state.formula) {
        auto it = sheet.formulas.find(key);
        // Compares the formula texts, so writing back an equal formula leaves formula_revision
        // alone, although generation has already gone up.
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

void set_cell_from_input(Sheet& sheet, uint64_t row, uint64_t col, std::string text) {
    grow_rows_to(sheet, row);
    while (sheet_column_count(sheet) <= col) append_column(sheet);
    auto& r = sheet.grid[row];
    if (r.size() < col + 1) r.resize(col + 1);
    sheet.generation += 1;
    CellKey key;
    bool has_key = key_for(row, col, key);
    std::string_view trimmed = trim_start_unicode_space(text);
    // Leading space is ignored only when looking for '='. Other input goes to parse_cell_input
    // with its spaces.
    if (!trimmed.empty() && trimmed[0] == '=') {
        if (!has_key) return;
        std::string formula = strip_function_prefixes(trimmed);
        auto it = sheet.formulas.find(key);
        if (it != sheet.formulas.end() && *it->second == formula) return;
        // The shown text of a formula with defined names, entered again unchanged.
        if (it != sheet.formulas.end() && *written_formula(sheet, key, it->second) == formula) return;
        // Only the formula map changes here: the grid cell keeps its previous value until
        // something else writes it.
        sheet.formulas[key] = make_shared_text(std::move(formula));
        sheet.formula_revision += 1;
        return;
    }
    // Plain input replaces a formula, and the revision rises only if there was one to erase.
    if (has_key && sheet.formulas.erase(key)) sheet.formula_revision += 1;
    r[col] = parse_cell_input(std::move(text));
}

const SharedText& written_formula(const Sheet& sheet, CellKey key, const SharedText& stored) {
    if (sheet.named_formulas.empty() || !stored) return stored;
    // The written form counts only while the entry's expanded formula still matches the stored
    // one, so an entry left from an earlier formula is ignored. The result is a reference to the
    // map's text or to the argument and must not outlive either.
    auto it = sheet.named_formulas.find(key);
    return it != sheet.named_formulas.end() && it->second.expanded == stored && it->second.written ? it->second.written
                                                                                                  : stored;
}

void append_column(Sheet& sheet) {
    sheet.column_labels.push_back(column_label(sheet_column_count(sheet)));
    for (auto& r : sheet.grid) r.emplace_back();
}

void append_row(Sheet& sheet) { sheet.grid.emplace_back(sheet_column_count(sheet)); }

void grow_grid_to_cover(Sheet& sheet, uint64_t row_min, uint64_t row_max, uint64_t col_max) {
    // New rows start at the old width, and append_column then widens them along with all the
    // others.
    uint64_t cols = sheet_column_count(sheet);
    while (sheet.grid.size() <= row_max) sheet.grid.emplace_back(cols);
    while (sheet_column_count(sheet) <= col_max) append_column(sheet);
    // Rows can still be shorter than the column count, so each row of the range is checked by
    // itself. Rows above row_min are left as they are.
    for (uint64_t r = row_min; r <= row_max; ++r)
        if (sheet.grid[r].size() < col_max + 1) sheet.grid[r].resize(col_max + 1);
}

uint64_t nearest_visible_index(const std::vector<uint8_t>& hidden, uint64_t index, int64_t step, uint64_t limit) {
    // Indexes past the end of the flags count as visible.
    auto is_hidden = [&](uint64_t i) { return i < hidden.size() && hidden[i] != 0; };
    if (!is_hidden(index)) return index;
    // Tries the given direction first, then the opposite one. With 3 and 4 hidden, step 1 and
    // limit 5, index 3 finds nothing ahead and gives 2. If both ways fail, the hidden index itself
    // is returned. step must not be 0, or p would never move.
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

uint32_t intern_custom_format(Sheet& sheet, std::string_view code) { return intern_string(sheet.custom_formats, code); }

uint64_t find_data_edge(const Sheet& sheet, uint64_t row, uint64_t col, bool horizontal) {
    uint64_t p = horizontal ? col : row;
    uint64_t end = horizontal ? sheet_column_count(sheet) : sheet_row_count(sheet);
    auto filled = [&](uint64_t q) {
        return horizontal ? !cell_at(sheet, row, q).is_empty() : !cell_at(sheet, q, col).is_empty();
    };
    if (end == 0) return 0;
    if (p + 1 >= end) return p;
    // Inside a filled run the edge is the run's last cell; otherwise it is the next filled cell,
    // or the last index. With 0, 1, 2 and 5 filled out of 10, the steps from 0 are 2, 5, 9.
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
    // Trimming only decides whether the text is blank; the text returned keeps its spaces.
    if (trim_unicode_space(t).empty()) return std::nullopt;
    return t;
}

// ---- chart geometry ----

static constexpr float CHART_COLUMN_FALLBACK = 130.0f, CHART_COLUMN_MIN = 32.0f;
static constexpr float CHART_ROW_FALLBACK = 22.0f, CHART_ROW_MIN = 18.0f;

static float chart_size(const std::vector<uint8_t>& hidden, const std::vector<float>* stored, float sheet_default,
                        float fallback, float minimum, uint64_t i) {
    // Hidden comes first so that a hidden entry has size 0 and is not raised to the minimum.
    if (i < hidden.size() && hidden[i]) return 0;
    // Takes the first positive size among stored, sheet default and fallback. A stored column
    // width of 10 is then raised to 32, while a row with neither stored nor default height gets
    // 22.
    float v = stored && i < stored->size() && (*stored)[i] > 0 ? (*stored)[i] : sheet_default > 0 ? sheet_default : fallback;
    return std::max(v, minimum);
}

float chart_column_width(const Sheet& s, uint64_t col) {
    return chart_size(s.hidden_columns, &s.column_widths, s.default_column_width, CHART_COLUMN_FALLBACK, CHART_COLUMN_MIN, col);
}

float chart_row_height(const Sheet& s, uint64_t row) {
    return chart_size(s.hidden_rows, s.row_heights.get(), s.default_row_height, CHART_ROW_FALLBACK, CHART_ROW_MIN, row);
}

static ChartAxisSpans chart_spans(const Sheet& s, bool columns) {
    const uint64_t stored = columns ? s.column_widths.size() : s.row_heights ? s.row_heights->size() : 0;
    const uint64_t flags = columns ? s.hidden_columns.size() : s.hidden_rows.size();
    const uint64_t n = std::max(stored, flags);
    ChartAxisSpans spans;
    // prefix[i] is the total size before entry i, so n entries need n + 1 sums: widths 100 and 50
    // give 0, 100, 150.
    spans.prefix.resize(n + 1);
    double sum = 0;
    for (uint64_t i = 0; i < n; ++i) {
        spans.prefix[i] = sum;
        sum += columns ? chart_column_width(s, i) : chart_row_height(s, i);
    }
    spans.prefix[n] = sum;
    // Index n lies past both the stored sizes and the hidden flags, so its size holds for every
    // later index too.
    spans.beyond = columns ? chart_column_width(s, n) : chart_row_height(s, n);
    return spans;
}

ChartAxisSpans chart_column_spans(const Sheet& sheet) { return chart_spans(sheet, true); }
ChartAxisSpans chart_row_spans(const Sheet& sheet) { return chart_spans(sheet, false); }

double chart_span_before(const ChartAxisSpans& spans, uint64_t count) {
    const uint64_t n = spans.prefix.size() - 1;
    if (count <= n) return spans.prefix[count];
    // With prefix {0, 100, 150} and beyond 130, a count of 4 gives 150 + 2 * 130 = 410.
    return spans.prefix[n] + spans.beyond * double(count - n);
}

uint64_t chart_index_at(const ChartAxisSpans& spans, double p, uint64_t limit, double& near_edge) {
    const uint64_t n = spans.prefix.size() - 1;
    // Among the stored entries: the first i whose far edge prefix[i + 1] is beyond p.
    auto it = std::upper_bound(spans.prefix.begin() + 1, spans.prefix.end(), p);
    // The search is strict, so a point on an edge belongs to the entry after it, and for p >= 0
    // hidden entries of size 0 are passed over.
    uint64_t i = it == spans.prefix.end() ? n : uint64_t(it - spans.prefix.begin()) - 1;
    if (i >= n && spans.beyond > 0) {
        // NaN, like a point past the limit, finds no index.
        double past = std::floor((p - spans.prefix[n]) / spans.beyond);
        // Tests n against limit first because limit - n would wrap, and compares as doubles so
        // that a huge value is never cast. With prefix {0, 100, 150}, beyond 130 and p = 300, past
        // is 1 and the index 3. The max covers a negative p when nothing is stored.
        i = n >= limit || !(past < double(limit - n)) ? limit : n + uint64_t(std::max(past, 0.0));
    } else if (i >= n) {
        i = limit;  // everything past the stored entries is hidden
    }
    // Also catches a limit smaller than the number of stored entries; near_edge is then the far
    // end of the last allowed entry.
    if (i >= limit) {
        near_edge = chart_span_before(spans, limit);
        return limit;
    }
    near_edge = chart_span_before(spans, i);
    return i;
}

// ---- drawn rows ----

float drawn_row_height(const Sheet& sheet, uint64_t row, float min_pitch) {
    float h = chart_row_height(sheet, row);
    // A hidden row stays at 0; raising it to min_pitch would make it appear.
    return h <= 0 ? 0 : std::max(h, min_pitch);
}

// Walks the rows in one measure (rule heights when `to_drawn`, else drawn ones) until the
// row holding y, and gives the same place in the other.
static double map_rows_y(const Sheet& s, double y, float min_pitch, bool to_drawn) {
    // Visible rows are at least CHART_ROW_MIN high, so a pitch up to that changes nothing. The
    // negated test also returns a NaN y unchanged.
    if (min_pitch <= CHART_ROW_MIN || !(y > 0)) return y;
    const uint64_t stored = std::max<uint64_t>(s.hidden_rows.size(), s.row_heights ? s.row_heights->size() : 0);
    double from = 0, to = 0;
    for (uint64_t r = 0; r <= stored; ++r) {
        const double g = chart_row_height(s, r);
        // Hidden rows take no space in either measure; without this skip one would add min_pitch
        // to the drawn side.
        if (g <= 0) continue;
        const double t = std::max(g, double(min_pitch));
        // a is the row's height in the measure of y, b its height in the other. With rows of 22
        // and 40, pitch 30 and y = 42 to drawn, the first row moves from to 22 and to to 30, and
        // the second gives 30 + 20 * 40 / 40 = 50.
        const double a = to_drawn ? g : t, b = to_drawn ? t : g;
        // Every row from `stored` on has this size: the rest is one step.
        if (r == stored || y < from + a) return to + (y - from) * b / a;
        from += a;
        to += b;
    }
    return to + (y - from);  // not reached: the row at `stored` is never hidden
}

// This and chart_rows_y are the two directions of one mapping, so both need the same min_pitch for
// a position to come back to its start.
double drawn_rows_y(const Sheet& sheet, double y, float min_pitch) { return map_rows_y(sheet, y, min_pitch, true); }
double chart_rows_y(const Sheet& sheet, double drawn_y, float min_pitch) { return map_rows_y(sheet, drawn_y, min_pitch, false); }
