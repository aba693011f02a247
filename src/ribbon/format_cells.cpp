/*
 * Translates the Format Cells dialog's choices into a number format for the selection and into a
 * sample text. Both paths switch on the same category and trim the same pattern fields, so a
 * change to one category usually has to be made in both. Applying interns codes in the active
 * sheet, while the sample formats straight from the text and leaves the workbook unchanged.
 */
#include "ribbon/format_cells.h"

#include "model/format/cell_style.h"
#include "model/format/display_text.h"
#include "model/format/format_code.h"
#include "model/state/ribbon_state.h"
#include "model/undo.h"
#include "model/workbook.h"
#include "platform/unicode_space.h"

static std::string_view trimmed(std::string_view s) { return trim_unicode_space(s); }
static bool is_general_word(std::string_view s) {
    static const char word[] = "general";
    // sizeof counts the terminating zero, so the length compared is 7. Checking it first also
    // keeps word[i] within bounds.
    if (s.size() != sizeof word - 1) return false;
    for (size_t i = 0; i < s.size(); i++) {
        char c = s[i];
        // Only A to Z are folded, so the result does not depend on the locale.
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return true;
}

NumberFormat format_cells_number_format(const FormatCellsDialog& d, Sheet& sheet) {
    switch (d.category) {
        case FORMAT_CATEGORY_NUMBER:
            // Number and Percentage pass the same dialog fields and differ only in the second
            // argument.
            return NumberFormat::number(d.thousands, false, d.negative_parens, false, d.decimals);
        case FORMAT_CATEGORY_PERCENTAGE:
            return NumberFormat::number(d.thousands, true, d.negative_parens, false, d.decimals);
        case FORMAT_CATEGORY_DATE:
            return NumberFormat::custom(intern_custom_format(sheet, trimmed(d.date_pattern)));
        case FORMAT_CATEGORY_TIME:
            return NumberFormat::custom(intern_custom_format(sheet, trimmed(d.time_pattern)));
        case FORMAT_CATEGORY_TEXT:
            return NumberFormat::text();
        case FORMAT_CATEGORY_CUSTOM: {
            std::string_view code = trimmed(d.custom_code);
            // Both cases return before interning, so no entry is made for them in the sheet.
            if (code.empty() || is_general_word(code)) return NumberFormat::general();
            return NumberFormat::custom(intern_custom_format(sheet, code));
        }
        default:
            return NumberFormat::general();
    }
}

void apply_format_cells(Workbook& wb) {
    if (!wb.selection || wb.active_sheet >= wb.sheets.size()) return;
    // Built once before the edit starts, so a code is interned a single time and the callback
    // reuses the finished format.
    NumberFormat format = format_cells_number_format(wb.format_cells, wb.sheets[wb.active_sheet]);
    run_undoable_selection_edit(wb, [&](Workbook& w, const CellRange& r) {
        set_selection_number_format(w, r.row_min, r.col_min, r.row_max, r.col_max, format);
    });
}

std::string format_cells_sample_text(const Workbook& wb) {
    // n feeds the number categories and d the date and time ones. Both keep these samples unless
    // the cursor cell supplies a value.
    double n = FORMAT_SAMPLE_NUMBER, d = FORMAT_SAMPLE_DATE;
    if (wb.selection && wb.active_sheet < wb.sheets.size()) {
        const Sheet& sheet = wb.sheets[wb.active_sheet];
        uint64_t r = wb.selection->cursor_row, c = wb.selection->cursor_col;
        // The cursor can lie outside the stored grid, so the bounds are checked before cell_at is
        // called.
        if (r < sheet_row_count(sheet) && c < sheet_column_count(sheet)) {
            const Cell& cell = cell_at(sheet, r, c);
            if (cell.kind == CellKind::Number || cell.kind == CellKind::DateTime) {
                n = cell.number;
                // A cell holding -5 shows -5 under Number, while Date keeps the sample date.
                if (n > 0) d = n;
            }
        }
    }
    const FormatCellsDialog& dlg = wb.format_cells;
    switch (dlg.category) {
    case FORMAT_CATEGORY_NUMBER:
        return number_text(n, NumberFormat::number(dlg.thousands, false, dlg.negative_parens, false, dlg.decimals));
    case FORMAT_CATEGORY_PERCENTAGE:
        return number_text(n, NumberFormat::number(dlg.thousands, true, dlg.negative_parens, false, dlg.decimals));
    case FORMAT_CATEGORY_DATE:
        return format_with_code(Cell::make_datetime(d), trim_unicode_space(dlg.date_pattern));
    case FORMAT_CATEGORY_TIME:
        return format_with_code(Cell::make_datetime(d), trim_unicode_space(dlg.time_pattern));
    case FORMAT_CATEGORY_TEXT:
        return "Text shown as typed";
    case FORMAT_CATEGORY_CUSTOM: {
        std::string_view code = trim_unicode_space(dlg.custom_code);
        if (code.empty()) return general_number_text(n);
        // The code decides which value is shown: a date code such as yyyy gets d, and 0.00 gets n.
        return format_with_code(Cell::make_number(is_date_format_code(code) ? d : n), code);
    }
    default:
        return general_number_text(n);
    }
}
