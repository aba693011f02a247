// cell_text_paint.h: laid-out cell text drawn on a draw list in the table fonts:
// each run in its section's font, size and colour, italic by shearing the glyph
// quads, underline and strikethrough as 1-px strokes in the section's colour.
#pragma once
#include "grid/cell_text_layout.h"
#include "platform/gui/ui_kit.h"

// Widths in the installed table fonts.
struct TableFontMeasurer final : TextMeasurer {
    float text_width(std::string_view text, const CellTextStyle& style) override;
    float fit_width(std::string_view text, const CellTextStyle& style) override;
};

// Draws `laid` at `origin` (its top-left), cut at `clip`.
void paint_laid_out_text(GuiPainter& p, const TextJob& job, const LaidOutText& laid, ImVec2 origin,
                         const GuiRect& clip);
