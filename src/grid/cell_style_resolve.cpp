// cell_style_resolve.cpp: a cell's drawing style and its table font family.
#include "grid/cell_style_resolve.h"

#include <cstring>

#include <algorithm>

// Each flag sits in its own byte of the word. Bold is left out because the font family already
// carries it.
uint32_t text_flags(const CellTextStyle& s) {
    return (s.italic ? TEXT_FLAG_ITALIC : 0) | (s.underline ? TEXT_FLAG_UNDERLINE : 0) |
           (s.double_underline ? TEXT_FLAG_DOUBLE_UNDERLINE : 0) | (s.strikethrough ? TEXT_FLAG_STRIKETHROUGH : 0);
}

// Pure red gives about 76 and gets white text; yellow gives about 226 and gets black. The fill's
// alpha plays no part.
Rgba contrast_text_colour(Rgba fill) {
    float l = 0.299f * float(fill.r);
    l += 0.587f * float(fill.g);
    l += 0.114f * float(fill.b);
    return l > 140.0f ? Rgba{0, 0, 0, 255} : Rgba{255, 255, 255, 255};
}

// The text part of both resolutions; `layered` is the style laid over the format.
bool is_error_value_text(std::string_view text) {
    static const char* const errors[] = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!",  "#NAME?", "#NUM!",
                                         "#N/A",   "#CALC!",  "#SPILL!", "#CIRC!", "#ERR!",  "#GETTING_DATA"};
    // Text without a leading "#" is turned away before the list is searched. The match is exact,
    // so "#N/A" with a trailing space is ordinary text.
    if (text.empty() || text[0] != '#') return false;
    for (const char* e : errors)
        if (text == e) return true;
    return false;
}

static CellTextStyle text_style_of(const CellStyle& layered, const CellFormat* format, float default_size,
                                   std::optional<Rgba> fill, Rgba default_colour) {
    CellTextStyle t;
    // A colour set by the style wins even where it contrasts poorly with the fill; contrast is
    // worked out only when none is set.
    if (layered.text_colour)
        t.colour = *layered.text_colour;
    else if (fill)
        t.colour = contrast_text_colour(*fill);
    else
        t.colour = default_colour;
    // The default is clamped as well as a set size, so a default of 4 becomes 6.
    t.size = std::clamp(layered.font_size.value_or(default_size), 6.0f, 96.0f);
    t.bold = layered.bold;
    t.italic = layered.italic;
    t.family = table_font_family_name(layered.font_id.has_value(), layered.font_id.value_or(0), layered.bold);
    if (format) {
        // A double underline sets both flags, because the second line is drawn in addition to the
        // first. Without a format, all three stay off.
        t.underline = format->underline >= 1;
        t.double_underline = format->underline >= 2;
        t.strikethrough = format->strikethrough;
    }
    return t;
}

// The one format fills both format places of the sources, with file colours on. No sheet is
// involved, so the size is not zoomed.
CellTextStyle resolve_text_style(const CellFormat& format, const CellStyle& style, float default_size,
                                 std::optional<Rgba> fill, Rgba default_colour) {
    CellStyleSources src{&style, &format, &format};
    return text_style_of(layered_cell_style(src, true), &format, default_size, fill, default_colour);
}

// Takes the sources and the layered style ready made, so callers that also need the fill don't
// look them up twice.
static ResolvedCellStyle resolve_from(const Sheet& sheet, uint64_t row, uint64_t col, const CellStyleSources& src,
                                      const CellStyle& layered, float default_size, std::optional<Rgba> fill,
                                      Rgba default_colour, bool file_colours) {
    ResolvedCellStyle r;
    const CellFormat* f = src.look;
    r.text = text_style_of(layered, f, default_size, fill, default_colour);
    // Scaling comes after the clamp, so a zoomed size may leave the range 6 to 96: 96 at a scale
    // of 2 is drawn at 192.
    r.text.size *= sheet_zoom_scale(sheet);  // drawn at the sheet's zoom
    // A value above ALIGN_RIGHT counts as not set, and the cell's kind then decides.
    if (layered.align && *layered.align <= ALIGN_RIGHT) {
        r.h_align = *layered.align;
    } else {
        const Cell& cell = cell_at(sheet, row, col);
        r.h_align = cell.kind == CellKind::Number || cell.kind == CellKind::DateTime ? ALIGN_RIGHT
                    : cell.kind == CellKind::Bool                                    ? ALIGN_CENTER
                    : cell.kind == CellKind::Text && is_error_value_text(cell.text()) ? ALIGN_CENTER
                                                                                     : ALIGN_LEFT;
    }
    // With no usable vertical alignment, text goes to the bottom on a sheet that has cell formats
    // and to the centre on others.
    if (f && f->vertical_align <= VALIGN_BOTTOM)
        r.v_align = f->vertical_align;
    else
        r.v_align = sheet.cell_formats && !sheet.cell_formats->empty() ? VALIGN_BOTTOM : VALIGN_CENTER;
    // Wrapping affects the layout, so it applies even with file colours off; only the borders
    // depend on that switch.
    if (f) {
        r.wrap = f->wrap_text;
        if (file_colours)
            for (int i = 0; i < 4; ++i) r.borders[i] = f->borders[i];
    }
    r.number_format = layered.number_format.value_or(NumberFormat::general());
    return r;
}

// The caller's fill is used only to choose a contrasting text colour, and the layered style's own
// fill is not consulted.
ResolvedCellStyle resolve_cell_style(const Sheet& sheet, uint64_t row, uint64_t col, float default_size,
                                     std::optional<Rgba> fill, Rgba default_colour, bool file_colours) {
    CellStyleSources src = cell_style_sources(sheet, row, col);
    CellStyle layered = layered_cell_style(src, file_colours);
    return resolve_from(sheet, row, col, src, layered, default_size, fill, default_colour, file_colours);
}

CellLook resolve_cell_look(const Sheet& sheet, uint64_t row, uint64_t col, float default_size, Rgba default_colour,
                           bool file_colours, bool opaque) {
    CellLook look;
    CellStyleSources src = cell_style_sources(sheet, row, col);
    CellStyle layered = layered_cell_style(src, file_colours);
    look.fill = layered.fill_colour;
    // Recorded before white is filled in below, so it tells a real fill from the opaque default.
    look.filled = look.fill.has_value();
    if (!look.fill && opaque) look.fill = Rgba{255, 255, 255, 255};
    // The substituted white counts as a fill here. An opaque cell with no text colour therefore
    // gets black by contrast, not default_colour.
    look.style = resolve_from(sheet, row, col, src, layered, default_size, look.fill, default_colour, file_colours);
    return look;
}

// The row is the font id and the column is regular or bold. Row order must stay fixed, because
// cell_text_job halves a slot to get the id back; a new row also means raising the 15 and 30 used
// below.
static const char* const TABLE_FAMILY_NAMES[15][2] = {
        {"TessaroluneTableCalibri", "TessaroluneTableCalibriBold"},
        {"TessaroluneTableArial", "TessaroluneTableArialBold"},
        {"TessaroluneTableSegoeUi", "TessaroluneTableSegoeUiBold"},
        {"TessaroluneTableAptos", "TessaroluneTableAptosBold"},
        {"TessaroluneTableTimes", "TessaroluneTableTimesBold"},
        {"TessaroluneTableTahoma", "TessaroluneTableTahomaBold"},
        {"TessaroluneTableVerdana", "TessaroluneTableVerdanaBold"},
        {"TessaroluneTableCourier", "TessaroluneTableCourierBold"},
        {"TessaroluneTableGeorgia", "TessaroluneTableGeorgiaBold"},
        {"TessaroluneTableConsolas", "TessaroluneTableConsolasBold"},
        {"TessaroluneTableTrebuchet", "TessaroluneTableTrebuchetBold"},
        {"TessaroluneTablePalatino", "TessaroluneTablePalatinoBold"},
        {"TessaroluneTableCorbel", "TessaroluneTableCorbelBold"},
        {"TessaroluneTableConstantia", "TessaroluneTableConstantiaBold"},
        {"TessaroluneTableAptosNarrow", "TessaroluneTableAptosNarrowBold"},
};

const char* table_font_family_name(bool has_font, uint16_t font_id, bool bold) {
    // Id 14 is the last row; 15 and above fall back to row 0 and keep their bold choice.
    unsigned face = has_font && font_id < 15 ? font_id : 0;
    return TABLE_FAMILY_NAMES[face][bold ? 1 : 0];
}

int table_font_slot(const char* family) {
    if (!family) return 0;
    // Reads the table as one flat run of 30 names, so bold Arial, row 1, is slot 3.
    const char* const* names = &TABLE_FAMILY_NAMES[0][0];
    // Names handed out by table_font_family_name are found by address alone. The text comparison
    // below serves equal names stored elsewhere.
    for (int i = 0; i < 30; i++)
        if (names[i] == family) return i;
    for (int i = 0; i < 30; i++)
        if (std::strcmp(names[i], family) == 0) return i;
    // 0 is also the slot of the first family, so callers can't tell an unknown name from that one.
    return 0;
}
