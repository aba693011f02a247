// recalc.h: bringing stored formula results up to date after edits.
//
// Index:
//   recalc_edited_range   the entry after an edit of a rectangle
//   recalc_incremental    the changed cells and their dependents
//   recalc_sheet, recalc_sheet_full
//   recalc_all_sheets, recalc_all_traced
//   clear_spill_areas
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "model/cell.h"

struct Workbook;
struct Sheet;

// Manual mode only marks the workbook pending; more than 10,000 cells
// recalculate the whole sheet.
void recalc_edited_range(Workbook& wb, uint64_t sheet, uint64_t row_min, uint64_t col_min, uint64_t row_max,
                         uint64_t col_max);
void recalc_incremental(Workbook& wb, uint64_t sheet, const std::vector<CellKey>& changed);
// With tracking: the spill cells whose content changed, absent when none.
std::optional<std::vector<CellKey>> recalc_sheet(Workbook& wb, uint64_t sheet, bool track);
void recalc_sheet_full(Workbook& wb, uint64_t sheet);
// Every sheet in index order; clears the pending flag.
void recalc_all_sheets(Workbook& wb);
void recalc_all_traced(Workbook& wb);

// Drops every spill area and blocked anchor of the sheet and empties the
// spilled cells (anchors keep their value).
void clear_spill_areas(std::vector<Sheet>& sheets, uint64_t sheet);
