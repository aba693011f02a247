// recalc.cpp: recalculation entry points.
//
// The evaluation itself comes with the formula engine; until then these
// keep the calculation-mode bookkeeping right so that edits and undo can
// call them.
#include "formula/recalc.h"

#include <algorithm>

#include "model/workbook.h"

void recalc_edited_range(Workbook& wb, uint64_t sheet, uint64_t row_min, uint64_t col_min, uint64_t row_max,
                         uint64_t col_max) {
    if (wb.manual_calculation) {
        wb.recalculation_pending = true;
        return;
    }
    // The engine fills this: incremental up to 10,000 cells, else recalc_sheet_full.
    (void)sheet; (void)row_min; (void)col_min; (void)row_max; (void)col_max;
}

void recalc_incremental(Workbook& wb, uint64_t sheet, const std::vector<CellKey>& changed) {
    // The engine fills this.
    (void)wb; (void)sheet; (void)changed;
}

std::optional<std::vector<CellKey>> recalc_sheet(Workbook& wb, uint64_t sheet, bool track) {
    // The engine fills this.
    (void)wb; (void)sheet; (void)track;
    return std::nullopt;
}

void recalc_sheet_full(Workbook& wb, uint64_t sheet) { (void)recalc_sheet(wb, sheet, true); }

void recalc_all_sheets(Workbook& wb) {
    for (uint64_t i = 0; i < wb.sheets.size(); ++i) (void)recalc_sheet(wb, i, false);
    wb.recalculation_pending = false;
}

void recalc_all_traced(Workbook& wb) { recalc_all_sheets(wb); }

void clear_spill_areas(std::vector<Sheet>& sheets, uint64_t sheet_index) {
    Sheet& sheet = sheets.at(sheet_index);
    CellKeyMap<SpillArea> areas;
    areas.swap(sheet.spills);
    sheet.blocked_spills.clear();
    bool changed = false;
    for (const auto& [key, area] : areas) {
        uint64_t row_end = std::min<uint64_t>((uint64_t)key.row + area.rows, sheet.grid.size());
        for (uint64_t r = key.row; r < row_end; ++r) {
            auto& row = sheet.grid[r];
            uint64_t col_end = std::min<uint64_t>((uint64_t)key.col + area.cols, row.size());
            for (uint64_t c = key.col; c < col_end; ++c) {
                if (r == key.row && c == key.col) continue;
                if (!row[c].is_empty()) changed = true;
                row[c] = Cell{};
            }
        }
    }
    if (changed) sheet.generation += 1;
}
