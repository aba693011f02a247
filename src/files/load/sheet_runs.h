// sheet_runs.h: a worksheet part kept in memory, read in runs of rows on several threads.
//
// Index:
//   load_sheet_in_runs, sheet_runs_loads
//
// The rows between the sheetData tags are cut at row start tags into runs, each read on
// a thread of its own as the whole-part read reads it. Each thread then makes its run's
// formula texts and grid rows; the formulas go into the map in file order at the end.
// A shared cell takes its group's anchor from the runs before its own when its run has
// none before it. What only the whole part reads right (a run whose first row has no
// number, cells out of order or twice, any fault) makes the path fall back to the whole-part
// read, which then reports what it finds.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "files/xlsx/read/xlsx_reader.h"
#include "formula/calc/formula_store.h"
#include "model/cell_budget.h"
#include "model/sheet.h"

struct LoadProgress;  // files/load/load_progress.h

// Below this many bytes a run costs more in its thread than it saves.
constexpr size_t SHEET_RUN_MIN_BYTES = 256 * 1024;

enum class SheetRunsRead : uint8_t { FellBack, Done, Refused };

// The Sheet that range_to_sheet builds from read_xlsx_values, with the formula map that
// prepared_formulas_to_map builds from read_xlsx_formulas: the same keys in the same
// order. Refused, with `refusal` set, when the grid would overdraw
// `budget`. FellBack, with nothing changed, when the part is not kept in memory, is too small for two
// runs, or the runs cannot read it. When Done, `missing_strings` (when given) gets how many
// shared-string cells were left empty because the table lacks their index. `progress`
// (when given) counts the runs as they are read; `groups` (when given) the shared-formula
// groups of the map, for the sheet's formula store (hand_over_formula_groups).
SheetRunsRead load_sheet_in_runs(XlsxReaderState& state, const std::string& sheet, unsigned threads,
                                      bool first_row_is_header, CellBudget& budget, Sheet& out, std::string& refusal,
                                      uint64_t* missing_strings = nullptr, LoadProgress* progress = nullptr,
                                      FormulaGroups* groups = nullptr);

// How many loads this process has read in runs, so a test or bench can tell the path taken.
uint64_t sheet_runs_loads();
