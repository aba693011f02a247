// merged_cells.cpp: the merged-cell lookup of a Sheet.
//
// Index:
//   rebuild_merged_lookup   per-cell entries for small ranges, a sorted list for the rest
//   merged_span_at          hash probe, then a backward walk over the large ranges
#include <algorithm>

#include "model/sheet.h"

void rebuild_merged_lookup(MergedCells& m) {
    m.cell_lookup.clear();
    m.large_spans.clear();
    m.large_last_row_max.clear();
    // Ranges in anchor order so the result does not depend on the hash map's order.
    std::vector<MergedSpan> spans;
    spans.reserve(m.ranges.size());
    for (const auto& [anchor, last] : m.ranges) {
        if (last.row < anchor.row || last.col < anchor.col) continue;
        spans.push_back(MergedSpan{anchor.row, anchor.col, last.row, last.col});
    }
    std::sort(spans.begin(), spans.end(), [](const MergedSpan& a, const MergedSpan& b) {
        return a.anchor_row != b.anchor_row ? a.anchor_row < b.anchor_row : a.anchor_col < b.anchor_col;
    });
    uint64_t budget = MERGED_CELL_ENTRIES_TOTAL;
    for (const MergedSpan& s : spans) {
        uint64_t cells = (uint64_t(s.last_row) - s.anchor_row + 1) * (uint64_t(s.last_col) - s.anchor_col + 1);
        if (cells <= MERGED_CELL_ENTRIES_PER_RANGE && cells <= budget) {
            budget -= cells;
            for (uint64_t r = s.anchor_row; r <= s.last_row; ++r)
                for (uint64_t c = s.anchor_col; c <= s.last_col; ++c)
                    m.cell_lookup.insert_or_assign(CellKey{(uint32_t)r, (uint32_t)c}, s);
        } else {
            m.large_spans.push_back(s);
        }
    }
    uint32_t run = 0;
    m.large_last_row_max.reserve(m.large_spans.size());
    for (const MergedSpan& s : m.large_spans) {
        run = std::max(run, s.last_row);
        m.large_last_row_max.push_back(run);
    }
}

std::optional<MergedSpan> merged_span_at(const MergedCells& m, uint64_t row, uint64_t col) {
    if (row > UINT32_MAX || col > UINT32_MAX) return std::nullopt;
    if (!m.cell_lookup.empty()) {
        auto it = m.cell_lookup.find(CellKey{(uint32_t)row, (uint32_t)col});
        if (it != m.cell_lookup.end()) return it->second;
    }
    if (m.large_spans.empty()) return std::nullopt;
    // Spans starting at or above the row, walked back while some earlier span still
    // reaches down to it.
    auto end = std::upper_bound(m.large_spans.begin(), m.large_spans.end(), row,
                                [](uint64_t r, const MergedSpan& s) { return r < s.anchor_row; });
    for (size_t i = (size_t)(end - m.large_spans.begin()); i-- > 0;) {
        if (m.large_last_row_max[i] < row) break;
        const MergedSpan& s = m.large_spans[i];
        if (row <= s.last_row && col >= s.anchor_col && col <= s.last_col) return s;
    }
    return std::nullopt;
}
