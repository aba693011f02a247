// parallel_values.h: the parallel values road for xlsx and xlsm.
//
// Index:
//   partition_parts_by_size     longest-processing-time shares (also used by the layout path)
//   SheetReadJob, SheetShareResult, attach_formula_cells, read_sheet_share
//   xlsx_listed_sheet_count
//   load_xlsx_values_parallel
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "files/load/reader_range.h"
#include "files/load/sheet_from_range.h"
#include "files/xlsx/read/xlsx_reader.h"
#include "model/cell_budget.h"
#include "model/sheet.h"

struct LoadProgress;  // files/load/load_progress.h

// k shares of indexes into weights: largest first (stable), each to the share with
// the smallest total (lowest number among equals); a weight of 0 counts as 1.
std::vector<std::vector<size_t>> partition_parts_by_size(const std::vector<uint64_t>& weights, size_t k);

// Both reads values and formulas in one pass; a sheet larger than a worker's fair
// share is split into a Values and a Formulas job, so two threads read it.
enum class SheetJobKind : uint8_t { Values = 0, Formulas = 1, Both = 2 };

struct SheetReadJob {
    SheetJobKind kind = SheetJobKind::Values;
    size_t sheet = 0;
};

struct SheetShareResult {
    std::optional<std::string> refusal;  // the cell budget refused a sheet: the share stopped there
    uint64_t missing_strings = 0;  // shared-string cells its sheets left empty
    std::vector<std::pair<size_t, Sheet>> sheets;  // a Both job's sheet has its formulas in
    // Of Formulas jobs, at worksheet coordinates, texts as the sheet keeps them.
    std::vector<std::pair<size_t, std::vector<PreparedFormula>>> formulas;
};

// Puts formula cells (as in SheetShareResult) into the sheet's formula map, by the
// sheet's origin; cells above or left of it are left out.
void attach_formula_cells(Sheet& sheet, std::vector<PreparedFormula>&& cells);

// None when one of the share's Values (or Both) jobs fails; a failed Formulas job only leaves
// its sheet without formulas. Every sheet's grid is taken from `budget` before it is built.
std::optional<SheetShareResult> read_sheet_share(XlsxReaderState& reader, const std::vector<std::string>& names,
                                                 const std::vector<SheetReadJob>& jobs, bool first_row_is_header,
                                                 CellBudget& budget, LoadProgress* progress = nullptr);

// How many sheets the workbook part lists (none when the package cannot be read): cheap,
// from the archive's directory and the workbook part alone.
std::optional<size_t> xlsx_listed_sheet_count(const std::filesystem::path& path);

// The Sheets of the workbook, values and formulas in, or nothing: the caller then takes
// the general road, which reports any real failure; except when the workbook's grids
// would pass `cell_limit`, which sets `refusal` (when given) for the caller to report.
// `missing_strings` (when given) gets, with the Sheets, how many shared-string cells were left
// empty because the table lacks their index. `progress` (when given) counts the sheet jobs
// as they end.
std::optional<std::vector<Sheet>> load_xlsx_values_parallel(const std::filesystem::path& path, bool first_row_is_header,
                                                            uint64_t cell_limit = workbook_cell_limit(),
                                                            std::string* refusal = nullptr,
                                                            uint64_t* missing_strings = nullptr,
                                                            LoadProgress* progress = nullptr);
