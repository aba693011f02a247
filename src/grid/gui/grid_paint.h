// grid_paint.h: the grid's lines in its own coordinates, where a 1-px line at
// x + 0.5 covers pixel column x. ImGui strokes lines half a pixel further on, so
// every line is moved back by that half before it is handed over.
#pragma once
#include "platform/gui/ui_kit.h"

inline void grid_line(GuiPainter& p, ImVec2 a, ImVec2 b, ImU32 colour, float width) {
    ui_paint_line(p, ImVec2(a.x - 0.5f, a.y - 0.5f), ImVec2(b.x - 0.5f, b.y - 0.5f), colour, width);
}
