// welcome_artworks.cpp: the artwork table, its text arts and gradients, and the
// layout arithmetic.
//
// Sections: text arts, gradients, the table, colours, layout.
#include "app/welcome_artworks.h"

#include <algorithm>
#include <cmath>

#include "model/unsigned_text.h"

// The pictures' bytes (welcome_pictures.cpp).
extern "C" const uint8_t welcome_emblem_rgba[], welcome_carthage_rgba[], welcome_great_wave_rgba[],
    welcome_starry_night_rgba[], welcome_sunrise_rgba[];

// ---- text arts ------------------------------------------------------------------------------

static const char* const BANNER_LINES[] = {
    "████████╗███████╗███████╗███████╗ █████╗ ██████╗    ",
    "╚══██╔══╝██╔════╝██╔════╝██╔════╝██╔══██╗██╔══██╗   ",
    "   ██║   █████╗  ███████╗███████╗███████║██████╔╝   ",
    "   ██║   ██╔══╝  ╚════██║╚════██║██╔══██║██╔══██╗   ",
    "   ██║   ███████╗███████║███████║██║  ██║██║  ██║   ",
    "   ╚═╝   ╚══════╝╚══════╝╚══════╝╚═╝  ╚═╝╚═╝  ╚═╝   ",
    "                                                    ",
    "         ██████╗ ██╗     ██╗   ██╗███╗   ██╗███████╗",
    "        ██╔═══██╗██║     ██║   ██║████╗  ██║██╔════╝",
    "        ██║   ██║██║     ██║   ██║██╔██╗ ██║█████╗  ",
    "        ██║   ██║██║     ██║   ██║██║╚██╗██║██╔══╝  ",
    "        ╚██████╔╝███████╗╚██████╔╝██║ ╚████║███████╗",
    "         ╚═════╝ ╚══════╝ ╚═════╝ ╚═╝  ╚═══╝╚══════╝",
};
// The widest line of an art sets max_chars, and through it the font size and the gradient's reach
// for the whole art. Widening one line can therefore shrink and recolour all the others.
static const char* const JUNGLE_LINES[] = {
    "░▒▓█▓▒░▒▓▓▒░▒▓█▓▒░▒▓▓▒░▒▓█▓▒░▒▓▓▒░▒▓█▓",
    "▒▓░▒▓█▓▒░▓▒░▓█▒▓░▒▓█▓▒░▓▒░▓█▒▓░▒▓█▓▒░▓",
    "│           ████                     │",
    "│         ████████                   │",
    "│        ████  ████                  │",
    "│         ████████                   │",
    "│           ████                     │",
    "~  ████████████████████████          ~",
    "│           ████                     │",
    "│           ████                     │",
    "│        ████  ████                  │",
    "│     ████        ████               │",
    "│  ████              ████            │",
    "░░▒░░▒░░░▒░░▒░░▒░░░▒░░▒░░▒░░░▒░░▒░░▒░░",
    "▓▓▒▓▓▓▒▓▓▓▓▒▓▓▒▓▓▓▒▓▓▓▓▒▓▓▒▓▓▓▒▓▓▓▓▒▓▓",
};
// The blank cells are the empty braille pattern U+2800, not ASCII spaces. Each takes three bytes
// in UTF-8, so the width has to come from scalar_count and not from the byte length.
static const char* const BRAILLE_LINES[] = {
    "⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⣀⣴⣄⡀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀",
    "⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⣀⣴⣾⣿⠟⡿⣿⣶⣄⡀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀",
    "⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⣠⣴⣾⡿⢟⠝⡡⢊⠔⡩⢛⠿⣿⣶⣤⡀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀",
    "⠀⠀⠀⠀⠀⠀⠀⠀⣠⣴⣿⡿⡻⢋⠔⡡⢊⠔⡡⢊⠔⡡⢊⠔⡹⢻⣿⣷⣤⡀⠀⠀⠀⠀⠀⠀⠀",
    "⠀⠀⠀⠀⢀⣠⣶⣿⣿⠟⡡⢊⠔⡡⢊⠔⡡⢊⠔⡡⢊⠔⡡⢊⠔⡡⢊⠝⡻⣿⣷⣦⣀⠀⠀⠀⠀",
    "⠀⢀⣠⣶⣿⡿⢋⠕⡡⢊⠔⡡⢊⠔⡡⢊⠔⡡⢊⠔⡡⢊⠔⡡⢊⠔⡡⢊⠔⡡⢋⠿⣿⣷⣦⣀⠀",
    "⠈⠙⠻⣿⣿⣴⡡⢊⠔⡡⢊⠔⡡⢊⠔⡡⢊⠔⡡⢊⠔⡡⢊⠔⡡⢊⠔⡡⢊⠔⡡⣪⣴⣿⡿⠛⠉",
    "⠀⠀⠀⠀⠙⠻⣿⣷⣮⣔⡡⢊⠔⡡⢊⠔⡡⢊⠔⡡⢊⠔⡡⢊⠔⡡⢊⢔⣡⣾⣿⡿⠛⠁⠀⠀⠀",
    "⠀⠀⠀⠀⠀⠀⠀⠉⠻⢿⣷⣧⣊⠔⡡⢊⠔⡡⢊⠔⡡⢊⠔⡡⢊⣴⣷⣿⠿⠋⠁⠀⠀⠀⠀⠀⠀",
    "⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠉⠻⢿⣿⣶⣥⢊⠔⡡⢊⠔⣡⣮⣶⣿⠿⠋⠁⠀⠀⠀⠀⠀⠀⠀⠀⠀",
    "⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠈⠛⢿⣿⣮⣔⣥⣾⣿⠟⠋⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀",
    "⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠈⠛⢿⠟⠋⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀⠀",
};
// Blocks come in pairs because a monospace cell is about twice as tall as it is wide, so two side
// by side look roughly square. The art has 14 lines of 22 characters.
static const char* const INVADER_LINES[] = {
    "    ██          ██    ",
    "      ██      ██      ",
    "    ██████████████    ",
    "  ████  ██████  ████  ",
    "██████████████████████",
    "██  ██████████████  ██",
    "██  ██          ██  ██",
    "      ████  ████      ",
    "                      ",
    "          ◆           ",
    "                      ",
    "          ██          ",
    "        ██████        ",
    "  ██████████████████  ",
};
// The gradient position depends on line and column alone, so ░, ▒ and ▓ differ in shade by their
// glyphs, not by their colour.
static const char* const SUMMIT_LINES[] = {
    " ◆                               ░░██   ",
    "    ◆                           ░████   ",
    "       ◆                        ░████   ",
    "                                 ░░██   ",
    "              █                         ",
    "             █▓█                        ",
    "            █▓▓▓█          █            ",
    "     █     █▓▓▓▓▓█        █░█           ",
    "    █░█   █▓▓▓▓▓▓▓█      █░░░█          ",
    "   █░░░█ █▓▓▓▓▓▓▓▓▓█    █░░░░░█         ",
    "  █░░░░░██▓▓▓▓▓▓▓▓▓▓█  █░░░░░░░█        ",
    " █░░░░░░█▓▓▓▓▓▓▓▓▓▓▓▓██░░░░░░░░░█       ",
    "▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒",
    "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░",
};
static const char* const CONSTELLATION_LINES[] = {
    "  ·         *            ░░██ ",
    "           / \\     ·    ░████ ",
    "    ·     *   *          ░░██ ",
    "           \\ /     ·          ",
    "   *        *         *       ",
    "    \\      / \\       /    ·   ",
    "     \\    /   \\     /         ",
    "      *  *  ·  *   *          ",
    "         /     \\              ",
    "   ·    /       \\      ·      ",
    "       *         *            ",
    "  ·         ·          *      ",
};

// ---- gradients --------------------------------------------------------------------------------

static const GradientStop SYNTHWAVE_STOPS[] = {
    {0.00f, 196, 174, 255}, {0.28f, 124, 77, 255}, {0.55f, 255, 79, 216}, {0.80f, 255, 122, 92}, {1.00f, 255, 200, 75}};
// Positions run from exactly 0 to exactly 1 in ascending order, so gradient_colour_at finds a
// neighbouring pair for any t in range. Without those ends, a t outside the stops would take the
// first or last colour flat.
static const GradientStop JUNGLE_STOPS[] = {
    {0.00f, 16, 90, 50}, {0.30f, 31, 170, 89}, {0.58f, 79, 200, 75}, {0.80f, 143, 227, 74}, {1.00f, 212, 247, 122}};
static const GradientStop EMBLEM_STOPS[] = {
    {0.00f, 42, 47, 107}, {0.30f, 61, 90, 255}, {0.60f, 53, 201, 240}, {0.85f, 155, 240, 255}, {1.00f, 242, 251, 255}};
static const GradientStop CARTHAGE_STOPS[] = {{0.0f, 255, 244, 216}, {0.5f, 255, 224, 160}, {1.0f, 246, 201, 119}};
static const GradientStop WAVE_STOPS[] = {{0.0f, 232, 244, 251}, {0.5f, 158, 200, 224}, {1.0f, 74, 123, 166}};
static const GradientStop STARRY_STOPS[] = {{0.0f, 255, 239, 176}, {0.5f, 245, 197, 66}, {1.0f, 217, 147, 43}};
static const GradientStop SUNRISE_STOPS[] = {{0.0f, 255, 217, 176}, {0.5f, 255, 148, 87}, {1.0f, 228, 101, 59}};
static const GradientStop INVADER_STOPS[] = {
    {0.00f, 22, 91, 30}, {0.35f, 46, 168, 60}, {0.65f, 82, 226, 90}, {0.85f, 168, 255, 122}, {1.00f, 233, 255, 196}};
static const GradientStop SUMMIT_STOPS[] = {
    {0.00f, 74, 44, 143}, {0.28f, 168, 60, 150}, {0.55f, 240, 85, 107}, {0.80f, 255, 138, 75}, {1.00f, 255, 210, 122}};
static const GradientStop CONSTELLATION_STOPS[] = {
    {0.00f, 58, 63, 143}, {0.35f, 111, 123, 232}, {0.65f, 169, 180, 255}, {0.85f, 221, 227, 255}, {1.00f, 255, 255, 255}};

// ---- the table ----------------------------------------------------------------------------------

// The painters of the four paintings are our own inventions.
const WelcomeArtwork WELCOME_ARTWORKS[WELCOME_ARTWORK_COUNT] = {
    {"Synthwave \xE2\x97\x86", BANNER_LINES, SYNTHWAVE_STOPS, nullptr, 0, 0, ArtworkKind::TextArt},
    {"Jungle \xE2\x97\x86", JUNGLE_LINES, JUNGLE_STOPS, nullptr, 0, 0, ArtworkKind::TextArt},
    {"Neovim \xE2\x97\x86", BRAILLE_LINES, EMBLEM_STOPS, welcome_emblem_rgba, 444, 288, ArtworkKind::TextAndPicture},
    {"Elio Marrant \xC2\xB7 Carthage", {}, CARTHAGE_STOPS, welcome_carthage_rgba, 512, 340, ArtworkKind::Painting},
    {"Kaito Senra \xC2\xB7 Great Wave", {}, WAVE_STOPS, welcome_great_wave_rgba, 512, 344, ArtworkKind::Painting},
    {"Wim Adderley \xC2\xB7 Starry Night", {}, STARRY_STOPS, welcome_starry_night_rgba, 512, 406, ArtworkKind::Painting},
    {"Odile Farrand \xC2\xB7 Sunrise", {}, SUNRISE_STOPS, welcome_sunrise_rgba, 512, 398, ArtworkKind::Painting},
    {"Invader \xE2\x97\x86", INVADER_LINES, INVADER_STOPS, nullptr, 0, 0, ArtworkKind::TextArt},
    {"Summit \xE2\x97\x86", SUMMIT_LINES, SUMMIT_STOPS, nullptr, 0, 0, ArtworkKind::TextArt},
    {"Constellation \xE2\x97\x86", CONSTELLATION_LINES, CONSTELLATION_STOPS, nullptr, 0, 0, ArtworkKind::TextArt},
};

// ---- colours ------------------------------------------------------------------------------------

static float clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// Finds the two stops around t and blends each channel linearly between them. With the stops of
// CARTHAGE_STOPS and t = 0.25, the pair is 0.0 and 0.5, u is 0.5, and the result is 255, 234, 188.
Rgba gradient_colour_at(std::span<const GradientStop> stops, float t) {
    if (stops.empty()) return Rgba{0, 0, 0, 255};
    t = clamp01(t);
    const GradientStop* a = &stops.front();
    const GradientStop* b = &stops.back();
    // Writing i + 1 < size keeps the bound from wrapping and skips the loop for a single stop. A t
    // exactly on an inner stop takes the earlier pair with u = 1, which gives the same colour as
    // the later pair with u = 0.
    for (size_t i = 0; i + 1 < stops.size(); i++)
        if (stops[i].position <= t && t <= stops[i + 1].position) {
            a = &stops[i], b = &stops[i + 1];
            break;
        }
    // The tiny minimum avoids a division by zero when both stops share a position or are the same
    // stop. Clamping u holds the end colours when t lies outside the stops.
    float u = clamp01((t - a->position) / std::max(b->position - a->position, 0.000001f));
    auto channel = [u](uint8_t x, uint8_t y) {
        // Going from 16 to 31 with u = 0.5 gives 23.5, which becomes 24.
        float v = std::round((float)x + ((float)y - (float)x) * u);  // halves away from zero
        return (uint8_t)std::clamp(v, 0.0f, 255.0f);
    };
    return Rgba{channel(a->red, b->red), channel(a->green, b->green), channel(a->blue, b->blue), 255};
}

int artwork_index_of_setting(const std::optional<std::string>& text) {
    if (!text) return 0;
    std::optional<uint64_t> v = parse_unsigned_decimal(*text);
    // The remainder is taken in 64 bits before the cast, so a huge number still gives a valid
    // table index: "12" gives 2.
    return v ? (int)(*v % WELCOME_ARTWORK_COUNT) : 0;
}

// ---- layout -------------------------------------------------------------------------------------

float reserved_controls_height(uint64_t pin_count) { return 30.0f * (float)pin_count + 16 + 32 + 178; }

// Paintings take the larger of the two scale ratios and fill the panel; other kinds take the
// smaller and stay inside their share. A 512 by 340 painting in an 1100 by 700 panel scales by
// about 2.15, from the width, and loses about 30 of its height to cropping.
PictureLayout picture_layout(ArtworkKind kind, float x0, float y0, float x1, float y1, float h_avail,
                             uint64_t picture_w, uint64_t picture_h, float reserved) {
    PictureLayout p;
    // Text arts have a picture size of 0 by 0; a minimum of 1 keeps the divisions below defined.
    float w = (float)std::max<uint64_t>(picture_w, 1), h = (float)std::max<uint64_t>(picture_h, 1);
    p.centre_x = (x0 + x1) / 2;
    if (kind == ArtworkKind::Painting) {
        p.scale = std::max({(x1 - x0) / w, (y1 - y0) / h, 0.0f});  // covers the panel, cropped
        p.centre_y = (y0 + y1) / 2;
    } else {
        // No space (a window shorter than its controls) is no picture, never a mirrored one.
        p.scale = std::max(std::min(0.62f * (x1 - x0) / w, 0.5f * h_avail / h), 0.0f);
        // The picture is at most half of h_avail high, so with its centre at 0.3 its top stays at
        // least 0.05 of h_avail below y0.
        p.centre_y = y0 + 0.3f * h_avail;
    }
    // With h_avail 700 and no pins, reserved is 226 and the smaller value is 406, from the 0.58
    // share. Five pins raise reserved to 376, and the controls then pull the space down to 312.
    p.space_above = std::max(std::min(0.58f * h_avail, h_avail - reserved - 12), 8.0f);
    return p;
}

// The limits take over below a height of about 212 and above about 941; 700 gives 238.
float painting_logo_size(float h_avail) { return std::clamp(0.34f * h_avail, 72.0f, 320.0f); }
// A logo size of 238 gives about 38; sizes under 100 or over 250 meet the limits.
float painting_name_size(float logo_size) { return std::clamp(0.16f * logo_size, 16.0f, 40.0f); }

// Unicode scalar values: every byte that does not continue a sequence.
static uint64_t scalar_count(std::string_view s) {
    // Continuation bytes have the top bits 10, so "◆", three bytes long, counts once.
    uint64_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// Sizes the font by whichever is tighter, height or width. For 14 lines of 22 characters, w_avail
// 1000, h_avail 600, reserved 226 and a block advance of 8, the budget is 334, by_height about
// 18.1 and by_width about 83.6, so the font size is 18.
TextArtLayout text_art_layout(std::span<const char* const> lines, float w_avail, float h_avail, float reserved,
                              float block_advance_16) {
    TextArtLayout l;
    l.line_count = lines.size();
    for (const char* line : lines) l.max_chars = std::max(l.max_chars, scalar_count(line));
    // A panel shorter than nothing has no space: its bounds stay ordered at zero.
    const float h = std::max(h_avail, 0.0f);
    // The text gets what the controls and a margin of 40 leave, but no less than a quarter of the
    // height even when the controls need that space.
    l.budget = std::clamp(h - reserved - 40, 0.25f * h, 0.62f * h);
    // Each line is counted as 1.32 times the font size. Without lines the division is skipped and
    // the upper size limit stands in.
    float by_height = l.line_count ? l.budget / (float)l.line_count / 1.32f : 64.0f;
    // max_chars starts at 1 and only grows, so an empty art doesn't divide by zero here.
    float by_width = 0.92f * w_avail / (float)l.max_chars / std::max(block_advance_16, 1.0f) * 16;
    // The minimum of 7 wins over both limits, so in a very small panel the text can exceed its
    // budget.
    l.font_size = std::round(std::clamp(std::min(by_height, by_width), 7.0f, 64.0f));
    // Signed arithmetic matters for an empty art: 0 + 1 - 2 is -1, which would wrap to a huge
    // value if unsigned. The next line turns it into 1, so text_art_t can always divide.
    int64_t d = (int64_t)l.line_count + (int64_t)l.max_chars - 2;
    l.diagonal = d >= 1 ? (float)d : 1.0f;
    return l;
}

float text_art_t(const TextArtLayout& layout, uint64_t r, uint64_t c) {
    return std::min(1.0f, (float)(r + c) / layout.diagonal);
}

// Taking 0.45 of the spare height instead of half puts the block slightly above the middle: 700 -
// 300 - 226 leaves 174, of which about 78 goes above.
float text_art_space_above(float h_avail, float text_height, float reserved) {
    return std::max(0.45f * (h_avail - text_height - reserved), 8.0f);
}

// Font sizes up to 26 get the minimum of 24; the largest, 64, would give 57.6 and is held at 56.
float text_art_gap(float font_size) { return std::clamp(0.9f * font_size, 24.0f, 56.0f); }
