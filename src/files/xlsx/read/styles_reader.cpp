// styles_reader.cpp: the styles part reader.
//
// Index:
//   small readers (unsigned, bool val, font names, border styles)
//   working lists
//   parse_styles_xml: the event loop, then the table
#include "files/xlsx/read/styles_reader.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "files/package/ooxml_helpers.h"
#include "formula/parse/tokens.h"
#include "model/format/number_format.h"
#include "model/intern_string.h"
#include "model/unsigned_text.h"

// ---- small readers ----

std::optional<uint64_t> parse_unsigned_raw(std::string_view s) {
    return parse_unsigned_decimal(s);
}

bool read_bool_val_attribute(const XmlStartTag& tag) {
    auto v = xml_attr_value(tag, "val");
    if (!v) return true;
    std::string s = ascii_lower(trim_unicode_space(*v));
    return !(s == "false" || s == "off" || s == "0");
}

float font_digit_width(std::optional<uint16_t> font_id, float size_px) {
    // Digit advance over the em, by font id: Calibri, Arial, Segoe UI, Aptos, Times,
    // Tahoma, Verdana, Courier, Georgia, Consolas, Trebuchet, Palatino, Corbel,
    // Constantia, Aptos Narrow.
    static const float ADVANCE[15] = {0.5068f, 0.5562f, 0.5586f, 0.5547f, 0.5f,    0.5459f, 0.6362f, 0.6001f,
                                      0.6143f, 0.5498f, 0.5249f, 0.5f,    0.5068f, 0.5498f, 0.4802f};
    float em = ADVANCE[font_id && *font_id < 15 ? *font_id : 0];
    if (!(size_px > 0) || !std::isfinite(size_px)) size_px = 14.666667f;
    return std::max(1.0f, std::floor(em * size_px));
}

std::optional<uint16_t> font_id_from_name(std::string_view name) {
    std::string n;
    for (char c : name) {
        if (c >= 'A' && c <= 'Z') n.push_back(char(c - 'A' + 'a'));
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) n.push_back(c);
    }
    static const struct {
        const char* name;
        uint16_t id;
    } table[] = {
        {"calibri", 0}, {"arial", 1}, {"segoe", 2}, {"segoeui", 2}, {"aptos", 3}, {"aptosdisplay", 3},
        {"times", 4}, {"timesnewroman", 4}, {"tahoma", 5}, {"verdana", 6}, {"courier", 7}, {"couriernew", 7},
        {"georgia", 8}, {"consolas", 9}, {"trebuchet", 10}, {"trebuchetms", 10}, {"palatino", 11},
        {"palatinolinotype", 11}, {"corbel", 12}, {"constantia", 13}, {"aptosnarrow", 14},
    };
    for (const auto& e : table)
        if (n == e.name) return e.id;
    return std::nullopt;
}

namespace {

struct BorderStyleRule {
    const char* style;
    uint8_t line;
    float width;
};

// Styles not listed ("thin" and unknown ones) are solid 1 px.
const BorderStyleRule BORDER_STYLES[] = {
    {"thick", BORDER_SOLID, 3.0f},         {"medium", BORDER_SOLID, 2.0f},
    {"double", BORDER_DOUBLE, 1.0f},       {"dotted", BORDER_DOTTED, 1.0f},
    {"hair", BORDER_DOTTED, 1.0f},
    {"dashed", BORDER_DASHED, 1.0f},       {"dashDot", BORDER_DASHED, 1.0f},
    {"dashDotDot", BORDER_DASHED, 1.0f},   {"slantDashDot", BORDER_DASHED, 1.0f},
    {"mediumDashed", BORDER_DASHED, 2.0f}, {"mediumDashDot", BORDER_DASHED, 2.0f},
    {"mediumDashDotDot", BORDER_DASHED, 2.0f},
};

// Built-in ids that stand for a code of their own (currency, parentheses, accounting,
// scientific, fractions, dates and times). 14 and 22 are the short date (and time) of
// the locale: "m/d/yyyy" in en-US, as the other programs show it there.
const struct {
    uint64_t id;
    const char* code;
} BUILTIN_CODES[] = {
    {5, "\"$\"#,##0_);(\"$\"#,##0)"},
    {6, "\"$\"#,##0_);[Red](\"$\"#,##0)"},
    {7, "\"$\"#,##0.00_);(\"$\"#,##0.00)"},
    {8, "\"$\"#,##0.00_);[Red](\"$\"#,##0.00)"},
    // Negatives in parentheses (38 and 40 in red) with the blank that lines them up,
    // and the accounting formats with their dash for zero.
    {37, "#,##0_);(#,##0)"},
    {38, "#,##0_);[Red](#,##0)"},
    {39, "#,##0.00_);(#,##0.00)"},
    {40, "#,##0.00_);[Red](#,##0.00)"},
    {41, "_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)"},
    {42, "_(\"$\"* #,##0_);_(\"$\"* (#,##0);_(\"$\"* \"-\"_);_(@_)"},
    {43, "_(* #,##0.00_);_(* (#,##0.00);_(* \"-\"??_);_(@_)"},
    {44, "_(\"$\"* #,##0.00_);_(\"$\"* (#,##0.00);_(\"$\"* \"-\"??_);_(@_)"},
    // Shown as Excel shows them: scientific, fractions, day-month and month-year
    // dates, twelve-hour times and seconds as the codes say.
    {11, "0.00E+00"},
    {12, "# ?/?"},
    {13, "# ??/??"},
    {14, "m/d/yyyy"},
    {15, "d-mmm-yy"},
    {16, "d-mmm"},
    {17, "mmm-yy"},
    {18, "h:mm AM/PM"},
    {19, "h:mm:ss AM/PM"},
    {20, "h:mm"},
    {21, "h:mm:ss"},
    {22, "m/d/yyyy h:mm"},
    {45, "mm:ss"},
    {46, "[h]:mm:ss"},
    {47, "mm:ss.0"},
    {48, "##0.0E+0"},
};

NumberFormat builtin_number_format(uint64_t id, std::vector<std::string>& codes) {
    switch (id) {
    case 1: return NumberFormat::number(false, false, false, false, 0);
    case 2: return NumberFormat::number(false, false, false, false, 2);
    case 3: return NumberFormat::number(true, false, false, false, 0);
    case 4: return NumberFormat::number(true, false, false, false, 2);
    case 9: return NumberFormat::number(false, true, false, false, 0);
    case 10: return NumberFormat::number(false, true, false, false, 2);
    case 49: return NumberFormat::text();
    default: break;
    }
    for (const auto& b : BUILTIN_CODES)
        if (b.id == id) return NumberFormat::custom(intern_string(codes, b.code));
    return NumberFormat::general();
}

// ---- working lists ----

struct StyleFont {
    std::optional<float> size;
    std::optional<uint16_t> font_id;
    std::optional<Rgba> colour;
    bool bold = false, italic = false, strike = false;
    uint8_t underline = 0;
};

struct CellBorders {
    BorderSide sides[4];  // left, right, top, bottom; absent by default
};

struct CellXfEntry {
    uint64_t font = 0, fill = 0, border = 0, num_fmt = 0;
    uint8_t horizontal = ALIGN_NONE, vertical = VALIGN_NONE;
    bool wrap = false;
};

int side_index(std::string_view local) {
    if (local == "left") return 0;
    if (local == "right") return 1;
    if (local == "top") return 2;
    if (local == "bottom") return 3;
    return -1;
}

int parse_border_side(const XmlStartTag& tag, int side, std::vector<CellBorders>& borders) {
    if (borders.empty()) return 4;
    BorderSide& s = borders.back().sides[side];
    auto style = xml_attr_value(tag, "style");
    if (!style || *style == "none") return side;
    s.style = BORDER_SOLID;
    s.width = 1.0f;
    s.line_name = 0;
    for (uint8_t i = 1; i < 14; ++i)
        if (*style == BORDER_LINE_NAMES[i]) s.line_name = i;
    for (const BorderStyleRule& r : BORDER_STYLES) {
        if (*style == r.style) {
            s.style = r.line;
            s.width = r.width;
            break;
        }
    }
    s.colour = Rgba{0, 0, 0, 255};
    return side;
}

uint64_t xf_id(const XmlStartTag& tag, std::string_view name) {
    auto v = xml_attr_value(tag, name);
    return v ? parse_unsigned_raw(*v).value_or(0) : 0;
}

void parse_font_child(std::string_view local, const XmlStartTag& tag, StyleFont& f, const ThemeColours& theme) {
    if (local == "b") {
        f.bold = read_bool_val_attribute(tag);
    } else if (local == "i") {
        f.italic = read_bool_val_attribute(tag);
    } else if (local == "strike") {
        f.strike = read_bool_val_attribute(tag);
    } else if (local == "u") {
        auto v = xml_attr_value(tag, "val");
        if (!v) f.underline = 1;
        else if (*v == "0" || *v == "none" || *v == "false") f.underline = 0;
        else if (*v == "double" || *v == "doubleAccounting") f.underline = 2;
        else f.underline = 1;
    } else if (local == "sz") {
        auto v = xml_attr_value(tag, "val");
        // Read as written: blanks around the number make it unreadable.
        if (v && trim_unicode_space(*v).size() == v->size()) {
            auto pt = parse_float_text(*v);
            // A size that is not a finite number cannot be drawn; it leaves the size unset.
            if (pt && std::isfinite(*pt)) f.size = *pt * 1.3333334f;
        }
    } else if (local == "name") {
        if (auto v = xml_attr_value(tag, "val")) f.font_id = font_id_from_name(*v).value_or(1);
    } else if (local == "color") {
        auto c = parse_xml_colour(tag, theme);
        if (c && !(*c == theme[1])) f.colour = c;
        else f.colour.reset();
    }
}

}  // namespace

std::optional<uint16_t> builtin_format_id(std::string_view code) {
    for (const auto& b : BUILTIN_CODES)
        if ((b.id >= 11 && b.id <= 22) || (b.id >= 37 && b.id <= 48 && b.id != 42 && b.id != 44))
            if (code == b.code) return uint16_t(b.id);
    return std::nullopt;
}

// ---- the reader ----

StylesTable parse_styles_xml(std::string_view text, const ThemeColours& theme) {
    StylesTable out;
    std::unordered_map<uint64_t, NumberFormat> num_fmts;
    std::vector<StyleFont> fonts;
    std::vector<std::optional<Rgba>> fills;
    std::vector<CellBorders> borders;
    std::vector<CellXfEntry> xfs;
    bool in_num_fmts = false, in_fonts = false, in_fills = false, solid = false, in_borders = false, in_xfs = false;
    int side = 4;
    bool xf_kept = false;  // the current xf has an entry

    XmlReader r;
    xml_reader_init_buffer(r, text);
    for (;;) {
        XmlEvent ev = xml_next(r);
        if (ev == XmlEvent::Eof || ev == XmlEvent::Error) break;
        if (ev == XmlEvent::Text) continue;
        std::string_view local = xml_local_name(r.tag.name);
        if (ev == XmlEvent::End) {
            if (local == "numFmts") in_num_fmts = false;
            else if (local == "fonts") in_fonts = false;
            else if (local == "fills") in_fills = false;
            else if (local == "patternFill") solid = false;
            else if (local == "borders") in_borders = false;
            else if (local == "cellXfs") in_xfs = false;
            else if (in_borders && side_index(local) >= 0) side = 4;
            continue;
        }
        const bool start = ev == XmlEvent::Start;
        const XmlStartTag& tag = r.tag;
        if (start) {
            if (local == "numFmts") { in_num_fmts = true; continue; }
            if (local == "fonts") { in_fonts = true; continue; }
            if (local == "fills") { in_fills = true; continue; }
            if (local == "borders") { in_borders = true; continue; }
            if (local == "cellXfs") { in_xfs = true; continue; }
        }
        if (in_num_fmts && local == "numFmt") {
            auto id = xml_attr_value(tag, "numFmtId");
            auto code = xml_qualified_attr_value(tag, "formatCode");
            auto n = id ? parse_unsigned_raw(*id) : std::nullopt;
            // The program's own dates are saved with this code and come back as its own format.
            if (n && code)
                num_fmts[*n] = *code == OWN_DATE_CODE        ? NumberFormat::datetime(DATETIME_DATE)
                               : *code == OWN_DATE_TIME_CODE ? NumberFormat::datetime(DATETIME_DATE_TIME)
                                                             : classify_format_code(*code, out.format_codes);
        }
        if (in_fonts) {
            if (local == "font") fonts.emplace_back();
            else if (!fonts.empty()) parse_font_child(local, tag, fonts.back(), theme);
        }
        if (in_fills) {
            if (local == "fill") {
                fills.emplace_back();
                solid = false;
            } else if (local == "patternFill") {
                auto t = xml_attr_value(tag, "patternType");
                solid = t && *t == "solid";
            } else if (local == "fgColor" && !start && solid && !fills.empty()) {
                if (auto c = parse_xml_colour(tag, theme)) fills.back() = c;
            }
        }
        if (in_borders) {
            if (local == "border") {
                borders.emplace_back();
                side = 4;
            } else if (int si = side_index(local); si >= 0) {
                int got = parse_border_side(tag, si, borders);
                if (start) side = got;
            } else if (local == "color" && !in_fonts && side != 4 && !borders.empty()) {
                auto c = parse_xml_colour(tag, theme);
                BorderSide& s = borders.back().sides[side];
                if (c && s.style != BORDER_NONE) s.colour = *c;
            }
        }
        if (in_xfs) {
            if (local == "xf") {
                // Style indices are 16 bits: later formats can never be used, and a crafted
                // part of millions of tiny xf elements would otherwise fill memory.
                xf_kept = xfs.size() <= UINT16_MAX;
                if (!xf_kept) continue;
                CellXfEntry e;
                e.font = xf_id(tag, "fontId");
                e.fill = xf_id(tag, "fillId");
                e.border = xf_id(tag, "borderId");
                e.num_fmt = xf_id(tag, "numFmtId");
                xfs.push_back(e);
            } else if (local == "alignment" && !xfs.empty() && xf_kept) {
                CellXfEntry& e = xfs.back();
                auto h = xml_attr_value(tag, "horizontal");
                e.horizontal = !h ? ALIGN_NONE
                               : *h == "left" ? ALIGN_LEFT
                               : (*h == "center" || *h == "centerContinuous") ? ALIGN_CENTER
                               : *h == "right" ? ALIGN_RIGHT
                                               : ALIGN_NONE;
                auto v = xml_attr_value(tag, "vertical");
                e.vertical = !v ? VALIGN_NONE
                             : *v == "top" ? VALIGN_TOP
                             : *v == "center" ? VALIGN_CENTER
                             : *v == "bottom" ? VALIGN_BOTTOM
                                              : VALIGN_NONE;
                auto w = xml_attr_value(tag, "wrapText");
                e.wrap = w && xml_flag_true(*w);
            }
        }
    }

    if (!fonts.empty()) out.digit_width = font_digit_width(fonts[0].font_id, fonts[0].size.value_or(14.666667f));
    out.cell_formats.reserve(xfs.size());
    for (const CellXfEntry& e : xfs) {
        CellFormat f;
        if (e.font < fonts.size()) {
            const StyleFont& sf = fonts[e.font];
            f.font_size = sf.size;
            f.font_id = sf.font_id;
            f.text_colour = sf.colour;
            f.bold = sf.bold;
            f.italic = sf.italic;
            f.strikethrough = sf.strike;
            f.underline = sf.underline;
        }
        auto it = num_fmts.find(e.num_fmt);
        f.number_format = it != num_fmts.end() ? it->second : builtin_number_format(e.num_fmt, out.format_codes);
        if (e.fill < fills.size()) f.fill_colour = fills[e.fill];
        if (e.border < borders.size())
            for (int s = 0; s < 4; ++s) f.borders[s] = borders[e.border].sides[s];
        f.align = e.horizontal;
        f.vertical_align = e.vertical;
        f.wrap_text = e.wrap;
        out.cell_formats.push_back(f);
    }
    return out;
}
