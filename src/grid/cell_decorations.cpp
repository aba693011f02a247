// cell_decorations.cpp: grid lines, borders, highlights and text placement of a cell.
#include "grid/cell_decorations.h"

#include <algorithm>
#include <cmath>

// Draws pieces of `dash` length separated by `gap`, starting at `a`. A length of 8 with 3 and 3
// gives 0-3 and 6-8, the last piece cut at the end point.
static void dashed(CellPainter& p, CellPoint a, CellPoint b, Rgba colour, float width, float dash = 3, float gap = 3) {
    float dx = b.x - a.x, dy = b.y - a.y;
    float len = std::sqrt(dx * dx + dy * dy);
    // Coinciding points would make the direction below a division by zero.
    if (len <= 0) return;
    float ux = dx / len, uy = dy / len;
    for (float s = 0; s < len; s += dash + gap) {
        float e = std::min(s + dash, len);
        p.line(CellPoint{a.x + ux * s, a.y + uy * s}, CellPoint{a.x + ux * e, a.y + uy * e}, colour, width);
    }
}

void draw_cell_grid_lines(CellPainter& p, const CellRect& r, uint8_t style, Rgba colour) {
    // Half a unit inside the edge centres a 1-wide line on the cell's last pixel: y1 = 20 gives
    // 19.5, covering 19 to 20. Only the bottom and right edges are drawn.
    CellPoint b0{r.x0, r.y1 - 0.5f}, b1{r.x1, r.y1 - 0.5f};
    CellPoint r0{r.x1 - 0.5f, r.y0}, r1{r.x1 - 0.5f, r.y1};
    if (style == BORDER_SOLID) {
        p.line(b0, b1, colour, 1);
        p.line(r0, r1, colour, 1);
    } else if (style == BORDER_DASHED) {
        dashed(p, b0, b1, colour, 1);
        dashed(p, r0, r1, colour, 1);
    }
}

void draw_border_line(CellPainter& p, CellPoint from, CellPoint to, const BorderSide& side) {
    switch (side.style) {
    case BORDER_SOLID: p.line(from, to, side.colour, side.width); break;
    case BORDER_DASHED: dashed(p, from, to, side.colour, side.width); break;
    case BORDER_DOTTED: dashed(p, from, to, side.colour, side.width, 1, 1); break;
    case BORDER_DOUBLE:
        // The two strokes are shifted across the line's direction. Equality is exact, so a
        // horizontal side must pass the same y for both ends; anything else is shifted in x.
        if (from.y == to.y) {
            p.line(CellPoint{from.x, from.y - 1}, CellPoint{to.x, to.y - 1}, side.colour, side.width);
            p.line(CellPoint{from.x, from.y + 1}, CellPoint{to.x, to.y + 1}, side.colour, side.width);
        } else {
            p.line(CellPoint{from.x - 1, from.y}, CellPoint{to.x - 1, to.y}, side.colour, side.width);
            p.line(CellPoint{from.x + 1, from.y}, CellPoint{to.x + 1, to.y}, side.colour, side.width);
        }
        break;
    default: break;
    }
}

// How far a side's centre line lies inside its 1-px place: a wide or double line
// grows into the cell, so that the neighbours painted later cover none of it.
static float inset(const BorderSide& s) { return s.style == BORDER_DOUBLE ? 1.0f : (s.width - 1) * 0.5f; }

void draw_cell_borders(CellPainter& p, const CellRect& r, const BorderSide b[4]) {
    // The order left, right, top, bottom is fixed by the array the caller fills.
    const BorderSide &left = b[0], &right = b[1], &top = b[2], &bottom = b[3];
    if (top.style != BORDER_NONE) {
        // A 1-wide top line lies just above the cell, in the pixel where the upper neighbour's
        // bottom line goes. Wider lines grow downwards: with y0 = 20, width 3 is centred at 20.5
        // and covers 19 to 22.
        float y = r.y0 - 0.5f + inset(top);
        draw_border_line(p, {r.x0, y}, {r.x1, y}, top);
    }
    if (bottom.style != BORDER_NONE) {
        // Grows upwards instead: with y1 = 40, width 3 is centred at 38.5 and covers 37 to 40.
        float y = r.y1 - 0.5f - inset(bottom);
        draw_border_line(p, {r.x0, y}, {r.x1, y}, bottom);
    }
    if (left.style != BORDER_NONE) {
        float x = r.x0 - 0.5f + inset(left);
        draw_border_line(p, {x, r.y0}, {x, r.y1}, left);
    }
    if (right.style != BORDER_NONE) {
        float x = r.x1 - 0.5f - inset(right);
        draw_border_line(p, {x, r.y0}, {x, r.y1}, right);
    }
}

void draw_selection_cell(CellPainter& p, const CellRect& r, uint64_t row, uint64_t col, uint64_t top,
                         uint64_t left, uint64_t bottom, uint64_t right) {
    // Called per cell: each gets the tint, and only cells on the range's inclusive bounds add an
    // edge, so a one-cell range gets all four.
    p.fill_rect(r, REFERENCE_RANGE_TINT);
    if (row == top) p.line({r.x0, r.y0}, {r.x1, r.y0}, REFERENCE_RANGE_EDGE, 1.5f);
    if (row == bottom) p.line({r.x0, r.y1}, {r.x1, r.y1}, REFERENCE_RANGE_EDGE, 1.5f);
    if (col == left) p.line({r.x0, r.y0}, {r.x0, r.y1}, REFERENCE_RANGE_EDGE, 1.5f);
    if (col == right) p.line({r.x1, r.y0}, {r.x1, r.y1}, REFERENCE_RANGE_EDGE, 1.5f);
}

void draw_double_underline(CellPainter& p, float x, float y, float width, float height, Rgba colour,
                           uint32_t flags) {
    if (!(flags & (1u << 16))) return;
    p.line({x, y + height - 0.5f}, {x + width, y + height - 0.5f}, colour, 1);
}

// Text too wide for the cell overflows to the right when left-aligned, to the left when
// right-aligned and on both sides when centred.
CellPoint place_cell_text(const CellRect& c, float w, float h, uint8_t h_align, uint8_t v_align) {
    float x = h_align == ALIGN_CENTER  ? (c.x0 + c.x1) / 2 - w / 2
              : h_align == ALIGN_RIGHT ? c.x1 - 6 - w
                                       : c.x0 + 6;
    float y = v_align == VALIGN_TOP      ? c.y0 + 3
              : v_align == VALIGN_BOTTOM ? c.y1 - 3 - h
                                         : (c.y0 + c.y1) / 2 - h / 2;
    // Centring can give fractions, so the position is rounded: a cell from 10 to 110 with text 33
    // wide gives 43.5, placed at 44.
    return CellPoint{std::round(x), std::round(y)};
}

CellRect cursor_outline_rect(const CellRect& c, float ppp) {
    // Written as a negation so that NaN is replaced as well as zero and negative scales, since
    // `snap` divides by ppp.
    if (!(ppp > 0)) ppp = 1;
    auto snap = [ppp](float v) { return std::round(v * ppp) / ppp; };
    // Edges are snapped to device pixels before the inset of 1: at ppp 1.5, 10.5 becomes 16 / 1.5,
    // about 10.67, then 11.67.
    return CellRect{snap(c.x0) + 1, snap(c.y0) + 1, snap(c.x1) - 1, snap(c.y1) - 1};
}
