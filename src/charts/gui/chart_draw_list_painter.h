// chart_draw_list_painter.h: the chart painter over a Dear ImGui draw list.
//
// Chart colours are premultiplied; the OpenGL backend blends straight alpha, so
// each colour is turned back into straight alpha here (a faded colour keeps its
// hue and loses opacity). ImGui 1.86 has no turned text: the vertices AddText
// emits are turned about the text's corner afterwards.
#pragma once
#include "charts/chart_painter.h"

struct ImDrawList;
struct ImFont;

struct ChartDrawListPainter final : ChartPainter {
    ImDrawList* list = nullptr;
    ImFont* font = nullptr;  // the interface font; sizes are chosen per text

    ChartDrawListPainter(ImDrawList* list, ImFont* font) : list(list), font(font) {}

    ChartPoint measure_text(std::string_view text, float size) override;
    void fill_rect(ChartRect r, Rgba colour, float radius) override;
    void stroke_rect(ChartRect r, Rgba colour, float radius, float width) override;
    void line(ChartPoint a, ChartPoint b, Rgba colour, float width) override;
    void polyline(const ChartPoint* points, size_t count, bool closed, Rgba colour, float width) override;
    void fill_convex(const ChartPoint* points, size_t count, Rgba colour) override;
    void fill_circle(ChartPoint centre, float radius, Rgba colour) override;
    void stroke_circle(ChartPoint centre, float radius, Rgba colour, float width) override;
    void text(ChartPoint at, ChartAnchorX ax, ChartAnchorY ay, float size, Rgba colour, std::string_view text) override;
    void turned_text(ChartPoint top_left, ChartTextTurn turn, float size, Rgba colour, std::string_view text) override;
};

// Straight-alpha ImGui colour of a premultiplied chart colour.
unsigned chart_imgui_colour(Rgba premultiplied);
