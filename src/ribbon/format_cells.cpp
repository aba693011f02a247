#include "ribbon/format_cells.h"

#include "model/cell_style.h"
#include "model/undo.h"
#include "model/workbook.h"
#include "model/state/ribbon_state.h"

static std::string_view trimmed(std::string_view s) {
    size_t a = s.find_first_not_of(" \t\r\n\f\v");
    if (a == std::string_view::npos) return {};
    size_t b = s.find_last_not_of(" \t\r\n\f\v");
    return s.substr(a, b - a + 1);
}

static bool is_general_word(std::string_view s) {
    static const char word[] = "general";
    if (s.size() != sizeof word - 1) return false;
    for (size_t i = 0; i < s.size(); i++) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return true;
}

NumberFormat format_cells_number_format(const FormatCellsDialog& d, Sheet& sheet) {
    switch (d.category) {
        case FORMAT_CATEGORY_NUMBER:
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
            if (code.empty() || is_general_word(code)) return NumberFormat::general();
            return NumberFormat::custom(intern_custom_format(sheet, code));
        }
        default:
            return NumberFormat::general();
    }
}

void apply_format_cells(Workbook& wb) {
    if (!wb.selection || wb.active_sheet >= wb.sheets.size()) return;
    NumberFormat format = format_cells_number_format(wb.format_cells, wb.sheets[wb.active_sheet]);
    run_undoable_selection_edit(wb, [&](Workbook& w, const CellRange& r) {
        set_selection_number_format(w, r.row_min, r.col_min, r.row_max, r.col_max, format);
    });
}
