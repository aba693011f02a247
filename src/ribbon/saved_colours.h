// saved_colours.h: the colours the user keeps with "Save", apart from drawing.
//
// Index:
//   SAVED_COLOUR_LIMIT, push_saved_colour   most recent first, at most 16, no two equal
//   colour_to_save, can_save_colour, save_colour, clear_saved_colours
#pragma once
#include <optional>
#include <vector>

#include "model/rgba.h"

struct Workbook;

inline constexpr int SAVED_COLOUR_LIMIT = 16;

// Moves an equal entry to the front or inserts the colour there, dropping the oldest past the limit.
void push_saved_colour(std::vector<Rgba>& list, Rgba colour);

// The cursor cell's colour for the armed target, else the armed colour; opaque.
std::optional<Rgba> colour_to_save(const Workbook& wb);
// "Save" needs a selection and a colour to save.
bool can_save_colour(const Workbook& wb);
// Does nothing when "Save" could not act.
void save_colour(Workbook& wb);
void clear_saved_colours(Workbook& wb);
