// apply_layout.cpp: matching a WorkbookVisuals to the Sheets by name.
//
// Index:
//   font ids            the fonts the workbook asks for, each once
//   grid lists          widths, heights, flag and level bytes by grid index
//   merges, formats     merged ranges and lookup, CellFormatRuns, rich text
//   chart placement     place_chart_from_anchor
//   apply_workbook_visuals
#include "files/load/apply_layout.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "files/charts/chart_cell_sources.h"
#include "files/package/ooxml_helpers.h"
#include "formula/parse/defined_names.h"

static constexpr double EMU_PER_PIXEL = 9525.0;
static constexpr float SHEET_DEFAULT_COLUMN_WIDTH = 64.0f;
static constexpr float CHART_DEFAULT_WIDTH = 360.0f, CHART_DEFAULT_HEIGHT = 220.0f, CHART_MIN_SIZE = 60.0f;

// ---------------------------------------------------------------- font ids

static void add_font_id(std::vector<uint16_t>& ids, std::optional<uint16_t> id) {
    if (id && std::find(ids.begin(), ids.end(), *id) == ids.end()) ids.push_back(*id);
}

// Formats in table order and rich strings in index order, so the list does not
// depend on the order of the hash maps.
static std::vector<uint16_t> collect_font_ids(const WorkbookVisuals& v) {
    std::vector<uint16_t> ids;
    if (!v.cell_formats.empty()) add_font_id(ids, v.cell_formats[0].font_id);
    std::vector<uint8_t> used(v.cell_formats.size(), 0);
    for (const auto& [name, layout] : v.sheet_layouts)
        for (const auto& [key, index] : layout.cell_style_ids)
            if (index < used.size()) used[index] = 1;
    for (size_t i = 0; i < used.size(); ++i)
        if (used[i]) add_font_id(ids, v.cell_formats[i].font_id);
    std::vector<uint64_t> rich_keys;
    rich_keys.reserve(v.rich_strings.size());
    for (const auto& [index, runs] : v.rich_strings) rich_keys.push_back(index);
    std::sort(rich_keys.begin(), rich_keys.end());
    for (uint64_t k : rich_keys) {
        const RichTextRuns& runs = v.rich_strings.at(k);
        if (!runs) continue;
        for (const RichTextRun& run : *runs) add_font_id(ids, run.font_id);
    }
    return ids;
}

// ---------------------------------------------------------------- grid lists

// Entry i is the map's value for absolute index origin + i; the list covers the
// sheet's own extent and every key at or beyond the origin.
template <class T>
static std::vector<T> grid_list_from_map(const std::map<uint64_t, float>& m, uint64_t origin, uint64_t count) {
    uint64_t len = count;
    for (const auto& [k, value] : m) len = std::max(len, k >= origin ? k - origin + 1 : 1);
    std::vector<T> list((size_t)len, T(0));
    for (const auto& [k, value] : m)
        if (k >= origin) list[(size_t)(k - origin)] = value;
    return list;
}

static void set_flag(std::vector<uint8_t>& flags, uint64_t index, uint8_t value) {
    if (flags.size() <= index) flags.resize((size_t)index + 1, 0);
    flags[(size_t)index] = value;
}

// ---------------------------------------------------------------- merges, formats

static void apply_merges(Sheet& sheet, const std::vector<MergedRange>& ranges) {
    MergedCells merged;
    for (const MergedRange& r : ranges) {
        if (r.first_row < sheet.origin_row || r.first_col < sheet.origin_col) continue;
        if (r.last_row < r.first_row || r.last_col < r.first_col) continue;
        merged.ranges.insert_or_assign(CellKey{r.first_row - sheet.origin_row, r.first_col - sheet.origin_col},
                                       CellKey{r.last_row - sheet.origin_row, r.last_col - sheet.origin_col});
    }
    rebuild_merged_lookup(merged);
    sheet.merged = std::move(merged);
}

// Entries packed as row (20 bits) | column (14 bits) | format id (16 bits), so that
// sorting plain integers orders them by row, then column.
// Cells the whole-row and whole-column formats may touch at most: past it the column
// formats are left out (a column format over a million rows).
static constexpr uint64_t LINE_FORMAT_CELLS = 8'000'000;

static CellFormatRuns format_runs_from_ids(const Sheet& sheet, const CellKeyMap<uint16_t>& ids,
                                           const SheetLayout& layout, const std::vector<CellFormat>& table) {
    std::vector<uint64_t> entries;
    entries.reserve(ids.size());
    const uint64_t rows = std::min<uint64_t>(sheet_row_count(sheet), WORKSHEET_ROWS);
    const uint64_t cols = std::min<uint64_t>(sheet_column_count(sheet), WORKSHEET_COLUMNS);
    // A cell's own format is kept past the last row or column of data too (a form prepared
    // below its data), sparse as the file gave it.
    for (const auto& [key, id] : ids) {
        if (key.row < sheet.origin_row || key.col < sheet.origin_col) continue;
        if (key.row >= WORKSHEET_ROWS || key.col >= WORKSHEET_COLUMNS) continue;
        uint64_t r = key.row - sheet.origin_row, c = key.col - sheet.origin_col;
        entries.push_back(r << 30 | c << 16 | id);
    }
    std::sort(entries.begin(), entries.end());
    CellFormatRuns runs;
    // Whole-row and whole-column formats with something to show, by grid row and column.
    auto visible = [&](uint64_t id) { return id < table.size() && cell_format_has_visible_style(table[id]); };
    std::map<uint64_t, uint16_t> row_ids;
    for (const auto& [r, id] : layout.row_style_ids)
        if (r >= sheet.origin_row && r - sheet.origin_row < rows && visible(id)) row_ids[r - sheet.origin_row] = id;
    std::vector<int32_t> col_ids;
    for (const auto& [first, last, id] : layout.column_style_ids) {
        if (!visible(id) || last < sheet.origin_col || rows * cols > LINE_FORMAT_CELLS) continue;
        if (col_ids.empty()) col_ids.assign(cols, -1);
        for (uint64_t c = std::max<uint64_t>(first, sheet.origin_col); c <= last && c - sheet.origin_col < cols; ++c)
            col_ids[c - sheet.origin_col] = int32_t(id);
    }
    auto push_entry = [&](uint64_t e) {
        format_runs_push(runs, (uint32_t)(e >> 30), (uint32_t)(e >> 16 & 0x3FFF), (uint16_t)(e & 0xFFFF));
    };
    if (row_ids.empty() && col_ids.empty()) {
        for (uint64_t e : entries) push_entry(e);
    } else {
        // Row by row: a cell's own format, else its row's, else its column's.
        size_t next = 0;
        for (uint64_t r = 0; r < rows; ++r) {
            auto row_it = row_ids.find(r);
            bool line = row_it != row_ids.end() || !col_ids.empty();
            if (!line) {
                for (; next < entries.size() && (entries[next] >> 30) == r; ++next)
                    format_runs_push(runs, (uint32_t)r, (uint32_t)(entries[next] >> 16 & 0x3FFF),
                                     (uint16_t)(entries[next] & 0xFFFF));
                continue;
            }
            if (col_ids.empty()) {
                // A row format: runs of it between the row's own cells.
                uint64_t c = 0;
                auto fill_to = [&](uint64_t end) {
                    if (end > c) format_runs_push_span(runs, (uint32_t)r, (uint32_t)c, (uint32_t)(end - 1), row_it->second);
                };
                for (; next < entries.size() && (entries[next] >> 30) == r && (entries[next] >> 16 & 0x3FFF) < cols;
                     ++next) {
                    uint64_t at = entries[next] >> 16 & 0x3FFF;
                    fill_to(at);
                    format_runs_push(runs, (uint32_t)r, (uint32_t)at, (uint16_t)(entries[next] & 0xFFFF));
                    c = at + 1;
                }
                fill_to(cols);
            } else {
                for (uint64_t c = 0; c < cols; ++c) {
                    int32_t id = -1;
                    if (next < entries.size() && (entries[next] >> 30) == r && (entries[next] >> 16 & 0x3FFF) == c)
                        id = int32_t(entries[next++] & 0xFFFF);
                    else if (row_it != row_ids.end())
                        id = row_it->second;
                    else if (!col_ids.empty())
                        id = col_ids[c];
                    if (id >= 0) format_runs_push(runs, (uint32_t)r, (uint32_t)c, (uint16_t)id);
                }
            }
            // The row's own formats past the last column.
            for (; next < entries.size() && (entries[next] >> 30) == r; ++next) push_entry(entries[next]);
        }
        // Own formats past the last row.
        for (; next < entries.size(); ++next) push_entry(entries[next]);
    }
    runs.runs.shrink_to_fit();
    runs.row_index.shrink_to_fit();
    return runs;
}

static CellKeyMap<RichTextRuns> rich_text_from_cells(const Sheet& sheet, const CellKeyMap<uint64_t>& cells,
                                                     const RichStrings& rich) {
    CellKeyMap<RichTextRuns> out;
    if (rich.empty()) return out;
    for (const auto& [key, index] : cells) {
        if (key.row < sheet.origin_row || key.col < sheet.origin_col) continue;
        auto it = rich.find(index);
        if (it == rich.end()) continue;
        out.insert_or_assign(CellKey{key.row - sheet.origin_row, key.col - sheet.origin_col}, it->second);
    }
    return out;
}

// ---------------------------------------------------------------- chart placement

static ChartAnchorMarker clamp_marker(ChartAnchorMarker m) {
    m.col = std::min<uint64_t>(m.col, WORKSHEET_COLUMNS - 1);
    m.row = std::min<uint64_t>(m.row, WORKSHEET_ROWS - 1);
    return m;
}

// Sheet pixels before the absolute index `cell`; zero at or before the origin.
static double pixels_before(const ChartAxisSpans& spans, uint64_t cell, uint64_t origin) {
    return cell > origin ? chart_span_before(spans, cell - origin) : 0.0;
}

ChartRect place_chart_from_anchor(const Sheet& sheet, const ChartAxisSpans& columns, const ChartAxisSpans& rows,
                                  const ChartAnchor& anchor) {
    const ChartAnchorMarker from = clamp_marker(anchor.from);
    double left = pixels_before(columns, from.col, sheet.origin_col) + (double)from.col_offset / EMU_PER_PIXEL;
    double top = pixels_before(rows, from.row, sheet.origin_row) + (double)from.row_offset / EMU_PER_PIXEL;
    double far_x, far_y;
    if (anchor.to) {
        const ChartAnchorMarker to = clamp_marker(*anchor.to);
        far_x = pixels_before(columns, to.col, sheet.origin_col) + (double)to.col_offset / EMU_PER_PIXEL;
        far_y = pixels_before(rows, to.row, sheet.origin_row) + (double)to.row_offset / EMU_PER_PIXEL;
    } else if (anchor.extent) {
        // No wider or taller than the whole sheet.
        const double width = pixels_before(columns, WORKSHEET_COLUMNS, sheet.origin_col);
        const double height = pixels_before(rows, WORKSHEET_ROWS, sheet.origin_row);
        far_x = left + std::min((double)anchor.extent->first / EMU_PER_PIXEL, width);
        far_y = top + std::min((double)anchor.extent->second / EMU_PER_PIXEL, height);
    } else {
        far_x = left + CHART_DEFAULT_WIDTH;
        far_y = top + CHART_DEFAULT_HEIGHT;
    }
    ChartRect r;
    r.x0 = (float)left;
    r.y0 = (float)top;
    r.x1 = std::isnan(far_x) ? r.x0 + CHART_MIN_SIZE : std::max(r.x0 + CHART_MIN_SIZE, (float)far_x);
    r.y1 = std::isnan(far_y) ? r.y0 + CHART_MIN_SIZE : std::max(r.y0 + CHART_MIN_SIZE, (float)far_y);
    return r;
}

ChartRect place_chart_from_anchor(const Sheet& sheet, const ChartAnchor& anchor) {
    return place_chart_from_anchor(sheet, chart_column_spans(sheet), chart_row_spans(sheet), anchor);
}

// ---------------------------------------------------------------- apply_workbook_visuals

// Rows past the values a row format may add.
static constexpr uint64_t LINE_FORMAT_ROWS = 65536;

// Formatted cells past the values (an empty bordered box, a colour swatch) widen the
// sheet's rows and columns to them, so that they are drawn. The cells come from the
// file's own cell tags, so the growth is bounded by the part's size.
static void grow_to_styled_cells(Sheet& sheet, const CellKeyMap<uint16_t>& ids,
                                 const std::map<uint64_t, uint16_t>& row_ids, const std::vector<CellFormat>& table) {
    // Only what shows without a value: a fill or a border.
    auto drawn = [&](uint16_t id) {
        if (id >= table.size()) return false;
        const CellFormat& f = table[id];
        bool border = false;
        for (const BorderSide& b : f.borders) border |= b.style != BORDER_NONE;
        return f.fill_colour.has_value() || border;
    };
    uint64_t rows = sheet_row_count(sheet), cols = sheet_column_count(sheet);
    uint64_t want_rows = rows, want_cols = cols;
    for (const auto& [key, id] : ids) {
        if (key.row < sheet.origin_row || key.col < sheet.origin_col || !drawn(id)) continue;
        want_rows = std::max<uint64_t>(want_rows, uint64_t(key.row - sheet.origin_row) + 1);
        want_cols = std::max<uint64_t>(want_cols, uint64_t(key.col - sheet.origin_col) + 1);
    }
    // A formatted row below the values (a coloured band) counts as used.
    for (const auto& [r, id] : row_ids)
        if (r >= sheet.origin_row && r - sheet.origin_row < rows + LINE_FORMAT_ROWS && drawn(id))
            want_rows = std::max<uint64_t>(want_rows, r - sheet.origin_row + 1);
    want_rows = std::min<uint64_t>(want_rows, WORKSHEET_ROWS);
    want_cols = std::min<uint64_t>(want_cols, WORKSHEET_COLUMNS);
    if (want_rows > rows) sheet.grid.resize(want_rows);
    for (uint64_t c = cols; c < want_cols; ++c) sheet.column_labels.push_back(column_label(c));
}

static void apply_sheet_layout(Sheet& sheet, SheetLayout& layout, bool any_visible,
                               const std::shared_ptr<const std::vector<CellFormat>>& table,
                               const std::vector<std::string>& format_codes, const RichStrings& rich) {
    if (any_visible) grow_to_styled_cells(sheet, layout.cell_style_ids, layout.row_style_ids, *table);
    if (layout.zoom) sheet.zoom = layout.zoom;
    // Frozen panes count worksheet rows and columns; the grid's start past the origin.
    sheet.frozen_rows = layout.frozen_rows > sheet.origin_row ? layout.frozen_rows - sheet.origin_row : 0;
    sheet.frozen_cols = layout.frozen_cols > sheet.origin_col ? layout.frozen_cols - sheet.origin_col : 0;
    // A split stays in worksheet cells: it places the window, not cells of the grid.
    sheet.pane_split = layout.pane_split;
    sheet.show_grid_lines = layout.show_grid_lines;
    sheet.show_headings = layout.show_headings;
    sheet.default_column_width = layout.default_column_width > 0 ? layout.default_column_width : SHEET_DEFAULT_COLUMN_WIDTH;
    sheet.default_row_height = layout.default_row_height;
    if (!layout.column_widths.empty())
        sheet.column_widths = grid_list_from_map<float>(layout.column_widths, sheet.origin_col, sheet_column_count(sheet));
    if (!layout.row_heights.empty())
        sheet.row_heights = std::make_shared<std::vector<float>>(
            grid_list_from_map<float>(layout.row_heights, sheet.origin_row, sheet_row_count(sheet)));
    apply_merges(sheet, layout.merged_ranges);
    for (uint64_t c : layout.hidden_columns)
        if (c >= sheet.origin_col) set_flag(sheet.hidden_columns, c - sheet.origin_col, 1);
    for (uint64_t r : layout.hidden_rows)
        if (r >= sheet.origin_row) set_flag(sheet.hidden_rows, r - sheet.origin_row, 1);
    for (const auto& [c, level] : layout.column_outline_levels)
        if (c >= sheet.origin_col) set_flag(sheet.column_outline_levels, c - sheet.origin_col, level);
    for (const auto& [r, level] : layout.row_outline_levels)
        if (r >= sheet.origin_row) set_flag(sheet.row_outline_levels, r - sheet.origin_row, level);
    if (any_visible) {
        sheet.cell_formats = table;
        sheet.format_runs = format_runs_from_ids(sheet, layout.cell_style_ids, layout, *table);
        sheet.custom_formats = format_codes;
    }
    sheet.rich_text = rich_text_from_cells(sheet, layout.rich_string_cells, rich);
}

void apply_workbook_visuals(Workbook& wb, WorkbookVisuals v) {
    wb.used_font_ids = collect_font_ids(v);
    const bool any_visible = std::any_of(v.cell_formats.begin(), v.cell_formats.end(),
                                         [](const CellFormat& f) { return cell_format_has_visible_style(f); });
    auto table = std::make_shared<const std::vector<CellFormat>>(std::move(v.cell_formats));

    std::optional<CellKey> active_cell;
    for (size_t index = 0; index < wb.sheets.size(); ++index) {
        Sheet& sheet = wb.sheets[index];
        if (v.active_sheet && sheet.name == *v.active_sheet) {
            wb.active_sheet = index;
            if (auto it = v.sheet_layouts.find(sheet.name); it != v.sheet_layouts.end()) active_cell = it->second.active_cell;
        }
        if (auto it = v.tab_colours.find(sheet.name); it != v.tab_colours.end()) sheet.tab_colour = it->second;
        sheet.hidden = v.hidden_sheets.count(sheet.name) != 0;
        sheet.very_hidden = v.very_hidden_sheets.count(sheet.name) != 0;
        sheet.frozen_rows = sheet.frozen_cols = 0;
        sheet.pane_split.reset();
        if (auto node = v.sheet_layouts.extract(sheet.name))
            apply_sheet_layout(sheet, node.mapped(), any_visible, table, v.format_codes, v.rich_strings);
        if (auto node = v.sheet_charts.extract(sheet.name)) {
            const ChartAxisSpans columns = chart_column_spans(sheet), rows = chart_row_spans(sheet);
            std::vector<Chart> charts;
            charts.reserve(node.mapped().size());
            for (ImportedChart& imported : node.mapped()) {
                Chart& chart = imported.chart;
                if (!imported.formulas.empty()) fill_chart_from_formulas(chart, imported.formulas, wb.sheets, index);
                if (chart.anchor) chart.rect = place_chart_from_anchor(sheet, columns, rows, *chart.anchor);
                charts.push_back(std::move(chart));
            }
            sheet.charts = std::move(charts);
        }
    }

    // Names the engine can evaluate are expanded in the formulas that use them.
    wb.defined_names = std::move(v.defined_names);
    expand_sheet_defined_names(wb.sheets, wb.defined_names);
    wb.unkept_contents = std::move(v.unkept_contents);

    if (!wb.sheets.empty()) {
        if (wb.active_sheet >= wb.sheets.size() || wb.sheets[wb.active_sheet].hidden) {
            auto visible = std::find_if(wb.sheets.begin(), wb.sheets.end(), [](const Sheet& s) { return !s.hidden; });
            if (visible == wb.sheets.end()) {
                wb.sheets[0].hidden = false;
                wb.sheets[0].very_hidden = false;
                wb.active_sheet = 0;
            } else {
                wb.active_sheet = (uint64_t)(visible - wb.sheets.begin());
            }
            active_cell.reset();  // the cursor of a sheet not shown
        }
        // The cursor where the file left it, in the grid's cells (they start at the origin).
        if (active_cell) {
            const Sheet& sheet = wb.sheets[wb.active_sheet];
            uint64_t r = active_cell->row > sheet.origin_row ? active_cell->row - sheet.origin_row : 0;
            uint64_t c = active_cell->col > sheet.origin_col ? active_cell->col - sheet.origin_col : 0;
            wb.selection = Selection{r, c, r, c};
        }
    }
}
