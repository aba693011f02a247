// range_edit.cpp: undoable edits of the selection or of one cell.
#include "model/range_edit.h"

#include <algorithm>

#include "formula/recalc.h"
#include "model/cell_style.h"
#include "model/workbook.h"

void clear_range_contents(Workbook& wb, uint64_t row_min, uint64_t col_min, uint64_t row_max, uint64_t col_max) {
    if (wb.active_sheet >= wb.sheets.size()) return;
    uint64_t sheet_index = wb.active_sheet;
    Sheet& s = wb.sheets[sheet_index];
    s.generation += 1;
    bool removed_formula = false;
    if (row_min <= row_max && col_min <= col_max) {
        auto inside = [&](CellKey k) {
            return k.row >= row_min && k.row <= row_max && k.col >= col_min && k.col <= col_max;
        };
        auto count = range_cell_count(CellRange{row_min, col_min, row_max, col_max});
        if (!s.formulas.empty()) {
            if (!count || *count > s.formulas.size()) {
                // A rectangle larger than the formula map: walk the map.
                for (auto it = s.formulas.begin(); it != s.formulas.end();) {
                    if (inside(it->first)) {
                        it = s.formulas.erase(it);
                        removed_formula = true;
                    } else {
                        ++it;
                    }
                }
            } else {
                for (uint64_t r = row_min; r <= row_max && r <= UINT32_MAX; ++r)
                    for (uint64_t c = col_min; c <= col_max && c <= UINT32_MAX; ++c)
                        removed_formula |= s.formulas.erase(CellKey{(uint32_t)r, (uint32_t)c}) > 0;
            }
        }
        uint64_t last_row = std::min<uint64_t>(row_max, s.grid.size() ? s.grid.size() - 1 : 0);
        for (uint64_t r = row_min; r < s.grid.size() && r <= last_row; ++r) {
            auto& row = s.grid[r];
            if (col_min >= row.size()) continue;
            uint64_t last_col = std::min<uint64_t>(col_max, row.size() - 1);
            for (uint64_t c = col_min; c <= last_col; ++c) row[c] = Cell{};
        }
    }
    if (removed_formula) s.formula_revision += 1;
    recalc_edited_range(wb, sheet_index, row_min, col_min, row_max, col_max);
}

void clear_selection_undoable(Workbook& wb) {
    run_undoable_selection_edit(wb, [](Workbook& w, const CellRange& r) {
        clear_range_contents(w, r.row_min, r.col_min, r.row_max, r.col_max);
    });
}

void set_cell_value_undoable(Workbook& wb, const CellRange& range, std::optional<Selection> selection_before,
                             std::optional<Selection> selection_after, std::string text, uint64_t row, uint64_t col) {
    run_undoable_edit(wb, range, selection_before, selection_after, [&](Workbook& w, const CellRange&) {
        uint64_t sheet = w.active_sheet;
        set_cell_from_input(w.sheets[sheet], row, col, std::move(text));
        recalc_edited_range(w, sheet, row, col, row, col);
    });
}

void set_selection_colour_undoable(Workbook& wb, ColourTarget target, Rgba colour) {
    Rgba opaque{colour.r, colour.g, colour.b, 255};
    run_undoable_selection_edit(wb, [&](Workbook& w, const CellRange& r) {
        set_selection_colour(w, r.row_min, r.col_min, r.row_max, r.col_max, target, opaque);
    });
}

void remove_selection_colour_undoable(Workbook& wb) {
    ColourTarget target = wb.armed_colour_target;
    run_undoable_selection_edit(wb, [&](Workbook& w, const CellRange& r) {
        remove_selection_colour(w, r.row_min, r.col_min, r.row_max, r.col_max, target);
    });
}

void set_selection_bold_undoable(Workbook& wb, bool bold) {
    run_undoable_selection_edit(wb, [&](Workbook& w, const CellRange& r) {
        set_selection_bold(w, r.row_min, r.col_min, r.row_max, r.col_max, bold);
    });
}

void set_selection_italic_undoable(Workbook& wb, bool italic) {
    run_undoable_selection_edit(wb, [&](Workbook& w, const CellRange& r) {
        set_selection_italic(w, r.row_min, r.col_min, r.row_max, r.col_max, italic);
    });
}

void set_selection_alignment_undoable(Workbook& wb, uint8_t align) {
    run_undoable_selection_edit(wb, [&](Workbook& w, const CellRange& r) {
        set_selection_alignment(w, r.row_min, r.col_min, r.row_max, r.col_max, align);
    });
}
