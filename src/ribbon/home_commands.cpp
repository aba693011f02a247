// home_commands.cpp: the Home tab's clipboard and editing commands.
#include "ribbon/home_commands.h"

#include "files/clipboard/copy_selection.h"
#include "files/clipboard/paste.h"
#include "formula/calc/recalc_edits.h"
#include "model/format/cell_style.h"
#include "model/undo.h"
#include "model/workbook.h"

void paste_clipboard_text(Workbook& wb, const std::optional<std::string>& text,
                          const std::optional<std::string>& failure) {
    // No text means the read failed and earns a notice. An empty text is a read that worked with
    // nothing to insert, so it leaves the notice alone too.
    if (!text) {
        wb.error_notice = "Clipboard paste failed: " + (failure ? *failure : std::string(k_clipboard_unavailable));
        return;
    }
    if (text->empty()) return;
    paste_from_clipboard(wb, *text);
}

bool cut_selection(Workbook& wb, std::string& clipboard_text) {
    // The copy must come first: after the clear there would be nothing left to copy.
    if (!copy_selection_text(wb, clipboard_text)) return false;
    clear_selection_undoable(wb);
    return true;
}

void clear_formatting_command(Workbook& wb) {
    // Works on the workbook and range it is handed, capturing nothing.
    run_undoable_selection_edit(wb, [](Workbook& w, const CellRange& r) {
        clear_selection_formatting(w, r.row_min, r.col_min, r.row_max, r.col_max);
    });
}
