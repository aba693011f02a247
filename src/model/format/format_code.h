// format_code.h: the display text of a cell under a format code, and the
// fixed-decimal number text both format paths share.
#pragma once
#include <cstdint>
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

// The fill of a code's "*x": the character x is repeated at byte `at` of the cell's
// display text until the text fills the cell (a "* " in accounting formats puts the
// currency at the left edge and the number at the right).
struct FormatFill {
    uint32_t at = 0;
    uint8_t size = 0;  // bytes of the UTF-8 character
    char glyph[4] = {};
};
// The fill of the section chosen for the cell, whose display text under the code
// is `text`; none when that section has none. Allocates nothing for the number
// sections of a code.
std::optional<FormatFill> format_code_fill(const Cell& cell, std::string_view code, std::string_view text);

// The blanks of a code's "_x": the display text holds a space at byte `at` where
// the chosen section says "_x", and it is drawn as wide as x (the glyph) in the
// cell's font, so that "1,234 " and "(1,234)" line up.
struct FormatBlank {
    uint32_t at = 0;
    uint8_t size = 0;  // bytes of the UTF-8 character
    char glyph[4] = {};
};
struct FormatBlanks {
    static constexpr uint8_t CAPACITY = 8;  // more blanks in one text stay one space wide
    FormatBlank at[CAPACITY];
    uint8_t count = 0;
};
// The blanks of the section chosen for the cell, whose display text under the code
// is `text`; none in a date or time section. Allocates nothing.
void format_code_blanks(const Cell& cell, std::string_view code, std::string_view text, FormatBlanks& out);
