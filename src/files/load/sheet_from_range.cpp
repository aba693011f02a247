// sheet_from_range.cpp: reader ranges to Sheets.
//
// Index:
//   convert_reader_cell
//   range_to_sheet, range_grid_cells
//   formula_range_to_map
//   prepare_formula_text, append_prepared_entries, prepared_formulas_to_map
#include "files/load/sheet_from_range.h"

#include "files/load/load_stages.h"
#include "formula/calc/recalc.h"
#include "formula/parse/tokens.h"
#include "model/format/date_serial.h"
#include "model/function_prefixes.h"
#include "model/format/display_text.h"
#include "platform/process_memory.h"

// A stored empty string stays a Text cell: lookups match it and ISBLANK does not
// count it, as in the program that wrote it.
bool converts_to_empty(const ValueRange& r, const ReaderCell& c) {
    switch (c.kind) {
    case ReaderValueKind::Empty: return true;
    // These kinds keep their text's length here, so emptiness is known without touching the pool.
    case ReaderValueKind::IsoDateTime:
    case ReaderValueKind::IsoDuration:
    case ReaderValueKind::Error: return c.text_length == 0;
    default: (void)r; return false;
    }
}

// Must give an empty cell exactly where converts_to_empty says so, since range_grid_cells counts
// by that test. The kind decides which union member is read: reading `number` for an Integer cell
// would give a wrong value.
static Cell convert_reader_cell(const ValueRange& r, const ReaderCell& c) {
    switch (c.kind) {
    case ReaderValueKind::Integer: return Cell::make_number((double)c.integer);
    case ReaderValueKind::Float: return Cell::make_number(c.number);
    case ReaderValueKind::Bool: return Cell::make_bool(c.boolean);
    case ReaderValueKind::DateTime: return Cell::make_datetime(c.number);
    case ReaderValueKind::IsoDateTime: {
        std::string_view t = reader_cell_text(r, c);
        if (t.empty()) return Cell{};
        // Text that does not parse as a date is kept as text, so nothing read from the file is
        // lost.
        if (std::optional<double> serial = parse_iso_date(t)) return Cell::make_datetime(*serial);
        return Cell::make_text(t);
    }
    case ReaderValueKind::Text: return Cell::make_text(reader_cell_text(r, c));
    case ReaderValueKind::IsoDuration:
    case ReaderValueKind::Error: {
        std::string_view t = reader_cell_text(r, c);
        if (t.empty()) return Cell{};
        return Cell::make_text(t);
    }
    default: return Cell{};
    }
}

// Walks the sorted cells one row group at a time. The grid must already reach the last row, and
// start_row and start_col must not lie past any cell, or the unsigned subtractions wrap. It
// touches only the grid rows its own cells name, which lets load_sheet_in_runs fill one grid from
// several threads.
void fill_grid_rows(const ValueRange& values, uint32_t start_row, uint32_t start_col, Grid& grid) {
    const std::vector<ReaderCell>& cells = values.cells;
    const size_t end = cells.size();
    size_t i = 0;
    while (i < end) {
        const uint32_t row = cells[i].row;
        size_t stop = i;
        size_t last_filled = SIZE_MAX;
        while (stop < end && cells[stop].row == row) {
            if (!converts_to_empty(values, cells[stop])) last_filled = stop;
            ++stop;
        }
        // A row with nothing filled stays the empty vector the grid was sized with.
        if (last_filled != SIZE_MAX) {
            // Trailing empty cells are trimmed, so the row is sized to its last filled cell.
            std::vector<Cell>& out = grid[row - start_row];
            // With start_col 2, filled cells in columns 3 and 5 and an empty one in 7, the row
            // gets 5 - 2 + 1 = 4 cells, and indexes 1 and 3 are set.
            out.resize((size_t)(cells[last_filled].col - start_col) + 1);
            for (size_t k = i; k <= last_filled; ++k)
                if (!converts_to_empty(values, cells[k])) out[cells[k].col - start_col] = convert_reader_cell(values, cells[k]);
        }
        i = stop;
    }
}

// Runs once, after every row is in. With the header flag the grid must hold at least one row, as
// its front is taken without a check.
void finish_sheet_grid(Sheet& sheet, uint32_t start_row, uint32_t start_col, uint32_t end_col, bool first_row_is_header) {
    const uint64_t width = (uint64_t)end_col - start_col + 1;
    bool header_consumed = false;
    if (first_row_is_header) {
        std::vector<Cell> header = std::move(sheet.grid.front());
        // Every later row moves up one index, which the origin below makes up for.
        sheet.grid.erase(sheet.grid.begin());
        sheet.column_labels.reserve(width);
        for (const Cell& c : header) sheet.column_labels.push_back(cell_display_text(c));
        // The header row was trimmed to its last filled cell, so the columns beyond it get
        // generated labels: width 5 with 3 header cells leaves indexes 3 and 4.
        for (uint64_t c = header.size(); c < width; ++c) sheet.column_labels.push_back(column_label(c));
        header_consumed = true;
    } else {
        sheet.column_labels = column_labels(width);
    }
    // Keeps grid row r at worksheet row origin_row + r, with or without a header.
    sheet.origin_row = start_row + (header_consumed ? 1 : 0);
    sheet.origin_col = start_col;
}

Sheet range_to_sheet(std::string name, const ValueRange& values, const FormulaRange* formulas, bool first_row_is_header) {
    StageScope stage(LOAD_STAGE_STORAGE);
    Sheet sheet;
    sheet.name = std::move(name);
    if (value_range_empty(values)) {
        // No grid means no origin to subtract, so the keys are the worksheet coordinates
        // themselves.
        if (formulas) sheet.formulas = formula_range_to_map(*formulas, 0, 0);
        return sheet;
    }
    SheetGridStart at = sheet_grid_start(values.start_row, values.start_col, values.end_row, first_row_is_header);
    // Counts the header row too; finish_sheet_grid takes it out again.
    sheet.grid.resize((uint64_t)values.end_row - at.row + 1);
    fill_grid_rows(values, at.row, at.col, sheet.grid);
    finish_sheet_grid(sheet, at.row, at.col, values.end_col, first_row_is_header);
    // Needs the origin finish_sheet_grid has just set. A formula in the header row now lies above
    // it and is dropped.
    if (formulas) sheet.formulas = formula_range_to_map(*formulas, sheet.origin_row, sheet.origin_col);
    add_array_spills(sheet, values.array_areas);
    return sheet;
}

void add_array_spills(Sheet& sheet, const std::vector<ReaderArrayArea>& areas) {
    for (const ReaderArrayArea& a : areas) {
        if (a.row < sheet.origin_row || a.col < sheet.origin_col || a.rows == 0 || a.cols == 0) continue;
        // Widened to 64 bits first: 65,536 by 65,536 would wrap to 0 in 32 bits and pass.
        if ((uint64_t)a.rows * a.cols > MAX_SPILL_CELLS) continue;
        // Spill keys count from the grid's origin, as formula keys do; the check above keeps these
        // from wrapping.
        const uint32_t r = a.row - sheet.origin_row, c = a.col - sheet.origin_col;
        if ((uint64_t)r + a.rows > sheet.grid.size()) continue;  // the values read do not reach its end
        sheet.spills[CellKey{r, c}] = SpillArea{r, c, a.rows, a.cols};
    }
}

SheetGridStart sheet_grid_start(uint32_t start_row, uint32_t start_col, uint32_t end_row, bool first_row_is_header) {
    if (first_row_is_header) return SheetGridStart{start_row, start_col};
    uint64_t rows = end_row >= start_row ? (uint64_t)end_row - start_row + 1 : 0;
    // Each row above the data costs one, and each data row costs start_col cells of padding. Data
    // from row 10, column 3 to row 109 costs 10 + 100 * 3 = 310, so the grid starts at A1; 50,000
    // rows starting at row 0, column 100 cost 5,000,000 and keep their own start.
    uint64_t extra = (uint64_t)start_row + rows * start_col;
    if (extra < SHEET_PAD_CELLS) return SheetGridStart{0, 0};
    return SheetGridStart{start_row, start_col};
}

// Repeats the sizing of fill_grid_rows without building anything, so a change to the trimming or
// the start column there must be made here too. SheetRun's sums in sheet_runs.cpp follow the same
// count.
uint64_t range_grid_cells(const ValueRange& values, bool first_row_is_header) {
    uint64_t total = 0;
    const uint32_t start_col = value_range_empty(values)
                                   ? values.start_col
                                   : sheet_grid_start(values.start_row, values.start_col, values.end_row, first_row_is_header).col;
    const std::vector<ReaderCell>& cells = values.cells;
    for (size_t i = 0; i < cells.size();) {
        const uint32_t row = cells[i].row;
        uint64_t length = 0;
        // Columns ascend within a row, so the last filled cell's length is the one that stays; a
        // row of empty cells adds 0.
        for (; i < cells.size() && cells[i].row == row; ++i)
            if (!converts_to_empty(values, cells[i])) length = (uint64_t)(cells[i].col - start_col) + 1;
        if (!(first_row_is_header && row == values.start_row)) total += length;
    }
    return total;
}

CellKeyMap<SharedText> formula_range_to_map(const FormulaRange& formulas, uint32_t origin_row, uint32_t origin_col) {
    StageScope stage(LOAD_STAGE_STORAGE);
    CellKeyMap<SharedText> map;
    map.reserve(formulas.cells.size());
    for (const FormulaCell& f : formulas.cells) {
        // Also guards the unsigned subtractions in the key below, which would wrap for a cell
        // before the origin.
        if (f.text.empty() || f.row < origin_row || f.col < origin_col) continue;
        std::string text;
        text.reserve(f.text.size() + 1);
        // The "=" goes in before the prefixes are stripped, the same order as in
        // prepare_formula_text, so both ways give the same text.
        text.push_back('=');
        text.append(f.text);
        strip_function_prefixes_in_place(text);
        map[CellKey{f.row - origin_row, f.col - origin_col}] = make_shared_text(std::move(text));
    }
    return map;
}

// ---------------------------------------------------------------- prepare_formula_text, append_prepared_entries, prepared_formulas_to_map

SharedText prepare_formula_text(std::string&& body) {
    body.insert(body.begin(), '=');
    strip_function_prefixes_in_place(body);
    return make_shared_text(std::move(body));
}

void append_prepared_entries(std::vector<std::pair<CellKey, SharedText>>& entries, std::vector<PreparedFormula>&& cells,
                             uint32_t origin_row, uint32_t origin_col) {
    for (PreparedFormula& f : cells) {
        // number_groups in sheet_runs.cpp repeats this test to work out entry numbers, so the two
        // must change together.
        if (!f.text || f.row < origin_row || f.col < origin_col) continue;
        entries.emplace_back(CellKey{f.row - origin_row, f.col - origin_col}, std::move(f.text));
    }
    cells.clear();
}

CellKeyMap<SharedText> prepared_formulas_to_map(std::vector<PreparedFormula>&& cells, uint32_t origin_row,
                                                uint32_t origin_col) {
    StageScope stage(LOAD_STAGE_STORAGE);
    std::vector<std::pair<CellKey, SharedText>> entries;
    // An upper bound, as cells without a text or before the origin make no entry.
    reserve_in_huge_pages(entries, cells.size());
    append_prepared_entries(entries, std::move(cells), origin_row, origin_col);
    // In the list's order, the file's, as formula_range_to_map inserts the range.
    CellKeyMap<SharedText> map;
    map.assign_entries(std::move(entries));
    return map;
}
