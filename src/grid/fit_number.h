// fit_number.h: a General number shortened to fit its column: fewer decimals,
// then scientific forms with 4 down to 0 mantissa decimals (1.2346E+08).
#pragma once
#include <string>
#include <string_view>

#include "grid/cell_paint.h"
#include "grid/cell_style_resolve.h"

// The first text that fits `max_width`, else the last one tried; written into `out`.
// `general` is the value's General display text (the cell's cached one), tried first.
void fit_number_text(double value, std::string_view general, TextMeasurer& measure, const CellTextStyle& style,
                     float max_width, std::string& out);
