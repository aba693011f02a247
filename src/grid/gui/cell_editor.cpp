// cell_editor.cpp: the in-cell editor and the cells' pointer input.
//
// ImGui's single-line field acts on Enter, Escape, Tab and the arrows while it is
// drawn and counts its cursor in bytes. So the suggestions are worked out from the
// text and the cursor the field reported last frame, before it is drawn; the keys
// they take are consumed (hidden from the field); the text and cursor are set
// through the field's callback; the remaining Enter, Escape and Tab are counted
// from the frame's events.
//
// Sections: the field, suggestions list, the editor, the pointer.
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <string>

#include "grid/cell_editing.h"
#include "grid/formula_suggest.h"
#include "grid/gui/cell_editor_keys.h"
#include "grid/gui/sheet_grid.h"
#include "grid/gui/text_field_sync.h"

// ---- the field ------------------------------------------------------------------------------

namespace {

// What the field carries between frames (one editor is open at a time).
struct FieldMemory : TextFieldSync {
    std::string shown;  // the text the field held at the end of last frame
};

FieldMemory& field_memory() {
    static FieldMemory m;
    return m;
}

SuggestionMemory& suggestion_memory() {
    static SuggestionMemory m;
    return m;
}


}  // namespace

// ---- the editor -------------------------------------------------------------------------------

void cell_editor(GridFrameContext& ctx, uint64_t row, uint64_t col, const GuiRect& cell) {
    Workbook& wb = *ctx.wb;
    GuiHost& host = *ctx.host;
    FieldMemory& fm = field_memory();
    // 3, 4: where the field's cursor goes next.
    bool starting = wb.request_start_editor;
    if (wb.request_start_editor) {
        fm.pending_cursor = utf8_char_count(wb.edit_text);
        fm.cursor = wb.edit_text.size();
        fm.shown = wb.edit_text;
        wb.request_start_editor = false;
    }
    if (wb.editor_cursor_request) {
        fm.pending_cursor = std::min(*wb.editor_cursor_request, utf8_char_count(wb.edit_text));
        fm.cursor = utf8_byte_offset(wb.edit_text, *fm.pending_cursor);
        wb.editor_cursor_request.reset();
    }
    // 5. The suggestions, from the text and the cursor as they stand before the field.
    bool enabled = !gui_temp_bool(host, CELL_EDITOR_NO_SUGGESTIONS, false);
    static Suggestions sug;
    size_t cursor = fm.cursor == SIZE_MAX ? wb.edit_text.size() : std::min(fm.cursor, wb.edit_text.size());
    bool listed = find_suggestions(wb.edit_text, cursor, enabled, suggestion_memory(), sug);
    SuggestionOutcome outcome;
    if (listed) {
        SuggestionKeys keys;
        keys.up = gui_consume_key(host, GUI_NO_MODS, GuiKey::Up);
        keys.down = gui_consume_key(host, GUI_NO_MODS, GuiKey::Down);
        keys.tab = gui_consume_key(host, GUI_NO_MODS, GuiKey::Tab);
        keys.enter = gui_consume_key(host, GUI_NO_MODS, GuiKey::Enter) ||
                     gui_consume_key(host, GUI_NO_MODS, GuiKey::KeypadEnter);
        keys.escape = gui_consume_key(host, GUI_NO_MODS, GuiKey::Escape);
        outcome = step_suggestions(sug, suggestion_memory(), keys, std::nullopt);
        if (outcome.accepted) {
            size_t c = accept_suggestion(wb.edit_text, sug, *outcome.accepted);
            fm.pending_cursor = utf8_char_index(wb.edit_text, c);
            fm.cursor = c;
        }
        listed = !keys.escape && !outcome.accepted;
    }
    // 6. The frame's remaining keys.
    bool escape = gui_key_pressed(host, GuiKey::Escape);
    bool enter = gui_key_pressed(host, GuiKey::Enter) || gui_key_pressed(host, GuiKey::KeypadEnter);
    bool tab = gui_key_pressed(host, GuiKey::Tab);
    // 1, 2. The field over the cell, taking the keyboard focus back whenever it lost it.
    if (wb.edit_text != fm.shown) fm.replace = true;  // changed outside the field (point mode, a suggestion)
    std::string before = wb.edit_text;
    fm.desired = &before;
    ImGui::PushID("cell_editor");
    ImGui::PushID((int)(row & 0x7FFFFFFF));
    ImGui::PushID((int)(col & 0x7FFFFFFF));
    ImGuiID id = ImGui::GetID("##field");
    ImGui::SetCursorScreenPos(ImVec2(cell.x0, cell.y0));
    // The field's text at the sheet's zoom, as the cell's text is drawn.
    const float zoom = sheet_zoom_scale(*ctx.sheet);
    ImGuiWindow* field_window = ImGui::GetCurrentWindow();
    const float window_font_scale = field_window->FontWindowScale;
    ImGui::SetWindowFontScale(window_font_scale * zoom);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4 * zoom, 2 * zoom));
    ImGui::SetNextItemWidth(cell.width());
    if (ImGui::GetActiveID() != id) {
        // The field takes the focus a frame late; characters typed meanwhile, with no
        // other field to take them, belong to this edit (the opening frame's are in already).
        if (!starting && ImGui::GetActiveID() == 0) {
            bool typed = false;
            for (GuiEvent& e : host.input.events)
                if (e.kind == GuiEventKind::Text && !e.consumed) {
                    wb.edit_text += e.text;
                    e.consumed = true;
                    typed = true;
                }
            if (typed) {
                before = wb.edit_text;
                fm.replace = true;
                fm.pending_cursor = utf8_char_count(wb.edit_text);
                fm.cursor = wb.edit_text.size();
            }
        }
        ImGui::SetKeyboardFocusHere();
    }
    ImGui::InputText("##field", &wb.edit_text, ImGuiInputTextFlags_CallbackAlways, text_field_sync_callback, (TextFieldSync*)&fm);
    GuiRect field{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().x,
                  ImGui::GetItemRectMax().y};
    ImGui::PopStyleVar();
    ImGui::SetWindowFontScale(window_font_scale);
    ImGui::PopID();
    ImGui::PopID();
    ImGui::PopID();
    fm.desired = nullptr;
    fm.shown = wb.edit_text;
    // The suggestion list under the field's bottom-left corner.
    if (listed && sug.count > 0) {
        if (std::optional<uint32_t> i = suggestion_list_window(host, "##formula_suggestions", field, sug,
                                                               suggestion_memory().highlighted, nullptr)) {
            size_t c = accept_suggestion(wb.edit_text, sug, *i);
            fm.pending_cursor = utf8_char_index(wb.edit_text, c);
            fm.cursor = c;
            suggestion_memory().highlighted = 0;
            outcome.handled = true;
        }
    }
    // 8. Escape cancels; a key the list took keeps editing; Enter or Tab commits.
    const bool closing = !outcome.handled && (escape || enter || tab);
    if (escape && !outcome.handled) {
        cancel_cell_edit(wb);
        fm = FieldMemory{};
    } else if (!outcome.handled && (enter || tab)) {
        std::string text = std::move(wb.edit_text);
        cancel_cell_edit(wb);
        fm = FieldMemory{};
        apply_cell_commit(wb, row, col, std::move(text), enter, tab, ctx.stored_columns, *ctx.out);
    }
    // The field lets the focus go with the edit. It keeps it when the key came in the
    // frame its focus request took effect (an editor opened by typing, ended by the next
    // key at once, as a slow frame hands them): ImGui saw no key end it then, and the
    // characters typed next would go to a field no longer drawn.
    if (closing && ImGui::GetActiveID() == id) ImGui::ClearActiveID();
}

// ---- the pointer --------------------------------------------------------------------------------

void cell_pointer(GridFrameContext& ctx, uint64_t row, uint64_t col, const GuiRect& clip) {
    if (clip.x1 <= clip.x0 || clip.y1 <= clip.y0) return;
    if (!ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) return;
    if (!ImGui::IsMouseHoveringRect(ImVec2(clip.x0, clip.y0), ImVec2(clip.x1, clip.y1), false)) return;
    const ImGuiIO& io = ImGui::GetIO();
    // The cell a press went down on, so that a release there is a click.
    static uint64_t press_row = UINT64_MAX, press_col = UINT64_MAX;
    CellPointer in;
    in.pressed = io.MouseClicked[0];
    in.double_clicked = io.MouseDoubleClicked[0];
    if (in.pressed) {
        press_row = row;
        press_col = col;
    }
    in.clicked = io.MouseReleased[0] && press_row == row && press_col == col;
    in.held_over = io.MouseDown[0] && !in.pressed;
    if (!in.pressed && !in.clicked && !in.double_clicked && !in.held_over) return;
    cell_pointer_input(*ctx.wb, row, col, in, ctx.shift_held, ctx.point_mode, ctx.stored_columns, *ctx.out);
}
