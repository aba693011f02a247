// chart_recommend.cpp: the Insert tab's ranked chart kinds.
#include "charts/chart_recommend.h"

#include <algorithm>
#include <cmath>

#include "model/sheet.h"
#include "model/workbook.h"

// Turns the workbook's selection into a short ranked list of chart kinds. The selection is ordered
// and clamped to the active sheet, its series come from the sheet's memo or a fresh detection, and
// the kinds follow from the number and length of those series. No selection, an empty grid or a
// detection without series ends the chain with no result.
std::optional<ChartRange> chart_selection_rect(const Workbook& wb) {
    if (!wb.selection || wb.active_sheet >= wb.sheets.size()) return std::nullopt;
    const Sheet& sheet = wb.sheets[wb.active_sheet];
    const uint64_t rows = sheet_row_count(sheet), cols = sheet_column_count(sheet);
    // Must come before the clamping below, where rows - 1 would wrap round for an empty grid. With
    // 100 rows, a selection dragged from row 250 up to row 40 gives rows 40 to 99.
    if (rows == 0 || cols == 0) return std::nullopt;
    const Selection& s = *wb.selection;
    return ChartRange{(uint32_t)std::min(std::min(s.anchor_row, s.cursor_row), rows - 1),
                      (uint32_t)std::min(std::min(s.anchor_col, s.cursor_col), cols - 1),
                      (uint32_t)std::min(std::max(s.anchor_row, s.cursor_row), rows - 1),
                      (uint32_t)std::min(std::max(s.anchor_col, s.cursor_col), cols - 1)};
}

// Drops repeats and anything past the fourth, so the ranking can add kinds in priority order
// without checks.
static void add_kind(ChartRecommendation& out, ChartKind kind) {
    for (uint8_t i = 0; i < out.count; i++)
        if (out.kinds[i] == kind) return;
    if (out.count < 4) out.kinds[out.count++] = kind;
}

void rank_chart_kinds(const DetectedChartData& detection, ChartRecommendation& out) {
    out.count = 0;
    const std::vector<ChartSeries>& series = detection.series;
    size_t n = 0;
    for (const ChartSeries& s : series) n = std::max(n, s.values.size());
    if (series.size() == 1 && n >= 1 && n <= 7 &&
        std::all_of(series[0].values.begin(), series[0].values.end(),
                    [](double v) { return std::isfinite(v) && v >= 0; }))
        add_kind(out, ChartKind::Pie);
    if (n >= 8) add_kind(out, ChartKind::Line);
    add_kind(out, ChartKind::Column);
    if (series.size() > 1) {
        add_kind(out, ChartKind::Bar);
        add_kind(out, ChartKind::Line);
    }
    // Two series of 10 values end as Line, Column, Bar, Area, the second Line having been dropped.
    add_kind(out, ChartKind::Area);
}

std::shared_ptr<const DetectedChartData> remembered_chart_detection(const Sheet& sheet, ChartRange rect) {
    // Holds one entry, so a new rectangle replaces the last; earlier recommendations keep their
    // detection alive through the shared pointer.
    ChartDetectionMemo& memo = sheet.chart_detection;
    if (!memo.data || memo.generation != sheet.generation || !(memo.rect == rect)) {
        memo.data = std::make_shared<const DetectedChartData>(detect_chart_series(sheet, rect));
        memo.generation = sheet.generation;
        memo.rect = rect;
    }
    return memo.data;
}

std::optional<ChartRecommendation> recommend_chart_kinds(const Workbook& wb) {
    std::optional<ChartRange> rect = chart_selection_rect(wb);
    if (!rect) return std::nullopt;
    ChartRecommendation out;
    out.detection = remembered_chart_detection(wb.sheets[wb.active_sheet], *rect);
    if (out.detection->series.empty()) return std::nullopt;
    rank_chart_kinds(*out.detection, out);
    return out;
}
