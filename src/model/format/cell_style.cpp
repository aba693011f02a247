// cell_style.cpp: style fallback, the selection style commands, the Format
// Cells dialog loader and the painted fill.
//
// Index:
//   fallback to imported formats
//   cursor_cell_style, cursor_cell_colour
//   selection style commands (one pass, one lookup and one insert or remove per cell)
//   load_format_cells_dialog
//   cell_fill_colour
#include "model/format/cell_style.h"

#include <algorithm>

#include "model/workbook.h"

// ---------------------------------------------------------------------------
// Fallback to imported formats

bool cell_style_is_empty(const CellStyle& s) {
    // The optionals are tested for presence, not value: an alignment of 0 (left) counts as set.
    // Bold and italic have no unset state, so false stands for it.
    return !s.bold && !s.italic && !s.font_size && !s.font_id && !s.number_format && !s.text_colour &&
           !s.fill_colour && !s.align;
}

// Refuses coordinates beyond 32 bits, since the cast would wrap them: row 4294967296 would find
// the style of row 0.
static bool style_key(uint64_t row, uint64_t col, CellKey& key) {
    if (row > UINT32_MAX || col > UINT32_MAX) return false;
    key = CellKey{(uint32_t)row, (uint32_t)col};
    return true;
}

// The result points into sheet.styles, so do not hold it across a change to that map.
static const CellStyle* own_style(const Sheet& sheet, uint64_t row, uint64_t col) {
    CellKey key;
    if (!style_key(row, col, key)) return nullptr;
    auto it = sheet.styles.find(key);
    return it == sheet.styles.end() ? nullptr : &it->second;
}

const CellFormat* imported_cell_format(const Sheet& sheet, uint64_t row, uint64_t col) {
    // Id 0 covers two cases: coordinates beyond 32 bits, which skip the lookup, and cells outside
    // every run.
    uint16_t id = 0;
    if (row <= UINT32_MAX && col <= UINT32_MAX)
        id = cell_format_id_at(sheet.format_runs, (uint32_t)row, (uint32_t)col).value_or(0);
    const auto& table = *sheet.cell_formats;
    return id < table.size() ? &table[id] : nullptr;
}

const CellFormat* imported_look_format(const Sheet& sheet, uint64_t row, uint64_t col) {
    // Without this test, format 0 would lend its font, colours and alignment to every cell of a
    // sheet that has no runs.
    if (sheet.format_runs.runs.empty()) return nullptr;
    return imported_cell_format(sheet, row, col);
}

NumberFormat effective_number_format(const Sheet& sheet, uint64_t row, uint64_t col) {
    // A General format set on the cell itself is still a set value, so it hides the imported
    // format.
    if (const CellStyle* s = own_style(sheet, row, col); s && s->number_format) return *s->number_format;
    if (const CellFormat* f = imported_cell_format(sheet, row, col)) return f->number_format;
    return NumberFormat::general();
}

CellStyleSources cell_style_sources(const Sheet& sheet, uint64_t row, uint64_t col) {
    CellStyleSources src;
    src.own = own_style(sheet, row, col);
    src.number = imported_cell_format(sheet, row, col);
    // Look and number format come from one lookup; they differ only on a sheet without runs, where
    // look stays null and number may still be format 0.
    if (!sheet.format_runs.runs.empty()) src.look = src.number;
    return src;
}

CellStyle layered_cell_style(const CellStyleSources& src, bool show_imported_colours) {
    CellStyle out;
    if (src.own) out = *src.own;
    // This is filled before the early return below, so the result has a number format even when
    // there is no imported look.
    if (!out.number_format) out.number_format = src.number ? src.number->number_format : NumberFormat::general();
    const CellFormat* f = src.look;
    if (!f) return out;
    if (!out.font_size) out.font_size = f->font_size;
    if (!out.font_id) out.font_id = f->font_id;
    // The cell's own false cannot be told from unset, so it does not switch off an imported bold
    // or italic.
    out.bold = out.bold || f->bold;
    out.italic = out.italic || f->italic;
    if (show_imported_colours) {
        if (!out.text_colour) out.text_colour = f->text_colour;
        if (!out.fill_colour) out.fill_colour = f->fill_colour;
    }
    // ALIGN_NONE must not be copied: an absent align tells the grid to align by kind, while a
    // stored 3 would pass for a chosen alignment.
    if (!out.align && f->align != ALIGN_NONE) out.align = f->align;
    return out;
}

CellStyle effective_cell_style(const Sheet& sheet, uint64_t row, uint64_t col, bool show_imported_colours) {
    return layered_cell_style(cell_style_sources(sheet, row, col), show_imported_colours);
}

// ---------------------------------------------------------------------------
// cursor_cell_style

CellStyle cursor_cell_style(const Workbook& wb) {
    // The active sheet index may lie past the end, for instance with no sheets, so it is checked
    // before it is used.
    if (!wb.selection || wb.active_sheet >= wb.sheets.size()) return CellStyle{};
    const CellStyle* s = own_style(wb.sheets[wb.active_sheet], wb.selection->cursor_row, wb.selection->cursor_col);
    return s ? *s : CellStyle{};
}

std::optional<Rgba> cursor_cell_colour(const Workbook& wb, ColourTarget target) {
    CellStyle own = cursor_cell_style(wb);
    std::optional<Rgba> colour = target == ColourTarget::Text ? own.text_colour : own.fill_colour;
    if (colour) colour->a = 255;
    // An own colour ends the search here; the same test guards the sheet access below.
    if (colour || !wb.selection || wb.active_sheet >= wb.sheets.size()) return colour;
    // Format 0 counts for a cell outside every run even on a sheet without runs,
    // and whether or not the grid shows imported colours.
    const CellFormat* f =
        imported_cell_format(wb.sheets[wb.active_sheet], wb.selection->cursor_row, wb.selection->cursor_col);
    if (!f) return std::nullopt;
    colour = target == ColourTarget::Text ? f->text_colour : f->fill_colour;
    if (colour) colour->a = 255;
    return colour;
}

// ---------------------------------------------------------------------------
// Selection style commands

enum class StyleRemoval : uint8_t { Keep, WhenEmpty, Always };

// Shared body of the selection commands: it checks and grows the grid, then applies change to each
// cell of the rectangle or, for Always, erases entries without calling change. Keep suits changes
// that always set a part, WhenEmpty those that may leave a style with nothing set.
template <class Change>
static void apply_style_command(Workbook& wb, uint64_t row_min, uint64_t col_min, uint64_t row_max,
                                uint64_t col_max, StyleRemoval removal, Change change) {
    if (row_min > row_max || col_min > col_max || wb.active_sheet >= wb.sheets.size()) return;
    Sheet& sheet = wb.sheets[wb.active_sheet];
    // The growth check comes before the first change, so a refused command leaves grid and styles
    // as they were and only sets the status line.
    if (std::optional<std::string> refusal =
            check_workbook_growth(wb, grid_cells_added_to_cover(sheet, row_min, row_max, col_max))) {
        wb.status_line = std::move(*refusal);
        return;
    }
    grow_grid_to_cover(sheet, row_min, row_max, col_max);
    // Map keys are 32-bit; cells beyond them cannot carry a style.
    if (row_min > UINT32_MAX || col_min > UINT32_MAX) return;
    uint64_t rmax = std::min<uint64_t>(row_max, UINT32_MAX), cmax = std::min<uint64_t>(col_max, UINT32_MAX);
    auto& styles = sheet.styles;
    if (removal == StyleRemoval::Always) {
        if (styles.empty()) return;
        uint64_t cells = 0;
        // With both sides at their full 4294967296 the product is 2^64, which would wrap to 0 and
        // pick the cell loop; the overflow flag sends that case to the map walk.
        bool overflow = __builtin_mul_overflow(rmax - row_min + 1, cmax - col_min + 1, &cells);
        if (overflow || cells > styles.size()) {
            // Fewer entries than cells: walk the map instead of the rectangle.
            for (auto it = styles.begin(); it != styles.end();) {
                bool inside = it->first.row >= row_min && it->first.row <= rmax && it->first.col >= col_min &&
                              it->first.col <= cmax;
                // Erasing invalidates the iterator, so the loop goes on from the one erase
                // returns.
                it = inside ? styles.erase(it) : std::next(it);
            }
            return;
        }
        // The counters are 64-bit so that the loop can end when rmax is UINT32_MAX; a 32-bit
        // counter would wrap to 0 and never pass it.
        for (uint64_t r = row_min; r <= rmax; ++r)
            for (uint64_t c = col_min; c <= cmax; ++c) styles.erase(CellKey{(uint32_t)r, (uint32_t)c});
        return;
    }
    for (uint64_t r = row_min; r <= rmax; ++r) {
        for (uint64_t c = col_min; c <= cmax; ++c) {
            CellKey key{(uint32_t)r, (uint32_t)c};
            auto it = styles.find(key);
            if (it != styles.end()) {
                change(it->second);
                // The entry may be gone after this line, so the iterator must not be used again;
                // the continue below sees to that.
                if (removal == StyleRemoval::WhenEmpty && cell_style_is_empty(it->second)) styles.erase(it);
                continue;
            }
            CellStyle s;
            change(s);
            // Turning bold off on a cell without an entry yields an empty style, which is not
            // stored; a large selection then adds nothing to the map.
            if (removal == StyleRemoval::WhenEmpty && cell_style_is_empty(s)) continue;
            styles.emplace(key, s);
        }
    }
}

void set_selection_bold(Workbook& wb, uint64_t r0, uint64_t c0, uint64_t r1, uint64_t c1, bool bold) {
    // Bold off removes an entry that held only bold; one that also has a fill colour stays with
    // its fill.
    apply_style_command(wb, r0, c0, r1, c1, StyleRemoval::WhenEmpty, [&](CellStyle& s) { s.bold = bold; });
}

void set_selection_italic(Workbook& wb, uint64_t r0, uint64_t c0, uint64_t r1, uint64_t c1, bool italic) {
    apply_style_command(wb, r0, c0, r1, c1, StyleRemoval::WhenEmpty, [&](CellStyle& s) { s.italic = italic; });
}

void set_selection_font(Workbook& wb, uint64_t r0, uint64_t c0, uint64_t r1, uint64_t c1, uint16_t font_id) {
    // A font id is now set, so the style cannot be empty and Keep skips the test. The same holds
    // for size, alignment and colour below.
    apply_style_command(wb, r0, c0, r1, c1, StyleRemoval::Keep, [&](CellStyle& s) { s.font_id = font_id; });
}

void set_selection_font_size(Workbook& wb, uint64_t r0, uint64_t c0, uint64_t r1, uint64_t c1, float size) {
    apply_style_command(wb, r0, c0, r1, c1, StyleRemoval::Keep, [&](CellStyle& s) { s.font_size = size; });
}

void set_selection_alignment(Workbook& wb, uint64_t r0, uint64_t c0, uint64_t r1, uint64_t c1, uint8_t align) {
    apply_style_command(wb, r0, c0, r1, c1, StyleRemoval::Keep, [&](CellStyle& s) { s.align = align; });
}

void set_selection_colour(Workbook& wb, uint64_t r0, uint64_t c0, uint64_t r1, uint64_t c1, ColourTarget target,
                          Rgba colour) {
    apply_style_command(wb, r0, c0, r1, c1, StyleRemoval::Keep, [&](CellStyle& s) {
        if (target == ColourTarget::Text) s.text_colour = colour;
        else s.fill_colour = colour;
    });
}

void remove_selection_colour(Workbook& wb, uint64_t r0, uint64_t c0, uint64_t r1, uint64_t c1, ColourTarget target) {
    // Only the cell's own colour goes; an imported one can show through again afterwards.
    apply_style_command(wb, r0, c0, r1, c1, StyleRemoval::WhenEmpty, [&](CellStyle& s) {
        if (target == ColourTarget::Text) s.text_colour.reset();
        else s.fill_colour.reset();
    });
}

void set_selection_number_format(Workbook& wb, uint64_t r0, uint64_t c0, uint64_t r1, uint64_t c1,
                                 std::optional<NumberFormat> format) {
    // An absent format clears the cell's own one and brings back the imported fallback, while an
    // explicit General is stored and overrides it.
    apply_style_command(wb, r0, c0, r1, c1, StyleRemoval::WhenEmpty, [&](CellStyle& s) { s.number_format = format; });
}

void clear_selection_formatting(Workbook& wb, uint64_t r0, uint64_t c0, uint64_t r1, uint64_t c1) {
    // The empty change is never called, because Always erases entries before that point.
    apply_style_command(wb, r0, c0, r1, c1, StyleRemoval::Always, [](CellStyle&) {});
}

// ---------------------------------------------------------------------------
// load_format_cells_dialog

void load_format_cells_dialog(Workbook& wb) {
    // The cell's own format wins, then the imported one; General remains when there is no
    // selection, no active sheet or neither source has a format.
    NumberFormat format = NumberFormat::general();
    const Sheet* sheet = wb.active_sheet < wb.sheets.size() ? &wb.sheets[wb.active_sheet] : nullptr;
    if (wb.selection && sheet) {
        CellStyle own = cursor_cell_style(wb);
        if (own.number_format) format = *own.number_format;
        else if (const CellFormat* f = imported_cell_format(*sheet, wb.selection->cursor_row, wb.selection->cursor_col))
            format = f->number_format;
    }
    std::optional<std::string> code;
    // An index outside the sheet's list leaves code absent; the dialog then opens in the custom
    // category with an empty code.
    if (format.kind == NumberFormatKind::Custom && sheet && format.custom_index < sheet->custom_formats.size())
        code = sheet->custom_formats[format.custom_index];

    FormatCellsDialog& d = wb.format_cells;
    // The dialog record lives on the workbook and keeps its last values, so every field the switch
    // may skip is reset first.
    d.date_pattern = "yyyy-mm-dd";
    d.time_pattern = "h:mm AM/PM";
    d.decimals = 2;
    d.thousands = false;
    d.negative_parens = false;
    d.custom_code.clear();
    switch (format.kind) {
    case NumberFormatKind::General: d.category = FORMAT_CATEGORY_GENERAL; break;
    case NumberFormatKind::Number:
        // Percentages are the Number kind with a flag, not a kind of their own, so one case serves
        // two categories.
        d.category = format.percent ? FORMAT_CATEGORY_PERCENTAGE : FORMAT_CATEGORY_NUMBER;
        d.decimals = format.decimals;
        d.thousands = format.thousands;
        d.negative_parens = format.negative_parens;
        break;
    case NumberFormatKind::DateTime:
        // Every variant other than DATETIME_TIME, including one with both date and time, lands in
        // the date category.
        d.category = format.datetime_variant == DATETIME_TIME ? FORMAT_CATEGORY_TIME : FORMAT_CATEGORY_DATE;
        break;
    case NumberFormatKind::Text: d.category = FORMAT_CATEGORY_TEXT; break;
    case NumberFormatKind::Custom:
        d.category = FORMAT_CATEGORY_CUSTOM;
        if (code) d.custom_code = *code;
        break;
    }
    d.open = true;
}

// ---------------------------------------------------------------------------
// cell_fill_colour

std::optional<Rgba> cell_fill_colour(const Sheet& sheet, uint64_t row, uint64_t col, bool white_default,
                                     bool use_imported) {
    // The cell's own fill applies whatever use_imported says; that flag only gates the imported
    // one.
    if (const CellStyle* s = own_style(sheet, row, col); s && s->fill_colour) return s->fill_colour;
    if (use_imported)
        if (const CellFormat* f = imported_look_format(sheet, row, col); f && f->fill_colour) return f->fill_colour;
    if (white_default) return Rgba{255, 255, 255, 255};
    return std::nullopt;
}
