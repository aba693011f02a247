// xlsx_drawing_writer.h: drawing parts and chart-part envelopes for a sheet's charts.
//
// Index:
//   PackagePart
//   ChartAnchorCell, chart_anchor_cell
//   write_chart_part
//   chart_sheet_targets, DrawingParts, write_drawing_parts
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/charts/chart_xml_export.h"
#include "model/sheet.h"

struct Sheet;

struct PackagePart {
    std::string name;  // without a leading '/'
    std::string bytes;
};

// Grid column and row under a point in sheet pixels, offsets in EMU.
struct ChartAnchorCell {
    uint64_t col = 0;
    int64_t col_offset = 0;
    uint64_t row = 0;
    int64_t row_offset = 0;
};
ChartAnchorCell chart_anchor_cell(const Sheet& sheet, float x, float y);
// The same over the sheet's spans (chart_column_spans, chart_row_spans), for many charts.
ChartAnchorCell chart_anchor_cell(const ChartAxisSpans& columns, const ChartAxisSpans& rows, float x, float y);

// Pixels (already differenced in f32) to EMU, truncated, clamped, NaN as 0.
int64_t emu_from_pixels(float px);

std::string write_chart_part(const Chart& chart, std::string_view sheet_prefix, ChartCellBase base,
                             std::span<const ChartSheetTarget> others = {});

struct DrawingParts {
    uint64_t next_chart_number = 0;
    std::optional<std::string> error;  // an anchor beyond the worksheet limits
};
// Every sheet of the workbook as chart references to it are written.
std::vector<ChartSheetTarget> chart_sheet_targets(const std::vector<Sheet>& sheets, const std::vector<std::string>& final_names,
                                                  bool header);
// Appends the sheet rels, chart parts, drawing and drawing rels to `parts`
// and the chart and drawing Overrides to `overrides`. A chart whose linked cells
// changed since it was last read (on `sheet` or on the sheets of `workbook`) has its
// caches read from them again; links to other sheets are written with `others`
// (from chart_sheet_targets).
DrawingParts write_drawing_parts(const Sheet& sheet, uint64_t worksheet_number, std::string_view final_name,
                                 uint64_t drawing_number, uint64_t first_chart_number, bool header,
                                 std::string& overrides, std::vector<PackagePart>& parts,
                                 std::span<const Sheet> workbook = {}, std::span<const ChartSheetTarget> others = {});
