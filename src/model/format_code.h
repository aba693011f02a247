// format_code.h: the display text of a cell under a format code, and the
// fixed-decimal number text both format paths share.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "model/cell.h"
#include "model/rgba.h"

// |v| (v >= 0, finite) rounded to `decimals` places, halves away from zero,
// written with exactly that many digits after the point (no point for 0);
// times_100 scales by 100 first. Values too large to scale by 10^decimals in
// an f64 are written from their own digits instead.
std::string fixed_decimal_text(double v, unsigned decimals, bool times_100);

// Up to four sections chosen by sign (positive; negative; zero; text).
std::string format_with_code(const Cell& cell, std::string_view code);

// The colour the section chosen for the cell names ([Red], [Blue], [Color10] ...),
// none when it names none. Text cells take the fourth section's.
std::optional<Rgba> format_code_colour(const Cell& cell, std::string_view code);
