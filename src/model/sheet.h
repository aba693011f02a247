// sheet.h: one worksheet and the record operations every subsystem uses.
//
// Index:
//   SpillArea, MergedSpan, MergedCells, rebuild_merged_lookup, merged_span_at, RichTextRuns
//   SheetPane, PaneSplit, sheet_pane_name, sheet_pane_of
//   Sheet
//   new_sheet, column_labels, column_label
//   read_cell_state, write_cell_state, set_cell_from_input, written_formula
//   append_row, append_column, grow_grid_to_cover
//   nearest_visible_column, nearest_visible_row
//   intern_custom_format, find_data_edge, nonblank_cell_text
//   sheet_zoom_scale
//   chart_column_width, chart_row_height, ChartAxisSpans, chart_span_before, chart_index_at
//   drawn_row_height, drawn_rows_y, chart_rows_y
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "model/chart.h"
#include "model/cell.h"
#include "model/format/cell_format.h"
#include "model/format/cell_style.h"
#include "model/defined_name.h"
#include "model/format/display_text_cache.h"

using Grid = std::vector<std::vector<Cell>>;

struct SpillArea {
    uint32_t anchor_row = 0, anchor_col = 0;
    uint32_t rows = 0, cols = 0;
    friend bool operator==(const SpillArea&, const SpillArea&) = default;
};

// A merged range as seen from any of its cells.
struct MergedSpan {
    uint32_t anchor_row = 0, anchor_col = 0, last_row = 0, last_col = 0;
    friend bool operator==(const MergedSpan&, const MergedSpan&) = default;
};

// Per-cell entries for small ranges keep the lookup a hash probe; ranges beyond
// the caps are found by a search instead, so a whole-sheet merge stays small.
constexpr uint64_t MERGED_CELL_ENTRIES_PER_RANGE = 65536;
constexpr uint64_t MERGED_CELL_ENTRIES_TOTAL = uint64_t(1) << 18;

struct MergedCells {
    CellKeyMap<CellKey> ranges;           // grid anchor -> grid last cell
    CellKeyMap<MergedSpan> cell_lookup;   // each cell of a small range -> its span
    std::vector<MergedSpan> large_spans;  // the other ranges, by anchor row
    std::vector<uint32_t> large_last_row_max;  // running max of last_row over large_spans
};

// Rebuilds the lookup from `ranges`.
void rebuild_merged_lookup(MergedCells& merged);
// The merged range covering a grid cell (its anchor included), none outside every range.
std::optional<MergedSpan> merged_span_at(const MergedCells& merged, uint64_t row, uint64_t col);

struct RichTextRun;  // a run of a rich shared string, from the styles reader
using RichTextRuns = std::shared_ptr<const std::vector<RichTextRun>>;

struct IndexRun {
    uint64_t first = 0, last = 0;
    friend bool operator==(const IndexRun&, const IndexRun&) = default;
};

// The four panes of a split window, by their names in workbook files.
enum class SheetPane : uint8_t { BottomRight, TopRight, BottomLeft, TopLeft };

// A window split that is not frozen, as a file gave it: kept and written back, not drawn.
// The split lies x_twips from the left and y_twips from the top (twentieths of a point; 0 is
// no split that way); top_left is the first cell of the lower right pane, in worksheet cells.
struct PaneSplit {
    double x_twips = 0, y_twips = 0;
    std::optional<CellKey> top_left;
    SheetPane active = SheetPane::TopLeft;
    friend bool operator==(const PaneSplit&, const PaneSplit&) = default;
};

// "bottomRight", "topRight", "bottomLeft", "topLeft".
std::string_view sheet_pane_name(SheetPane pane);
// The pane of such a name; none for any other text.
std::optional<SheetPane> sheet_pane_of(std::string_view name);

struct Sheet {
    std::string name = "Sheet1";
    std::vector<std::string> column_labels;  // their count is the column count
    Grid grid;
    mutable GuardedDisplayTextCache display_text_cache;  // painting reads a const sheet
    mutable ChartDetectionMemo chart_detection;          // the Insert tab reads a const sheet
    std::vector<float> column_widths;
    std::shared_ptr<std::vector<float>> row_heights = std::make_shared<std::vector<float>>();
    MergedCells merged;
    std::vector<uint8_t> hidden_columns, hidden_rows;
    std::vector<uint8_t> column_outline_levels, row_outline_levels;
    std::vector<IndexRun> revealed_column_runs, revealed_row_runs;
    std::shared_ptr<const std::vector<CellFormat>> cell_formats = std::make_shared<const std::vector<CellFormat>>();
    CellFormatRuns format_runs;
    CellKeyMap<SharedText> formulas;
    CellKeyMap<NamedFormula> named_formulas;  // formulas read with defined names in them
    CellKeyMap<SpillArea> spills;
    CellKeySet blocked_spills;
    CellKeyMap<CellStyle> styles;
    CellKeyMap<RichTextRuns> rich_text;
    std::vector<Chart> charts;
    std::vector<std::string> custom_formats;
    uint64_t generation = 0;
    uint64_t formula_revision = 0;
    uint64_t frozen_rows = 0, frozen_cols = 0;
    std::optional<PaneSplit> pane_split;  // a split the file gave when nothing is frozen
    std::optional<uint16_t> zoom;
    bool show_grid_lines = true, show_headings = true;  // as the file's sheet view says
    float default_column_width = 0, default_row_height = 0;
    uint32_t origin_row = 0, origin_col = 0;
    std::optional<Rgba> tab_colour;
    bool hidden = false;
    // Hidden where users cannot unhide it either (the cell-tag sheet); `hidden` is set too.
    bool very_hidden = false;
};
// Sheet-tab commands grow std::vector<Sheet>: a throwing move would make it copy every sheet.
static_assert(std::is_nothrow_move_constructible_v<Sheet> && std::is_nothrow_move_assignable_v<Sheet>);

inline uint64_t sheet_column_count(const Sheet& s) { return s.column_labels.size(); }
inline uint64_t sheet_row_count(const Sheet& s) { return s.grid.size(); }

// A sheet with the given name, rows x cols Empty cells and labels "A"...
Sheet new_sheet(std::string name, uint64_t rows, uint64_t cols);

// Labels of grid columns 0 .. count-1: "A".."Z", "AA"...
std::vector<std::string> column_labels(uint64_t count);
// Bijective base 26: 0 is A, 25 Z, 26 AA, 701 ZZ, 702 AAA.
std::string column_label(uint64_t index);
void append_column_label(std::string& out, uint64_t index);

// The stored cell at (row, col), or a shared Empty outside the grid.
const Cell& cell_at(const Sheet& sheet, uint64_t row, uint64_t col);
const Cell& grid_cell_at(const Grid& grid, uint64_t row, uint64_t col);

CellState read_cell_state(const Sheet& sheet, uint64_t row, uint64_t col);
void write_cell_state(Sheet& sheet, uint64_t row, uint64_t col, const CellState& state);
void set_cell_from_input(Sheet& sheet, uint64_t row, uint64_t col, std::string text);
// The text a cell's formula is shown and saved with: the text with its defined names
// while the stored formula is still their expansion (named_formulas), else the stored one.
const SharedText& written_formula(const Sheet& sheet, CellKey key, const SharedText& stored);

void append_row(Sheet& sheet);
void append_column(Sheet& sheet);
// Grows the grid as typing into the far corner would: rows of column-count cells,
// new columns (labels) on every row, and the rectangle's rows padded to reach it.
// What it adds is grid_cells_added_to_cover (model/cell_budget.h), asked first.
void grow_grid_to_cover(Sheet& sheet, uint64_t row_min, uint64_t row_max, uint64_t col_max);

uint64_t nearest_visible_column(const Sheet& sheet, uint64_t index, int64_t step, uint64_t limit);
uint64_t nearest_visible_row(const Sheet& sheet, uint64_t index, int64_t step, uint64_t limit);
// The walk shared by both, over any hidden-flag vector.
uint64_t nearest_visible_index(const std::vector<uint8_t>& hidden, uint64_t index, int64_t step, uint64_t limit);

uint32_t intern_custom_format(Sheet& sheet, std::string_view code);
uint64_t find_data_edge(const Sheet& sheet, uint64_t row, uint64_t col, bool horizontal);
std::optional<std::string> nonblank_cell_text(const Grid& grid, uint64_t row, uint64_t col);

// The factor a view draws the sheet at: its zoom, 10 to 400 %, as 0.1 to 4 (none: 1).
// The grid's sizes, its cell fonts, and the charts and arrows over it go through it;
// the rest of the window keeps its size.
inline float sheet_zoom_scale(const Sheet& sheet) {
    uint16_t p = sheet.zoom.value_or(100);
    return float(p < 10 ? 10 : p > 400 ? 400 : p) / 100.0f;
}

// Column widths and row heights as charts count them, in sheet pixels by grid index:
// 0 when hidden, else the stored size when above 0, else the sheet's default when
// above 0, else 130 and 22; never below 32 and 18.
float chart_column_width(const Sheet& sheet, uint64_t col);
float chart_row_height(const Sheet& sheet, uint64_t row);

// Running sums of those sizes over the stored entries of one axis; every index past
// them has one size, so sums and look-ups anywhere cost no walk.
struct ChartAxisSpans {
    std::vector<double> prefix;  // prefix[i]: the sizes of indexes 0 .. i-1, for i <= stored
    double beyond = 0;           // the size of every index from prefix.size() - 1 on
};
ChartAxisSpans chart_column_spans(const Sheet& sheet);
ChartAxisSpans chart_row_spans(const Sheet& sheet);
// The sizes of indexes 0 .. count-1.
double chart_span_before(const ChartAxisSpans& spans, uint64_t count);
// The first index below `limit` whose far edge lies beyond p (limit when none),
// with its near edge.
uint64_t chart_index_at(const ChartAxisSpans& spans, double p, uint64_t limit, double& near_edge);
inline double chart_columns_span(const Sheet& sheet, uint64_t count) { return chart_span_before(chart_column_spans(sheet), count); }
inline double chart_rows_span(const Sheet& sheet, uint64_t count) { return chart_span_before(chart_row_spans(sheet), count); }

// Rows as a view draws them that raises every visible row to at least `min_pitch` (the
// scrolling grid's 21): 0 when hidden, else the larger of chart_row_height and min_pitch.
float drawn_row_height(const Sheet& sheet, uint64_t row, float min_pitch);
// A y measured by chart_row_height (a chart's edge, in sheet pixels) to the same place on
// rows drawn by drawn_row_height, and back. Inside a row the offset scales with the row's
// two heights, so an edge stays in its row; with `min_pitch` up to 18 both return y.
// The walk stops at y's row: a chart near the top costs no walk over the whole sheet.
double drawn_rows_y(const Sheet& sheet, double y, float min_pitch);
double chart_rows_y(const Sheet& sheet, double drawn_y, float min_pitch);
