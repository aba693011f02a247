// xlsx_drawing_writer.cpp: anchors from sheet pixels, drawing and chart parts.
//
// Index:
//   emu_from_pixels, chart_anchor_cell
//   write_chart_part
//   chart_sheet_targets, write_drawing_parts
#include "files/xlsx/write/xlsx_drawing_writer.h"

#include <cmath>

#include "charts/chart_overlay_rules.h"
#include "files/xlsx/write/xlsx_sheet_writer.h"
#include "files/package/ooxml_helpers.h"
#include "formula/parse/sheet_reference.h"
#include "model/sheet.h"

// ---- emu_from_pixels, chart_anchor_cell ------------------------------------------------------

int64_t emu_from_pixels(float px) {
    // 914400 EMU per inch over 96 pixels per inch makes 9525. For example, 10.5 pixels become
    // 100012.5 and are cut to 100012.
    double v = (double)px * 9525.0;
    // NaN passes neither range test below, and casting it to an integer is undefined.
    if (std::isnan(v)) return 0;
    // The bound is 2^63, which a double holds exactly while INT64_MAX does not, so equality must
    // clamp too.
    if (v >= 9.2233720368547758e18) return INT64_MAX;
    if (v <= -9.2233720368547758e18) return INT64_MIN;
    return (int64_t)v;
}

ChartAnchorCell chart_anchor_cell(const Sheet& sheet, float x, float y) {
    // Builds both span sets on each call; a loop over many charts should build them once and use
    // the other overload.
    return chart_anchor_cell(chart_column_spans(sheet), chart_row_spans(sheet), x, y);
}

ChartAnchorCell chart_anchor_cell(const ChartAxisSpans& columns, const ChartAxisSpans& rows, float x, float y) {
    ChartAnchorCell a;
    double left = 0, top = 0;
    // The limits are the last 0-based column and row of a worksheet.
    a.col = chart_index_at(columns, x, 16383, left);
    a.row = chart_index_at(rows, y, 1048575, top);
    // A point before the cell's start gets offset 0 instead of a negative one. With x 150 and left
    // 128, the 22 pixels left over become 209550 EMU.
    a.col_offset = emu_from_pixels(std::max(x - (float)left, 0.0f));
    a.row_offset = emu_from_pixels(std::max(y - (float)top, 0.0f));
    return a;
}

// ---- write_chart_part -------------------------------------------------------------------------

static void append_text_size(std::string& out, float scale, double base) {
    // A scale of about 1 writes nothing, leaving the size to the reading application's default.
    if (std::fabs(scale - 1.0f) < 0.001f) return;
    // The sz attribute is in hundredths of a point: scale 1.5 on base 14 gives 2100, or 21 pt.
    double sz = std::round((double)scale * base * 100.0);  // halves away from zero
    // Written as a negation so that NaN also ends up at the minimum. The two limits keep the size
    // between 1 and 4000 pt.
    if (!(sz >= 100)) sz = 100;
    if (sz > 400000) sz = 400000;
    out += "<c:txPr><a:bodyPr/><a:lstStyle/><a:p><a:pPr><a:defRPr sz=\"";
    out += std::to_string((int64_t)sz);
    out += "\"/></a:pPr><a:endParaRPr/></a:p></c:txPr>";
}

// Builds the part front to back as one string. The chart schema fixes the order of child elements
// (title, autoTitleDeleted, plotArea, legend, plotVisOnly, dispBlanksAs; inside a title the text,
// layout, overlay, txPr), so moving a block makes the part invalid.
std::string write_chart_part(const Chart& chart, std::string_view prefix, ChartCellBase base,
                             std::span<const ChartSheetTarget> others) {
    std::string out;
    out.reserve(1024);
    out += k_xml_decl;
    out += "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
           "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" xmlns:r=\"";
    out += k_office_rel;
    out += "\"><c:chart>";
    if (!chart.title) {
        // Without this flag Excel may show an automatic title, such as the series name of a
        // single-series chart.
        out += "<c:autoTitleDeleted val=\"1\"/>";
    } else {
        out += "<c:title>";
        // The title may link to a cell on another sheet, so the range, prefix and base written
        // with it come from the resolved target, not from this sheet's own values.
        ChartLinkTarget t = chart_link_target(chart.title_link, prefix, base, others);
        out += write_chart_text(*chart.title, t.range, t.prefix, t.base);
        if (chart.title_offset) out += write_plot_area_layout(chart.title_offset->x, chart.title_offset->y, std::nullopt, false);
        out += "<c:overlay val=\"0\"/>";
        append_text_size(out, chart.title_scale, 14);
        out += "</c:title><c:autoTitleDeleted val=\"0\"/>";
    }
    out += "<c:plotArea>";
    if (chart.plot_area) {
        const ChartRect& p = *chart.plot_area;
        // The rectangle is stored as two corners, while the layout takes a corner plus width and
        // height.
        out += write_plot_area_layout(p.x0, p.y0, std::make_pair(p.x1 - p.x0, p.y1 - p.y0), true);
    } else {
        out += "<c:layout/>";
    }
    out += write_chart_plot_area(chart, prefix, base, others);
    out += "</c:plotArea>";
    if (chart.show_legend) {
        static const char* const pos[4] = {"r", "l", "t", "b"};
        out += "<c:legend><c:legendPos val=\"";
        // Positions 0 to 3 index the table; a larger value falls back to the right side.
        out += pos[chart.legend_position < 4 ? chart.legend_position : 0];
        out += "\"/>";
        if (chart.legend_offset)
            out += write_plot_area_layout(chart.legend_offset->x, chart.legend_offset->y, std::nullopt, false);
        out += "<c:overlay val=\"0\"/>";
        append_text_size(out, chart.legend_scale, 11);
        out += "</c:legend>";
    }
    out += "<c:plotVisOnly val=\"1\"/><c:dispBlanksAs val=\"gap\"/></c:chart></c:chartSpace>";
    return out;
}

// ---- write_drawing_parts -----------------------------------------------------------------------

std::vector<ChartSheetTarget> chart_sheet_targets(const std::vector<Sheet>& sheets, const std::vector<std::string>& final_names,
                                                  bool header) {
    std::vector<ChartSheetTarget> out;
    out.reserve(sheets.size());
    // The two lists are paired by index, and the walk ends with the shorter one.
    for (size_t i = 0; i < sheets.size() && i < final_names.size(); ++i) {
        const SheetPlacement pl = sheet_placement(sheets[i], header);
        // Keeps the model's sheet name next to a prefix built from the final name, as the two can
        // differ in the written file.
        out.push_back({sheets[i].name, sheet_reference_prefix(final_names[i]), ChartCellBase{pl.row_base, pl.col_base}});
    }
    return out;
}

// Parts and overrides are gathered locally and handed over only at the end, so an error leaves the
// caller's two outputs untouched. A sheet without charts still gets a drawing, just an empty one.
DrawingParts write_drawing_parts(const Sheet& sheet, uint64_t worksheet_number, std::string_view final_name,
                                 uint64_t drawing_number, uint64_t first_chart_number, bool header,
                                 std::string& overrides, std::vector<PackagePart>& parts, std::span<const Sheet> workbook,
                                 std::span<const ChartSheetTarget> others) {
    DrawingParts result;
    const std::string prefix = sheet_reference_prefix(final_name);
    const SheetPlacement pl = sheet_placement(sheet, header);
    const ChartCellBase base{pl.row_base, pl.col_base};
    const std::string m = std::to_string(drawing_number);

    std::string sheet_rels = relationships_open();
    append_office_relationship(sheet_rels, 1, "drawing", "../drawings/drawing" + m + ".xml");
    sheet_rels += "</Relationships>";

    std::vector<PackagePart> out_parts;
    out_parts.push_back({"xl/worksheets/_rels/sheet" + std::to_string(worksheet_number) + ".xml.rels", std::move(sheet_rels)});

    std::string drawing = k_xml_decl;
    drawing += "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
               "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">";
    std::string drawing_rels = relationships_open();
    std::string new_overrides;

    const ChartAxisSpans columns = chart_column_spans(sheet), rows = chart_row_spans(sheet);
    // n numbers chart files across the workbook, j counts within this sheet. With
    // first_chart_number 4 and two charts, the files are chart4.xml and chart5.xml, their ids 1
    // and 2, and the next number is 6.
    uint64_t n = first_chart_number;
    for (size_t j = 1; j <= sheet.charts.size(); ++j, ++n) {
        const Chart& chart = sheet.charts[j - 1];
        ChartAnchorCell a = chart_anchor_cell(columns, rows, chart.rect.x0, chart.rect.y0);
        // Grid positions become file positions by adding the placement's bases. With a row_base of
        // 1, the last grid row 1048575 becomes 1048576 and is refused below.
        uint64_t file_col = a.col + pl.col_base, file_row = a.row + pl.row_base;
        if (file_col >= WORKSHEET_COLUMNS || file_row >= WORKSHEET_ROWS) {
            result.error = "sheet \"" + sheet.name + "\": chart " + std::to_string(j) + " is anchored at row " +
                           std::to_string(file_row + 1) + ", column " + std::to_string(file_col + 1) +
                           ", beyond the worksheet limits (1048576 rows, 16384 columns)";
            // next_chart_number is still 0 here, so callers must check error before using it.
            return result;
        }
        const std::string ns = std::to_string(n), js = std::to_string(j);
        // A chart whose linked cells changed since it was last read (on this sheet or
        // another; no frame may have drawn it) is read again: the caches are the cells'.
        Chart fresh = chart;
        refresh_chart_data(fresh, sheet, workbook);
        out_parts.push_back({"xl/charts/chart" + ns + ".xml", write_chart_part(fresh, prefix, base, others)});
        // A PartName in the content types starts with a slash, while the PackagePart name above
        // does not.
        new_overrides += "<Override PartName=\"/xl/charts/chart" + ns +
                         ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.drawingml.chart+xml\"/>";
        append_office_relationship(drawing_rels, j, "chart", "../charts/chart" + ns + ".xml");
        // The size is written twice, in the anchor's ext and in the frame's xfrm, from the same
        // strings so that they agree.
        const std::string cx = std::to_string(emu_from_pixels(chart.rect.x1 - chart.rect.x0));
        const std::string cy = std::to_string(emu_from_pixels(chart.rect.y1 - chart.rect.y0));
        // A oneCellAnchor ties only the top left corner to a cell; the extent is absolute, so
        // resizing columns or rows moves the chart without stretching it.
        drawing += "<xdr:oneCellAnchor><xdr:from><xdr:col>" + std::to_string(file_col) + "</xdr:col><xdr:colOff>" +
                   std::to_string(a.col_offset) + "</xdr:colOff><xdr:row>" + std::to_string(file_row) +
                   "</xdr:row><xdr:rowOff>" + std::to_string(a.row_offset) + "</xdr:rowOff></xdr:from>";
        drawing += "<xdr:ext cx=\"" + cx + "\" cy=\"" + cy + "\"/>";
        // Shape ids start at 2 and must be unique within the drawing, so the first chart is "Chart
        // 1" with id 2.
        drawing += "<xdr:graphicFrame macro=\"\"><xdr:nvGraphicFramePr><xdr:cNvPr id=\"" + std::to_string(j + 1) +
                   "\" name=\"Chart " + js + "\"/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr>";
        drawing += "<xdr:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"" + cx + "\" cy=\"" + cy + "\"/></xdr:xfrm>";
        drawing += "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\">"
                   "<c:chart xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" xmlns:r=\"";
        drawing += k_office_rel;
        // This id has to match the relationship appended for the same j, or the frame loses its
        // chart.
        drawing += "\" r:id=\"rId" + js + "\"/></a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/></xdr:oneCellAnchor>";
    }
    drawing += "</xdr:wsDr>";
    drawing_rels += "</Relationships>";
    out_parts.push_back({"xl/drawings/drawing" + m + ".xml", std::move(drawing)});
    out_parts.push_back({"xl/drawings/_rels/drawing" + m + ".xml.rels", std::move(drawing_rels)});
    new_overrides += "<Override PartName=\"/xl/drawings/drawing" + m +
                     ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.drawing+xml\"/>";

    // Nothing below can report an error, so the gathered parts and overrides are passed on
    // together.
    for (auto& p : out_parts) parts.push_back(std::move(p));
    overrides += new_overrides;
    // One past the last number used, ready to be the next sheet's first_chart_number; without
    // charts it is the number passed in.
    result.next_chart_number = n;
    return result;
}
