// cell_decorations.h: what a painted cell draws besides its text: grid lines,
// borders, the point-mode reference highlight, the second underline line, and
// where the text goes.
//
// Index:
//   draw_cell_grid_lines, draw_border_line, draw_cell_borders
//   draw_selection_cell      the reference range being pointed at (green tint and outline)
//   draw_double_underline
//   place_cell_text          the insets 6 and 3 of the placement table
//   cursor_outline_rect      the pixel-snapped rectangle of the cursor's stroke
#pragma once
#include <cstdint>

#include "grid/cell_paint.h"
#include "model/format/cell_format.h"

inline constexpr Rgba REFERENCE_RANGE_TINT{26, 127, 55, 36};
inline constexpr Rgba REFERENCE_RANGE_EDGE{26, 127, 55, 255};

// The bottom and right edges half a pixel inside: solid (0), dashes of 3 with
// gaps of 3 (1), or nothing.
void draw_cell_grid_lines(CellPainter& p, const CellRect& r, uint8_t style, Rgba colour);
// Solid, dashed (dashes of 3, starting with a dash), dotted (dots of 1 a pixel apart)
// or double (two strokes 1 px either side).
void draw_border_line(CellPainter& p, CellPoint from, CellPoint to, const BorderSide& side);
// Top, bottom, left, right, each moved half a pixel towards the top or the left.
void draw_cell_borders(CellPainter& p, const CellRect& r, const BorderSide borders[4]);
// The tint over the cell and 1.5-px edges where the cell lies on the range's outline;
// the range is normalised (top row, left column, bottom row, right column).
void draw_selection_cell(CellPainter& p, const CellRect& r, uint64_t row, uint64_t col, uint64_t top,
                         uint64_t left, uint64_t bottom, uint64_t right);
// With the double-underline flag, the second line under text drawn at (x, y).
void draw_double_underline(CellPainter& p, float x, float y, float width, float height, Rgba colour,
                           uint32_t flags);
// Where a laid-out text of w x h goes in the cell, rounded halves away from zero.
CellPoint place_cell_text(const CellRect& cell, float w, float h, uint8_t h_align, uint8_t v_align);
// The cell snapped to whole pixels at `pixels_per_point`, less 1 point each side.
CellRect cursor_outline_rect(const CellRect& cell, float pixels_per_point);
