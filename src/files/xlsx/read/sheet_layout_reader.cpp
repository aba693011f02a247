// sheet_layout_reader.cpp: column, row, merge, view and cell-style layout of a worksheet.
//
// Index:
//   number and flag readers
//   element handlers (sheetFormatPr, col, row, c, mergeCell)
//   parse_sheet_visuals
#include "files/xlsx/read/sheet_layout_reader.h"

#include <algorithm>
#include <cmath>

#include "files/package/ooxml_helpers.h"
#include "files/xlsx/read/styles_reader.h"
#include "formula/parse/tokens.h"
#include "platform/utf8.h"

namespace {

// ---- readers ----

// What xml_attr_value gives for each of several names, in one walk over the tag: the
// first attribute of that key, none when its value is not UTF-8. Names are distinct.
template <size_t N>
void attr_values(const XmlStartTag& t, const std::string_view (&names)[N], std::optional<std::string_view> (&out)[N]) {
    bool seen[N] = {};
    size_t left = N;
    XmlAttrCursor c{t.attrs};
    while (left > 0) {
        std::optional<XmlAttribute> a = next_xml_attribute(c);
        if (!a) break;
        for (size_t i = 0; i < N; ++i) {
            if (seen[i] || a->key != names[i]) continue;
            seen[i] = true;
            --left;
            if (utf8_is_valid(a->value)) out[i] = a->value;
            break;
        }
    }
}

std::optional<uint64_t> unsigned_of(std::optional<std::string_view> v) {
    if (!v) return std::nullopt;
    // Plain digits, as nearly every row and style number is: what parse_unsigned_text gives.
    if (!v->empty() && v->size() <= 18) {
        uint64_t n = 0;
        size_t i = 0;
        for (; i < v->size() && (*v)[i] >= '0' && (*v)[i] <= '9'; ++i) n = n * 10 + uint64_t((*v)[i] - '0');
        if (i == v->size()) return n;
    }
    return parse_unsigned_text(*v);
}

// Finite values only: a width or height of inf or nan has no pixel size.
std::optional<float> real_of(std::optional<std::string_view> v) {
    auto f = v ? parse_float_text(*v) : std::nullopt;
    if (f && !std::isfinite(*f)) return std::nullopt;
    return f;
}

bool flag_of(std::optional<std::string_view> v) {
    if (!v) return false;
    auto u = xml_unescape(*v);
    return u && xml_flag_true(*u);
}

uint8_t outline_level_of(std::optional<std::string_view> v) {
    if (!v) return 0;
    auto u = xml_unescape(*v);
    return u ? parse_outline_level(*u).value_or(0) : 0;
}

std::optional<uint64_t> attr_unsigned(const XmlStartTag& t, std::string_view name) {
    return unsigned_of(xml_attr_value(t, name));
}
std::optional<float> attr_real(const XmlStartTag& t, std::string_view name) { return real_of(xml_attr_value(t, name)); }
bool attr_flag(const XmlStartTag& t, std::string_view name) { return flag_of(xml_attr_value(t, name)); }
uint8_t attr_outline_level(const XmlStartTag& t) { return outline_level_of(xml_attr_value(t, "outlineLevel")); }

// round() with halves away from zero, kept in the float domain; pixel sizes stay far
// below the float's exact-integer range, and negative sizes are kept as the file gives them.
float round_px(float v) { return std::round(v); }

// ---- handlers ----

// A width in characters of the default font's widest digit `mdw`, as pixels: Excel's
// rule, truncated to whole pixels (8.43 characters of Calibri 11, width 9.140625 as
// stored, are 64 px).
float column_width_px(float width, float mdw) {
    if (!(width > 0)) return round_px(width * mdw);
    return std::trunc((256.0f * width + std::trunc(128.0f / mdw)) / 256.0f * mdw);
}

void read_sheet_format(const XmlStartTag& t, SheetLayout& l, float mdw) {
    if (auto w = attr_real(t, "defaultColWidth")) l.default_column_width = column_width_px(*w, mdw);
    if (auto h = attr_real(t, "defaultRowHeight")) l.default_row_height = round_px(1.3333334f * *h);
    if (l.default_column_width == 0) {
        if (auto b = attr_real(t, "baseColWidth")) l.default_column_width = std::ceil((mdw * *b + 5.0f) * 0.125f) * 8.0f;
    }
}

// A file may repeat a wide col any number of times: once the lists pass two entries
// per column they are cut back to one per column (the last one, as applying them gives).
void compact_column_lists(SheetLayout& l) {
    if (l.hidden_columns.size() > 2 * WORKSHEET_COLUMNS) {
        std::sort(l.hidden_columns.begin(), l.hidden_columns.end());
        l.hidden_columns.erase(std::unique(l.hidden_columns.begin(), l.hidden_columns.end()), l.hidden_columns.end());
    }
    auto& levels = l.column_outline_levels;
    if (levels.size() > 2 * WORKSHEET_COLUMNS) {
        std::vector<bool> seen(WORKSHEET_COLUMNS);
        size_t keep = levels.size();
        for (size_t i = levels.size(); i-- > 0;) {
            if (seen[levels[i].first]) continue;
            seen[levels[i].first] = true;
            levels[--keep] = levels[i];
        }
        levels.erase(levels.begin(), levels.begin() + ptrdiff_t(keep));
    }
}

void read_col(const XmlStartTag& t, SheetLayout& l, float mdw) {
    auto mn = attr_unsigned(t, "min");
    auto mx = attr_unsigned(t, "max");
    if (!mn || !mx || *mn < 1 || *mn > *mx) return;
    uint64_t end = std::min<uint64_t>(*mx, *mn + 4096);
    end = std::min<uint64_t>(end, WORKSHEET_COLUMNS);  // columns past the sheet are ignored
    if (*mn > end) return;
    bool hidden = attr_flag(t, "hidden");
    uint8_t level = attr_outline_level(t);
    auto width = attr_real(t, "width");
    float px = 0;
    if (width) {
        px = column_width_px(*width, mdw);
        if (*mx - *mn >= 256 && l.default_column_width == 0) l.default_column_width = px;
    }
    for (uint64_t c = *mn - 1; c < end; ++c) {
        if (hidden) l.hidden_columns.push_back(c);
        if (level != 0) l.column_outline_levels.push_back({c, level});
        if (width) l.column_widths[c] = px;
    }
    if (auto s = attr_unsigned(t, "style"); s && *s > 0 && *s <= UINT16_MAX && *mn - 1 < end)
        l.column_style_ids.push_back({*mn - 1, end - 1, *s});
    compact_column_lists(l);
}

// One row per row tag on a large sheet: its attributes are read in one walk.
void read_row(const XmlStartTag& t, SheetLayout& l) {
    static constexpr std::string_view names[] = {"r", "ht", "hidden", "outlineLevel", "s", "customFormat"};
    std::optional<std::string_view> v[6];
    attr_values(t, names, v);
    auto r = unsigned_of(v[0]);
    if (!r || *r < 1 || *r > WORKSHEET_ROWS) return;
    uint64_t row = *r - 1;
    if (auto ht = real_of(v[1])) l.row_heights[row] = round_px(*ht * 1.3333334f);
    if (flag_of(v[2])) l.hidden_rows.push_back(row);
    if (uint8_t level = outline_level_of(v[3])) l.row_outline_levels.push_back({row, level});
    if (flag_of(v[5]))
        if (auto s = unsigned_of(v[4]); s && *s > 0 && *s <= UINT16_MAX) l.row_style_ids[row] = uint16_t(*s);
}

std::optional<CellKey> cell_key_of(std::string_view ref) {
    auto a = parse_a1_cell(ref);
    if (!a || a->row >= WORKSHEET_ROWS || a->col >= WORKSHEET_COLUMNS) return std::nullopt;
    return CellKey{uint32_t(a->row), uint32_t(a->col)};
}

void read_merge(const XmlStartTag& t, SheetLayout& l) {
    auto ref = xml_attr_value(t, "ref");
    auto g = ref ? parse_a1_range(*ref) : std::nullopt;
    if (!g || g->row_min >= WORKSHEET_ROWS || g->col_min >= WORKSHEET_COLUMNS) return;
    if (g->row_min == g->row_max && g->col_min == g->col_max) return;
    MergedRange m;
    m.first_row = uint32_t(g->row_min);
    m.first_col = uint32_t(g->col_min);
    // A corner past the sheet's edge is brought back to it.
    m.last_row = uint32_t(std::min<uint64_t>(g->row_max, WORKSHEET_ROWS - 1));
    m.last_col = uint32_t(std::min<uint64_t>(g->col_max, WORKSHEET_COLUMNS - 1));
    l.merged_ranges.push_back(m);
}

// The first view's pane: frozen rows and columns when its state freezes them, else a split
// (the state "split", or none: its default), kept as written. Frozen counts beyond the
// worksheet are dropped; a split distance that is negative, not finite or past 10^9 twips
// counts as none that way, a split with neither distance is none, and a topLeftCell or
// activePane that does not parse is left out.
void read_pane(const XmlStartTag& t, SheetLayout& l, bool& seen) {
    seen = true;
    static constexpr std::string_view names[] = {"xSplit", "ySplit", "state", "topLeftCell", "activePane"};
    std::optional<std::string_view> v[5];
    attr_values(t, names, v);
    if (!v[2] || *v[2] == "split") {
        auto twips = [](std::optional<std::string_view> text) -> double {
            std::optional<double> d = text ? parse_exact_f64(*text) : std::nullopt;
            return d && *d > 0 && *d <= 1e9 ? *d : 0;
        };
        PaneSplit split;
        split.x_twips = twips(v[0]);
        split.y_twips = twips(v[1]);
        if (split.x_twips == 0 && split.y_twips == 0) return;
        if (auto a = v[3] ? parse_a1_cell(*v[3]) : std::nullopt; a && a->row < WORKSHEET_ROWS && a->col < WORKSHEET_COLUMNS)
            split.top_left = CellKey{uint32_t(a->row), uint32_t(a->col)};
        if (auto pane = v[4] ? sheet_pane_of(*v[4]) : std::nullopt) split.active = *pane;
        l.pane_split = split;
        return;
    }
    if (*v[2] != "frozen" && *v[2] != "frozenSplit") return;
    auto count = [](std::optional<std::string_view> text, uint64_t limit) -> uint64_t {
        std::optional<float> f = real_of(text);
        return f && *f >= 1 && *f < (float)limit ? (uint64_t)*f : 0;
    };
    l.frozen_cols = count(v[0], WORKSHEET_COLUMNS);
    l.frozen_rows = count(v[1], WORKSHEET_ROWS);
}

// ---- the reader ----

// The events the walk below acts on when it reads no cells; the rest change nothing.
XmlNameFilter layout_events() {
    XmlNameFilter f;
    for (std::string_view n : {"col", "row", "pane", "tabColor", "sheetView", "selection", "sheetData", "mergeCell",
                               "pageSetup", "pageMargins", "printOptions", "sheetFormatPr", "hyperlinks",
                               "dataValidations", "conditionalFormatting"})
        xml_filter_start(f, n);
    xml_filter_end(f, "sheetData");
    xml_filter_end(f, "mergeCells");
    return f;
}

// skim: events nothing below acts on are passed over unseen (xml_next_named); only
// when no cell is read, as then nearly all of sheetData is passed over.
SheetLayoutResult walk_sheet(XmlReader& r, const std::vector<CellFormat>& cell_formats, bool any_visible_style,
                             const ThemeColours& theme, const RichStrings& rich_strings, bool skim, float mdw,
                             const std::stop_token& stop) {
    SheetLayoutResult out;
    SheetLayout& l = out.layout;
    const bool read_cells = !rich_strings.empty() || any_visible_style;
    const XmlNameFilter filter = layout_events();
    // With cells to read, the shortcuts take their insides as fast as a skim would.
    if (read_cells) skim = false;
    bool in_sheet_data = false, in_value = false, value_seen = false, in_cell = false, pane_seen = false;
    bool merges_done = false;
    std::optional<CellKey> current;
    for (;;) {
        if (in_cell && !in_value) {
            // The usual shapes inside a cell, taken whole: what the events below would do.
            std::string_view text;
            if (xml_take_simple_element(r, "v", text)) {
                if (current && !text.empty()) {
                    auto idx = parse_unsigned_text(text);
                    if (idx && rich_strings.count(*idx)) l.rich_string_cells[*current] = *idx;
                }
                continue;
            }
            if (xml_take_simple_element(r, "f", text)) continue;
            if (xml_take_end_tag(r, "c")) {
                current.reset();
                in_cell = false;
                continue;
            }
        }
        XmlEvent ev = skim ? xml_next_named(r, filter) : xml_next(r);
        if (ev == XmlEvent::Eof || ev == XmlEvent::Error) break;
        if (ev == XmlEvent::Text) {
            if (in_value && current && !value_seen && !r.cdata) {
                value_seen = true;
                auto idx = parse_unsigned_text(r.text);
                if (idx && rich_strings.count(*idx)) l.rich_string_cells[*current] = *idx;
            }
            continue;
        }
        std::string_view local = xml_local_name(r.tag.name);
        if (ev == XmlEvent::End) {
            if (local == "sheetData") in_sheet_data = false;
            else if (local == "c") { current.reset(); in_value = false; in_cell = false; }
            else if (local == "v") in_value = false;
            else if (local == "mergeCells") merges_done = true;
            continue;
        }
        const XmlStartTag& t = r.tag;
        switch (local.size()) {
        case 1:
            if (local == "c" && in_sheet_data) {
                current.reset();
                in_value = false;
                in_cell = ev == XmlEvent::Start;
                if (!read_cells) break;
                static constexpr std::string_view names[] = {"r", "s", "t"};
                std::optional<std::string_view> v[3];
                attr_values(t, names, v);
                uint64_t s = unsigned_of(v[1]).value_or(0);
                const bool styled = any_visible_style && s != 0 && s < cell_formats.size() && s <= UINT16_MAX &&
                                    cell_format_has_visible_style(cell_formats[s]);
                const bool rich_ref = !rich_strings.empty() && v[2] && *v[2] == "s" && ev == XmlEvent::Start;
                if (!styled && !rich_ref) break;  // the reference is read only for a cell that keeps it
                auto key = v[0] ? cell_key_of(*v[0]) : std::nullopt;
                if (!key) break;
                if (styled) l.cell_style_ids[*key] = uint16_t(s);
                if (rich_ref) current = key;
            } else if (local == "v" && current && ev == XmlEvent::Start) {
                in_value = true;
                value_seen = false;
            }
            break;
        case 3:
            if (local == "col") read_col(t, l, mdw);
            else if (local == "row" && in_sheet_data) {
                if (stop.stop_requested()) return out;  // a load asked to stop reads no more rows
                read_row(t, l);
            }
            break;
        case 4:
            if (local == "pane" && !pane_seen) read_pane(t, l, pane_seen);
            break;
        case 8:
            if (local == "tabColor") {
                if (auto c = parse_xml_colour(t, theme)) out.tab_colour = c;
            }
            break;
        case 9:
            if (local == "sheetView") {
                if (auto z = attr_unsigned(t, "zoomScale")) l.zoom = uint16_t(std::clamp<uint64_t>(*z, 10, 400));
                if (xml_attr_value(t, "showGridLines")) l.show_grid_lines = attr_flag(t, "showGridLines");
                if (xml_attr_value(t, "showRowColHeaders")) l.show_headings = attr_flag(t, "showRowColHeaders");
            } else if (local == "selection") {
                // The last one is the active pane's, as files with frozen panes list them.
                auto ref = xml_attr_value(t, "activeCell");
                if (auto a = ref ? parse_a1_cell(*ref) : std::nullopt; a && a->row < WORKSHEET_ROWS && a->col < WORKSHEET_COLUMNS)
                    l.active_cell = CellKey{uint32_t(a->row), uint32_t(a->col)};
            } else if (local == "sheetData") {
                in_sheet_data = ev == XmlEvent::Start;
            } else if (local == "mergeCell") {
                if (!merges_done) read_merge(t, l);
            } else if (local == "pageSetup") {
                return out;
            }
            break;
        case 10:
            if (local == "hyperlinks") l.unkept |= UNKEPT_HYPERLINKS;
            break;
        case 11:
            if (local == "pageMargins") return out;
            break;
        case 12:
            if (local == "printOptions") return out;
            break;
        case 13:
            if (local == "sheetFormatPr") read_sheet_format(t, l, mdw);
            break;
        case 15:
            if (local == "dataValidations") l.unkept |= UNKEPT_VALIDATION;
            break;
        case 21:
            if (local == "conditionalFormatting") l.unkept |= UNKEPT_CONDITIONAL;
            break;
        default:
            break;
        }
    }
    return out;
}

}  // namespace

SheetLayoutResult parse_sheet_visuals(XmlReader& r, const std::vector<CellFormat>& cell_formats,
                                      bool any_visible_style, const ThemeColours& theme,
                                      const RichStrings& rich_strings, float digit_width, const std::stop_token& stop) {
    return walk_sheet(r, cell_formats, any_visible_style, theme, rich_strings, true, digit_width, stop);
}

SheetLayoutResult parse_sheet_visuals_every_event(XmlReader& r, const std::vector<CellFormat>& cell_formats,
                                                  bool any_visible_style, const ThemeColours& theme,
                                                  const RichStrings& rich_strings, float digit_width) {
    return walk_sheet(r, cell_formats, any_visible_style, theme, rich_strings, false, digit_width, {});
}
