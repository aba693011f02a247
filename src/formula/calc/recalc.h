// recalc.h: bringing stored formula results up to date after edits.
//
// Index:
//   recalc_edited_range   the entry after an edit of a rectangle
//   recalc_incremental    the changed cells and their dependents
//   recalc_sheet, recalc_sheet_full, recalc_sheets_full
//   recalc_all_sheets, recalc_all_sheets_keeping, recalc_all_traced, calc_duration_text
//   recalc_formulas_without_values   after loading
//   clear_spill_areas, store_computed_cell
//   release_eval_caches
#pragma once
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "model/cell.h"
#include "model/worksheet_limits.h"

struct Workbook;
struct Sheet;

// Edits of more cells than this recalculate the whole sheet.
constexpr uint64_t MAX_INCREMENTAL_EDIT_CELLS = 10000;
// Arrays of 2 up to this many cells spill; larger ones show "#SPILL!".
constexpr uint64_t MAX_SPILL_CELLS = 200000;

// Manual mode only marks the workbook pending; more than 10,000 cells
// recalculate the whole sheet.
void recalc_edited_range(Workbook& wb, uint64_t sheet, uint64_t row_min, uint64_t col_min, uint64_t row_max,
                         uint64_t col_max);
void recalc_incremental(Workbook& wb, uint64_t sheet, const std::vector<CellKey>& changed);
// With tracking: the spill cells whose content changed, absent when none.
std::optional<std::vector<CellKey>> recalc_sheet(Workbook& wb, uint64_t sheet, bool track);
void recalc_sheet_full(Workbook& wb, uint64_t sheet);
// The same for the sheets marked in `marked` (by index; none marked: nothing), each after
// the sheets it reads, and then every sheet reading them.
void recalc_sheets_full(Workbook& wb, std::vector<uint8_t> marked);
// Every sheet in index order; clears the pending flag.
void recalc_all_sheets(Workbook& wb);
// The same after a macro run: written[i] holds cells a macro wrote on sheet i.
// Those inside a spill area (not its anchor) that now hold a value or a
// formula are kept and block the spill, as a typed value does.
void recalc_all_sheets_keeping(Workbook& wb, const std::vector<CellKeySet>& written);
// The same; with QX_CALC_TRACE set, one "[calc]" line on standard error.
void recalc_all_traced(Workbook& wb);
// After loading: the formula cells the file gave no value (an Empty stored cell) and the
// formulas reading them, in dependency order; every formula when `every_formula`. A file
// that stored every result is left as it is. Once `stop` is requested no further sheet or
// batch is evaluated: what was stored by then is half the computation (the caller drops it).
void recalc_formulas_without_values(Workbook& wb, bool every_formula, std::stop_token stop = {});
// "12.5ms": the largest of s, ms, µs, ns in which the time is at least 1.
std::string calc_duration_text(uint64_t nanoseconds);

// Drops every spill area and blocked anchor of the sheet and empties the
// spilled cells (anchors keep their value).
void clear_spill_areas(std::vector<Sheet>& sheets, uint64_t sheet);
// Writes one result inside the grid when it differs from the stored cell.
void store_computed_cell(std::vector<Sheet>& sheets, uint64_t sheet, uint32_t row, uint32_t col, const Cell& cell);

// Trims a background workbook's caches by its performance profile.
void release_eval_caches(Workbook& wb);
