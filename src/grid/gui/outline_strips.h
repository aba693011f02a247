// outline_strips.h: the strips beside the grid's headers that collapse and expand
// the sheet's row and column outline groups (table road only).
//
// Index:
//   draw_column_outline_strip   the 18-px strip above the column headers
//   draw_row_outline_strip      over the row headers' left 15 px
#pragma once
#include "grid/gui/sheet_grid.h"

// `strip` is the space kept above the table. Needs a drawn row; a click hides or
// shows its group at once (and moves a cursor out of a collapsed one).
void draw_column_outline_strip(GridFrameContext& ctx, const GuiRect& strip);
// Inside the grid's scrolling area, after the table.
void draw_row_outline_strip(GridFrameContext& ctx);
