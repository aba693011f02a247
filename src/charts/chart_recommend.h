// chart_recommend.h: the chart kinds the Insert tab offers first for the selected
// range, and the selection rectangle both it and the insertion read.
//
// Rules, in order, on the detection's series (n: the values of the only series, else
// the most values of any): one series of 1 to 7 values all zero or finite positive
// gives Pie; n >= 8 gives Line; then Column; with several series Bar then Line; then
// Area; never a kind twice, at most four.
//
// The tab asks every frame while it shows a selection: the detection is remembered in
// the Sheet under its generation and the clamped rectangle (ChartDetectionMemo), so a
// frame over a large unchanged selection only compares the key.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>

#include "charts/chart_ops.h"

struct ChartRecommendation {
    std::shared_ptr<const DetectedChartData> detection;  // never null in a recommendation
    ChartKind kinds[4] = {};
    uint8_t count = 0;
};

// The Selection's rectangle ordered and clamped to the active sheet's grid; none
// without a selection or on a sheet without rows or columns.
std::optional<ChartRange> chart_selection_rect(const Workbook& wb);
// detect_chart_series of the rectangle, remembered until the sheet's generation or the
// rectangle changes.
std::shared_ptr<const DetectedChartData> remembered_chart_detection(const Sheet& sheet, ChartRange rect);
// The ranked kinds for a detection (its series only are read).
void rank_chart_kinds(const DetectedChartData& detection, ChartRecommendation& out);
// The detection of the selection and its ranked kinds; none when it finds no series.
std::optional<ChartRecommendation> recommend_chart_kinds(const Workbook& wb);
