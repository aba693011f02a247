// selection.cpp: resetting the selection and editing state.
#include "grid/selection.h"

#include "model/workbook.h"

// Clears the selection, open edit, pending requests and pointer state together, leaving the sheets
// and the active sheet index alone; repeating it changes nothing.
void reset_selection_and_editing(Workbook& wb) {
    wb.selection.reset();
    wb.open_edit.reset();
    wb.edit_text.clear();
    wb.edit_buffer.clear();
    wb.request_scroll_to_cursor = false;
    wb.request_start_editor = false;
    wb.grid_ui.interaction = GridInteraction::None;
    wb.grid_ui.dragging = false;
    wb.grid_ui.selected_chart.reset();
}
