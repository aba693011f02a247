// chart_draw_list_painter.cpp: chart shapes into an ImGui draw list.
#include "charts/gui/chart_draw_list_painter.h"

#include <imgui.h>

#include <cfloat>
#include <cmath>

// Translates the chart painter's shapes into ImGui draw list calls, converting each colour on the
// way from premultiplied to straight alpha by dividing its channels by alpha. Nothing is kept
// between calls except the list and font pointers, so shapes stack in call order. Text is the one
// part with steps: it is measured, moved to its top-left corner, and for turned text its vertices
// are rewritten after ImGui has emitted them.
unsigned chart_imgui_colour(Rgba c) {
    // Full transparency has no colour to recover, and the division below would be by zero.
    if (c.a == 0) return 0;
    auto straight = [&](uint8_t v) {
        // Adding half of alpha rounds to nearest: 100 at alpha 128 gives (25500 + 64) / 128 = 199.
        // A channel larger than its alpha would pass 255 and is capped.
        unsigned x = (unsigned(v) * 255 + c.a / 2) / c.a;
        return x > 255 ? 255u : x;
    };
    return IM_COL32(straight(c.r), straight(c.g), straight(c.b), c.a);
}

static ImVec2 vec(ChartPoint p) { return ImVec2(p.x, p.y); }

ChartPoint ChartDrawListPainter::measure_text(std::string_view text, float size) {
    // Without a font a text still has a height, so layout can go on.
    if (!font) return ChartPoint{0, size};
    // FLT_MAX and 0 mean no width limit and no wrapping. The end pointer is needed because a
    // string_view need not end in a zero byte.
    ImVec2 s = font->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size());
    return ChartPoint{s.x, s.y};
}

void ChartDrawListPainter::fill_rect(ChartRect r, Rgba colour, float radius) {
    list->AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), chart_imgui_colour(colour), radius);
}

void ChartDrawListPainter::stroke_rect(ChartRect r, Rgba colour, float radius, float width) {
    // AddRect moves the path half a pixel inwards itself, so a 1 px stroke covers the edge pixels.
    list->AddRect(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), chart_imgui_colour(colour), radius, 0, width);
}

void ChartDrawListPainter::line(ChartPoint a, ChartPoint b, Rgba colour, float width) {
    list->AddLine(vec(a), vec(b), chart_imgui_colour(colour), width);
}

void ChartDrawListPainter::polyline(const ChartPoint* points, size_t count, bool closed, Rgba colour, float width) {
    if (count < 2) return;
    // ChartPoint and ImVec2 are both two packed floats.
    static_assert(sizeof(ChartPoint) == sizeof(ImVec2));
    list->AddPolyline(reinterpret_cast<const ImVec2*>(points), int(count), chart_imgui_colour(colour),
                      closed ? ImDrawFlags_Closed : 0, width);
}

void ChartDrawListPainter::fill_convex(const ChartPoint* points, size_t count, Rgba colour) {
    if (count < 3) return;
    list->AddConvexPolyFilled(reinterpret_cast<const ImVec2*>(points), int(count), chart_imgui_colour(colour));
}

void ChartDrawListPainter::fill_circle(ChartPoint centre, float radius, Rgba colour) {
    list->AddCircleFilled(vec(centre), radius, chart_imgui_colour(colour));
}

void ChartDrawListPainter::stroke_circle(ChartPoint centre, float radius, Rgba colour, float width) {
    // A segment count of 0 lets ImGui choose one from the radius.
    list->AddCircle(vec(centre), radius, chart_imgui_colour(colour), 0, width);
}

void ChartDrawListPainter::text(ChartPoint at, ChartAnchorX ax, ChartAnchorY ay, float size, Rgba colour,
                                std::string_view text) {
    if (text.empty() || !font) return;
    ChartPoint tl = chart_text_top_left(at, ax, ay, measure_text(text, size));
    // Whole pixel positions keep the glyphs sharp.
    list->AddText(font, size, ImVec2(std::round(tl.x), std::round(tl.y)), chart_imgui_colour(colour), text.data(),
                  text.data() + text.size());
}

void ChartDrawListPainter::turned_text(ChartPoint top_left, ChartTextTurn turn, float size, Rgba colour,
                                       std::string_view text) {
    if (text.empty() || !font) return;
    // Must be read before AddText: it marks where this text's vertices begin, so earlier shapes in
    // the list are not turned.
    int first = list->VtxBuffer.Size;
    ImVec2 o(std::round(top_left.x), std::round(top_left.y));
    list->AddText(font, size, o, chart_imgui_colour(colour), text.data(), text.data() + text.size());
    // Turn every emitted vertex a quarter turn about the corner: upward maps
    // (dx, dy) to (dy, -dx), downward to (-dy, dx).
    for (int i = first; i < list->VtxBuffer.Size; ++i) {
        ImVec2& p = list->VtxBuffer[i].pos;
        float dx = p.x - o.x, dy = p.y - o.y;
        // A vertex 10 px to the right of the corner ends 10 px above it, so the text reads
        // upwards; the other turn puts it 10 px below.
        if (turn == ChartTextTurn::Upward) p = ImVec2(o.x + dy, o.y - dx);
        else p = ImVec2(o.x - dy, o.y + dx);
    }
}
