// apply_layout.h: a loaded WorkbookVisuals written into the Workbook's Sheets.
//
// Index:
//   apply_workbook_visuals   formats, sizes, flags, merges, rich text, charts, fonts, active sheet
//   place_chart_from_anchor  an imported chart's rectangle from its drawing anchor
#pragma once
#include "model/chart.h"
#include "files/load/layout_reader.h"
#include "model/workbook.h"

// Consumes the visuals; positions become grid coordinates (absolute minus the origin),
// and what falls above or left of a Sheet's origin is dropped. A load never freezes panes.
// The sheet the file names active becomes the active one (the first visible one when it is
// hidden), and its saved cursor the selection.
void apply_workbook_visuals(Workbook& wb, WorkbookVisuals visuals);

// Sheet pixels of a chart whose anchor is in the file's coordinates; markers beyond
// the worksheet limits are clamped to its last row and column, an extent to the
// sheet's own size. The spans (chart_column_spans, chart_row_spans of the sheet)
// serve every chart of the sheet.
ChartRect place_chart_from_anchor(const Sheet& sheet, const ChartAxisSpans& columns, const ChartAxisSpans& rows,
                                  const ChartAnchor& anchor);
ChartRect place_chart_from_anchor(const Sheet& sheet, const ChartAnchor& anchor);
