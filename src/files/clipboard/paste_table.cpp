// paste_table.cpp: the path of another program's table: HTML cells with their styles,
// and the formulas of its "XML Spreadsheet" data.
//
// Index:
//   paste_cells_rebased
//   paste_clipboard_table
#include <algorithm>
#include <optional>
#include <string>

#include "files/clipboard/clipboard_formulas.h"
#include "files/clipboard/paste.h"
#include "files/clipboard/paste_common.h"
#include "formula/calc/recalc.h"
#include "model/format/display_text.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "platform/clipboard_formats.h"

// ---------------------------------------------------------------- paste_cells_rebased

void paste_cells_rebased(Workbook& wb, const ClipboardTable& table, uint64_t origin_row, uint64_t origin_col,
                         uint64_t last_row, uint64_t last_col) {
    if (wb.active_sheet >= wb.sheets.size() || last_row < origin_row || last_col < origin_col) return;
    const uint64_t sheet_index = wb.active_sheet;
    Sheet& s = wb.sheets[sheet_index];
    // As on the other paths, labels grow with the rows: no pasted cell sits past the labels.
    grow_grid_to_cover(s, origin_row, last_row, last_col);
    for (uint64_t i = 0; i < table.size() && origin_row + i <= last_row; ++i) {
        const uint64_t row = origin_row + i;
        for (uint64_t j = 0; j < table[i].size() && origin_col + j <= last_col; ++j) {
            const uint64_t col = origin_col + j;
            const ClipboardCell& from = table[i][j];
            CellState next;
            next.cell = parse_cell_input(from.text);
            // R1C1 is relative to the landing cell's A1 address, the grid origin included.
            if (from.formula)
                next.formula = make_shared_text(
                    convert_r1c1_formula(*from.formula, int64_t(row + s.origin_row), int64_t(col + s.origin_col)));
            if (!cell_style_is_empty(from.style)) next.style = from.style;
            write_cell_state(s, row, col, next);
        }
    }
    recalc_edited_range(wb, sheet_index, origin_row, origin_col, last_row, last_col);
}

// ---------------------------------------------------------------- paste_clipboard_table

bool paste_clipboard_table(Workbook& wb, std::string_view html) {
    std::optional<ClipboardTable> table = parse_html_table(html);
    if (!table) return false;
    std::string formula_error;
    if (std::optional<std::string> xml = read_clipboard_format_text(k_xml_spreadsheet_clipboard_format)) {
        ClipboardFormulas formulas = read_xml_spreadsheet_formulas(*xml);
        merge_clipboard_formulas(*table, formulas);
        formula_error = std::move(formulas.error);
    }
    uint64_t cols = 0;
    for (const std::vector<ClipboardCell>& row : *table) cols = std::max<uint64_t>(cols, row.size());
    PasteTarget t;
    if (!paste_target(wb, table->size(), cols, t)) return true;
    const std::optional<std::string> status_before = wb.status_line;
    run_paste_edit(wb, t, [&](Workbook& w) { paste_cells_rebased(w, *table, t.top, t.left, t.last_row, t.last_col); });
    // Formulas lost to damaged data are said, unless the edit had its own word to say.
    if (!formula_error.empty() && wb.status_line == status_before)
        wb.status_line = "Pasted the table; its formulas stop at an XML error: " + formula_error;
    return true;
}
