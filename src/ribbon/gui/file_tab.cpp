// file_tab.cpp: the File tab's groups: "File" (new, open, reload, save, save as)
// and "Import" (how delimited text is read), in the ribbon's item spacing of 5 by 4.
// The commands are ribbon/file_commands.h's.
#include "ribbon/file_commands.h"
#include "ribbon/gui/ribbon_groups.h"
#include "platform/gui/ui_kit.h"

void file_group(GuiHost& host, Workbook& wb, RibbonFrameRequests&) {
    bool has_sheets = !wb.sheets.empty();
    if (ui_button(host, "📄  New", "New workbook in a new window (Ctrl+N)")) file_new_command(wb);
    ImGui::SameLine();
    if (ui_button(host, "📂  Open…") && file_tab_calls().open_dialog) file_tab_calls().open_dialog(wb);
    ImGui::SameLine();
    if (ui_button(host, "⟳  Reload")) file_reload_command(wb);
    ImGui::SameLine();
    if (ui_button(host, "💾  Save", "Ctrl+S", has_sheets)) file_save_command(wb, false);
    ImGui::SameLine();
    if (ui_button(host, "💾  Save As…", "Ctrl+Shift+S", has_sheets))
        file_save_command(wb, true);
}

void import_group(GuiHost& host, Workbook& wb, RibbonFrameRequests&) {
    bool value = wb.first_row_is_header;
    if (ui_checkbox(host, "First row is header", &value)) set_first_row_is_header(wb, value);
}
