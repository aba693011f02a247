// trace_arrows_paint.cpp: the precedent and dependent arrows on the grid's own layer:
// a range box, a line from the dot at the cell read to the arrowhead at the formula.
//
// Index:
//   AxisOffsets        sorted distinct indexes with their running offsets
//   trace_cell_centre
//   paint_trace_arrows
#include <algorithm>
#include <cmath>

#include "grid/gui/sheet_grid.h"
#include "model/sheet.h"
#include "model/workbook.h"

namespace {

// The offset of each listed index's near edge from index 0, found in one pass that
// adds a stretch past the stored sizes as count x the one size they all have.
struct AxisOffsets {
    std::vector<uint32_t> index;
    std::vector<double> offset;
    std::vector<float> size;

    void build(const Sheet& sheet, bool columns, float min_row_pitch) {
        std::sort(index.begin(), index.end());
        index.erase(std::unique(index.begin(), index.end()), index.end());
        offset.resize(index.size());
        size.resize(index.size());
        uint64_t stored = columns ? std::max<uint64_t>(sheet.column_widths.size(), sheet.hidden_columns.size())
                                  : std::max<uint64_t>(sheet.row_heights ? sheet.row_heights->size() : 0,
                                                       sheet.hidden_rows.size());
        auto size_of = [&](uint64_t i) {
            // At the sheet's zoom, as the grid draws its cells.
            return (columns ? chart_column_width(sheet, i) : drawn_row_height(sheet, i, min_row_pitch)) *
                   sheet_zoom_scale(sheet);
        };
        float beyond = size_of(stored);
        double at = 0;
        uint64_t next = 0;  // the index `at` is the near edge of
        for (size_t k = 0; k < index.size(); k++) {
            uint64_t target = index[k];
            while (next < target && next < stored) at += size_of(next++);
            if (next < target) {
                at += (double)(target - next) * beyond;
                next = target;
            }
            offset[k] = at;
            size[k] = size_of(target);
        }
    }
    size_t find(uint32_t i) const { return (size_t)(std::lower_bound(index.begin(), index.end(), i) - index.begin()); }
};

}  // namespace

static ImVec2 trace_cell_centre(const AxisOffsets& rows, const AxisOffsets& cols, ImVec2 origin, CellKey cell) {
    size_t r = rows.find(cell.row), c = cols.find(cell.col);
    // A hidden row or column has no size: its edge.
    return ImVec2(origin.x + (float)cols.offset[c] + cols.size[c] * 0.5f,
                  origin.y + (float)rows.offset[r] + rows.size[r] * 0.5f);
}

static bool overlaps(const GuiRect& a, const GuiRect& b) {
    return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

void paint_trace_arrows(GuiHost& host, const Sheet& sheet, const TraceArrowState& state, ImVec2 origin,
                        const GuiRect& clip, float min_row_pitch) {
    if (state.arrows.empty()) return;
    static thread_local AxisOffsets rows, cols;  // kept: a frame with arrows reuses their space
    rows.index.clear();
    cols.index.clear();
    for (const TraceArrow& a : state.arrows) {
        rows.index.push_back(a.from.row);
        rows.index.push_back(a.to.row);
        cols.index.push_back(a.from.col);
        cols.index.push_back(a.to.col);
        if (a.range) {
            rows.index.push_back(a.range->row_min);
            rows.index.push_back(a.range->row_max);
            cols.index.push_back(a.range->col_min);
            cols.index.push_back(a.range->col_max);
        }
    }
    rows.build(sheet, false, min_row_pitch);
    cols.build(sheet, true, 0);

    ImVec4 bg = ImGui::GetStyleColorVec4(ImGuiCol_WindowBg);
    bool dark = 0.2126f * bg.x + 0.7152f * bg.y + 0.0722f * bg.z < 0.5f;
    ImU32 colour = dark ? IM_COL32(0x7F, 0xB2, 0xFF, 255) : IM_COL32(0x1F, 0x53, 0xC4, 255);
    GuiPainter p = ui_window_painter(host);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRect(ImVec2(clip.x0, clip.y0), ImVec2(clip.x1, clip.y1), true);
    for (const TraceArrow& a : state.arrows) {
        if (a.range) {
            size_t r0 = rows.find(a.range->row_min), r1 = rows.find(a.range->row_max);
            size_t c0 = cols.find(a.range->col_min), c1 = cols.find(a.range->col_max);
            GuiRect box{origin.x + (float)cols.offset[c0], origin.y + (float)rows.offset[r0],
                        origin.x + (float)cols.offset[c1] + cols.size[c1], origin.y + (float)rows.offset[r1] + rows.size[r1]};
            if (overlaps(box, clip)) ui_paint_rect(p, box, colour, 0, 1.5f);
        }
        ImVec2 s = trace_cell_centre(rows, cols, origin, a.from), e = trace_cell_centre(rows, cols, origin, a.to);
        GuiRect bounds{std::min(s.x, e.x) - 6, std::min(s.y, e.y) - 6, std::max(s.x, e.x) + 6, std::max(s.y, e.y) + 6};
        if (!overlaps(bounds, clip)) continue;
        float dx = e.x - s.x, dy = e.y - s.y, d = std::sqrt(dx * dx + dy * dy);
        if (d < 1) continue;
        float ux = dx / d, uy = dy / d, q = std::min(d, 7.0f);
        ui_paint_line(p, s, ImVec2(e.x - ux * 0.6f * q, e.y - uy * 0.6f * q), colour, 1.5f);
        dl->AddCircleFilled(s, 2.5f, colour, 12);
        ImVec2 base(e.x - ux * q, e.y - uy * q);
        ImVec2 across(-uy * 0.45f * q, ux * 0.45f * q);
        dl->AddTriangleFilled(e, ImVec2(base.x + across.x, base.y + across.y), ImVec2(base.x - across.x, base.y - across.y),
                              colour);
    }
    dl->PopClipRect();
}
