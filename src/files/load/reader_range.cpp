// reader_range.cpp: building the sparse ranges of the spreadsheet-file reader.
#include "files/load/reader_range.h"

#include <algorithm>

// Gathers cells in the order they are read, with their texts back to back in one pool, then brings
// the list into row-major order and measures its bounding box. Pushing checks nothing, so order,
// uniqueness and bounds hold only once the matching finish call has run, and a later push needs
// another one. Value and formula ranges go through the same two templates.
void value_range_push_text(ValueRange& r, uint32_t row, uint32_t col, ReaderValueKind kind, std::string_view text) {
    ReaderCell c;
    c.row = row;
    c.col = col;
    c.kind = kind;
    // Taken before the append: with 2 bytes in the pool, "xyz" gets offset 2 and length 3. An
    // offset stays right when the growing pool moves its bytes.
    c.text_offset = r.text_pool.size();
    c.text_length = (uint32_t)text.size();
    r.text_pool.append(text);
    r.cells.push_back(c);
}

void value_range_push_number(ValueRange& r, uint32_t row, uint32_t col, ReaderValueKind kind, double number) {
    ReaderCell c;
    c.row = row;
    c.col = col;
    c.kind = kind;
    c.number = number;
    r.cells.push_back(c);
}

static bool before(uint32_t ar, uint32_t ac, uint32_t br, uint32_t bc) { return ar < br || (ar == br && ac < bc); }

// Files nearly always list cells in order; only out-of-order input pays for a sort.
template <class T>
static void sort_and_dedupe(std::vector<T>& cells) {
    bool sorted = true;
    // The test is strict, so two equal neighbours also count as unsorted and reach the dedupe
    // below.
    for (size_t i = 1; i < cells.size() && sorted; ++i)
        if (!before(cells[i - 1].row, cells[i - 1].col, cells[i].row, cells[i].col)) sorted = false;
    if (sorted) return;
    // Stability keeps equal positions in file order, which the last-wins rule relies on.
    std::stable_sort(cells.begin(), cells.end(),
                     [](const T& a, const T& b) { return before(a.row, a.col, b.row, b.col); });
    // Keep the last of equal positions, as a later cell in the file replaces an earlier one.
    size_t out = 0;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i + 1 < cells.size() && cells[i + 1].row == cells[i].row && cells[i + 1].col == cells[i].col) continue;
        // The guard avoids moving an element onto itself, which could lose a formula's text.
        if (out != i) cells[out] = std::move(cells[i]);
        ++out;
    }
    cells.resize(out);
}

template <class R>
static void compute_bounds(R& r) {
    if (r.cells.empty()) {
        r.start_row = r.start_col = r.end_row = r.end_col = 0;
        return;
    }
    // Rows can be read off the ends of the sorted list; columns need the full scan.
    r.start_row = r.cells.front().row;
    r.end_row = r.cells.back().row;
    uint32_t lo = UINT32_MAX, hi = 0;
    for (const auto& c : r.cells) {
        lo = std::min(lo, c.col);
        hi = std::max(hi, c.col);
    }
    r.start_col = lo;
    r.end_col = hi;
}

void value_range_finish(ValueRange& r) {
    sort_and_dedupe(r.cells);
    compute_bounds(r);
}

void formula_range_finish(FormulaRange& r) {
    sort_and_dedupe(r.cells);
    compute_bounds(r);
}
