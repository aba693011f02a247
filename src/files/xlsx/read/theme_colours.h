// theme_colours.h: the workbook theme's twelve colours and colour elements.
//
// Index:
//   ThemeColours, default_theme_colours, indexed_palette_colour
//   parse_theme_colours, is_theme_slot_name
//   parse_xml_colour, apply_tint
#pragma once
#include <array>
#include <optional>
#include <string_view>

#include "files/package/xml_reader.h"
#include "model/rgba.h"

// Slot order lt1, dk1, lt2, dk2, accent1..accent6, hlink, folHlink: a colour's
// theme number n selects slot n.
using ThemeColours = std::array<Rgba, 12>;

ThemeColours default_theme_colours();
// The default indexed palette (0..63); none for 64 and above.
std::optional<Rgba> indexed_palette_colour(uint64_t index);

// Reads the first colour scheme of a theme part; missing slots keep their defaults.
ThemeColours parse_theme_colours(std::string_view text);
bool is_theme_slot_name(std::string_view local_name);

// Resolves a colour element (rgb, theme with tint, indexed, auto); always opaque.
std::optional<Rgba> parse_xml_colour(const XmlStartTag& tag, const ThemeColours& theme);
// Lightens (tint > 0) or darkens (tint < 0) in HSL space, as spreadsheets do.
Rgba apply_tint(Rgba colour, float tint);
