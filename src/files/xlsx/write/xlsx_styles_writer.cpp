// xlsx_styles_writer.cpp: the interner and the styles part.
//
// Index:
//   CellFormatKeyHash, intern_cell_format
//   font and fill tables
//   write_styles_xml
#include "files/xlsx/write/xlsx_styles_writer.h"

#include <cstdio>

#include "files/package/ooxml_helpers.h"

// ---- interner ------------------------------------------------------------------------

static inline void hash_mix(size_t& h, uint64_t v) { h = (h ^ (size_t)v) * 0x100000001b3ull + (h >> 29); }

// Equal keys must hash alike, so this reads only values taken from the key. A custom code stands
// in for builtin_id here: keys that share a code but differ in the unused id land on the same
// hash, and telling them apart is left to key equality.
size_t CellFormatKeyHash::operator()(const CellFormatKey& k) const {
    size_t h = 0xcbf29ce484222325ull;
    hash_mix(h, k.custom_code ? std::hash<std::string>()(k.code) : k.builtin_id);
    // Bit 32 marks a colour as present. Black mixes in as 0x100000000 and no colour as 0, so the
    // two do not collide here. The fill below works the same way.
    hash_mix(h, k.text_colour ? (1ull << 32) | *k.text_colour : 0);
    hash_mix(h, k.fill_colour ? (1ull << 32) | *k.fill_colour : 0);
    // Packs the small fields into one word: size in bits 0 to 31, font id from 32, bold 48, italic
    // 49, alignment from 52, vertical from 56, wrap 60, strike 61, underline 62 and 63. The
    // uint32_t cast keeps a negative size from spreading sign bits over the rest. Underline has
    // just two bits, enough for the 0 to 2 that build_key stores.
    hash_mix(h, (uint64_t)(uint32_t)k.size | ((uint64_t)k.font_id << 32) | ((uint64_t)k.bold << 48) |
                    ((uint64_t)k.italic << 49) | ((uint64_t)k.alignment << 52) | ((uint64_t)k.vertical << 56) |
                    ((uint64_t)k.wrap << 60) | ((uint64_t)k.strike << 61) | ((uint64_t)k.underline << 62));
    // Sides without a line are skipped, so the side number goes in at bit 40; otherwise the same
    // line on the left and on the top would hash alike.
    for (int i = 0; i < 4; ++i)
        if (k.border_lines[i]) hash_mix(h, ((uint64_t)k.border_lines[i] << 32) | k.border_colours[i] | ((uint64_t)i << 40));
    return h;
}

// Gives the line number that indexes BORDER_LINE_NAMES, 0 for no line. BORDER_NONE wins even over
// a stored line name; a name from 1 to 13 comes next, and only then do style and width decide. A
// dashed side of width 2 gives 8 and one of width 1 gives 3; a side neither dashed nor double
// gives 1, 2 or 5 as it gets wider.
uint8_t border_line_of(const BorderSide& side) {
    if (side.style == BORDER_NONE) return 0;
    if (side.line_name > 0 && side.line_name < 14) return side.line_name;
    if (side.style == BORDER_DOUBLE) return 6;
    if (side.style == BORDER_DASHED) return side.width >= 2 ? 8 : 3;
    return side.width >= 3 ? 5 : side.width >= 2 ? 2 : 1;
}

CellFormatKey default_cell_format_key() { return CellFormatKey{}; }

// Returns the key's position in interner.keys, adding it on first sight. Positions never move
// here, because cells already written carry them as their s attribute. append_cell leaves that
// attribute out for id 0, so such a cell takes the first xf of the styles part.
uint32_t intern_cell_format(StyleInterner& interner, const CellFormatKey& key) {
    auto it = interner.index.find(key);
    if (it != interner.index.end()) return it->second;
    // The size is read before push_back, so it is the index the new key is about to get.
    uint32_t id = (uint32_t)interner.keys.size();
    interner.keys.push_back(key);
    interner.index.emplace(key, id);
    return id;
}

// ---- font and fill tables ---------------------------------------------------------------

static const char* const k_font_names[15] = {
    "Calibri", "Arial",      "Segoe UI",          "Aptos",  "Times New Roman",
    "Tahoma",  "Verdana",    "Courier New",       "Georgia", "Consolas",
    "Trebuchet MS", "Palatino Linotype", "Corbel", "Constantia", "Aptos Narrow",
};

// An id past the table falls back to entry 0, the font that id 0 names.
const char* font_family_name(uint16_t font_id) { return font_id < 15 ? k_font_names[font_id] : k_font_names[0]; }

// Both the equality and the positional initialisers in write_styles_xml depend on these members:
// reordering them changes what each initialiser sets, and a new one has to be filled there to tell
// fonts apart.
struct StyleFont {
    int32_t size;
    uint16_t font_id;
    bool bold, italic;
    std::optional<uint32_t> colour;
    bool strike = false;
    uint8_t underline = 0;
    friend bool operator==(const StyleFont&, const StyleFont&) = default;
};

// The four sides run left, right, top, bottom, as side_names writes them. Equality compares
// colours even where the line is 0, so the builder must clear those.
struct StyleBorder {
    uint8_t lines[4];
    uint32_t colours[4];
    friend bool operator==(const StyleBorder&, const StyleBorder&) = default;
};

struct StyleBorderHash {
    size_t operator()(const StyleBorder& b) const {
        size_t h = 0xcbf29ce484222325ull;
        // Every side is mixed in, empty or not, so its turn in the loop already marks its position
        // and no side number is needed.
        for (int i = 0; i < 4; ++i) hash_mix(h, ((uint64_t)b.lines[i] << 32) | b.colours[i]);
        return h;
    }
};

struct StyleFontHash {
    size_t operator()(const StyleFont& f) const {
        size_t h = 0xcbf29ce484222325ull;
        hash_mix(h, (uint64_t)(uint32_t)f.size | ((uint64_t)f.font_id << 32) | ((uint64_t)f.bold << 48) |
                        ((uint64_t)f.italic << 49) | ((uint64_t)f.strike << 50) | ((uint64_t)f.underline << 52));
        hash_mix(h, f.colour ? (1ull << 32) | *f.colour : 0);
        return h;
    }
};

// One cellXfs entry. font, fill and border are final indices into the written tables, with the
// fixed fills already counted in.
struct StyleXf {
    uint16_t num_fmt_id;
    uint32_t font, fill, border;
    uint8_t alignment, vertical;
    bool wrap;
};

// Writes eight hex digits, opaque alpha first: 0x00AB12 becomes FF00AB12. The mask keeps stray
// high bits from making the number longer.
static void append_rgb(std::string& out, uint32_t rgb) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "FF%06X", (unsigned)(rgb & 0xFFFFFF));
    out += buf;
}

// ---- write_styles_xml ---------------------------------------------------------------------

std::string write_styles_xml(const std::vector<CellFormatKey>& keys) {
    // Slot 0 of fonts and borders is seeded with the plain entry, since the base xf in
    // cellStyleXfs points at fontId 0 and borderId 0. Both are put in their index too, so plain
    // keys reuse them.
    std::vector<StyleFont> fonts{StyleFont{11, 0, false, false, std::nullopt}};
    std::vector<StyleBorder> borders{StyleBorder{}};
    std::unordered_map<StyleBorder, uint32_t, StyleBorderHash> border_index{{borders[0], 0}};
    std::unordered_map<StyleFont, uint32_t, StyleFontHash> font_index{{fonts[0], 0}};
    std::vector<uint32_t> fills;
    std::unordered_map<uint32_t, uint32_t> fill_index;
    // The pointers refer to the code strings inside keys, which stays unchanged until the function
    // returns.
    std::vector<std::pair<uint16_t, const std::string*>> custom;
    std::unordered_map<std::string, uint16_t> custom_index;
    std::vector<StyleXf> xfs;
    xfs.reserve(keys.size());

    // The tables are filled completely before any text is written, because each one is written
    // with its count in front.
    for (const CellFormatKey& k : keys) {
        StyleFont f{k.size, k.font_id, k.bold, k.italic, k.text_colour, k.strike, k.underline};
        auto fit = font_index.find(f);
        uint32_t font;
        if (fit != font_index.end()) font = fit->second;
        else {
            font = (uint32_t)fonts.size();
            fonts.push_back(f);
            font_index.emplace(f, font);
        }
        uint32_t fill = 0;
        if (k.fill_colour) {
            auto it = fill_index.find(*k.fill_colour);
            if (it != fill_index.end()) fill = it->second;
            else {
                // The two fixed fills, none and gray125, come first in the file, so the first
                // colour gets id 2 and the second 3.
                fill = (uint32_t)fills.size() + 2;
                fills.push_back(*k.fill_colour);
                fill_index.emplace(*k.fill_colour, fill);
            }
        }
        uint16_t num_fmt = k.builtin_id;
        if (k.custom_code) {
            auto it = custom_index.find(k.code);
            if (it != custom_index.end()) num_fmt = it->second;
            else {
                // Ids stop at 65535; later codes share the last one rather than wrap into built-in ids.
                num_fmt = (uint16_t)std::min<size_t>(164 + custom.size(), 65535);
                custom.emplace_back(num_fmt, &k.code);
                custom_index.emplace(k.code, num_fmt);
            }
        }
        StyleBorder b{};
        for (int i = 0; i < 4; ++i) {
            // A line number of 14 or more becomes no line, which bounds the later lookup in
            // BORDER_LINE_NAMES. Clearing the colour of an absent line lets keys that differ only
            // there share one border.
            b.lines[i] = k.border_lines[i] < 14 ? k.border_lines[i] : 0;
            b.colours[i] = b.lines[i] ? k.border_colours[i] & 0xFFFFFF : 0;
        }
        uint32_t border = 0;
        if (auto it = border_index.find(b); it != border_index.end()) border = it->second;
        else {
            border = (uint32_t)borders.size();
            borders.push_back(b);
            border_index.emplace(b, border);
        }
        // One xf is added per key, even if it equals an earlier one: its position must stay the id
        // that intern_cell_format gave out.
        xfs.push_back(StyleXf{num_fmt, font, fill, border, k.alignment, k.vertical, k.wrap});
    }

    std::string out;
    out.reserve(1024 + keys.size() * 96);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    // The schema fixes the order of the sections from here on: numFmts, fonts, fills, borders,
    // cellStyleXfs, cellXfs, cellStyles. With no custom codes numFmts is left out altogether.
    if (!custom.empty()) {
        out += "<numFmts count=\"" + std::to_string(custom.size()) + "\">";
        for (const auto& [id, code] : custom) {
            out += "<numFmt numFmtId=\"" + std::to_string(id) + "\" formatCode=\"";
            // Format codes can contain quotes or ampersands, which would break the attribute if
            // written raw.
            xml_escape_into(*code, out);
            out += "\"/>";
        }
        out += "</numFmts>";
    }
    out += "<fonts count=\"" + std::to_string(fonts.size()) + "\">";
    for (const StyleFont& f : fonts) {
        out += "<font><sz val=\"" + std::to_string(f.size) + "\"/>";
        if (f.bold) out += "<b/>";
        if (f.italic) out += "<i/>";
        if (f.strike) out += "<strike/>";
        if (f.underline == 1) out += "<u/>";
        if (f.underline == 2) out += "<u val=\"double\"/>";
        if (f.colour) {
            out += "<color rgb=\"";
            append_rgb(out, *f.colour);
            out += "\"/>";
        } else {
            // Text without its own colour refers to the theme instead of a fixed rgb value.
            out += "<color theme=\"1\"/>";
        }
        out += "<name val=\"";
        out += font_family_name(f.font_id);
        out += "\"/></font>";
    }
    out += "</fonts><fills count=\"" + std::to_string(fills.size() + 2) + "\">";
    out += "<fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill>";
    for (uint32_t rgb : fills) {
        // In a solid pattern the foreground colour is the one that fills the cell.
        out += "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"";
        append_rgb(out, rgb);
        out += "\"/><bgColor indexed=\"64\"/></patternFill></fill>";
    }
    out += "</fills><borders count=\"" + std::to_string(borders.size()) + "\">";
    static const char* const side_names[4] = {"left", "right", "top", "bottom"};
    for (const StyleBorder& b : borders) {
        out += "<border>";
        for (int i = 0; i < 4; ++i) {
            out += '<';
            out += side_names[i];
            // A side without a line still gets its empty element, and its colour is not written.
            if (!b.lines[i]) {
                out += "/>";
                continue;
            }
            out += " style=\"";
            out += BORDER_LINE_NAMES[b.lines[i]];
            out += "\"><color rgb=\"";
            append_rgb(out, b.colours[i]);
            out += "\"/></";
            out += side_names[i];
            out += '>';
        }
        out += "<diagonal/></border>";
    }
    out += "</borders>"
           "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>";
    out += "<cellXfs count=\"" + std::to_string(xfs.size()) + "\">";
    for (const StyleXf& x : xfs) {
        out += "<xf numFmtId=\"" + std::to_string(x.num_fmt_id) + "\" fontId=\"" + std::to_string(x.font) +
               "\" fillId=\"" + std::to_string(x.fill) + "\" borderId=\"" + std::to_string(x.border) + "\" xfId=\"0\"";
        // Index 0 is what the base xf already has, so the apply flags are set only for parts that
        // differ from it.
        if (x.num_fmt_id != 0) out += " applyNumberFormat=\"1\"";
        if (x.font != 0) out += " applyFont=\"1\"";
        if (x.fill != 0) out += " applyFill=\"1\"";
        if (x.border != 0) out += " applyBorder=\"1\"";
        // Any other value leaves the attribute out, so the reader's own default alignment holds.
        const char* horizontal = x.alignment == ALIGN_LEFT     ? "left"
                                 : x.alignment == ALIGN_CENTER ? "center"
                                 : x.alignment == ALIGN_RIGHT  ? "right"
                                                               : nullptr;
        const char* vertical = x.vertical == VALIGN_TOP      ? "top"
                               : x.vertical == VALIGN_CENTER ? "center"
                               : x.vertical == VALIGN_BOTTOM ? "bottom"
                                                             : nullptr;
        const bool aligned = horizontal || vertical || x.wrap;
        if (aligned) out += " applyAlignment=\"1\"";
        out += ">";
        if (aligned) {
            out += "<alignment";
            if (horizontal) {
                out += " horizontal=\"";
                out += horizontal;
                out += '"';
            }
            if (vertical) {
                out += " vertical=\"";
                out += vertical;
                out += '"';
            }
            if (x.wrap) out += " wrapText=\"1\"";
            out += "/>";
        }
        out += "</xf>";
    }
    // The Normal style names the single cellStyleXfs entry, the same one each xf above refers to
    // with xfId 0.
    out += "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
           "</styleSheet>";
    return out;
}
