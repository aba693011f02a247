// text_field_sync.cpp: the callback that hands our text and cursor to an ImGui field.
#include "grid/gui/text_field_sync.h"

#include <algorithm>
#include <string_view>

#include "grid/cell_editing.h"
#include "grid/formula_suggest.h"
#include "platform/gui/ui_kit.h"

// Pushes the program's text and cursor into an ImGui input field from inside its callback, and
// draws a clickable list under such a field. Requests wait in a TextFieldSync until the callback
// applies and clears them. The text goes in before the cursor is placed, because the cursor's byte
// offset is measured in the new text.
int text_field_sync_callback(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag != ImGuiInputTextFlags_CallbackAlways) return 0;
    TextFieldSync& m = *(TextFieldSync*)data->UserData;
    if (m.replace && m.desired) {
        data->DeleteChars(0, data->BufTextLen);
        data->InsertChars(0, m.desired->data(), m.desired->data() + m.desired->size());
        m.replace = false;
    }
    if (m.pending_cursor) {
        std::string_view text(data->Buf, size_t(data->BufTextLen));
        // Characters become bytes here: in a text starting with a two-byte letter, character 2 is
        // byte 3. Setting both selection ends to the same offset drops any selection.
        int b = int(utf8_byte_offset(text, *m.pending_cursor));
        data->CursorPos = data->SelectionStart = data->SelectionEnd = b;
        m.pending_cursor.reset();
    }
    m.cursor = size_t(data->CursorPos);
    return 0;
}

std::optional<uint32_t> suggestion_list_window(GuiHost& host, const char* id, const GuiRect& field,
                                               const Suggestions& sug, uint32_t highlighted, bool* hovered) {
    std::optional<uint32_t> clicked;
    ImGui::SetNextWindowPos(ImVec2(field.x0, field.y1));
    ImGui::SetNextWindowSize(ImVec2(160, 0));
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                             ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                             ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoNav;
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::GetStyleColorVec4(ImGuiCol_PopupBg));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 2));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(4, 4));
    if (ImGui::Begin(id, nullptr, flags)) {
        if (hovered) *hovered = ImGui::IsWindowHovered();
        // A highlight kept from a longer list falls on the last name: 7 among 3 names becomes 2.
        highlighted = std::min(highlighted, sug.count - 1);
        for (uint32_t i = 0; i < sug.count; ++i)
            if (ui_selectable(host, sug.names[i]->c_str(), i == highlighted, true, nullptr, 150)) clicked = i;
    }
    // ImGui needs End even when Begin returned false.
    ImGui::End();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
    return clicked;
}
