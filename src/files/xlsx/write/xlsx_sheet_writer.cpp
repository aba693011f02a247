// xlsx_sheet_writer.cpp: the worksheet part, element by element.
//
// Index:
//   numbers and references
//   sheet_placement, limit check
//   cell_format_key_at
//   cell elements
//   positioned entries in row order
//   split panes
//   rows past the grid
//   write_worksheet_part
#include "files/xlsx/write/xlsx_sheet_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "files/package/ooxml_helpers.h"
#include "files/xlsx/read/styles_reader.h"
#include "formula/eval/value.h"
#include "formula/parse/ref_rewrite.h"
#include "formula/parse/sheet_reference.h"
#include "model/function_prefixes.h"
#include "model/sheet.h"

// ---- numbers and references ---------------------------------------------------------------

void append_cell_reference(std::string& out, uint64_t row, uint64_t col) {
    append_column_label(out, col);
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, row + 1);
    out.append(buf, r.ptr);
}

static void append_uint(std::string& out, uint64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

static void append_fixed(std::string& out, double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    out += buf;
}

static uint32_t rgb_of(Rgba c) { return ((uint32_t)c.r << 16) | ((uint32_t)c.g << 8) | c.b; }

// ---- sheet_placement, limit check -------------------------------------------------------

SheetPlacement sheet_placement(const Sheet& sheet, bool header) {
    SheetPlacement p;
    p.row_base = sheet.origin_row;
    p.col_base = sheet.origin_col;
    // A very hidden sheet (the tag sheet) is data of the program, never shifted under labels.
    if (header && !sheet.very_hidden) {
        if (sheet.origin_row >= 1) {
            p.label_row = sheet.origin_row - 1;
        } else {
            p.label_row = 0;
            p.row_base = 1;
            p.shift_formulas = true;
        }
    }
    return p;
}

// Row and column are 0-based file positions.
static std::optional<std::string> beyond_limits(const Sheet& sheet, const char* what, uint64_t row, uint64_t col) {
    if (row < WORKSHEET_ROWS && col < WORKSHEET_COLUMNS) return std::nullopt;
    return "sheet \"" + sheet.name + "\": " + what + " at row " + std::to_string(row + 1) + ", column " +
           std::to_string(col + 1) + " lies beyond the worksheet limits (1048576 rows, 16384 columns)";
}

// ---- cell_format_key_at -------------------------------------------------------------------

// Whole points from pixels, half away from zero; sizes that are not positive finite give 11.
static int32_t points_from_pixels(float px) {
    double pt = (double)(px / 1.3333334f);
    if (!(pt > 0) || pt > 100000) return pt > 100000 ? 100000 : 11;
    int32_t v = (int32_t)std::lround(pt);
    return v > 0 ? v : 11;
}

// The program's own date (yyyy-mm-dd) and date and time (yyyy-mm-dd hh:mm) by their
// codes: built-ins 14 and 22 are the reader's locale forms (m/d/yyyy in en-US), which
// would show them differently.
static void set_own_date_code(CellFormatKey& k, bool with_time = false) {
    k.custom_code = true;
    k.code = with_time ? OWN_DATE_TIME_CODE : OWN_DATE_CODE;
}

static void set_number_format(CellFormatKey& k, const Sheet& sheet, const NumberFormat& f, const Cell& cell) {
    k.custom_code = false;
    k.code.clear();
    switch (f.kind) {
    case NumberFormatKind::General:
        // A date with a time of day keeps showing it after a reopen, as unformatted dates do;
        // one without is the program's own date.
        if (cell.kind != CellKind::DateTime)
            k.builtin_id = 0;
        else
            set_own_date_code(k, std::fabs(cell.number - std::trunc(cell.number)) > 1e-9);
        break;
    case NumberFormatKind::Number:
        k.custom_code = true;
        k.code = number_format_code(f);
        break;
    case NumberFormatKind::DateTime:
        if (f.datetime_variant == DATETIME_TIME)
            k.builtin_id = 21;
        else
            set_own_date_code(k, f.datetime_variant == DATETIME_DATE_TIME);
        break;
    case NumberFormatKind::Text: k.builtin_id = 49; break;
    case NumberFormatKind::Custom:
        if (f.custom_index < sheet.custom_formats.size()) {
            if (std::optional<uint16_t> id = builtin_format_id(sheet.custom_formats[f.custom_index])) {
                k.builtin_id = *id;
                break;
            }
            k.custom_code = true;
            k.code = sheet.custom_formats[f.custom_index];
        } else {
            k.builtin_id = 0;
        }
        break;
    }
}

static const CellFormat* imported_format_at(const Sheet& sheet, uint64_t row, uint64_t col) {
    if (sheet.format_runs.runs.empty() || !sheet.cell_formats || row > UINT32_MAX || col > UINT32_MAX) return nullptr;
    std::optional<uint16_t> id = cell_format_id_at(sheet.format_runs, (uint32_t)row, (uint32_t)col);
    if (!id || *id >= sheet.cell_formats->size()) return nullptr;
    return &(*sheet.cell_formats)[*id];
}

static const CellStyle* style_at(const Sheet& sheet, uint64_t row, uint64_t col) {
    if (sheet.styles.empty() || row > UINT32_MAX || col > UINT32_MAX) return nullptr;
    auto it = sheet.styles.find(CellKey{(uint32_t)row, (uint32_t)col});
    return it == sheet.styles.end() ? nullptr : &it->second;
}

static uint8_t horizontal_alignment(uint8_t align) {
    return align == ALIGN_LEFT || align == ALIGN_CENTER || align == ALIGN_RIGHT ? align : (uint8_t)ALIGN_NONE;
}

static CellFormatKey build_key(const Sheet& sheet, const CellFormat* fmt, const CellStyle* st, const Cell& cell) {
    CellFormatKey k;
    NumberFormat nf;
    if (fmt) {
        if (fmt->font_size) k.size = points_from_pixels(*fmt->font_size);
        if (fmt->font_id) k.font_id = *fmt->font_id;
        nf = fmt->number_format;
        if (fmt->text_colour) k.text_colour = rgb_of(*fmt->text_colour);
        if (fmt->fill_colour) k.fill_colour = rgb_of(*fmt->fill_colour);
        k.bold = fmt->bold;
        // Everything of the imported format that the grid draws is kept, so a reopened
        // file saves the same.
        k.italic = fmt->italic;
        k.alignment = horizontal_alignment(fmt->align);
        k.vertical = fmt->vertical_align <= VALIGN_BOTTOM ? fmt->vertical_align : (uint8_t)VALIGN_NONE;
        k.wrap = fmt->wrap_text;
        k.strike = fmt->strikethrough;
        k.underline = fmt->underline <= 2 ? fmt->underline : 1;
        for (int i = 0; i < 4; ++i) {
            k.border_lines[i] = border_line_of(fmt->borders[i]);
            k.border_colours[i] = k.border_lines[i] ? rgb_of(fmt->borders[i].colour) : 0;
        }
    }
    if (st) {
        if (st->text_colour) k.text_colour = rgb_of(*st->text_colour);
        if (st->fill_colour) k.fill_colour = rgb_of(*st->fill_colour);
        if (st->font_size) k.size = points_from_pixels(*st->font_size);
        if (st->font_id) k.font_id = *st->font_id;
        if (st->number_format) nf = *st->number_format;
        if (st->italic) k.italic = true;
        if (st->align) k.alignment = horizontal_alignment(*st->align);
        k.bold = k.bold || st->bold;
    }
    if (k.size <= 0) k.size = 11;
    set_number_format(k, sheet, nf, cell);
    return k;
}

CellFormatKey cell_format_key_at(const Sheet& sheet, uint64_t row, uint64_t col) {
    return build_key(sheet, imported_format_at(sheet, row, col), style_at(sheet, row, col), cell_at(sheet, row, col));
}

// ---- cell elements --------------------------------------------------------------------------

static bool key_is_plain(const CellFormatKey& k) {
    return k.alignment == ALIGN_NONE && k.font_id == 0 && !k.bold && !k.italic && k.size == 11 && !k.text_colour &&
           !k.fill_colour && !k.custom_code && k.builtin_id == 0 && k.vertical == VALIGN_NONE && !k.wrap && !k.strike &&
           !k.underline && !k.border_lines[0] && !k.border_lines[1] && !k.border_lines[2] && !k.border_lines[3];
}

// <f> with the formula text: moved down a row when the header takes row 1
// (kept as stored when it does not tokenize), leading '=' signs removed, newer
// functions with the prefixes other programs need to know them, sheet names that read as
// references quoted (X1!A1 as 'X1'!A1).
static void append_formula_element(std::string& out, std::string_view text, bool shift, const std::string& array_ref = {}) {
    std::optional<std::string> shifted;
    if (shift && (shifted = shift_formula_references(text, 1, 0))) text = *shifted;
    while (!text.empty() && text.front() == '=') text.remove_prefix(1);
    if (!array_ref.empty()) {
        out += "<f t=\"array\" ref=\"";
        out += array_ref;
        out += "\">";
    } else {
        out += "<f>";
    }
    xml_escape_into(add_function_prefixes(quote_sheet_prefixes(text)), out);
    out += "</f>";
}

// The worksheet range a spill anchored at (r, c) covers, as other programs store a
// dynamic array; empty when the cell anchors no spill of more than one cell.
static std::string spill_ref(const Sheet& sheet, const SheetPlacement& pl, uint64_t r, uint64_t c) {
    if (sheet.spills.empty() || r > UINT32_MAX || c > UINT32_MAX) return {};
    auto it = sheet.spills.find(CellKey{(uint32_t)r, (uint32_t)c});
    if (it == sheet.spills.end() || it->second.rows == 0 || it->second.cols == 0 ||
        (uint64_t)it->second.rows * it->second.cols < 2)
        return {};
    uint64_t last_row = r + pl.row_base + it->second.rows - 1, last_col = c + pl.col_base + it->second.cols - 1;
    if (last_row >= WORKSHEET_ROWS || last_col >= WORKSHEET_COLUMNS) return {};
    std::string ref;
    append_cell_reference(ref, r + pl.row_base, c + pl.col_base);
    ref += ':';
    append_cell_reference(ref, last_row, last_col);
    return ref;
}

static void append_cell(std::string& out, const Sheet& sheet, const SheetPlacement& pl, uint64_t r, uint64_t c,
                        const Cell& cell, const std::string* formula, const CellStyle* st, StyleInterner& interner,
                        bool& dynamic_arrays) {
    const CellFormat* fmt = imported_format_at(sheet, r, c);
    uint32_t s = 0;
    if (fmt || st || cell.kind == CellKind::DateTime) {
        CellFormatKey k = build_key(sheet, fmt, st, cell);
        if (key_is_plain(k)) {
            if (!formula && cell.is_empty()) return;
        } else {
            s = intern_cell_format(interner, k);
        }
    } else if (!formula && cell.is_empty()) {
        return;
    }

    bool finite = (cell.kind == CellKind::Number || cell.kind == CellKind::DateTime) && std::isfinite(cell.number);
    out += "<c r=\"";
    append_cell_reference(out, r + pl.row_base, c + pl.col_base);
    out += '"';
    if (s) {
        out += " s=\"";
        append_uint(out, s);
        out += '"';
    }
    if (formula) {
        // A spill's anchor: a dynamic-array formula over the spilled range, its cells
        // written as the array's cached values.
        const std::string array_ref = spill_ref(sheet, pl, r, c);
        if (!array_ref.empty()) {
            out += " cm=\"1\"";
            dynamic_arrays = true;
        }
        // An error result is an error cell, so that readers get the error back.
        bool error = cell.kind == CellKind::Text && error_code_from_text(cell.text()) != ErrorCode::None;
        out += error ? " t=\"e\">" : cell.kind == CellKind::Text ? " t=\"str\">" : cell.kind == CellKind::Bool ? " t=\"b\">" : ">";
        append_formula_element(out, *formula, pl.shift_formulas, array_ref);
        if (cell.kind == CellKind::Text) {
            out += "<v>";
            xml_escape_into(cell.text(), out);
            out += "</v>";
        } else if (cell.kind == CellKind::Bool) {
            out += cell.boolean ? "<v>1</v>" : "<v>0</v>";
        } else if (finite) {
            out += "<v>";
            append_xml_number(out, cell.number);
            out += "</v>";
        }
        out += "</c>";
        return;
    }
    switch (cell.kind) {
    case CellKind::Empty: out += "/>"; break;
    case CellKind::Text:
        out += " t=\"inlineStr\"><is><t xml:space=\"preserve\">";
        xml_escape_into(cell.text(), out);
        out += "</t></is></c>";
        break;
    case CellKind::Bool: out += cell.boolean ? " t=\"b\"><v>1</v></c>" : " t=\"b\"><v>0</v></c>"; break;
    default:
        if (finite) {
            out += "><v>";
            append_xml_number(out, cell.number);
            out += "</v></c>";
        } else {
            out += " t=\"inlineStr\"><is><t>#NUM!</t></is></c>";
        }
        break;
    }
}

// ---- positioned entries in row order ---------------------------------------------------------------

// Formulas and styles sorted once by (row, column) and walked beside the cells,
// instead of one hash probe per written cell.
template <class T>
struct PositionedEntry {
    CellKey key;
    const T* value;
};

template <class T, class Map>
static std::vector<PositionedEntry<T>> sorted_entries(const Map& map) {
    std::vector<PositionedEntry<T>> v;
    v.reserve(map.size());
    for (const auto& [k, val] : map) v.push_back({k, &val});
    std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) {
        return a.key.row != b.key.row ? a.key.row < b.key.row : a.key.col < b.key.col;
    });
    return v;
}

// The entry at (r, c) or null; `i` only moves forward.
template <class T>
static const T* entry_at(const std::vector<PositionedEntry<T>>& v, size_t& i, uint64_t r, uint64_t c) {
    while (i < v.size() && (v[i].key.row < r || (v[i].key.row == r && v[i].key.col < c))) ++i;
    return i < v.size() && v[i].key.row == r && v[i].key.col == c ? v[i].value : nullptr;
}

// Columns from `from` to below `to` that the imported format runs of grid row r cover.
static void append_format_run_columns(const Sheet& sheet, uint64_t r, uint64_t from, uint64_t to, std::vector<uint64_t>& out) {
    const CellFormatRuns& fr = sheet.format_runs;
    if (fr.runs.empty() || r > UINT32_MAX) return;
    auto it = std::lower_bound(fr.row_index.begin(), fr.row_index.end(), (uint32_t)r,
                               [](const FormatRowIndex& e, uint32_t row) { return e.row < row; });
    if (it == fr.row_index.end() || it->row != r) return;
    for (size_t i = it->first_run; i < fr.runs.size() && fr.runs[i].row == r; ++i)
        for (uint64_t c = std::max<uint64_t>(fr.runs[i].first_col, from); c <= fr.runs[i].last_col && c < to; ++c)
            out.push_back(c);
}

// ---- split panes ----------------------------------------------------------------------

// The sheetView's rest for a split that is not frozen, as the file gave it: distances in
// twips, the lower right pane's first cell moved as the grid's rows are (under the header
// flag at origin row 0, one row down; left out should that pass the last row), the active
// pane and its selection.
static void append_split_pane(std::string& out, const PaneSplit& split, const Sheet& sheet, const SheetPlacement& pl) {
    out += "><pane";
    if (split.x_twips > 0) {
        out += " xSplit=\"";
        append_xml_number(out, split.x_twips);
        out += '"';
    }
    if (split.y_twips > 0) {
        out += " ySplit=\"";
        append_xml_number(out, split.y_twips);
        out += '"';
    }
    if (split.top_left) {
        const uint64_t row = uint64_t(split.top_left->row) + pl.row_base - std::min<uint64_t>(pl.row_base, sheet.origin_row);
        const uint64_t col = split.top_left->col;
        if (row < WORKSHEET_ROWS && col < WORKSHEET_COLUMNS) {
            out += " topLeftCell=\"";
            append_cell_reference(out, row, col);
            out += '"';
        }
    }
    out += " activePane=\"";
    out += sheet_pane_name(split.active);
    out += "\" state=\"split\"/>";
    if (split.active != SheetPane::TopLeft) {
        out += "<selection pane=\"";
        out += sheet_pane_name(split.active);
        out += "\"/>";
    }
    out += "</sheetView>";
}

// ---- rows past the grid -------------------------------------------------------------------------

// The grid columns below this one lie inside the worksheet once written.
static uint64_t written_col_end(const SheetPlacement& pl) {
    return pl.col_base < WORKSHEET_COLUMNS ? WORKSHEET_COLUMNS - pl.col_base : 0;
}
static uint64_t written_row_end(const SheetPlacement& pl) {
    return pl.row_base < WORKSHEET_ROWS ? WORKSHEET_ROWS - pl.row_base : 0;
}

// One past the last grid row holding an imported or applied format, within the worksheet.
static uint64_t formats_row_end(const Sheet& sheet, const std::vector<PositionedEntry<CellStyle>>& styles,
                                const SheetPlacement& pl) {
    uint64_t end = 0;
    if (!sheet.format_runs.runs.empty()) end = (uint64_t)sheet.format_runs.runs.back().row + 1;
    if (!styles.empty()) end = std::max<uint64_t>(end, (uint64_t)styles.back().key.row + 1);
    return std::min(end, written_row_end(pl));
}

// The row after r to write: the next one inside the grid, past it the next row with a format.
static uint64_t next_written_row(const Sheet& sheet, const std::vector<PositionedEntry<CellStyle>>& styles, size_t si,
                                 uint64_t r, uint64_t row_count) {
    if (r + 1 < row_count) return r + 1;
    uint64_t next = UINT64_MAX;
    const CellFormatRuns& fr = sheet.format_runs;
    auto it = std::upper_bound(fr.row_index.begin(), fr.row_index.end(), r,
                               [](uint64_t row, const FormatRowIndex& e) { return row < e.row; });
    if (it != fr.row_index.end()) next = std::max<uint64_t>(it->row, row_count);
    for (size_t i = si; i < styles.size(); ++i)
        if (styles[i].key.row > r && styles[i].key.row >= row_count) {
            next = std::min<uint64_t>(next, styles[i].key.row);
            break;
        }
    return next;
}

// ---- write_worksheet_part -----------------------------------------------------------------------

// The hidden and outline-level attributes a row and a column element share.
static void append_hidden_and_level(std::string& out, uint8_t hidden, uint8_t level) {
    if (hidden) out += " hidden=\"1\"";
    if (!level) return;
    out += " outlineLevel=\"";
    append_uint(out, level);
    out += '"';
}

static uint8_t flag_at(const std::vector<uint8_t>& v, uint64_t i) { return i < v.size() ? v[i] : 0; }

WorksheetPart write_worksheet_part(const Sheet& sheet, bool selected_tab, bool header, StyleInterner& interner) {
    WorksheetPart part;
    const SheetPlacement pl = sheet_placement(sheet, header);
    uint64_t col_count = sheet.column_labels.size();
    for (const auto& row : sheet.grid) col_count = std::max<uint64_t>(col_count, row.size());
    const uint64_t row_count = sheet.grid.size();

    // Refuse what the file format cannot address before building anything.
    if (col_count && (row_count || pl.label_row)) {
        uint64_t last_row = row_count ? pl.row_base + row_count - 1 : *pl.label_row;
        if ((part.error = beyond_limits(sheet, "the last cell", last_row, pl.col_base + col_count - 1))) return part;
    }
    for (const auto& [anchor, last] : sheet.merged.ranges)
        if ((part.error = beyond_limits(sheet, "a merged range", pl.row_base + std::max(anchor.row, last.row),
                                        pl.col_base + std::max(anchor.col, last.col))))
            return part;

    std::string& out = part.text;
    // A guess for dense sheets, capped so a wide sparse sheet cannot ask for gigabytes.
    out.reserve((size_t)std::min<uint64_t>(4096 + row_count * col_count * 16, uint64_t(64) << 20));
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";
    if (sheet.tab_colour) {
        out += "<sheetPr><tabColor rgb=\"";
        char buf[16];
        std::snprintf(buf, sizeof buf, "FF%06X", (unsigned)rgb_of(*sheet.tab_colour));
        out += buf;
        out += "\"/></sheetPr>";
    }

    // dimension: the used rectangle at its worksheet address
    out += "<dimension ref=\"";
    const uint64_t first_row = pl.label_row ? *pl.label_row : pl.row_base;
    if ((row_count == 0 && !pl.label_row) || col_count == 0) {
        out += "A1:A1";
    } else {
        append_cell_reference(out, first_row, pl.col_base);
        out += ':';
        append_cell_reference(out, row_count ? pl.row_base + row_count - 1 : *pl.label_row, pl.col_base + col_count - 1);
    }
    out += "\"/>";

    // sheetViews, with the frozen panes
    out += "<sheetViews><sheetView";
    if (!sheet.show_grid_lines) out += " showGridLines=\"0\"";
    if (!sheet.show_headings) out += " showRowColHeaders=\"0\"";
    if (selected_tab) out += " tabSelected=\"1\"";
    if (sheet.zoom && *sheet.zoom != 100) {
        out += " zoomScale=\"";
        append_uint(out, *sheet.zoom);
        out += '"';
    }
    out += " workbookViewId=\"0\"";
    uint64_t x = sheet.frozen_cols ? sheet.frozen_cols + pl.col_base : 0;
    uint64_t y = sheet.frozen_rows ? sheet.frozen_rows + pl.row_base : 0;
    if (x || y) {
        if ((part.error = beyond_limits(sheet, "the frozen pane", y, x))) return part;
        out += "><pane";
        if (x) {
            out += " xSplit=\"";
            append_uint(out, x);
            out += '"';
        }
        if (y) {
            out += " ySplit=\"";
            append_uint(out, y);
            out += '"';
        }
        out += " topLeftCell=\"";
        append_cell_reference(out, y, x);
        out += "\" activePane=\"bottomRight\" state=\"frozen\"/><selection pane=\"bottomRight\"/></sheetView>";
    } else if (sheet.pane_split && (sheet.pane_split->x_twips > 0 || sheet.pane_split->y_twips > 0)) {
        append_split_pane(out, *sheet.pane_split, sheet, pl);
    } else {
        out += "/>";
    }
    out += "</sheetViews>";

    // The default sizes the grid draws (130 by 22 pixels when the sheet sets none), so a
    // reopened sheet looks the same; a width of 64 pixels is what readers assume anyway.
    out += "<sheetFormatPr";
    const float default_width = sheet.default_column_width > 0 && std::isfinite(sheet.default_column_width)
                                    ? sheet.default_column_width
                                    : 130.0f;
    if (default_width != 64.0f) {
        out += " defaultColWidth=\"";
        append_fixed(out, (double)(default_width / 7.0f), 4);
        out += '"';
    }
    out += " defaultRowHeight=\"";
    const float default_height =
        sheet.default_row_height > 0 && std::isfinite(sheet.default_row_height) ? sheet.default_row_height : 22.0f;
    append_fixed(out, (double)(default_height / 1.3333334f), 2);
    out += "\"/>";

    // cols
    uint64_t col_slots = std::max<uint64_t>({col_count, sheet.column_widths.size(), sheet.hidden_columns.size(),
                                             sheet.column_outline_levels.size()});
    bool cols_open = false;
    for (uint64_t j = 0; j < col_slots; ++j) {
        float w = j < sheet.column_widths.size() ? sheet.column_widths[j] : 0.0f;
        bool has_width = w > 0 && std::isfinite(w);
        uint8_t hidden = flag_at(sheet.hidden_columns, j), level = flag_at(sheet.column_outline_levels, j);
        if (!has_width && !hidden && !level) continue;
        if ((part.error = beyond_limits(sheet, "a column", 0, j + pl.col_base))) return part;
        if (!cols_open) {
            out += "<cols>";
            cols_open = true;
        }
        out += "<col min=\"";
        append_uint(out, j + pl.col_base + 1);
        out += "\" max=\"";
        append_uint(out, j + pl.col_base + 1);
        out += '"';
        if (has_width) {
            out += " width=\"";
            append_fixed(out, (double)(w / 7.0f), 4);
            out += "\" customWidth=\"1\"";
        }
        append_hidden_and_level(out, hidden, level);
        out += "/>";
    }
    if (cols_open) out += "</cols>";

    // sheetData
    out += "<sheetData>";
    if (pl.label_row) {
        bool any = false;
        for (const auto& l : sheet.column_labels) any = any || !l.empty();
        if (any) {
            out += "<row r=\"";
            append_uint(out, *pl.label_row + 1);
            out += "\">";
            for (uint64_t i = 0; i < sheet.column_labels.size(); ++i) {
                const std::string& label = sheet.column_labels[i];
                if (label.empty()) continue;
                out += "<c r=\"";
                append_cell_reference(out, *pl.label_row, i + pl.col_base);
                out += "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">";
                xml_escape_into(label, out);
                out += "</t></is></c>";
            }
            out += "</row>";
        }
    }
    const std::vector<float>& heights = *sheet.row_heights;
    const Cell empty;
    std::string cells;
    const auto formulas = sorted_entries<SharedText>(sheet.formulas);
    const auto styles = sorted_entries<CellStyle>(sheet.styles);
    size_t fi = 0, si = 0;
    std::vector<uint64_t> extra;
    // Formats of empty cells past the grid are written too, up to the worksheet's edge.
    const uint64_t row_end = std::max(row_count, formats_row_end(sheet, styles, pl)),
                   format_col_end = std::max(col_count, written_col_end(pl));
    for (uint64_t r = 0; r < row_end; r = next_written_row(sheet, styles, si, r, row_count)) {
        static const std::vector<Cell> no_cells;
        const auto& row = r < row_count ? sheet.grid[r] : no_cells;
        cells.clear();
        const uint64_t stored = std::min<uint64_t>(row.size(), col_count);
        for (uint64_t c = 0; c < stored; ++c) {
            const SharedText* f = formulas.empty() ? nullptr : entry_at(formulas, fi, r, c);
            const CellStyle* st = styles.empty() ? nullptr : entry_at(styles, si, r, c);
            if (f && !sheet.named_formulas.empty()) f = &written_formula(sheet, CellKey{(uint32_t)r, (uint32_t)c}, *f);
            append_cell(cells, sheet, pl, r, c, row[c], f && *f ? f->get() : nullptr, st, interner, part.dynamic_arrays);
        }
        if (stored < format_col_end) {
            // Past the stored row every cell is Empty: only those carrying a formula
            // or a format can be written, so visit just those columns.
            extra.clear();
            size_t fe = fi, se = si;
            while (fe < formulas.size() && formulas[fe].key.row <= r) {
                if (formulas[fe].key.row == r && formulas[fe].key.col >= stored && formulas[fe].key.col < col_count)
                    extra.push_back(formulas[fe].key.col);
                ++fe;
            }
            while (se < styles.size() && styles[se].key.row <= r) {
                if (styles[se].key.row == r && styles[se].key.col >= stored && styles[se].key.col < format_col_end)
                    extra.push_back(styles[se].key.col);
                ++se;
            }
            append_format_run_columns(sheet, r, stored, format_col_end, extra);
            std::sort(extra.begin(), extra.end());
            extra.erase(std::unique(extra.begin(), extra.end()), extra.end());
            for (uint64_t c : extra) {
                const SharedText* f = formulas.empty() ? nullptr : entry_at(formulas, fi, r, c);
                const CellStyle* st = styles.empty() ? nullptr : entry_at(styles, si, r, c);
                if (f && !sheet.named_formulas.empty()) f = &written_formula(sheet, CellKey{(uint32_t)r, (uint32_t)c}, *f);
                append_cell(cells, sheet, pl, r, c, empty, f && *f ? f->get() : nullptr, st, interner, part.dynamic_arrays);
            }
            fi = fe;
            si = se;
        }
        float h = r < heights.size() ? heights[r] : 0.0f;
        bool has_height = h > 0 && std::isfinite(h);
        uint8_t hidden = flag_at(sheet.hidden_rows, r), level = flag_at(sheet.row_outline_levels, r);
        if (cells.empty() && !has_height && !hidden && !level) continue;
        out += "<row r=\"";
        append_uint(out, r + pl.row_base + 1);
        out += '"';
        if (has_height) {
            out += " ht=\"";
            append_fixed(out, (double)(h / 1.3333334f), 2);
            out += "\" customHeight=\"1\"";
        }
        append_hidden_and_level(out, hidden, level);
        out += '>';
        out += cells;
        out += "</row>";
    }
    out += "</sheetData>";

    if (!sheet.merged.ranges.empty()) {
        out += "<mergeCells count=\"";
        append_uint(out, sheet.merged.ranges.size());
        out += "\">";
        for (const auto& [a, l] : sheet.merged.ranges) {
            out += "<mergeCell ref=\"";
            append_cell_reference(out, a.row + pl.row_base, a.col + pl.col_base);
            out += ':';
            append_cell_reference(out, l.row + pl.row_base, l.col + pl.col_base);
            out += "\"/>";
        }
        out += "</mergeCells>";
    }
    if (!sheet.charts.empty()) out += "<drawing r:id=\"rId1\"/>";
    out += "</worksheet>";
    return part;
}
