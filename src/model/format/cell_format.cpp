/*
 * Stores format ids as column runs per row and finds a cell's id with two binary searches, first
 * for the row, then for the run. Appending does not sort, so callers must push cells in ascending
 * row and column order or the searches miss.
 */
#include "model/format/cell_format.h"

#include <algorithm>

std::optional<uint16_t> cell_format_id_at(const CellFormatRuns& fr, uint32_t row, uint32_t col) {
    const auto& idx = fr.row_index;
    auto it = std::lower_bound(idx.begin(), idx.end(), row,
                               [](const FormatRowIndex& e, uint32_t r) { return e.row < r; });
    if (it == idx.end() || it->row != row) return std::nullopt;
    size_t begin = it->first_run;
    // A row's runs end where the next indexed row's begin; the last row's end with the vector.
    size_t end = (it + 1 == idx.end()) ? fr.runs.size() : (size_t)(it + 1)->first_run;
    if (begin >= end || end > fr.runs.size()) return std::nullopt;
    // Last run whose first column is at most col.
    auto first = fr.runs.begin() + (ptrdiff_t)begin, last = fr.runs.begin() + (ptrdiff_t)end;
    auto r = std::upper_bound(first, last, col, [](uint32_t c, const FormatRun& run) { return c < run.first_col; });
    if (r == first) return std::nullopt;
    --r;
    if (col <= r->last_col) return r->format_id;
    return std::nullopt;
}

void format_runs_push_span(CellFormatRuns& fr, uint32_t row, uint32_t first_col, uint32_t last_col, uint16_t format_id) {
    // The push leaves the run to stretch at the back: after a run 2..4, a span 5..9 of the same
    // format first gives 2..5, then 2..9.
    format_runs_push(fr, row, first_col, format_id);
    fr.runs.back().last_col = std::max(fr.runs.back().last_col, last_col);
}

void format_runs_push(CellFormatRuns& fr, uint32_t row, uint32_t col, uint16_t format_id) {
    if (!fr.runs.empty()) {
        FormatRun& last = fr.runs.back();
        if (last.row == row && last.last_col + 1 == col && last.format_id == format_id) {
            last.last_col = col;
            return;
        }
    }
    if (fr.row_index.empty() || fr.row_index.back().row != row)
        fr.row_index.push_back(FormatRowIndex{row, (uint32_t)fr.runs.size()});
    fr.runs.push_back(FormatRun{row, col, col, format_id});
}
