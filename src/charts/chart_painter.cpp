// chart_painter.cpp: faded colours and the recording painter.
#include "charts/chart_painter.h"

#include <cmath>

// Scales colours for fading and turns drawing calls into a list of ChartShape values instead of
// pixels. Each drawing call fills a fresh shape with the fields its kind uses, leaves the others
// at their defaults and appends it, so the list order is the paint order. Text calls also store
// the box the text covers, taken from the recorder's own fixed measure. The two lookups at the end
// return pointers into that list, so a later drawing call can leave them dangling.
Rgba chart_faded(Rgba c, float f) {
    auto scale = [f](uint8_t v) {
        float x = std::round(float(v) * f);
        // Clamped before the cast, because converting a float outside the byte's range is
        // undefined. A factor of 0.35 turns 255 into 89.
        return uint8_t(x < 0 ? 0 : x > 255 ? 255 : x);
    };
    return Rgba{scale(c.r), scale(c.g), scale(c.b), scale(c.a)};
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-byte letter counts
// once.
static size_t code_points(std::string_view s) {
    size_t n = 0;
    for (unsigned char ch : s)
        if ((ch & 0xC0) != 0x80) ++n;
    return n;
}

ChartPoint ChartRecorder::measure_text(std::string_view text, float size) {
    // "Sales" at size 10 measures 25 by 10; an empty text has no width but keeps its height.
    return ChartPoint{0.5f * size * float(code_points(text)), size};
}

void ChartRecorder::fill_rect(ChartRect r, Rgba colour, float radius) {
    ChartShape s;
    s.kind = ChartShapeKind::FillRect;
    s.rect = r;
    s.colour = colour;
    s.radius = radius;
    shapes.push_back(std::move(s));
}

void ChartRecorder::stroke_rect(ChartRect r, Rgba colour, float radius, float width) {
    ChartShape s;
    s.kind = ChartShapeKind::StrokeRect;
    s.rect = r;
    s.colour = colour;
    s.radius = radius;
    s.width = width;
    shapes.push_back(std::move(s));
}

void ChartRecorder::line(ChartPoint a, ChartPoint b, Rgba colour, float width) {
    ChartShape s;
    s.kind = ChartShapeKind::Line;
    s.points = {a, b};
    s.colour = colour;
    s.width = width;
    shapes.push_back(std::move(s));
}

void ChartRecorder::polyline(const ChartPoint* points, size_t count, bool closed, Rgba colour, float width) {
    ChartShape s;
    s.kind = ChartShapeKind::Polyline;
    // Copied, because callers such as the pie painter refill one buffer between calls.
    s.points.assign(points, points + count);
    s.closed = closed;
    s.colour = colour;
    s.width = width;
    shapes.push_back(std::move(s));
}

void ChartRecorder::fill_convex(const ChartPoint* points, size_t count, Rgba colour) {
    ChartShape s;
    s.kind = ChartShapeKind::FillConvex;
    s.points.assign(points, points + count);
    s.colour = colour;
    shapes.push_back(std::move(s));
}

void ChartRecorder::fill_circle(ChartPoint centre, float radius, Rgba colour) {
    ChartShape s;
    s.kind = ChartShapeKind::FillCircle;
    s.points = {centre};
    s.radius = radius;
    s.colour = colour;
    shapes.push_back(std::move(s));
}

void ChartRecorder::stroke_circle(ChartPoint centre, float radius, Rgba colour, float width) {
    ChartShape s;
    s.kind = ChartShapeKind::StrokeCircle;
    s.points = {centre};
    s.radius = radius;
    s.colour = colour;
    s.width = width;
    shapes.push_back(std::move(s));
}

void ChartRecorder::text(ChartPoint at, ChartAnchorX ax, ChartAnchorY ay, float size, Rgba colour, std::string_view text) {
    ChartShape s;
    s.kind = ChartShapeKind::Text;
    s.points = {at};
    ChartPoint wh = measure_text(text, size);
    // A 20 by 10 text centred on (100, 50) gets the box 90, 45 to 110, 55, while points keeps the
    // anchor itself.
    ChartPoint tl = chart_text_top_left(at, ax, ay, wh);
    s.rect = ChartRect{tl.x, tl.y, tl.x + wh.x, tl.y + wh.y};
    s.ax = ax;
    s.ay = ay;
    s.size = size;
    s.colour = colour;
    s.text = std::string(text);
    shapes.push_back(std::move(s));
}

void ChartRecorder::turned_text(ChartPoint top_left, ChartTextTurn turn, float size, Rgba colour, std::string_view text) {
    ChartShape s;
    s.kind = ChartShapeKind::TurnedText;
    s.points = {top_left};
    // Turning swaps the extents: a 20 by 10 text turned upward at (100, 50) covers 100, 30 to 110,
    // 50.
    ChartPoint wh = measure_text(text, size);
    // Upward: the text runs up from the corner and its lines stack to the right;
    // downward: it runs down and stacks to the left.
    if (turn == ChartTextTurn::Upward)
        s.rect = ChartRect{top_left.x, top_left.y - wh.x, top_left.x + wh.y, top_left.y};
    else
        s.rect = ChartRect{top_left.x - wh.y, top_left.y, top_left.x, top_left.y + wh.x};
    s.turn = turn;
    s.size = size;
    s.colour = colour;
    s.text = std::string(text);
    shapes.push_back(std::move(s));
}

std::vector<const ChartShape*> chart_shapes_of(const ChartRecorder& rec, ChartShapeKind kind) {
    std::vector<const ChartShape*> out;
    for (const ChartShape& s : rec.shapes)
        if (s.kind == kind) out.push_back(&s);
    return out;
}

const ChartShape* chart_find_text(const ChartRecorder& rec, std::string_view text) {
    for (const ChartShape& s : rec.shapes)
        if ((s.kind == ChartShapeKind::Text || s.kind == ChartShapeKind::TurnedText) && s.text == text) return &s;
    return nullptr;
}
