// The welcome screen's artwork table, its gradients, the artwork index setting
// and the layout arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "app/welcome_artworks.h"

// Each picture is a pair of symbols, its first byte and the byte past its last. The arrays have no
// length here, so the size can only be had by subtracting the two addresses. C linkage keeps the
// names unmangled.
extern "C" const uint8_t welcome_emblem_rgba[], welcome_emblem_rgba_end[], welcome_carthage_rgba[],
    welcome_carthage_rgba_end[], welcome_great_wave_rgba[], welcome_great_wave_rgba_end[],
    welcome_starry_night_rgba[], welcome_starry_night_rgba_end[], welcome_sunrise_rgba[], welcome_sunrise_rgba_end[];

namespace {

// Counts UTF-8 characters by skipping continuation bytes, those whose top two bits are 10. A
// three-byte block character thus adds 1, where size() would add 3. The text must be valid UTF-8
// for the count to mean anything.
uint64_t scalars(const std::string& s) {
    uint64_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// One character of three bytes, which is why the banner test cuts its prefix at 8 * 3 + 3 bytes
// and not at 9.
const std::string BLOCK = "\xE2\x96\x88";

}  // namespace

TEST(WelcomeArtworks, TheTenEntries) {
    // A zero in chars leaves the exact width open, so only equal width among the lines is checked.
    // A zero in width means that the entry must have no picture.
    struct Row {
        const char* name;
        ArtworkKind kind;
        uint64_t lines, chars, width, height;
    };
    const Row rows[] = {
        {"Synthwave \xE2\x97\x86", ArtworkKind::TextArt, 13, 0, 0, 0},
        {"Jungle \xE2\x97\x86", ArtworkKind::TextArt, 15, 38, 0, 0},
        {"Neovim \xE2\x97\x86", ArtworkKind::TextAndPicture, 12, 37, 444, 288},
        {" \xC2\xB7 Carthage", ArtworkKind::Painting, 0, 0, 512, 340},
        {" \xC2\xB7 Great Wave", ArtworkKind::Painting, 0, 0, 512, 344},
        {" \xC2\xB7 Starry Night", ArtworkKind::Painting, 0, 0, 512, 406},
        {" \xC2\xB7 Sunrise", ArtworkKind::Painting, 0, 0, 512, 398},
        {"Invader \xE2\x97\x86", ArtworkKind::TextArt, 14, 22, 0, 0},
        {"Summit \xE2\x97\x86", ArtworkKind::TextArt, 14, 40, 0, 0},
        {"Constellation \xE2\x97\x86", ArtworkKind::TextArt, 12, 30, 0, 0},
    };
    // Rows and artworks are paired by position. An artwork added to the table needs a row at the
    // same index here, and the range 3 to 6 below must still cover exactly the paintings.
    for (int i = 0; i < WELCOME_ARTWORK_COUNT; i++) {
        const WelcomeArtwork& a = WELCOME_ARTWORKS[i];
        const Row& r = rows[i];
        SCOPED_TRACE(a.name);
        std::string name = a.name;
        if (i >= 3 && i <= 6) {
            // The full name must be longer than the expected ending. This demands some text before
            // the title, and it keeps the subtraction in the next check from wrapping below zero.
            ASSERT_GT(name.size(), std::strlen(r.name));
            EXPECT_EQ(name.substr(name.size() - std::strlen(r.name)), r.name) << "a painter's name, then the title";
        } else {
            EXPECT_EQ(name, r.name);
        }
        EXPECT_EQ(a.kind, r.kind);
        EXPECT_EQ(a.lines.size(), r.lines);
        for (const char* line : a.lines) {
            // The first line sets the width for the rest. A painting has no lines, so the loop
            // body does not run and lines[0] is not touched.
            EXPECT_EQ(scalars(line), scalars(a.lines[0])) << "padded to one width: " << line;
            if (r.chars) {
                EXPECT_EQ(scalars(line), r.chars);
            }
        }
        EXPECT_EQ(a.width, r.width);
        EXPECT_EQ(a.height, r.height);
        EXPECT_EQ(a.picture != nullptr, r.width != 0);
        // A fatal check, because front() and back() below need at least one stop.
        ASSERT_FALSE(a.stops.empty());
        // Equal neighbours are allowed, so two stops may share a position; only a step backwards
        // fails. With the ends fixed at 0 and 1, each t in that range lies between stops.
        for (size_t s = 1; s < a.stops.size(); s++) EXPECT_LE(a.stops[s - 1].position, a.stops[s].position);
        EXPECT_EQ(a.stops.front().position, 0.0f);
        EXPECT_EQ(a.stops.back().position, 1.0f);
    }
}

// Each built-in file holds exactly width × height RGBA pixels, and none is blank.
TEST(WelcomeArtworks, PicturesHoldTheirSize) {
    // The ends stand in the order in which the pictures occur in the artwork table. The emblem
    // comes first because the entry with text and picture precedes the paintings.
    const uint8_t* ends[] = {welcome_emblem_rgba_end, welcome_carthage_rgba_end, welcome_great_wave_rgba_end,
                             welcome_starry_night_rgba_end, welcome_sunrise_rgba_end};
    int e = 0;
    for (const WelcomeArtwork& a : WELCOME_ARTWORKS) {
        if (!a.picture) continue;
        SCOPED_TRACE(a.name);
        // Stops the test before ends is read past its fifth element, should the table gain a
        // picture.
        ASSERT_LT(e, 5);
        // Four bytes make a pixel: 512 × 340 needs 696320 bytes. The index e moves on only here,
        // so entries without a picture do not use up an end.
        EXPECT_EQ((uint64_t)(ends[e++] - a.picture), a.width * a.height * 4);
        uint64_t opaque = 0, distinct_red = 0;
        bool seen[256] = {};
        // Alpha is the fourth byte of a pixel and red the first. The seen table makes each red
        // value count once, however many pixels have it.
        for (uint64_t p = 0; p < a.width * a.height; p++) {
            opaque += a.picture[p * 4 + 3] == 255;
            if (!seen[a.picture[p * 4]]) seen[a.picture[p * 4]] = true, distinct_red++;
        }
        EXPECT_GT(distinct_red, 10u) << "a picture, not a flat fill";
        if (a.kind == ArtworkKind::Painting) {
            EXPECT_EQ(opaque, a.width * a.height) << "paintings are opaque";
        }
    }
    // Catches a picture missing from the table, which would leave an end unused without failing
    // any check in the loop.
    EXPECT_EQ(e, 5);
}

// TESSAR over OLUNE in six-row block capitals with the double-line shadow.
TEST(WelcomeArtworks, TheBanner) {
    const WelcomeArtwork& a = WELCOME_ARTWORKS[0];
    ASSERT_EQ(a.lines.size(), 13u);
    const std::string allowed[] = {BLOCK, "\xE2\x95\x97", "\xE2\x95\x91", "\xE2\x95\x94", "\xE2\x95\x90",
                                   "\xE2\x95\x9D", "\xE2\x95\x9A", " "};
    for (size_t r = 0; r < 13; r++) {
        std::string line = a.lines[r];
        for (size_t i = 0; i < line.size();) {
            // The permitted characters are the one-byte space and three-byte drawing characters. A
            // character of any other length is cut at the wrong place, and the piece then fails
            // the lookup below.
            size_t len = (unsigned char)line[i] < 0x80 ? 1 : 3;
            std::string ch = line.substr(i, len);
            EXPECT_NE(std::find(std::begin(allowed), std::end(allowed), ch), std::end(allowed)) << r << ": " << line;
            i += len;
        }
        // Thirteen rows are six for the upper word, this blank one at index 6, and six for the
        // lower word.
        if (r == 6) {
            EXPECT_EQ(line.find_first_not_of(' '), std::string::npos) << "the empty line";
        }
        if (r > 6) {
            EXPECT_EQ(line.substr(0, 8), "        ") << "the lower word is indented";
        }
    }
    // The top row of T: eight blocks and the shadow's corner.
    EXPECT_EQ(std::string(a.lines[0]).substr(0, 8 * 3 + 3), BLOCK + BLOCK + BLOCK + BLOCK + BLOCK + BLOCK + BLOCK +
                                                                BLOCK + "\xE2\x95\x97");
    // Six letters above, five below: each word's first letter starts a row of blocks.
    EXPECT_EQ(scalars(a.lines[0]), scalars(a.lines[12]));
}

// Between two stops each channel is blended linearly. At t = 0.14, halfway from the stop at 0 to
// the one at 0.28, red is 196 − 72 × 0.5 = 160 and green is 174 − 97 × 0.5 = 125.5, which becomes
// 126.
TEST(WelcomeArtworks, GradientColourAt) {
    std::span<const GradientStop> synthwave = WELCOME_ARTWORKS[0].stops;
    struct Case {
        float t;
        Rgba want;
    };
    const Case cases[] = {
        {0.28f, {124, 77, 255, 255}},   // a stop exactly
        {-1.0f, {196, 174, 255, 255}},  // clamped: the first stop
        {2.0f, {255, 200, 75, 255}},    // the last
        {0.14f, {160, 126, 255, 255}},  // halfway, 125.5 rounded away from zero
        {1.0f, {255, 200, 75, 255}},
        {0.90f, {255, 161, 84, 255}},   // 122 + 78 × 0.5 = 161, 92 − 17 × 0.5 = 83.5 → 84
    };
    for (const Case& c : cases) {
        Rgba got = gradient_colour_at(synthwave, c.t);
        EXPECT_EQ(got, c.want) << c.t << " gave " << int(got.r) << "," << int(got.g) << "," << int(got.b);
    }
    // With a single stop there is no neighbour to blend with, so t = 0.9 gives the colour of the
    // stop at 0.5.
    const GradientStop one[] = {{0.5f, 10, 20, 30}};
    EXPECT_EQ(gradient_colour_at(one, 0.9f), (Rgba{10, 20, 30, 255})) << "one stop: its colour everywhere";
}

// A whole decimal number, with an optional plus sign, is reduced modulo the ten artworks: 13 gives
// 3. Text with a minus sign, a space or no digits gives 0. The largest unsigned 64-bit number
// still counts and gives 5; the 25-digit one also ends in 5 but no longer fits, so it gives 0.
TEST(WelcomeArtworks, IndexOfTheSetting) {
    struct Case {
        std::optional<std::string> text;
        int want;
    };
    const Case cases[] = {
        {"13", 3}, {"+4", 4}, {"-1", 0}, {"abc", 0}, {"", 0}, {"1234567890123456789012345", 0},
        {"+", 0},  {" 4", 0}, {"4 ", 0}, {std::nullopt, 0}, {"18446744073709551615", 5}, {"9", 9},
    };
    for (const Case& c : cases) EXPECT_EQ(artwork_index_of_setting(c.text), c.want) << (c.text ? *c.text : "(unset)");
}

TEST(WelcomeArtworks, PictureLayout) {
    // The controls take 226 without pins, and three pins add 3 × 30 = 90 to make 316.
    EXPECT_EQ(reserved_controls_height(0), 226);
    EXPECT_EQ(reserved_controls_height(3), 316) << "30 a pin";
    // A painting on a panel much wider than tall covers it: full width, cropped top and bottom.
    PictureLayout wide = picture_layout(ArtworkKind::Painting, 0, 100, 2000, 500, 384, 512, 340, 226);
    // The panel runs from y = 100 to y = 500, so it is 400 high with its middle at 300. Filling
    // the width needs a scale of 2000 / 512 = 3.90625, which makes the picture about 1328 high.
    EXPECT_FLOAT_EQ(wide.scale * 512, 2000);
    EXPECT_GT(wide.scale * 340, 400) << "cropped, not letter-boxed";
    EXPECT_FLOAT_EQ(wide.centre_y, 300);
    // A tall one: full height, cropped at the sides.
    PictureLayout tall = picture_layout(ArtworkKind::Painting, 0, 0, 300, 900, 884, 512, 340, 226);
    EXPECT_FLOAT_EQ(tall.scale * 340, 900);
    EXPECT_GT(tall.scale * 512, 300);
    // The small picture: the smaller of 0.62 of the width and half the height, centred at 0.3 H.
    PictureLayout small = picture_layout(ArtworkKind::TextAndPicture, 0, 0, 1000, 800, 784, 444, 288, 226);
    // The width allows 620 / 444 ≈ 1.40 and the height 392 / 288 ≈ 1.36, so the height decides
    // here.
    EXPECT_FLOAT_EQ(small.scale, std::min(620.0f / 444, 392.0f / 288));
    EXPECT_FLOAT_EQ(small.centre_x, 500);
    EXPECT_FLOAT_EQ(small.centre_y, 0.3f * 784);
    // A window shorter than its controls (negative H) or a panel of no size: never a mirrored picture.
    for (float h : {-500.0f, -1.0f, 0.0f})
        for (ArtworkKind kind : {ArtworkKind::Painting, ArtworkKind::TextAndPicture}) {
            PictureLayout p = picture_layout(kind, 0, 0, 1000, h, h, 444, 288, 226);
            EXPECT_GE(p.scale, 0) << h;
            EXPECT_GE(p.space_above, 8) << h;
        }
    // The space above the controls: 0.58 H, less when the controls need it, never below 8.
    EXPECT_FLOAT_EQ(small.space_above, std::min(0.58f * 784, 784.0f - 226 - 12));
    // Starts above any real value so that the first round passes. Up to the last round the reserve
    // grows to 226 + 30 × 30 = 1126, more than the 684 available, and the space ends at its floor
    // of 8.
    float before = 1e9f;
    for (uint64_t pins = 0; pins <= 30; pins += 5) {
        PictureLayout p = picture_layout(ArtworkKind::Painting, 0, 0, 1000, 700, 684, 512, 340,
                                         reserved_controls_height(pins));
        EXPECT_LE(p.space_above, before) << pins << " pins";
        EXPECT_GE(p.space_above, 8) << pins << " pins";
        before = p.space_above;
    }
    // Both ends of each range: 100 is too little for a logo above 72, and 2000 is held at 320.
    // Those two logo sizes then give the smallest and largest name size.
    EXPECT_FLOAT_EQ(painting_logo_size(100), 72);
    EXPECT_FLOAT_EQ(painting_logo_size(2000), 320);
    EXPECT_FLOAT_EQ(painting_name_size(72), 16);
    EXPECT_FLOAT_EQ(painting_name_size(320), 40);
}

TEST(WelcomeArtworks, TextArtLayout) {
    std::span<const char* const> banner = WELCOME_ARTWORKS[0].lines;
    // g16 of a typical monospace face: 9.6 points.
    TextArtLayout tiny = text_art_layout(banner, 1200, 60, 226, 9.6f);
    EXPECT_EQ(tiny.font_size, 7) << "a very short panel: never below 7";
    // Heights down to below nothing (the window shorter than its controls): the budget stays
    // within the panel and the size within its bounds.
    for (float h : {-1000.0f, -40.0f, -0.5f, 0.0f, 10.0f, 60.0f, 300.0f}) {
        TextArtLayout l = text_art_layout(banner, 1200, h, 226, 9.6f);
        EXPECT_GE(l.budget, 0) << h;
        EXPECT_LE(l.budget, std::max(h, 0.0f)) << h;
        EXPECT_EQ(l.font_size, 7) << h;
    }
    EXPECT_FLOAT_EQ(text_art_layout(banner, 1200, 800, 226, 9.6f).budget, 496);
    TextArtLayout huge = text_art_layout(banner, 20000, 20000, 226, 9.6f);
    EXPECT_EQ(huge.font_size, 64) << "never above 64";
    // The width allows only 0.92 × 200 / 52 / 9.6 × 16 ≈ 5.9, which the lower bound raises to 7.
    TextArtLayout narrow = text_art_layout(banner, 200, 2000, 226, 9.6f);
    EXPECT_EQ(narrow.font_size, 7) << "sized by the width";
    // 1200 × 800: B = clamp(800 − 226 − 40, 200, 496) = 496; S_h = 496 / 13 / 1.32 = 28.9;
    // S_w = 0.92 × 1200 / 52 / 9.6 × 16 = 35.4: 29.
    TextArtLayout mid = text_art_layout(banner, 1200, 800, 226, 9.6f);
    EXPECT_EQ(mid.line_count, 13u);
    EXPECT_EQ(mid.max_chars, 52u);
    EXPECT_EQ(mid.font_size, 29);
    // The number of steps from the top-left to the bottom-right character, 63. text_art_t divides
    // row plus column by it, so row 6, column 20 lies at 26 / 63.
    EXPECT_EQ(mid.diagonal, 13 + 52 - 2);
    EXPECT_EQ(text_art_t(mid, 0, 0), 0);
    EXPECT_EQ(text_art_t(mid, 12, 51), 1) << "the bottom-right corner";
    EXPECT_FLOAT_EQ(text_art_t(mid, 6, 20), 26.0f / 63);
    // More pins shrink the art: each adds 30 to C.
    float last = 1e9f;
    // Equality is allowed because the first pin changes nothing: 800 − 256 − 40 = 504 is still
    // capped at 496. With seven pins the budget is 800 − 436 − 40 = 324, and 324 / 13 / 1.32 ≈
    // 18.9 is well under 29, so the strict check after the loop holds.
    for (uint64_t pins = 0; pins < 8; pins++) {
        float s = text_art_layout(banner, 1200, 800, reserved_controls_height(pins), 9.6f).font_size;
        EXPECT_LE(s, last);
        last = s;
    }
    EXPECT_LT(last, mid.font_size);
    // The art takes 300 and the controls 226 of the 800, and 0.45 of the remaining 274 goes above.
    // In the next check the remainder is negative.
    EXPECT_FLOAT_EQ(text_art_space_above(800, 300, 226), 0.45f * 274);
    EXPECT_FLOAT_EQ(text_art_space_above(400, 300, 526), 8) << "never below 8";
    // The gap follows the font size between two bounds: 40 gives 36, while 7 and 64 meet the floor
    // of 24 and the ceiling of 56.
    EXPECT_FLOAT_EQ(text_art_gap(7), 24);
    EXPECT_FLOAT_EQ(text_art_gap(40), 36);
    EXPECT_FLOAT_EQ(text_art_gap(64), 56);
    const char* const one[] = {"x"};
    // One line of one character would give 1 + 1 − 2 = 0, and text_art_t divides by this value.
    EXPECT_EQ(text_art_layout(one, 500, 500, 226, 9.6f).diagonal, 1) << "a single character: D = 1";
}
