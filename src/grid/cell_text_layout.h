// cell_text_layout.h: a cell's text as laid-out sections, since ImGui 1.86 has
// no multi-section layout: the layout choice (rich runs, a fitted number, wrapped
// or one line), word wrapping across sections, and the spill over empty
// neighbours. Headless: widths come from a TextMeasurer.
//
// Index:
//   TextSection, TextJob, LaidOutRun, LaidOutText
//   layout_text_job        lines of sections: words never broken, breaks at
//                          newlines, glyphs on the line's bottom
//   cell_text_job          the layout choice of a table cell
//   CellSpill, cell_text_spill   spill right, left or both ways by alignment
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "grid/cell_paint.h"
#include "grid/cell_style_resolve.h"
#include "model/sheet.h"

// A stretch [begin, end) of the job's text in one style.
struct TextSection {
    uint32_t begin = 0, end = 0;
    CellTextStyle style;
};

// A space of the text that stands for a format code's "_x": as wide as x, and it
// counts in the text's width also at the end of a line.
struct TextBlank {
    uint32_t at = 0;  // byte of the space in the job's text
    float width = 0;
};

// Buffers are kept by the caller between frames: a warm layout allocates nothing.
struct TextJob {
    std::string text;
    std::vector<TextSection> sections;
    std::vector<TextBlank> blanks;  // in text order
    float wrap_width = 0;  // 0: unbounded
};

// One piece of a line in one section, placed relative to the text's top-left.
struct LaidOutRun {
    uint32_t section = 0;
    uint32_t begin = 0, end = 0;  // in the job's text, trailing spaces of a line excluded
    float x = 0, y = 0;           // top-left of the piece at its own size
    float width = 0;
    float line_bottom = 0;        // the baseline the piece sits on
};

struct LaidOutText {
    std::vector<LaidOutRun> runs;
    float width = 0, height = 0;
};

void layout_text_job(const TextJob& job, TextMeasurer& measure, LaidOutText& out);

// How a table cell's text is laid out (first that applies): the cell's rich runs,
// a General number fitted to width − NUMBER_FIT_INSET (else "#"), a formatted
// number, date or time wider than that as "#" repeated across that width, the
// text wrapped at width − 2 WRAP_INSET (at least 8), a format code's "*x" fill
// repeated until the text fills width − NUMBER_FIT_INSET (drawn at the right),
// else one line. A format code's colour section colours the text, and its "_x"
// blanks are as wide as x (a number under a parenthesised format without a code,
// not negative, keeps the width of ")" free at its right).
enum class CellTextKind : uint8_t { Rich, FittedNumber, Hashes, Wrapped, Plain, Filled };
// A formatted number fits when it leaves 2 px either side.
inline constexpr float NUMBER_FIT_INSET = 4;
// Wrapped text keeps 3 px from either edge, as the other programs wrap it.
inline constexpr float WRAP_INSET = 3;
CellTextKind cell_text_job(const Sheet& sheet, uint64_t row, uint64_t col, std::string_view text,
                           const ResolvedCellStyle& style, float box_width, TextMeasurer& measure, TextJob& job);

// How far a Text spills over the empty neighbours (or columns outside the grid):
// left-aligned to the right, below `overflow_limit`, until the text fits;
// right-aligned to the left; centred half the excess either side.
struct CellSpill {
    float left_edge = 0;     // x of the spill's left edge (the cell's own when none)
    float right_edge = 0;    // x of the spill's right edge (the cell's own when none)
    uint64_t cover_begin = 0;  // first column covered on the left (the cell's own when none)
    uint64_t cover_end = 0;  // first column left unspanned when beyond col + 1, else 0
};
CellSpill cell_text_spill(const Sheet& sheet, uint64_t row, uint64_t col, float text_width, float cell_x0,
                          float cell_x1, uint64_t overflow_limit, uint8_t h_align = ALIGN_LEFT);
// A cell's text may spill: Text without runs, not wrapped.
bool cell_text_may_spill(const Sheet& sheet, uint64_t row, uint64_t col, bool is_text, const ResolvedCellStyle& style);
