// text_field_sync.cpp: the callback that hands our text and cursor to an ImGui field.
#include "grid/gui/text_field_sync.h"

#include <string_view>

#include "grid/cell_editing.h"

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
        int b = int(utf8_byte_offset(text, *m.pending_cursor));
        data->CursorPos = data->SelectionStart = data->SelectionEnd = b;
        m.pending_cursor.reset();
    }
    m.cursor = size_t(data->CursorPos);
    return 0;
}
