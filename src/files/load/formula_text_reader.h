// formula_text_reader.h: the formulas of a workbook read on a thread beside its values.
//
// Index:
//   PrereadSheet, FormulaHandover   what the thread hands over, sheet by sheet
//   run_formula_preread             the thread's body
//   attach_preread_formulas         the values' side: the Sheets' formula maps
//
// The thread hands each sheet's range over as soon as it is read and only then makes
// its texts, so the values' side fills the map's keys while the texts are being made;
// the texts go into their entries last. The maps come out as prepared_formulas_to_map
// builds them: the same keys in the same order.
#pragma once
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "files/load/reader_range.h"
#include "files/package/zip_archive.h"
#include "model/sheet.h"

// The texts are made in pieces, taken in turn by the thread and by the values' side once
// it has nothing else to do.
struct PrereadSheet {
    std::string name;
    // Positions are read by the values' side while the texts are moved out.
    FormulaRange range;
    size_t cell_count = 0;            // the range's, kept: the range is let go once all texts are in
    bool has_empty_text = false;      // such a cell has no entry: its keys wait for the texts
    std::vector<SharedText> texts;    // one per range cell, null for an empty text
    bool texts_sized = false;         // under the mutex; sized after the range is handed over
    std::atomic<size_t> next_piece{0};
    size_t texts_made = 0;            // under the mutex; all made when it reaches the cell count
};

struct FormulaHandover {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<PrereadSheet> sheets;  // a deque: appending leaves the earlier sheets in place
    bool read_done = false;           // every range is in `sheets`
    bool finished = false;            // the thread has nothing more to do
    bool ok = false;                  // it finished normally; otherwise no sheet gets formulas
    bool helper_failed = false;       // a helper making texts failed: no sheet gets formulas
};

// Never throws: any failure ends the hand-over without `ok`, and so does `stop` (the
// load's, load_progress.h), which ends the read at the next row of the sheet it reads.
// The parts `held` holds (inflated_parts.h) are parsed from there.
void run_formula_preread(FormulaHandover& handover, const std::filesystem::path& path, InflatedParts* held = nullptr,
                         std::stop_token stop = {});

// Waits for the thread and fills the formula maps of the Sheets named in the hand-over.
// With `formula_cells` (per Sheet, as spreadsheet_value_range gives them) the keys are
// inserted while the thread still reads, and kept where the range read has those cells.
void attach_preread_formulas(FormulaHandover& handover, std::vector<Sheet>& sheets,
                             const std::vector<std::vector<uint64_t>>* formula_cells = nullptr);
