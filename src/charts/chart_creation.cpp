// chart_creation.cpp: series detection and new charts from a range, a macro's
// requests or the selection.
//
// Index:
//   detect_chart_series, chart_category_label
//   chart_placement_beside, build_chart_from_range
//   add_requested_charts
//   insert_chart_from_selection
#include <algorithm>

#include "charts/chart_ops.h"
#include "charts/chart_recommend.h"
#include "charts/macro_chart_request.h"
#include "model/sheet.h"
#include "model/workbook.h"

// ---- detect_chart_series, chart_category_label --------------------------------------------------

static ChartRange range_of(uint64_t r0, uint64_t c0, uint64_t r1, uint64_t c1) {
    // Callers count in 64 bits, so a loop such as `r <= r1` still ends when r1 is the largest
    // 32-bit value; the bounds are narrowed back here.
    return ChartRange{(uint32_t)r0, (uint32_t)c0, (uint32_t)r1, (uint32_t)c1};
}

static std::string series_number_name(uint64_t k) { return "Series " + std::to_string(k); }

// Series start out with the neutral combo kind Chart; insert_chart_from_selection replaces it when
// the new chart is a Combo.
static ChartSeries detected_series() {
    ChartSeries s;
    s.combo_kind = ComboSeriesKind::Chart;
    return s;
}

static std::vector<double> column_numbers(const Sheet& sheet, uint64_t col, uint64_t r0, uint64_t r1) {
    std::vector<double> v;
    // An upside-down row range gives no values. Without this return, r1 - r0 + 1 could wrap in
    // unsigned arithmetic and reserve would be asked for a huge size.
    if (r0 > r1) return v;
    v.reserve(r1 - r0 + 1);
    for (uint64_t r = r0; r <= r1; ++r) v.push_back(chart_cell_number(sheet, r, col));
    return v;
}

// A header row needs at least two columns, at least one text cell, and no number, date or bool.
// Blank cells do not disqualify it, so "", "Q1", "Q2" counts as a header while "Year", 2020 does
// not.
static bool has_header_row(const Sheet& sheet, uint64_t r0, uint64_t c0, uint64_t c1) {
    if (!(c0 < c1) || r0 >= sheet_row_count(sheet)) return false;
    bool any_text = false;
    for (uint64_t c = c0; c <= c1; ++c) {
        CellKind k = cell_at(sheet, r0, c).kind;
        if (k == CellKind::Number || k == CellKind::DateTime || k == CellKind::Bool) return false;
        any_text = any_text || k == CellKind::Text;
    }
    return any_text;
}

static bool has_label_column(const Sheet& sheet, uint64_t r0, uint64_t r1, uint64_t c0) {
    if (!(r0 < r1)) return false;
    uint64_t labels = 0;
    for (uint64_t r = r0; r <= r1; ++r) {
        CellKind k = cell_at(sheet, r, c0).kind;
        if (k == CellKind::Text || k == CellKind::DateTime) ++labels;
    }
    // At least half of the cells must be text or dates, and doubling the count avoids rounding. In
    // 5 rows, 3 labels pass (6 >= 5) and 2 do not (4 < 5). The count starts at r0, so a text
    // header cell counts as a label too.
    return 2 * labels >= r1 - r0 + 1;
}

std::string chart_category_label(const Sheet& sheet, uint64_t row, std::optional<uint64_t> label_col, uint64_t position) {
    if (label_col) return chart_cell_text(sheet, row, *label_col);
    return std::to_string(position);
}

// Finds the header row and label column first, then picks one of three layouts from what remains:
// no data area, a single data row, or one series per column. All bounds are grid indexes,
// inclusive at both ends.
DetectedChartData detect_chart_series(const Sheet& sheet, ChartRange rect) {
    const uint64_t r0 = rect.row_min, c0 = rect.col_min, r1 = rect.row_max, c1 = rect.col_max;
    const bool header = has_header_row(sheet, r0, c0, c1);
    const bool labels = has_label_column(sheet, r0, r1, c0);
    // First data row and column. For rows 0 to 3 and columns 0 to 2 with both headers and labels,
    // the data area is rows 1 to 3, columns 1 to 2.
    const uint64_t dr0 = r0 + (header ? 1 : 0), dc0 = c0 + (labels ? 1 : 0);
    DetectedChartData out;

    // Reached when the header or the labels use up the whole range, such as one row of texts or
    // one column of texts, and also for reversed bounds. Reversed columns leave out.series empty,
    // which build_chart_from_range turns into no chart.
    if (dr0 > r1 || dc0 > c1) {
        // No data area: every column is a series over every row, headers and labels ignored.
        for (uint64_t r = r0; r <= r1 && r0 <= r1; ++r) out.category_labels.push_back(std::to_string(r - r0 + 1));
        for (uint64_t c = c0; c <= c1 && c0 <= c1; ++c) {
            ChartSeries s = detected_series();
            s.name = series_number_name(c - c0 + 1);
            s.values = column_numbers(sheet, c, r0, r1);
            s.values_range = range_of(r0, c, r1, c);
            out.series.push_back(std::move(s));
        }
        return out;
    }

    // The check above ensures dc0 <= c1, so the subtraction cannot wrap. With headers and labels
    // over rows 0 to 1 and columns 0 to 3, this gives one series of three values from row 1, named
    // by its first cell, with categories from row 0. A single data row with only one data column
    // goes to the general case instead.
    if (dr0 == r1 && c1 - dc0 + 1 >= 2) {
        // One data row: a single series over the data columns.
        for (uint64_t c = dc0; c <= c1; ++c) {
            if (header) {
                out.category_labels.push_back(chart_cell_text(sheet, r0, c));
            } else {
                out.category_labels.push_back(column_label(c));
            }
        }
        // Without a header the categories are generated from the columns, so no source range is
        // set.
        if (header) out.category_range = range_of(r0, dc0, r0, c1);
        ChartSeries s = detected_series();
        if (labels) {
            s.name = chart_cell_text(sheet, dr0, c0);
            s.name_link = range_of(dr0, c0, dr0, c0);
        } else {
            s.name = series_number_name(1);
        }
        s.values.reserve(c1 - dc0 + 1);
        for (uint64_t c = dc0; c <= c1; ++c) s.values.push_back(chart_cell_number(sheet, dr0, c));
        s.values_range = range_of(dr0, dc0, dr0, c1);
        out.series.push_back(std::move(s));
        return out;
    }

    // General: one series per data column, points the data rows.
    const std::optional<uint64_t> label_col = labels ? std::optional<uint64_t>(c0) : std::nullopt;
    // The position counts from 1 at the first data row and matters only when there is no label
    // column.
    for (uint64_t r = dr0; r <= r1; ++r) out.category_labels.push_back(chart_category_label(sheet, r, label_col, r - dr0 + 1));
    if (labels) out.category_range = range_of(dr0, c0, r1, c0);
    for (uint64_t c = dc0; c <= c1; ++c) {
        ChartSeries s = detected_series();
        const uint64_t k = c - dc0 + 1;
        if (header) {
            s.name = chart_cell_text(sheet, r0, c);
            // A header row may contain blanks, so a column without a name gets its number among
            // the data columns: with labels in column 0, column 2 becomes "Series 2".
            if (s.name.empty()) s.name = series_number_name(k);
            s.name_link = range_of(r0, c, r0, c);  // a name typed there later is picked up
        } else {
            s.name = series_number_name(k);
        }
        s.values = column_numbers(sheet, c, dr0, r1);
        s.values_range = range_of(dr0, c, r1, c);
        out.series.push_back(std::move(s));
    }
    return out;
}

// ---- chart_placement_beside, build_chart_from_range ---------------------------------------------

static bool rects_overlap(const ChartRect& a, const ChartRect& b) {
    // The comparisons are strict, so charts that merely share an edge do not overlap.
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

ChartRect chart_placement_beside(const Sheet& sheet, ChartRange rect) {
    // col_max is widened to 64 bits before 1 is added, so the largest 32-bit column cannot wrap to
    // 0.
    const float x0 = (float)chart_columns_span(sheet, uint64_t(rect.col_max) + 1) + 24.0f;
    float y0 = (float)chart_rows_span(sheet, rect.row_min) + 8.0f;
    ChartRect r{x0, y0, x0 + 480.0f, y0 + 300.0f};
    // Never over another chart: a place already taken moves below the lowest chart.
    bool taken = false;
    float lowest = 0;
    for (const Chart& c : sheet.charts) {
        taken = taken || rects_overlap(r, c.rect);
        // Tracked over all charts, not just the overlapping ones. A place 8 below the lowest
        // bottom edge is therefore free of every chart and needs no second test: with a lowest
        // edge of 600, the new chart spans 608 to 908.
        lowest = std::max(lowest, c.rect.y1);
    }
    if (taken) y0 = lowest + 8.0f;
    return ChartRect{x0, y0, x0 + 480.0f, y0 + 300.0f};
}

std::optional<Chart> build_chart_from_range(const Sheet& sheet, ChartRange rect, ChartKind kind,
                                            const std::optional<std::string>& title) {
    DetectedChartData data = detect_chart_series(sheet, rect);
    if (data.series.empty()) return std::nullopt;
    Chart chart = new_chart(kind);
    // A title that was passed in wins, even an empty one. Otherwise a lone named series lends its
    // name, which must be read before data.series is moved into the chart below. With several
    // series the title stays as new_chart left it.
    if (title) chart.title = title;
    else if (data.series.size() == 1 && !data.series[0].name.empty()) chart.title = data.series[0].name;
    chart.category_labels = std::move(data.category_labels);
    chart.category_range = data.category_range;
    chart.series = std::move(data.series);
    chart.rect = chart_placement_beside(sheet, rect);
    return chart;
}

// ---- add_requested_charts -----------------------------------------------------------------------

uint64_t add_requested_charts(std::vector<Sheet>& sheets, const std::vector<MacroChartRequest>& requests,
                              std::vector<UndoEntry>* undo, std::optional<Selection> selection) {
    uint64_t added = 0;
    for (const MacroChartRequest& req : requests) {
        // Sheet numbers count from 1, and 0 also means the first sheet: 0 and 1 give index 0, 3
        // gives index 2. Requests beyond the last sheet are skipped.
        const uint64_t index = req.sheet == 0 ? 0 : req.sheet - 1;
        if (index >= sheets.size()) continue;
        Sheet& sheet = sheets[index];
        const uint64_t rows = sheet_row_count(sheet), cols = sheet_column_count(sheet);
        // An empty grid must be skipped before the clamping, where rows - 1 or cols - 1 would
        // wrap.
        if (rows == 0 || cols == 0) continue;
        // Each bound on its own; the order of first and last is kept as asked.
        const ChartRange rect = range_of(std::min(req.first_row, rows - 1), std::min(req.first_col, cols - 1),
                                         std::min(req.last_row, rows - 1), std::min(req.last_col, cols - 1));
        std::optional<Chart> chart = build_chart_from_range(sheet, rect, req.kind, req.title);
        if (!chart) continue;
        // Pushed before the next request is handled, so that chart_placement_beside sees this
        // chart and keeps the next one off it.
        sheet.charts.push_back(std::move(*chart));
        ++added;
        if (!undo) continue;
        // Only the top entry is considered, so consecutive charts on one sheet share an entry.
        // Starting from an empty list, requests for sheet indexes 0, 0, 1, 0 leave three entries
        // with counts 2, 1 and 1.
        if (undo->empty() || undo->back().sheet != index || undo->back().charts_added == 0) {
            UndoEntry e;
            e.sheet = index;
            e.selection_before = e.selection_after = selection;
            undo->push_back(std::move(e));
        }
        undo->back().charts_added++;
    }
    return added;
}

// ---- insert_chart_from_selection ----------------------------------------------------------------

std::optional<uint64_t> insert_chart_from_selection(Workbook& wb, ChartKind kind) {
    const std::optional<ChartRange> rect = chart_selection_rect(wb);
    if (!rect) return std::nullopt;
    Sheet& sheet = wb.sheets[wb.active_sheet];
    std::optional<Chart> chart = build_chart_from_range(sheet, *rect, kind, std::nullopt);
    if (!chart) return std::nullopt;
    // The first series becomes columns on the main axis and the rest become lines on the secondary
    // axis, so a combo with a single series has columns only.
    if (kind == ChartKind::Combo) {
        for (size_t i = 0; i < chart->series.size(); ++i) {
            chart->series[i].combo_kind = i == 0 ? ComboSeriesKind::Column : ComboSeriesKind::Line;
            chart->series[i].secondary_axis = i != 0;
        }
    }
    sheet.charts.push_back(std::move(*chart));
    // The new chart was appended, so its index is the last one. It becomes the selected chart as a
    // whole, replacing any part selected before.
    wb.grid_ui.selected_chart = sheet.charts.size() - 1;
    wb.selected_chart_part = CHART_PART_WHOLE;
    return *wb.grid_ui.selected_chart;
}
