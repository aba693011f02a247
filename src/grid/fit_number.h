// fit_number.h: a General number shortened to fit its column: fewer decimals,
// then scientific forms with 4 down to 0 mantissa decimals (1.2346E+08).
#pragma once
#include <string>

#include "grid/cell_paint.h"
#include "grid/cell_style_resolve.h"

// The first text that fits `max_width`, else the last one tried; written into `out`.
void fit_number_text(double value, TextMeasurer& measure, const CellTextStyle& style, float max_width,
                     std::string& out);
