// cell_paint.h: what the cell painters draw on and measure with, so that the
// decorations and the text rules run headless on a recording painter.
//
// Coordinates are the grid's: a 1-px line at x + 0.5 covers pixel column x.
#pragma once
#include <string_view>

#include "model/rgba.h"

struct CellPoint {
    float x = 0, y = 0;
};
struct CellRect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float width() const { return x1 - x0; }
    float height() const { return y1 - y0; }
};

struct CellPainter {
    virtual void fill_rect(const CellRect& r, Rgba colour) = 0;
    virtual void line(CellPoint a, CellPoint b, Rgba colour, float width) = 0;
    virtual ~CellPainter() = default;
};

struct CellTextStyle;
// Widths of one line of text in a cell's font.
struct TextMeasurer {
    virtual float text_width(std::string_view text, const CellTextStyle& style) = 0;
    // The width by which a number fits its column: each glyph in whole pixels, as the
    // other programs measure text (their hinted glyphs).
    virtual float fit_width(std::string_view text, const CellTextStyle& style) { return text_width(text, style); }
    virtual ~TextMeasurer() = default;
};
