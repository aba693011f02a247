// chart_editor.cpp: the chart editor's rules and its requests.
//
// Index:
//   rows and values
//   layout
//   requests
#include "charts/chart_editor.h"

#include <cmath>

#include "formula/parse/ref_rewrite.h"
#include "formula/parse/tokens.h"
#include "model/format/display_text.h"
#include "model/workbook.h"

// ---- rows and values -------------------------------------------------------------------

ChartEditorRows chart_editor_rows(const Chart& chart) {
    // Rows start hidden. Most are switched on for named kinds, but value_axis and series_colours
    // work by exclusion, so a kind not named here still gets the value axis rows, and the colours
    // if it has series.
    ChartEditorRows rows;
    ChartKind k = chart.kind;
    bool has_series = !chart.series.empty();
    rows.stacking = k == ChartKind::Column || k == ChartKind::Bar || k == ChartKind::Area;
    rows.smooth = k == ChartKind::Line;
    rows.hole = k == ChartKind::Doughnut;
    rows.radar_filled = k == ChartKind::Radar;
    rows.markers = k == ChartKind::Line || k == ChartKind::Combo;
    rows.value_axis = k != ChartKind::Pie && k != ChartKind::Doughnut && k != ChartKind::Radar;
    rows.series_colours = has_series && k != ChartKind::Pie && k != ChartKind::Doughnut;
    rows.combo_series = has_series && k == ChartKind::Combo;
    if (k == ChartKind::Combo)
        for (const ChartSeries& s : chart.series) rows.y2_title = rows.y2_title || s.secondary_axis;
    return rows;
}

double chart_value_axis_max_start(const Chart& chart) {
    double largest = 0;
    // The finite check matters for infinity, which would otherwise win; NaN already fails the
    // comparison. Values 3, NaN and 12.5 give 12.5, while -4 and -2 leave the start at 0 and give
    // 1.
    for (const ChartSeries& s : chart.series)
        for (double v : s.values)
            if (std::isfinite(v) && v > largest) largest = v;
    return largest > 0 ? largest : 1;
}

uint64_t chart_point_count(const Chart& chart) {
    uint64_t n = chart.category_labels.size();
    for (const ChartSeries& s : chart.series) n = s.values.size() > n ? s.values.size() : n;
    return n;
}

std::string chart_editor_data_line(const Chart& chart) {
    return std::to_string(chart.series.size()) + " series \xC2\xB7 " + std::to_string(chart_point_count(chart)) +
           " points";
}

// The sum is made in 64 bits and capped, so an index near the 32-bit limit plus the origin stays
// at the limit instead of wrapping to a small row or column.
static uint32_t plus_origin(uint64_t index, uint32_t origin) {
    uint64_t v = index + origin;
    return v > UINT32_MAX ? UINT32_MAX : (uint32_t)v;
}

std::string chart_range_address(const Sheet& sheet, const ChartRange& r) {
    return format_range_address(plus_origin(r.row_min, sheet.origin_row), plus_origin(r.col_min, sheet.origin_col),
                                plus_origin(r.row_max, sheet.origin_row), plus_origin(r.col_max, sheet.origin_col));
}

std::string chart_categories_hint(const Sheet& sheet, const Chart& chart) {
    if (!chart.category_range) return "Current: 1, 2, 3\xE2\x80\xA6 (auto)";
    return "Current: " + chart_range_address(sheet, *chart.category_range);
}

// Only space, tab, newline and carriage return count as blank. The text is returned untrimmed, so
// " Sales " keeps its spaces.
std::optional<std::string> chart_optional_text(std::string_view text) {
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return std::string(text);
    return std::nullopt;
}

// ---- layout ----------------------------------------------------------------------------

void reset_chart_part_layout(Chart& chart, ChartPart part) {
    // CHART_PART_WHOLE matches all three tests and so resets title, legend and plot area together;
    // a part not named here changes nothing.
    if (part == CHART_PART_TITLE || part == CHART_PART_WHOLE) {
        chart.title_offset.reset();
        chart.title_scale = 1.0f;
    }
    if (part == CHART_PART_LEGEND || part == CHART_PART_WHOLE) {
        chart.legend_offset.reset();
        chart.legend_scale = 1.0f;
    }
    if (part == CHART_PART_PLOT_AREA || part == CHART_PART_WHOLE) chart.plot_area.reset();
}

// ---- requests --------------------------------------------------------------------------

void clear_chart_selection(Workbook& wb) {
    wb.grid_ui.selected_chart.reset();
    wb.selected_chart_part = CHART_PART_WHOLE;
}

void remove_chart(Workbook& wb, uint64_t index) {
    if (wb.active_sheet < wb.sheets.size()) {
        std::vector<Chart>& charts = wb.sheets[wb.active_sheet].charts;
        if (index < charts.size()) charts.erase(charts.begin() + (ptrdiff_t)index);
    }
    // Done even when nothing was erased. After an erase the later charts move down one index, so a
    // kept selection could point at a different chart.
    clear_chart_selection(wb);
}

// Text typed as A1 with the origin, back to grid indexes; a range above or left
// of the origin is refused like an unparsable one.
static std::optional<A1Range> grid_range_of(const Sheet& sheet, std::string_view text) {
    std::optional<A1Range> r = parse_a1_range(text);
    // The origin check must come before the subtraction, which is unsigned and would wrap. With
    // origin_row 4, a parsed row 6 becomes grid row 2 and a parsed row 3 is refused.
    if (!r || r->row_min < sheet.origin_row || r->col_min < sheet.origin_col) return std::nullopt;
    return A1Range{r->row_min - sheet.origin_row, r->col_min - sheet.origin_col, r->row_max - sheet.origin_row,
                   r->col_max - sheet.origin_col};
}

// Drops runs of spaces and tabs that touch a colon, so "A1 : B5" becomes "A1:B5". Blanks elsewhere
// are kept, including leading and trailing ones.
static std::string trimmed_around_colon(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == ' ' || c == '\t') {
            size_t j = i;
            while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
            bool before_colon = j < text.size() && text[j] == ':';
            bool after_colon = !out.empty() && out.back() == ':';
            if (before_colon || after_colon) {
                // The loop's own increment then lands on j, the first character after the run.
                i = j - 1;
                continue;
            }
        }
        out += c;
    }
    return out;
}

static void apply_category_text(Sheet& sheet, Chart& chart, const std::string& text) {
    std::optional<A1Range> r = grid_range_of(sheet, trimmed_around_colon(text));
    uint64_t rows = sheet_row_count(sheet), cols = sheet_column_count(sheet);
    // A text that gives no range leaves the categories as they were. The empty grid check also
    // protects rows - 1 and cols - 1 below from wrapping.
    if (!r || rows == 0 || cols == 0) return;
    // line_display_texts has no guard of its own: keep the range on the grid.
    uint64_t r0 = r->row_min < rows ? r->row_min : rows - 1, r1 = r->row_max < rows ? r->row_max : rows - 1;
    // Each end is clamped on its own: on 10 columns, 2 to 14 becomes 2 to 9, and a range wholly
    // past the edge shrinks to the last column.
    uint64_t c0 = r->col_min < cols ? r->col_min : cols - 1, c1 = r->col_max < cols ? r->col_max : cols - 1;
    line_display_texts(sheet.grid, chart, r0, c0, r1, c1);
}

static void reset_categories(Chart& chart) {
    // Measures the series only. chart_point_count would also count the labels being replaced: with
    // 8 old labels and 5 values it gives 8, while the labels wanted here are 1 to 5.
    uint64_t longest = 0;
    for (const ChartSeries& s : chart.series) longest = s.values.size() > longest ? s.values.size() : longest;
    chart.category_labels.clear();
    for (uint64_t i = 1; i <= longest; ++i) chart.category_labels.push_back(std::to_string(i));
    chart.category_range.reset();
}

static void apply_title_request(const Sheet& sheet, Chart& chart, const ChartTitleRequest& request) {
    // The two arrays run in parallel and are indexed by request.title, so their order must match
    // each other and the numbering of ChartTitleRequest.
    std::optional<std::string>* titles[] = {&chart.title, &chart.x_axis_title, &chart.y_axis_title,
                                            &chart.y2_axis_title};
    std::optional<ChartRange>* links[] = {&chart.title_link, &chart.x_axis_title_link, &chart.y_axis_title_link,
                                          &chart.y2_axis_title_link};
    if (request.title > 3) return;
    *links[request.title] = request.link;
    // Linking takes the text of the link's top-left cell at once. Unlinking clears only the link,
    // so the title keeps its last text.
    if (request.link) *titles[request.title] = nonblank_cell_text(sheet.grid, request.link->row_min, request.link->col_min);
}

void apply_chart_editor_requests(Workbook& wb, const ChartEditorRequests& requests, bool window_closed) {
    bool apply = requests.apply_category_range;
    if (requests.fill_from_selection && wb.last_selection && wb.active_sheet < wb.sheets.size()) {
        const Selection& s = *wb.last_selection;
        // The anchor may lie below or right of the cursor, so the corners are sorted: anchor row 7
        // and cursor row 3 give rows 3 to 7.
        ChartRange r{(uint32_t)std::min(s.anchor_row, s.cursor_row), (uint32_t)std::min(s.anchor_col, s.cursor_col),
                     (uint32_t)std::max(s.anchor_row, s.cursor_row), (uint32_t)std::max(s.anchor_col, s.cursor_col)};
        // The selection replaces any typed text and takes the same path as it. The origin added
        // here is subtracted again in grid_range_of, which leads back to the same grid cells.
        wb.category_range_text = chart_range_address(wb.sheets[wb.active_sheet], r);
        apply = true;
    }
    Chart* chart = nullptr;
    Sheet* sheet = wb.active_sheet < wb.sheets.size() ? &wb.sheets[wb.active_sheet] : nullptr;
    // A selected index past the end leaves chart null, so the edits below are skipped.
    if (sheet && wb.grid_ui.selected_chart && *wb.grid_ui.selected_chart < sheet->charts.size())
        chart = &sheet->charts[*wb.grid_ui.selected_chart];
    if (chart) {
        if (apply) apply_category_text(*sheet, *chart, wb.category_range_text);
        // Runs after the range is applied, so when both are requested the numbered categories win.
        if (requests.reset_categories) reset_categories(*chart);
        if (requests.title_request) apply_title_request(*sheet, *chart, *requests.title_request);
    }
    // Deletion comes last because erasing from the vector would leave `chart` pointing at another
    // chart or past the end. remove_chart clears the selection itself, so closing the window needs
    // handling only when nothing was removed.
    if (requests.delete_chart && wb.grid_ui.selected_chart) remove_chart(wb, *wb.grid_ui.selected_chart);
    else if (window_closed) clear_chart_selection(wb);
}
