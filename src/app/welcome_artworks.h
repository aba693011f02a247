// welcome_artworks.h: the welcome screen's ten built-in artworks and the
// arithmetic of how they are laid out, apart from the window code that draws
// them (app/gui/central_panel.cpp).
//
// Index:
//   GradientStop, ArtworkKind, WelcomeArtwork, WELCOME_ARTWORKS
//   gradient_colour_at          a gradient's opaque colour at t
//   artwork_index_of_setting    QX_SPLASH_THEME's text as an index
//   reserved_controls_height    C: the height the controls below the artwork take
//   picture_layout              kinds 0 and 1: scale, centre, space above
//   text_art_layout             kind 2: font size and the diagonal of the gradient
//   text_art_space_above, text_art_gap
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "model/rgba.h"

struct GradientStop {
    float position;  // 0 to 1, ascending within an artwork
    uint8_t red, green, blue;
};

enum class ArtworkKind : uint8_t {
    TextAndPicture = 0,  // a picture shown small on a darkened backdrop
    Painting = 1,        // a picture covering the panel, the logo over it
    TextArt = 2,         // the text-art lines coloured along the gradient
};

struct WelcomeArtwork {
    const char* name;                 // shown on the switch button of the artwork before it
    std::span<const char* const> lines;  // text art, top to bottom, padded to one width
    std::span<const GradientStop> stops;  // never empty
    const uint8_t* picture = nullptr;  // RGBA, straight alpha, rows top to bottom
    uint64_t width = 0, height = 0;    // 0 without a picture
    ArtworkKind kind = ArtworkKind::TextArt;
};

inline constexpr int WELCOME_ARTWORK_COUNT = 10;
extern const WelcomeArtwork WELCOME_ARTWORKS[WELCOME_ARTWORK_COUNT];

// The stops' opaque colour at t (clamped to 0..1): the first pair of stops that
// holds t, else the first and the last stop; channels rounded half away from zero.
Rgba gradient_colour_at(std::span<const GradientStop> stops, float t);

// An unsigned decimal (optional "+", fits 64 bits) modulo 10; anything else 0.
int artwork_index_of_setting(const std::optional<std::string>& text);

// 226 + 30 a pin.
float reserved_controls_height(uint64_t pin_count);

struct PictureLayout {
    float scale = 1;
    float centre_x = 0, centre_y = 0;  // the picture's centre
    float space_above = 8;             // before the controls' column
};
// (x0, y0)–(x1, y1) is the panel, h_avail the available height, reserved C.
PictureLayout picture_layout(ArtworkKind kind, float x0, float y0, float x1, float y1, float h_avail,
                             uint64_t picture_w, uint64_t picture_h, float reserved);

// The logo glyph's and the product name's sizes over a painting.
float painting_logo_size(float h_avail);
float painting_name_size(float logo_size);

struct TextArtLayout {
    uint64_t line_count = 0, max_chars = 1;  // L and M
    float font_size = 7;                     // S
    float diagonal = 1;                      // D
    float budget = 0;                        // B, the height the lines may take: 0 to H
};
// `block_advance_16` is the advance of "█" at size 16 in the monospace font.
TextArtLayout text_art_layout(std::span<const char* const> lines, float w_avail, float h_avail, float reserved,
                              float block_advance_16);
// The gradient's t of the character at line r, position c.
float text_art_t(const TextArtLayout& layout, uint64_t r, uint64_t c);
// max(0.45 (H − G − C), 8), G the laid-out text's height.
float text_art_space_above(float h_avail, float text_height, float reserved);
// clamp(0.9 S, 24, 56) between the text and the controls.
float text_art_gap(float font_size);
