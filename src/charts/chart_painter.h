// chart_painter.h: the shapes a chart is drawn with, and a painter that records them.
//
// Index:
//   ChartAnchorX, ChartAnchorY, ChartTextTurn
//   ChartPainter        the interface every chart painter draws through
//   ChartShapeKind, ChartShape, ChartRecorder
//                       a painter that keeps every shape, with a fixed text measure
//   colour helpers      chart_colour, chart_faded
//
// Coordinates are screen pixels, y pointing down. Colours are premultiplied RGBA
// bytes; a painter over a toolkit that blends straight alpha converts them itself.
// The window painter (charts/gui/chart_draw_list_painter.h) and the recorder take
// the same calls, so a chart's geometry is tested without a window.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/chart.h"
#include "model/rgba.h"

// Where the anchor point sits on the text's box.
enum ChartAnchorX : uint8_t { CHART_LEFT = 0, CHART_CENTRE = 1, CHART_RIGHT = 2 };
enum ChartAnchorY : uint8_t { CHART_TOP = 0, CHART_MIDDLE = 1, CHART_BOTTOM = 2 };
// A turned text is placed by its own top-left corner, about which it is turned.
enum class ChartTextTurn : uint8_t {
    Upward = 0,    // -90 degrees: reads from bottom to top
    Downward = 1,  // +90 degrees: reads from top to bottom
};

struct ChartPainter {
    virtual ~ChartPainter() = default;
    // Width and height of one line of text at a pixel size.
    virtual ChartPoint measure_text(std::string_view text, float size) = 0;
    virtual void fill_rect(ChartRect r, Rgba colour, float radius) = 0;
    virtual void stroke_rect(ChartRect r, Rgba colour, float radius, float width) = 0;
    virtual void line(ChartPoint a, ChartPoint b, Rgba colour, float width) = 0;
    virtual void polyline(const ChartPoint* points, size_t count, bool closed, Rgba colour, float width) = 0;
    virtual void fill_convex(const ChartPoint* points, size_t count, Rgba colour) = 0;
    virtual void fill_circle(ChartPoint centre, float radius, Rgba colour) = 0;
    virtual void stroke_circle(ChartPoint centre, float radius, Rgba colour, float width) = 0;
    // Text whose box is placed so that its (ax, ay) point lies at `at`.
    virtual void text(ChartPoint at, ChartAnchorX ax, ChartAnchorY ay, float size, Rgba colour, std::string_view text) = 0;
    virtual void turned_text(ChartPoint top_left, ChartTextTurn turn, float size, Rgba colour, std::string_view text) = 0;
};

// The top-left corner of a text box of `size` (width, height) anchored at `at`.
inline ChartPoint chart_text_top_left(ChartPoint at, ChartAnchorX ax, ChartAnchorY ay, ChartPoint size) {
    return ChartPoint{at.x - 0.5f * float(ax) * size.x, at.y - 0.5f * float(ay) * size.y};
}

// ---- colours --------------------------------------------------------------------------------

inline Rgba chart_colour(uint32_t rgb_hex) {
    return Rgba{uint8_t(rgb_hex >> 16), uint8_t(rgb_hex >> 8), uint8_t(rgb_hex), 255};
}
// All four premultiplied channels times the factor, rounded: the colour at that opacity.
Rgba chart_faded(Rgba colour, float factor);

// ---- the recording painter ------------------------------------------------------------------

enum class ChartShapeKind : uint8_t {
    FillRect,
    StrokeRect,
    Line,
    Polyline,
    FillConvex,
    FillCircle,
    StrokeCircle,
    Text,
    TurnedText,
};

struct ChartShape {
    ChartShapeKind kind = ChartShapeKind::FillRect;
    std::vector<ChartPoint> points;  // line ends, path, polygon, circle centre, text anchor point
    ChartRect rect;                  // rectangles; for texts the box the text covers
    Rgba colour;
    float width = 0;   // stroke width
    float radius = 0;  // corner or circle radius
    float size = 0;    // text size
    bool closed = false;
    ChartAnchorX ax = CHART_LEFT;
    ChartAnchorY ay = CHART_TOP;
    ChartTextTurn turn = ChartTextTurn::Upward;
    std::string text;
};

// Keeps every shape in call order. Text measures size / 2 per code point wide and
// `size` high, so tests can compute where a text must go.
struct ChartRecorder final : ChartPainter {
    std::vector<ChartShape> shapes;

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

// The recorded shapes of one kind, in order.
std::vector<const ChartShape*> chart_shapes_of(const ChartRecorder& rec, ChartShapeKind kind);
// The first recorded text (plain or turned) equal to `text`; null when none.
const ChartShape* chart_find_text(const ChartRecorder& rec, std::string_view text);
