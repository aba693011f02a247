// theme_colours.cpp: theme part reader, colour elements, the indexed palette and tints.
//
// Index:
//   defaults and the indexed palette
//   parse_theme_colours
//   parse_xml_colour
//   apply_tint (HSL, 32-bit float arithmetic)
#include "files/xlsx/read/theme_colours.h"

#include <cmath>

#include "files/package/ooxml_helpers.h"
#include "model/workbook.h"
#include "platform/utf8.h"

// ---- defaults ----

namespace {

// Turns colour descriptions from a workbook's XML into Rgba values. parse_theme_colours starts
// from the default twelve slots and overwrites those that the first clrScheme supplies. The array
// it returns is passed to parse_xml_colour, which resolves one colour element from a literal rgb
// value, a theme slot or the indexed palette; a theme colour also goes through apply_tint. Calls
// share nothing but constant tables, so the theme has to be parsed before the elements that refer
// to it.
constexpr Rgba hex_rgb(uint32_t v) { return Rgba{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), 255}; }

// Must keep the order of SLOT_NAMES, because an index found there by slot_of overwrites the entry
// filled from here. The styles reader also counts on slot 1 being dk1: a font colour equal to it
// is left unset.
constexpr uint32_t DEFAULT_THEME[12] = {0xFFFFFF, 0x000000, 0xEEECE1, 0x1F497D, 0x4F81BD, 0xC0504D,
                                        0x9BBB59, 0x8064A2, 0x4BACC6, 0xF79646, 0x0000FF, 0x800080};

const char* const SLOT_NAMES[12] = {"lt1",     "dk1",     "lt2",     "dk2",     "accent1", "accent2",
                                    "accent3", "accent4", "accent5", "accent6", "hlink",   "folHlink"};

// The default indexed colours of the file format (8..15 repeat 0..7).
constexpr uint32_t INDEXED[64] = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,
    0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080,
    0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF,
    0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF,
    0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696,
    0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333,
};

int slot_of(std::string_view local) {
    for (int i = 0; i < 12; ++i)
        if (local == SLOT_NAMES[i]) return i;
    return -1;
}

}  // namespace

ThemeColours default_theme_colours() {
    ThemeColours t;
    for (int i = 0; i < 12; ++i) t[size_t(i)] = hex_rgb(DEFAULT_THEME[i]);
    return t;
}

std::optional<Rgba> indexed_palette_colour(uint64_t index) {
    if (index >= 64) return std::nullopt;
    return hex_rgb(INDEXED[index]);
}

bool is_theme_slot_name(std::string_view local_name) { return slot_of(local_name) >= 0; }

// ---- theme part ----

ThemeColours parse_theme_colours(std::string_view text) {
    ThemeColours out = default_theme_colours();
    XmlReader r;
    xml_reader_init_buffer(r, text);
    bool in_scheme = false;
    int current = -1;
    for (;;) {
        XmlEvent ev = xml_next(r);
        if (ev == XmlEvent::Eof || ev == XmlEvent::Error) break;
        if (ev == XmlEvent::Text) continue;
        std::string_view local = xml_local_name(r.tag.name);
        // Slot names count only once clrScheme has opened, so elements ahead of it cannot change a
        // colour.
        if (!in_scheme) {
            if (ev == XmlEvent::Start && local == "clrScheme") in_scheme = true;
            continue;
        }
        if (ev == XmlEvent::End) {
            if (local == "clrScheme") break;
            // Leaving a slot clears it, otherwise a colour element between two slots would land in
            // the earlier one.
            if (is_theme_slot_name(local)) current = -1;
        } else if (ev == XmlEvent::Start) {
            int s = slot_of(local);
            if (s >= 0) current = s;
        } else if (ev == XmlEvent::Empty && current >= 0) {
            if (local == "srgbClr") {
                auto v = xml_attr_value(r.tag, "val");
                // An unreadable value keeps the slot current, so a later colour element inside it
                // can still fill it.
                if (auto c = v ? parse_hex_colour(*v) : std::nullopt) {
                    out[size_t(current)] = *c;
                    current = -1;
                }
            } else if (local == "sysClr") {
                auto v = xml_attr_value(r.tag, "lastClr");
                auto c = v ? parse_hex_colour(*v) : std::nullopt;
                out[size_t(current)] = c ? *c : Rgba{0, 0, 0, 255};
                current = -1;
            }
        }
    }
    return out;
}

// ---- colour elements ----

std::optional<Rgba> parse_xml_colour(const XmlStartTag& tag, const ThemeColours& theme) {
    // Values are gathered first and ranked afterwards, so the order of attributes does not matter:
    // auto wins over rgb, rgb over theme, theme over indexed.
    std::optional<std::string_view> rgb_value;
    bool automatic = false;
    float tint = 0;
    std::optional<uint64_t> theme_index, indexed;
    XmlAttrCursor c{tag.attrs};
    while (auto a = next_xml_attribute(c)) {
        if (!utf8_is_valid(a->value)) continue;
        if (a->key == "rgb") {
            rgb_value = a->value;
        } else if (a->key == "auto") {
            automatic = a->value == "1" || a->value == "true";
        } else if (a->key == "tint") {
            auto t = parse_float_text(a->value);
            // A tint that is no finite number would give no usable colour; it counts as none.
            tint = t && std::isfinite(*t) ? *t : 0.0f;
        } else if (a->key == "theme") {
            theme_index = parse_unsigned_text(a->value);
        } else if (a->key == "indexed") {
            indexed = parse_unsigned_text(a->value);
        }
    }
    if (automatic) return std::nullopt;
    // An rgb value that cannot be read does not fall back to theme or indexed.
    if (rgb_value) return parse_hex_colour(*rgb_value);
    if (theme_index) {
        // Compared at 64 bits, before the cast, so a huge number cannot wrap into a valid slot.
        if (*theme_index >= 12) return std::nullopt;
        return apply_tint(theme[size_t(*theme_index)], tint);
    }
    if (indexed) return indexed_palette_colour(*indexed);
    return std::nullopt;
}

// ---- tint ----

namespace {

uint8_t channel_byte(float v) {
    float x = std::round(v * 255.0f);
    // Both range checks come before the cast, since converting an out-of-range float to uint8_t is
    // undefined.
    if (!(x >= 0.0f)) return 0;  // NaN too
    if (x > 255.0f) return 255;
    return uint8_t(x);
}

// One RGB channel from HSL, with t the hue in turns. The caller shifts hue by at most a third, so
// one wrap is enough. The value climbs from p to q over the first sixth, stays at q until a half,
// then falls back to p at two thirds.
float hue_channel(float p, float q, float t) {
    if (t < 0.0f) t += 1.0f;
    if (t > 1.0f) t -= 1.0f;
    if (t < 1.0f / 6.0f) return p + (q - p) * 6.0f * t;
    if (t < 0.5f) return q;
    if (t < 2.0f / 3.0f) return p + (q - p) * (2.0f / 3.0f - t) * 6.0f;
    return p;
}

}  // namespace

Rgba apply_tint(Rgba colour, float tint) {
    const float eps = 1.1920929e-7f;
    // Skips the trip through HSL and its rounding, and is the one path that keeps the alpha passed
    // in.
    if (std::fabs(tint) < eps) return colour;
    float r = float(colour.r) / 255.0f, g = float(colour.g) / 255.0f, b = float(colour.b) / 255.0f;
    float mx = std::fmax(r, std::fmax(g, b));
    float mn = std::fmin(r, std::fmin(g, b));
    float l = (mx + mn) * 0.5f;
    float d = mx - mn;
    float h = 0, s = 0;
    // Greys keep zero hue and saturation; dividing by their d would be a division by zero.
    if (d >= eps) {
        s = d / (l > 0.5f ? 2.0f - mx - mn : mx + mn);
        float sixths;
        // Red sits at 0, green at 2 and blue at 4 sixths; adding 6 when g < b keeps the hue from
        // going negative.
        if (mx == r) sixths = (g - b) / d + (g < b ? 6.0f : 0.0f);
        else if (mx == g) sixths = (b - r) / d + 2.0f;
        else sixths = (r - g) / d + 4.0f;
        h = sixths / 6.0f;
    }
    // Darkening scales lightness towards 0, lightening moves it towards 1. White at tint -0.15
    // gives 0.85, so each channel is 217; black at 0.5 gives 0.5, so 128.
    float l2 = tint < 0 ? l * (1.0f + tint) : l * (1.0f - tint) + tint;
    // A tint beyond -1 or 1 would push lightness out of range.
    l2 = std::fmin(1.0f, std::fmax(0.0f, l2));
    if (s < eps) {
        uint8_t v = channel_byte(l2);
        return Rgba{v, v, v, 255};
    }
    // q and p are the highest and lowest channel values, and their mean is l2.
    float q = l2 < 0.5f ? l2 * (1.0f + s) : l2 + s - l2 * s;
    float p = 2.0f * l2 - q;
    return Rgba{channel_byte(hue_channel(p, q, h + 1.0f / 3.0f)), channel_byte(hue_channel(p, q, h)),
                channel_byte(hue_channel(p, q, h - 1.0f / 3.0f)), 255};
}
