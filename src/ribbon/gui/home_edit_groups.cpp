// home_edit_groups.cpp: the Home tab's Clipboard, History, Editing and Assistant
// groups. Their flags (a selection, a copy made inside the program, the two undo
// stacks) are read from the workbook on every frame, so a control follows a change
// on the next one. The commands are ribbon/home_commands.h's and the model's.
//
// Index:
//   clipboard_group, paste_special_menu
//   undo_redo_buttons
//   clear_formatting_button
//   ai_chat_toggle
#include "files/clipboard/copy_selection.h"
#include "files/clipboard/paste.h"
#include "formula/calc/recalc_edits.h"
#include "platform/clipboard_formats.h"
#include "platform/gui/ui_kit.h"
#include "ribbon/gui/ribbon_groups.h"
#include "ribbon/home_commands.h"

static void paste_special_menu(GuiHost& host, Workbook& wb, bool has_selection, bool has_copy_buffer) {
    static const struct {
        const char* label;
        PasteMode mode;
    } ENTRIES[] = {{"Paste All", PasteMode::All},
                   {"Values", PasteMode::Values},
                   {"Formulas", PasteMode::Formulas},
                   {"Formatting", PasteMode::Formatting}};
    ui_label(host, "Paste Special", ImGui::GetColorU32(ImGuiCol_TextDisabled));
    for (const auto& e : ENTRIES) {
        if (ui_button(host, e.label, nullptr, has_selection && has_copy_buffer)) {
            paste_block_with_undo(wb, e.mode);
            ImGui::CloseCurrentPopup();
        }
    }
}

void clipboard_group(GuiHost& host, Workbook& wb, RibbonFrameRequests&) {
    bool has_selection = wb.selection.has_value();
    bool has_copy_buffer = wb.copy_buffer.has_value();
    if (ui_button(host, "📋  Paste", "Paste (Ctrl+V)", has_selection)) {
        std::optional<std::string> text;
        take_clipboard_text_failure();  // an older read's
        if (host.read_clipboard_text) text = host.read_clipboard_text();
        paste_clipboard_text(wb, text, text ? std::nullopt : take_clipboard_text_failure());
    }
    ImGui::SameLine();
    if (ui_begin_menu_button(host, "▾", "Paste Special (copy within Tessarolune first)")) {
        paste_special_menu(host, wb, has_selection, has_copy_buffer);
        ImGui::EndPopup();
    }
    ImGui::SameLine();
    if (ui_button(host, "Copy", "Copy (Ctrl+C)", has_selection)) copy_selection_to_clipboard(wb, host.clipboard_out);
    ImGui::SameLine();
    if (ui_button(host, "Cut", "Copy, then clear the selection", has_selection)) {
        std::string text;
        if (cut_selection(wb, text)) host.clipboard_out = std::move(text);
    }
}

void undo_redo_buttons(GuiHost& host, Workbook& wb, RibbonFrameRequests&) {
    if (ui_button(host, "Undo", "Ctrl+Z", !wb.undo_stack.empty())) undo_last_action(wb);
    ImGui::SameLine();
    if (ui_button(host, "Redo", "Ctrl+Y / Ctrl+Shift+Z", !wb.redo_stack.empty())) redo_last_action(wb);
}

void clear_formatting_button(GuiHost& host, Workbook& wb, RibbonFrameRequests&) {
    if (ui_button(host, "Clear", "Clear formatting from the selection")) clear_formatting_command(wb);
}

void ai_chat_toggle(GuiHost& host, Workbook& wb, RibbonFrameRequests&) {
    if (ui_selectable(host, "🤖  AI Chat", wb.chat.panel_open, true, "Show or hide the AI assistant side panel"))
        wb.chat.panel_open = !wb.chat.panel_open;
}
